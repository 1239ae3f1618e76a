// Names and reasons of result codes and identifiers, for messages.
#include <cstdio>
#include <string>

#include "platform.h"

namespace tavplatform {
namespace {

struct CodeText {
  ZELRESULT code;
  const char* name;
  const char* reason;
};

constexpr CodeText kCodes[] = {
    {kResultOk, "kResultOk", "success"},
    {kResultFailed, "kResultFailed", "the operation failed"},
    {kResultOutOfMemory, "kResultOutOfMemory", "out of memory"},
    {kResultObjectsAlive, "kResultObjectsAlive", "objects of the module are still alive"},
    {kResultNoInterface, "kResultNoInterface", "the class does not offer that interface"},
    {kResultNoClass, "kResultNoClass", "the module has no such class"},
    {kResultNotInitialized, "kResultNotInitialized", "the stream has nothing to work on"},
    {kResultInflateMore, "kResultInflateMore", "the decompressor wants to be called again"},
    {kResultNotOpen, "kResultNotOpen", "the stream is not open"},
    {kResultAlreadyOpen, "kResultAlreadyOpen", "the stream is already open"},
    {kResultNoReadPending, "kResultNoReadPending", "no read is pending"},
    {kResultEndOfStream, "kResultEndOfStream", "the data ends before the header says"},
    {kResultReadFull, "kResultReadFull", "the pending read is full"},
    {kResultEndOfCompressedData, "kResultEndOfCompressedData", "the compressed data has ended"},
    {kResultCannotInflate, "kResultCannotInflate", "no decompressor takes this encoding"},
    {kResultUnsupportedEncoding, "kResultUnsupportedEncoding",
     "the sample encoding is not supported"},
    {kResultSourceRefused, "kResultSourceRefused",
     "the source cannot deliver sound buffers to the writer"},
    {kResultNoAnchorCollection, "kResultNoAnchorCollection", "no marker collection is open"},
    {kResultNoSampledSound, "kResultNoSampledSound",
     "the resource holds no sampled sound, only note or synthesizer commands"},
    {kResultTooLarge, "kResultTooLarge",
     "more than the format or a 32-bit stream holds: 4 GiB of data, 32767 AIFF markers, 65535 WAVE "
     "cue points, 65535 frames in a WAVE IMA ADPCM block"},
    {kResultCannotReadMedium, "kResultCannotReadMedium", "the reader cannot read this medium"},
    {kResultInjectedFault, "kResultInjectedFault", "an injected fault"},
};

const CodeText* findCode(ZELRESULT code) {
  for (const CodeText& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

struct IdText {
  const ZELID* id;
  const char* name;
};

const IdText kIds[] = {
    {&CLSID_CSOUNDSERVICES, "CSOUNDSERVICES"},
    {&CLSID_IMA4, "IMA4"},
    {&CLSID_AIFF, "AIFF"},
    {&CLSID_SNDAGENT, "SNDAGENT"},
    {&CLSID_WAVE, "WAVE"},
    {&CLSID_ADPCM, "ADPCM"},
    {&CLSID_ULAW, "ULAW"},
    {&CLSID_ALAW, "ALAW"},
    {&CLSID_FL32, "FL32"},
    {&CLSID_FL64, "FL64"},
    {&CLSID_MAC3, "MAC3"},
    {&CLSID_MAC6, "MAC6"},
    {&CLSID_MSADPCM, "MSADPCM"},
    {&CLSID_PCMENCODE, "PCMENCODE"},
    {&CLSID_IMAENCODE, "IMAENCODE"},
    {&IID_IDECOMPSERVICES, "IDECOMPSERVICES"},
    {&SAMPLETYPE_WAVE, "SAMPLETYPE_WAVE"},
    {&SAMPLETYPE_AIFF, "SAMPLETYPE_AIFF"},
    {&SAMPLETYPE_SND, "SAMPLETYPE_SND"},
    {&CLSID_HOSTSERVICES, "HOSTSERVICES"},
    {&IID_ICLASSFACTORY, "ICLASSFACTORY"},
    {&IID_IZELUNKNOWN, "IZELUNKNOWN"},
    {&IID_IZELHOST, "IZELHOST"},
    {&IID_IZELALLOCATOR, "IZELALLOCATOR"},
    {&IID_IZELBLOCKMEMORY, "IZELBLOCKMEMORY"},
    {&IID_IZELDICTSERVICES, "IZELDICTSERVICES"},
    {&IID_IZELFORMATNAMES, "IZELFORMATNAMES"},
    {&IID_IZELDATASERVICES, "IZELDATASERVICES"},
    {&IID_IZELCACHE, "IZELCACHE"},
    {&IID_IZELDICT, "IZELDICT"},
    {&IID_IZELSTREAM, "IZELSTREAM"},
    {&IID_IZELDATAOBJECT, "IZELDATAOBJECT"},
    {&IID_IZELRECEPTOR, "IZELRECEPTOR"},
    {&IID_IZELRECEPTORSOUNDBUFFER, "IZELRECEPTORSOUNDBUFFER"},
    {&IID_IZELRECEPTORSOUNDSTREAM, "IZELRECEPTORSOUNDSTREAM"},
    {&IID_IZELRECEPTORANCHOR, "IZELRECEPTORANCHOR"},
    {&IID_IZELREGISTER, "IZELREGISTER"},
    {&IID_IZELAGENT, "IZELAGENT"},
    {&IID_IZELREADER, "IZELREADER"},
    {&IID_IZELWRITER, "IZELWRITER"},
    {&IID_IZELSOUNDSTREAM, "IZELSOUNDSTREAM"},
    {&IID_IZELSOUNDDECOMPRESS, "IZELSOUNDDECOMPRESS"},
    {&IID_IZELSOUNDCOMPRESS, "IZELSOUNDCOMPRESS"},
};

}  // namespace

const char* resultName(ZELRESULT code) {
  if (const CodeText* c = findCode(code)) return c->name;
  // One slot per thread keeps the text valid until the next unknown code.
  thread_local char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

const char* resultReason(ZELRESULT code) {
  if (const CodeText* c = findCode(code)) return c->reason;
  return "an unknown failure";
}

std::string idToString(const ZELID& id) {
  char text[40];
  const uint8_t* b = id.bytes;
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string idName(const ZELID& id) {
  for (const IdText& t : kIds) {
    if (*t.id == id) return t.name;
  }
  return idToString(id);
}

std::string Counters::describe() const {
  char text[160];
  std::snprintf(text, sizeof text,
                "instances=%lld objects=%lld allocations=%lld blocks=%lld dicts=%lld streams=%lld",
                static_cast<long long>(instances), static_cast<long long>(objects),
                static_cast<long long>(allocations), static_cast<long long>(blocks),
                static_cast<long long>(dicts), static_cast<long long>(streams));
  return text;
}

}  // namespace tavplatform
