/*
 * Turns a choice of sound into a dictionary holding one 32-bit ID, and reads that ID back into the
 * SNDAGENT reader. Both directions must use the same key and value type.
 */
#include "classes/builders.h"
#include "classes/sound_classes.h"

namespace tav {

namespace {
constexpr const char* kSelectorKey = "kSndSelector_ID";
}

ZELRESULT SNDAGENT_IZELREADER::COUNTUSERSELECTORS(uint32_t* count) {
  if (count) *count = 0;
  return kResultOk;
}

ZELRESULT SNDAGENT_IZELREADER::GETNTHUSERSELECTOR(uint32_t index, char*, IZELDICT** out) {
  if (out == nullptr) return kResultFailed;
  *out = nullptr;
  Ref<IZELDICT> dict;
  ZELRESULT r = newDict(owner(), dict);
  if (r != kResultOk) return r;
  // The index itself becomes the ID: index 3 gives a dictionary holding 3. *out stays null until
  // the value is stored.
  const int32_t id = static_cast<int32_t>(index);
  if ((r = dict->PUTVALUE(kValueLong, &id, 4, kSelectorKey)) != kResultOk) return r;
  *out = dict.detach();
  return kResultOk;
}

ZELRESULT SNDAGENT_IZELREADER::SETCURRENTSELECTOR(IZELDICT* selector) {
  if (selector == nullptr) return kResultFailed;
  return selector->GETVALUE(kValueLong, &selectorID_, 4, kSelectorKey);
}

}  // namespace tav

TAV_DEFINE_BUILDER(WAVE, IZELREADER, tav::WAVE_IZELREADER)
TAV_DEFINE_BUILDER(AIFF, IZELREADER, tav::AIFF_IZELREADER)
TAV_DEFINE_BUILDER(SNDAGENT, IZELREADER, tav::SNDAGENT_IZELREADER)
