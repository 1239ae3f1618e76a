// The registry entries of a container class: the agent entry with its six
// strings, the reader entry with the receptors it understands, the writer
// entry with the receptors it provides; the names come from its traits.
#pragma once

#include "frame/containers/receptors.h"
#include "frame/object.h"
#include "frame/register.h"

namespace tav {

inline constexpr const char* kFileCreator = "????";

// The first failure ends it; nothing is undone.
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
    // A class that only reads has no writer entry.
    if constexpr (requires { requires Traits::kReadOnly; }) return kResultOk;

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

}  // namespace tav
