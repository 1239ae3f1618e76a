// IZELREGISTER of every class, and IZELAGENT of the three sound classes: the
// registry entries that tell the host what each class offers.
#include "frame/register.h"

#include "classes/builders.h"
#include "formats/traits.h"
#include "frame/containers/receptors.h"
#include "frame/object.h"

namespace tav {
namespace {

// AIFF, SNDAGENT, WAVE: the agent entry with its six strings, the reader
// entry with the receptors it understands, the writer entry with the
// receptors it provides. The first failure ends it; nothing is undone.
template <class Traits>
class SoundRegister final : public Object<SoundRegister<Traits>, IZELREGISTER> {
 public:
  using Object<SoundRegister<Traits>, IZELREGISTER>::Object;

  ZELRESULT REGISTER(IZELCACHE* cache, IZELDICT* registry) override {
    if (cache == nullptr) return kResultFailed;
    static constexpr StringValue kAgentStrings[] = {
        {"Name", Traits::kName},
        {"Format", Traits::kFormatName},
        {"FileCreator", kFileCreator},
        {"FileTypes", Traits::kFileTypes},
        {"MacScrapTypes", Traits::kMacScrapTypes},
        {"FileExts", Traits::kFileExts},
    };
    IZELDICT* entry = nullptr;
    ZELRESULT r = addEntry(cache, registry, Traits::kClassId, IID_IZELAGENT, &entry);
    if (r != kResultOk) return r;
    r = putStrings(entry, kAgentStrings);
    if (r != kResultOk) return r;

    r = addEntry(cache, registry, Traits::kClassId, IID_IZELREADER, &entry);
    if (r != kResultOk) return r;
    r = entry->PUTVALUE(kValueIdList, kUnderstoodReceptors, sizeof kUnderstoodReceptors,
                        "UnderstoodReceptors");
    if (r != kResultOk) return r;

    r = addEntry(cache, registry, Traits::kClassId, IID_IZELWRITER, &entry);
    if (r != kResultOk) return r;
    r = entry->PUTVALUE(kValueIdList, kProvidedReceptors, sizeof kProvidedReceptors,
                        "ProvidedReceptors");
    if (r != kResultOk) return r;
    const uint8_t hasUI = 1;
    return entry->PUTVALUE(kValueBool, &hasUI, sizeof hasUI, "HasUI");
  }
};

// The agent interface has no operations of its own.
template <class Traits>
class SoundAgent final : public Object<SoundAgent<Traits>, IZELAGENT> {
 public:
  using Object<SoundAgent<Traits>, IZELAGENT>::Object;
};

using CSOUNDSERVICES_IZELREGISTER = EntryRegister<CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES>;
using IMA4_IZELREGISTER = EntryRegister<CLSID_IMA4, IID_IZELSOUNDDECOMPRESS>;
using ADPCM_IZELREGISTER = EntryRegister<CLSID_ADPCM, IID_IZELSOUNDDECOMPRESS>;
using AIFF_IZELREGISTER = SoundRegister<AiffTraits>;
using SNDAGENT_IZELREGISTER = SoundRegister<SndTraits>;
using WAVE_IZELREGISTER = SoundRegister<WaveTraits>;
using AIFF_IZELAGENT = SoundAgent<AiffTraits>;
using SNDAGENT_IZELAGENT = SoundAgent<SndTraits>;
using WAVE_IZELAGENT = SoundAgent<WaveTraits>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(CSOUNDSERVICES, IZELREGISTER, tav::CSOUNDSERVICES_IZELREGISTER)
TAV_DEFINE_BUILDER(IMA4, IZELREGISTER, tav::IMA4_IZELREGISTER)
TAV_DEFINE_BUILDER(ADPCM, IZELREGISTER, tav::ADPCM_IZELREGISTER)
TAV_DEFINE_BUILDER(AIFF, IZELREGISTER, tav::AIFF_IZELREGISTER)
TAV_DEFINE_BUILDER(SNDAGENT, IZELREGISTER, tav::SNDAGENT_IZELREGISTER)
TAV_DEFINE_BUILDER(WAVE, IZELREGISTER, tav::WAVE_IZELREGISTER)
TAV_DEFINE_BUILDER(AIFF, IZELAGENT, tav::AIFF_IZELAGENT)
TAV_DEFINE_BUILDER(SNDAGENT, IZELAGENT, tav::SNDAGENT_IZELAGENT)
TAV_DEFINE_BUILDER(WAVE, IZELAGENT, tav::WAVE_IZELAGENT)
