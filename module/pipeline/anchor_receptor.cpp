#include "pipeline/anchor_receptor.h"

#include <cstdio>

#include "classes/builders.h"
#include "host/host.h"

namespace tav {

namespace {

// The longest label a marker record holds: 255 characters and the terminator.
constexpr uint32_t kMaxLabelSize = 256;

}  // namespace

ZELRESULT AIFF_IZELRECEPTORANCHOR::BEGIN(const TAVANCHORBOUNDS*, TAVANCHORBOUNDS*) {
  Ref<IZELDICT> dict;
  const ZELRESULT r = newDict(owner(), dict);
  if (r != kResultOk) return r;
  AiffInstance* instance = instanceAs<AiffInstance>();
  if (IZELDICT* previous = instance->anchorDict) {
    instance->anchorDict = nullptr;
    previous->RELEASE();
  }
  instance->markerBytes = 0;
  instance->anchorDict = dict.detach();
  return kResultOk;
}

ZELRESULT AIFF_IZELRECEPTORANCHOR::RECEIVEANCHOR(IZELDICT* anchor) {
  if (anchor == nullptr) return kResultFailed;
  AiffInstance* instance = instanceAs<AiffInstance>();
  IZELDICT* collection = instance->anchorDict;
  if (collection == nullptr) return kResultNoAnchorCollection;
  uint32_t type = 0;
  uint32_t size = 0;
  ZELRESULT r = anchor->GETVALUEINFO(&type, &size, "Anchor_Label");
  if (r != kResultOk) return r;
  // Labels longer than a marker name holds are cut when written.
  if (size > kMaxLabelSize) size = kMaxLabelSize;
  if (size == 0) size = 1;
  uint32_t count = 0;
  r = collection->COUNTKEYS(&count);
  if (r != kResultOk) return r;
  char key[16];
  std::snprintf(key, sizeof key, "%lu", static_cast<unsigned long>(count) + 1);
  r = collection->PUTVALUE(kValueInterface, &anchor, kInterfaceValueSize, key);
  if (r != kResultOk) return r;
  // id, position, length byte, characters, and a pad to keep the record even
  instance->markerBytes += size + 6 + (size & 1);
  return kResultOk;
}

}  // namespace tav

TAV_DEFINE_BUILDER(AIFF, IZELRECEPTORANCHOR, tav::AIFF_IZELRECEPTORANCHOR)
