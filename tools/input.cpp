#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace tavtool {

Input recogniseInput(const std::string& path) {
  Input input;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    input.reason = std::string("cannot open it: ") + std::strerror(errno);
    return input;
  }
  input.sniffed = tavplatform::sniffSoundFile(path);
  input.ok = input.sniffed.ok;
  if (!input.ok) {
    input.code = tavplatform::resultName(kResultSourceRefused);
    input.reason = "not a sound this tool reads: " + input.sniffed.description;
  }
  return input;
}

}  // namespace tavtool
