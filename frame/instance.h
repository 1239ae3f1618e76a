// What every instance record starts with: the host header, then the class's
// own fields. The records themselves belong to each module.
#pragma once

#include "tavsound/interfaces.h"

namespace tav {

// A class with no fields of its own: only the host header.
struct PlainInstance {
  ZELHOSTHEADER header;
};
static_assert(sizeof(PlainInstance) == 48);

inline ZELHOSTHEADER* headerOf(void* instance) {
  return static_cast<ZELHOSTHEADER*>(instance);
}
// The instance record starts with the host's operation table for it.
inline IZELUNKNOWN* hostObjectOf(void* instance) {
  return static_cast<IZELUNKNOWN*>(instance);
}
inline IZELHOST* hostOf(void* instance) {
  return headerOf(instance)->hostServices;
}
inline IZELALLOCATOR* allocatorOf(void* instance) {
  return headerOf(instance)->hostAllocator;
}

}  // namespace tav
