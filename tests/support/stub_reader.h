// A host-side reader for tests of writers: it lists the receptors it is
// given and answers READ with a fixed code.
#pragma once

#include <utility>
#include <vector>

#include "platform.h"

namespace tavtest {

// A reader that lists the given receptor ids and fails its READ with a code.
class StubReader final : public tavplatform::HostObject<StubReader, IZELREADER> {
 public:
  StubReader(tavplatform::Host& host, std::vector<ZELID> ids, ZELRESULT readResult)
      : HostObject(host), ids_(std::move(ids)), readResult_(readResult) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELREADER; }
  ZELRESULT COUNTUNDERSTOODRECEPTORIDS(uint32_t* count) override {
    *count = static_cast<uint32_t>(ids_.size());
    return kResultOk;
  }
  ZELRESULT GETNTHUNDERSTOODRECEPTORID(uint32_t index, ZELID* id) override {
    if (index >= ids_.size()) return kResultFailed;
    *id = ids_[index];
    return kResultOk;
  }
  ZELRESULT SETREADERDATASOURCE(IZELDATAOBJECT*) override { return kResultOk; }
  ZELRESULT SETREADEROPTIONS(IZELDICT*) override { return kResultOk; }
  ZELRESULT GETREADEROPTIONS(IZELDICT**) override { return kResultFailed; }
  ZELRESULT GETDEFAULTREADEROPTIONS(IZELDICT**) override { return kResultFailed; }
  ZELRESULT GETREADEROPTIONSFROMUSER(uint16_t, IZELDICT**) override { return kResultFailed; }
  ZELRESULT CANREAD(ZELSTORAGEMEDIUM*, uint32_t) override { return kResultFailed; }
  ZELRESULT COUNTUSERSELECTORS(uint32_t*) override { return kResultFailed; }
  ZELRESULT GETNTHUSERSELECTOR(uint32_t, char*, IZELDICT**) override { return kResultFailed; }
  ZELRESULT SETCURRENTSELECTOR(IZELDICT*) override { return kResultFailed; }
  ZELRESULT READ(IZELRECEPTOR*, const ZELID*) override {
    ++reads;
    return readResult_;
  }
  int reads = 0;

 private:
  std::vector<ZELID> ids_;
  ZELRESULT readResult_;
};

}  // namespace tavtest
