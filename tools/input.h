// Opening an input once and recognising it before the module reads it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "sniff.h"

namespace tavtool {

class Spool;

struct Input {
  std::string name;  // as given; "-" is standard input
  // The file the module reads: the name itself for a regular file, else a
  // temporary copy of everything the pipe, FIFO or device gave.
  std::string path;
  tavplatform::Sniffed sniffed;  // the class that reads it, when ok
  bool ok = false;
  std::string code;    // when not ok: the result code's name, or empty for a system failure
  std::string reason;  // when not ok
  dev_t device = 0;    // the file the name opened (when ok), to tell an output is
  ino_t inode = 0;     // not the input itself
  std::shared_ptr<Spool> spool;  // removes the copy when the last holder goes
};

// Opens name ("-": standard input) once. A regular file is read where it is;
// anything that cannot seek is copied to a temporary file first. A file that
// cannot be opened or read says why; one no class reads is refused with what
// it seems to be.
Input openInput(const std::string& name);

// "reading the header failed: CODE (reason)" or, for a system failure,
// "reading the header failed: reason".
std::string inputFailure(const Input& input);

}  // namespace tavtool
