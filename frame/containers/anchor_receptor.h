// The anchor receptor of an export that writes markers: collects the anchors
// a source reader sends (markers, and the sound's description) so that the
// header writer can write them.
#pragma once

#include <cstdio>

#include "frame/containers/records.h"
#include "frame/host.h"
#include "frame/object.h"
#include "tavsound/anchors.h"

namespace tav {

template <class Derived>
class AnchorReceptorImpl : public Object<Derived, IZELRECEPTORANCHOR> {
 public:
  explicit AnchorReceptorImpl(void* owner) : Object<Derived, IZELRECEPTORANCHOR>(owner) {}

  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT BEGIN(const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned) override;
  ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) override;
  ZELRESULT END() override { return kResultOk; }

 private:
  // The longest label a marker record holds: 255 characters and the terminator.
  static constexpr uint32_t kMaxLabelSize = 256;
};

template <class Derived>
inline ZELRESULT AnchorReceptorImpl<Derived>::BEGIN(const TAVANCHORBOUNDS*, TAVANCHORBOUNDS*) {
  Ref<IZELDICT> dict;
  const ZELRESULT r = newDict(this->owner(), dict);
  if (r != kResultOk) return r;
  AnchoredInstance* instance = this->template instanceAs<AnchoredInstance>();
  releaseAnchorCollection(*instance);
  instance->anchorDict = dict.detach();
  return kResultOk;
}

template <class Derived>
inline ZELRESULT AnchorReceptorImpl<Derived>::RECEIVEANCHOR(IZELDICT* anchor) {
  if (anchor == nullptr) return kResultFailed;
  AnchoredInstance* instance = this->template instanceAs<AnchoredInstance>();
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

}  // namespace tav
