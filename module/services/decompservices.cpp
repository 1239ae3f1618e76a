// IDECOMPSERVICES of CSOUNDSERVICES: the record <-> dictionary conversions,
// the decompressor search over the host's registry, and the decompressed
// stream's creation.

#include <cstddef>
#include <cstring>

#include "classes/builders.h"
#include "frame/host.h"
#include "services/services.h"

namespace tav {
namespace {

// One field of ZELSOUNDFORMAT as a dictionary holds it: its key, where it lies in the struct, and
// the type and size of the value. Both directions of the conversion walk the same tables, so an
// entry added to one is covered both ways.
struct HeaderKey {
  const char* key;
  size_t offset;
  uint32_t type;
  uint32_t size;
};

// The key is made from the member's name, so iSize gives "SoundHeader_iSize". Renaming a member of
// the struct therefore changes the key in the dictionary.
#define TAV_LONG_KEY(field) \
  { "SoundHeader_" #field, offsetof(ZELSOUNDFORMAT, field), kValueLong, 4 }
#define TAV_ID_KEY(field) \
  { "SoundHeader_" #field, offsetof(ZELSOUNDFORMAT, field), kValueId, 16 }

// Every conversion goes through the keys in this order.
constexpr HeaderKey kHeaderKeys[] = {
    TAV_LONG_KEY(iOffset),         TAV_LONG_KEY(iSize),
    TAV_LONG_KEY(iPlaybackStart),  TAV_LONG_KEY(iPlaybackStartFrame),
    TAV_LONG_KEY(iLoopStart),      TAV_LONG_KEY(iLoopStartFrame),
    TAV_LONG_KEY(iLoopEnd),        TAV_LONG_KEY(iLoopEndFrame),
    TAV_LONG_KEY(iPlaybackEnd),    TAV_LONG_KEY(iPlaybackEndFrame),
    TAV_LONG_KEY(iNumFrames),      TAV_LONG_KEY(iFrameRate),
    TAV_LONG_KEY(iByteRate),       TAV_LONG_KEY(iBitsPerSample),
    TAV_LONG_KEY(iBytesPerSample), TAV_LONG_KEY(iNumChannels),
    TAV_LONG_KEY(iBytesPerFrame),  TAV_ID_KEY(iCompressionType),
    TAV_ID_KEY(SampleType),
};
// 17 longs and 2 ids; an entry added or lost stops the build.
static_assert(sizeof(kHeaderKeys) / sizeof(kHeaderKeys[0]) == 19);

// What decoders need beyond the 19 rides along after them; a dictionary
// without these keys still converts.
constexpr HeaderKey kExtraKeys[] = {
    TAV_LONG_KEY(iBlockAlign),
    TAV_LONG_KEY(iDeclaredSize),
    TAV_LONG_KEY(iFormatCode),
    TAV_LONG_KEY(iPcmLayout),
    TAV_LONG_KEY(iSamplesPerBlock),
    TAV_LONG_KEY(iCoefCount),
    {"SoundHeader_iCoefs", offsetof(ZELSOUNDFORMAT, iCoefs), kValueIdList,
     sizeof(ZELSOUNDFORMAT::iCoefs)},
};
// The coefficients are stored as a list of ids, so their bytes must make up whole ZELIDs.
static_assert(sizeof(ZELSOUNDFORMAT::iCoefs) % sizeof(ZELID) == 0);

#undef TAV_LONG_KEY
#undef TAV_ID_KEY

const void* fieldOf(const ZELSOUNDFORMAT* format, const HeaderKey& k) {
  return reinterpret_cast<const uint8_t*>(format) + k.offset;
}
void* fieldOf(ZELSOUNDFORMAT* format, const HeaderKey& k) {
  return reinterpret_cast<uint8_t*>(format) + k.offset;
}

}  // namespace

class CSOUNDSERVICES_IDECOMPSERVICES final
    : public Object<CSOUNDSERVICES_IDECOMPSERVICES, IDECOMPSERVICES> {
 public:
  explicit CSOUNDSERVICES_IDECOMPSERVICES(void* owner) : Object(owner) {}

  // Clearing *out first makes SOUNDHEADERUPDATEDICT create a dictionary instead of writing into
  // whatever the pointer held.
  ZELRESULT SOUNDHEADERTODICT(const ZELSOUNDFORMAT* format, IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    return SOUNDHEADERUPDATEDICT(format, out);
  }

  // Fills the caller's dictionary, or makes one when *dict is null. *dict is set only after every
  // key is in, so on failure a null pointer stays null, while a dictionary the caller passed keeps
  // the values put before the failure.
  ZELRESULT SOUNDHEADERUPDATEDICT(const ZELSOUNDFORMAT* format, IZELDICT** dict) override {
    if (format == nullptr || dict == nullptr) return kResultFailed;
    Ref<IZELDICT> made;
    if (*dict == nullptr) {
      const ZELRESULT r = newDict(owner(), made);
      if (r != kResultOk) return r;
    }
    IZELDICT* target = made ? made.get() : *dict;
    for (const HeaderKey& k : kHeaderKeys) {
      const ZELRESULT r = target->PUTVALUE(k.type, fieldOf(format, k), k.size, k.key);
      if (r != kResultOk) return r;  // a dictionary made here goes with `made`
    }
    for (const HeaderKey& k : kExtraKeys) {
      const ZELRESULT r = target->PUTVALUE(k.type, fieldOf(format, k), k.size, k.key);
      if (r != kResultOk) return r;
    }
    if (made) *dict = made.detach();
    return kResultOk;
  }

  // The 19 header keys are required: the first that cannot be read ends the conversion, and the
  // fields read before it stay changed in format.
  ZELRESULT DICTTOSOUNDHEADER(IZELDICT* dict, ZELSOUNDFORMAT* format) override {
    if (dict == nullptr || format == nullptr) return kResultFailed;
    for (const HeaderKey& k : kHeaderKeys) {
      const ZELRESULT r = dict->GETVALUE(k.type, fieldOf(format, k), k.size, k.key);
      if (r != kResultOk) return r;
    }
    for (const HeaderKey& k : kExtraKeys) {
      // Each extra value is read into this buffer and copied only if found, so a missing key
      // leaves the field as the caller had it. The buffer has the size of iCoefs, the largest of
      // the extra values.
      uint8_t value[sizeof(ZELSOUNDFORMAT::iCoefs)];
      bool found = false;
      const ZELRESULT r = getOptionalValue(dict, k.type, value, k.size, k.key, &found);
      if (r != kResultOk) return r;
      if (found) std::memcpy(fieldOf(format, k), value, k.size);
    }
    return kResultOk;
  }

  // Offers the format to the registered decompressors through _ENUMREGISTRYENTRIES and returns the
  // class id of the first that accepts. The dictionary they were asked with is then converted
  // back, so header values the decompressors changed in it reach the caller's format.
  ZELRESULT FINDDECOMPRESSORCLSID(const char* formatName, uint32_t formatCode,
                                  ZELSOUNDFORMAT* format, ZELID* out) override {
    if (format == nullptr || out == nullptr) return kResultFailed;
    Ref<IZELDICT> dict;
    ZELRESULT r = SOUNDHEADERTODICT(format, dict.put());
    if (r != kResultOk) return r;
    DECOMPRESSORSEARCH search{};
    // This stays the answer when there is no registry or no decompressor in it is asked.
    search.status = kResultCannotInflate;
    search.headerDict = dict.get();
    search.wantedInterfaceId = IID_IZELSOUNDDECOMPRESS;
    search.host = host();
    Ref<IZELCACHE> registry = Ref<IZELCACHE>::adopt(host()->GETREGISTRY());
    if (registry) {
      // The two output format keys are there for the decompressors to read; they are in neither
      // table, so the conversion back ignores them.
      if (formatName != nullptr) {
        r = dict->PUTVALUE(kValueString, formatName, 0, "SoundHeader_OutputFormatStr");
        if (r != kResultOk) return r;
      }
      const int32_t code = static_cast<int32_t>(formatCode);
      r = dict->PUTVALUE(kValueLong, &code, 4, "SoundHeader_OutputFormatID");
      if (r != kResultOk) return r;
      r = registry->ENUMENTRIES(_ENUMREGISTRYENTRIES, &search);
      if (r != kResultOk) return r;
    }
    if (search.status != kResultOk) return search.status;
    *out = search.foundClassId;
    return DICTTOSOUNDHEADER(dict.get(), format);
  }

  // The stream comes back initialised but not open, so the caller has to call OPEN before READ. On
  // failure *out is null.
  ZELRESULT CREATEDECOMPRESSEDSTREAM(const ZELSOUNDFORMAT* format, IZELSTREAM* source,
                                     IZELSTREAM** out) override {
    if (out == nullptr) return kResultFailed;
    Ref<IZELSTREAM> stream;
    const ZELRESULT r = createDecompressedStream(format, source, stream);
    *out = r == kResultOk ? stream.detach() : nullptr;
    return r;
  }

 private:
  ZELRESULT createDecompressedStream(const ZELSOUNDFORMAT* format, IZELSTREAM* source,
                                     Ref<IZELSTREAM>& stream) {
    if (format == nullptr) return kResultFailed;
    Ref<IZELSOUNDDECOMPRESS> decompressor;
    // The compression type is itself used as the class id of the decompressor, so format must
    // already name a class the host can make.
    ZELRESULT r = host()->NEWINSTANCE(&format->iCompressionType, &IID_IZELSOUNDDECOMPRESS,
                                      decompressor.putVoid());
    if (r != kResultOk) return r;
    if (!decompressor) return kResultNoInterface;
    Ref<IZELDICT> dict;
    r = SOUNDHEADERTODICT(format, dict.put());
    if (r != kResultOk) return r;
    // The host builds a new stream object of this instance for every request.
    r = QUERYINTERFACE(&IID_IZELSTREAM, stream.putVoid());
    if (r != kResultOk) return r;
    if (!stream) return kResultNoInterface;
    // _INITIALIZE is not one of IZELSTREAM's slots. The cast relies on this instance answering
    // IID_IZELSTREAM with CSOUNDSERVICES_IZELSTREAM, which derives from IDECOMPRESSEDSTREAM;
    // another stream class there would break it.
    return static_cast<IDECOMPRESSEDSTREAM*>(stream.get())
        ->_INITIALIZE(decompressor.get(), source, dict.get());
  }
};

}  // namespace tav

// Handles one registry entry, with the DECOMPRESSORSEARCH as context. An entry for another
// interface and a refusal both return kResultOk; an error comes only from a null argument or a
// decompressor that cannot be made, and then status keeps its value.
extern "C" TAVSOUND_EXPORT ZELRESULT _ENUMREGISTRYENTRIES(IZELDICT*, const ZELID* classId,
                                                          const ZELID* iid, void* context) {
  auto* search = static_cast<tav::DECOMPRESSORSEARCH*>(context);
  if (search == nullptr || classId == nullptr || iid == nullptr) return kResultFailed;
  if (search->status == kResultOk) return kResultOk;  // already found: later entries are skipped
  if (!(*iid == search->wantedInterfaceId)) return kResultOk;
  tav::Ref<IZELSOUNDDECOMPRESS> decompressor;
  const ZELRESULT r = search->host->NEWINSTANCE(classId, iid, decompressor.putVoid());
  if (r != kResultOk) return r;
  if (!decompressor) return kResultNoInterface;
  // Each refusal replaces the one before. If a first decompressor refuses and a second accepts,
  // status ends as kResultOk with the second's class id, and a third is not even created.
  search->status = decompressor->CANINFLATE(search->headerDict);
  if (search->status == kResultOk) search->foundClassId = *classId;
  return kResultOk;
}

TAV_DEFINE_BUILDER(CSOUNDSERVICES, IDECOMPSERVICES, tav::CSOUNDSERVICES_IDECOMPSERVICES)
