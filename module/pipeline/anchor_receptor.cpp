#include "pipeline/anchor_receptor.h"

#include <cstdio>

#include "classes/builders.h"
#include "classes/instance.h"
#include "frame/host.h"
#include "tavsound/anchors.h"

namespace tav {

namespace {

// The longest label a marker record holds: 255 characters and the terminator.
constexpr uint32_t kMaxLabelSize = 256;

}  // namespace

template <class Derived>
ZELRESULT AnchorReceptorImpl<Derived>::BEGIN(const TAVANCHORBOUNDS*, TAVANCHORBOUNDS*) {
  Ref<IZELDICT> dict;
  const ZELRESULT r = newDict(this->owner(), dict);
  if (r != kResultOk) return r;
  AiffInstance* instance = this->template instanceAs<AiffInstance>();
  releaseAnchorCollection(*instance);
  instance->anchorDict = dict.detach();
  return kResultOk;
}

template <class Derived>
ZELRESULT AnchorReceptorImpl<Derived>::RECEIVEANCHOR(IZELDICT* anchor) {
  if (anchor == nullptr) return kResultFailed;
  AiffInstance* instance = this->template instanceAs<AiffInstance>();
  IZELDICT* collection = instance->anchorDict;
  if (collection == nullptr) return kResultNoAnchorCollection;
  uint32_t type = 0;
  uint32_t size = 0;
  // The sound's description is kept beside the markers; a later one replaces it.
  if (anchor->GETVALUEINFO(&type, &size, kSoundInfo) == kResultOk && type == kValueLong) {
    anchor->ADDREF();
    if (IZELDICT* previous = instance->infoDict) previous->RELEASE();
    instance->infoDict = anchor;
    return kResultOk;
  }
  // The loop's own markers are written from the format and the description.
  if (anchor->GETVALUEINFO(&type, &size, kAnchorSustainLoop) == kResultOk && type == kValueLong)
    return kResultOk;
  ZELRESULT r = anchor->GETVALUEINFO(&type, &size, kAnchorLabel);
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

template class AnchorReceptorImpl<AIFF_IZELRECEPTORANCHOR>;
template class AnchorReceptorImpl<WAVE_IZELRECEPTORANCHOR>;

}  // namespace tav

TAV_DEFINE_BUILDER(AIFF, IZELRECEPTORANCHOR, tav::AIFF_IZELRECEPTORANCHOR)
TAV_DEFINE_BUILDER(WAVE, IZELRECEPTORANCHOR, tav::WAVE_IZELRECEPTORANCHOR)
