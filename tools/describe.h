// What `info` and `list` show of a sound: its header as the module reads it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "sources.h"

namespace tavtool {

struct Marker {
  int32_t id;
  int32_t frame;
  std::string label;
};

struct SoundInfo {
  std::string path;
  bool ok = false;
  std::string error;  // when not ok
  std::string errorCode, errorReason;
  bool isResource = false;  // an snd resource of a resource file
  int32_t resourceId = 0;
  bool hasName = false;
  std::string resourceName;  // UTF-8
  std::string container, encoding;
  int32_t rate = 0, channels = 0, bits = 0, frames = 0;
  double duration = 0;
  int32_t dataOffset = 0, dataSize = 0, blockAlign = 0;
  bool hasLoop = false;
  int32_t loopStart = 0, loopEnd = 0;
  std::vector<Marker> markers;
};

// Reads the source's header through the module, never its samples.
SoundInfo describe(tavplatform::Host& host, const Source& source);
// A failure to open an input, in the same shape.
SoundInfo describeFailure(const std::string& path, const std::string& code,
                          const std::string& reason);

// The JSON members after "file" (no braces): "resource" for a resource, then
// the header's fields or "error".
void printJsonMembers(const SoundInfo& info, FILE* out);
// The resource's "id" and "name" members (no braces, no trailing comma).
void printJsonResource(const SoundInfo& info, FILE* out);
// The header's fields, or "error" (no braces).
void printJsonFields(const SoundInfo& info, FILE* out);
// Aligned "Name: value" lines.
void printBlock(const SoundInfo& info, FILE* out);

}  // namespace tavtool
