// The anchor receptor of an AIFF or WAVE export: collects the anchors a
// source reader sends (markers, and the sound's description) so that the
// header writer can write them.
#pragma once

#include "frame/object.h"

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
};

class AIFF_IZELRECEPTORANCHOR final : public AnchorReceptorImpl<AIFF_IZELRECEPTORANCHOR> {
 public:
  using AnchorReceptorImpl::AnchorReceptorImpl;
};
class WAVE_IZELRECEPTORANCHOR final : public AnchorReceptorImpl<WAVE_IZELRECEPTORANCHOR> {
 public:
  using AnchorReceptorImpl::AnchorReceptorImpl;
};

}  // namespace tav
