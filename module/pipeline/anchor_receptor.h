// The anchor receptor of an AIFF export: collects the anchors a source reader
// sends so that the header writer can write them as markers.
#pragma once

#include "frame/object.h"

namespace tav {

class AIFF_IZELRECEPTORANCHOR final : public Object<AIFF_IZELRECEPTORANCHOR, IZELRECEPTORANCHOR> {
 public:
  explicit AIFF_IZELRECEPTORANCHOR(void* owner) : Object(owner) {}

  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT BEGIN(const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned) override;
  ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) override;
  ZELRESULT END() override { return kResultOk; }
};

}  // namespace tav
