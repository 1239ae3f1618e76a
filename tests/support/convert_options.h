// libtavsound's conversion options for tests: the record zeroed, its size
// set, and the fields a test names.
#pragma once

#include "tavsound/embed.h"

namespace tavtest {

inline tav_convert_options convertOptions(const char* to, const char* encoding = nullptr,
                                          int32_t bits = 0, int32_t pcm = 0) {
  tav_convert_options o{};
  o.size = sizeof o;
  o.to = to;
  o.encoding = encoding;
  o.bits = bits;
  o.pcm = pcm;
  return o;
}

}  // namespace tavtest
