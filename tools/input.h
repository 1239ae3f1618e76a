// Recognising an input file before the module reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"
#include "sniff.h"

namespace tavtool {

// Where an input's bytes are: a file, or bytes in memory (not owned) named
// for messages.
struct SoundSource {
  std::string name;
  bool inMemory = false;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // When set, the class that reads it, taken without sniffing (a resource
  // whose type says it is an snd).
  const ZELID* knownClass = nullptr;
  static SoundSource file(std::string path) { return {std::move(path)}; }
};

struct Input {
  tavplatform::Sniffed sniffed;  // the class that reads it, when ok
  bool ok = false;
  std::string code;    // when not ok: the result code's name, or empty for a system failure
  std::string reason;  // when not ok
};

// Opens path and looks at its content: a file that cannot be opened says
// why; a file no class reads is refused with what it seems to be.
Input recogniseInput(const std::string& path);
Input recogniseInput(const SoundSource& source);

// What the source's content is (or its known class).
tavplatform::Sniffed sniffSource(const SoundSource& source);

// The source as the data object a reader reads.
ZELRESULT newSourceData(tavplatform::Host& host, const SoundSource& source,
                        tavplatform::Ref<IZELDATAOBJECT>& out);

}  // namespace tavtool
