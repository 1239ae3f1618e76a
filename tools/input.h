// Recognising an input file before the module reads it.
#pragma once

#include <string>

#include "sniff.h"

namespace tavtool {

struct Input {
  tavplatform::Sniffed sniffed;  // the class that reads it, when ok
  bool ok = false;
  std::string code;    // when not ok: the result code's name, or empty for a system failure
  std::string reason;  // when not ok
};

// Opens path and looks at its content: a file that cannot be opened says
// why; a file no class reads is refused with what it seems to be.
Input recogniseInput(const std::string& path);

}  // namespace tavtool
