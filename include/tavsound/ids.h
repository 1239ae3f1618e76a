// Identifier values: fixed 16-byte constants, declared from the one list in
// tavsound/id_list.h.
#pragma once

#include "tavsound/id_list.h"
#include "tavsound/types.h"

#define TAV_ID_CPP(NAME, shortName, ...) inline constexpr ZELID NAME{{__VA_ARGS__}};
TAV_ID_LIST(TAV_ID_CPP)
#undef TAV_ID_CPP

inline constexpr bool operator==(const ZELID& a, const ZELID& b) {
  for (int i = 0; i < 16; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}
inline constexpr bool operator!=(const ZELID& a, const ZELID& b) {
  return !(a == b);
}
inline constexpr bool isNullId(const ZELID& id) {
  return id == kNullId;
}
