// What the module says of a sound file, as `info` shows it and `convert`
// checks it before an export: read from the header through the module, never
// decoded by the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "platform.h"

namespace tavtool {

struct Marker {
  int32_t id;
  int32_t frame;
  std::string label;
};

struct FileInfo {
  std::string path;
  bool ok = false;
  std::string step = "reading the header";  // when not ok
  std::string errorCode;                    // when not ok; empty for a system failure
  std::string errorReason;                  // when not ok
  std::string container, encoding;
  int32_t rate = 0, channels = 0, bits = 0, frames = 0;
  double duration = 0;
  int32_t dataOffset = 0, dataSize = 0, blockAlign = 0;
  // The data bytes the header declares when the file holds fewer (0: whole).
  uint32_t declaredSize = 0;
  bool hasLoop = false;
  int32_t loopStart = 0, loopEnd = 0;
  std::vector<Marker> markers;
  size_t textItems = 0;  // text metadata items (names, annotations) the file carries

  // "reading the header failed: CODE (reason)", or with the reason alone.
  std::string failure() const;
};

// Reads the header of an opened input through the module.
FileInfo describe(tavplatform::Host& host, const Input& input);

}  // namespace tavtool
