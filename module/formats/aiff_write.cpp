// AIFF header of an export, or AIFC when IMA4 packets are kept: COMM, the
// collected anchors and the sustain loop as markers, INST, then SSND.
#include <cstdio>

#include "formats/writers.h"

namespace tav {

namespace {

constexpr uint32_t kAiffCommSize = 18;
constexpr uint32_t kAifcCommSize = 40;
constexpr uint32_t kLoopMarkerBytes = 32;  // two 16-byte markers
constexpr uint32_t kInstChunkBytes = 28;   // header and 20-byte body
constexpr uint32_t kAifcVersion = 0xA2805140;
constexpr char kImaName[] = "IMA 16 bit 4-to-1";
constexpr uint32_t kLabelBuffer = 256;

// One marker record per collected anchor, ids 1..N in the collection's order.
void writeAnchors(HeaderOut& out, IZELDICT* anchors, uint32_t count) {
  for (uint32_t i = 0; i < count && out.ok(); ++i) {
    uint32_t type = 0;
    uint32_t size = 0;
    const char* key = nullptr;
    ZELRESULT r = anchors->GETNTHKEY(i, &type, &size, &key);
    IZELDICT* anchor = nullptr;  // not counted: the collection keeps it
    if (r == kResultOk) r = anchors->GETVALUE(kValueInterface, &anchor, kInterfaceValueSize, key);
    if (r == kResultOk && anchor == nullptr) r = kResultFailed;
    int32_t frame = 0;
    if (r == kResultOk) r = anchor->GETVALUE(kValueLong, &frame, 4, "Anchor_FrameStart");
    char label[kLabelBuffer] = {};
    if (r == kResultOk) r = anchor->GETVALUE(kValueString, label, kLabelBuffer, "Anchor_Label");
    if (r != kResultOk) {
      out.fail(r);
      return;
    }
    label[kLabelBuffer - 1] = 0;
    const uint32_t length = static_cast<uint32_t>(std::strlen(label));
    out.u16(i + 1);
    out.u32(static_cast<uint32_t>(frame));
    out.u8(length);
    // The terminator doubles as the pad that keeps the record even.
    out.bytes(label, length + ((length & 1) == 0 ? 1 : 0));
  }
}

void writeLoopMarker(HeaderOut& out, uint32_t id, int32_t frame, const char* name) {
  out.u16(id);
  out.u32(static_cast<uint32_t>(frame));
  out.u8(8);
  out.bytes(name, 8);
  out.u8(0);
}

}  // namespace

ZELRESULT writeAiffHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                          AiffInstance& instance) {
  HeaderOut out(stream, true);
  const bool aifc = keepCompressed;
  const uint32_t data = exportDataSize(f);
  const bool loop = f.iLoopStart != 0 || f.iLoopEnd != 0;
  const uint32_t markerBytes = instance.markerBytes + (loop ? kLoopMarkerBytes : 0);
  const uint32_t comm = aifc ? kAifcCommSize : kAiffCommSize;

  uint32_t anchors = 0;
  if (instance.anchorDict != nullptr) {
    const ZELRESULT r = instance.anchorDict->COUNTKEYS(&anchors);
    if (r != kResultOk) return r;
  }

  const uint32_t form = 4 + (aifc ? 12 : 0) + 8 + comm + 16 + data + (loop ? kInstChunkBytes : 0) +
                        (markerBytes != 0 ? markerBytes + 10 : 0);
  out.tag("FORM");
  out.u32(form);
  out.tag(aifc ? "AIFC" : "AIFF");
  if (aifc) {
    out.tag("FVER");
    out.u32(4);
    out.u32(kAifcVersion);
  }
  out.tag("COMM");
  out.u32(comm);
  out.u16(static_cast<uint32_t>(f.iNumChannels));
  // IMA4: the frame field counts packets per channel and the sample size is
  // that of the decoded samples.
  out.u32(aifc ? ima4PacketsPerChannel(f) : static_cast<uint32_t>(f.iNumFrames));
  out.u16(aifc ? 16 : static_cast<uint32_t>(f.iBitsPerSample));
  out.extended(static_cast<uint32_t>(f.iFrameRate));
  if (aifc) {
    out.tag("ima4");
    out.u8(sizeof kImaName - 1);
    out.bytes(kImaName, sizeof kImaName - 1);
  }

  if (markerBytes != 0) {
    out.tag("MARK");
    out.u32(markerBytes + 2);
    out.u16(anchors + (loop ? 2 : 0));
    if (anchors != 0) writeAnchors(out, instance.anchorDict, anchors);
    if (!out.ok()) return out.finish();
  }
  // The collection is spent once its markers are in the header.
  instance.markerBytes = 0;
  if (IZELDICT* spent = instance.anchorDict) {
    instance.anchorDict = nullptr;
    spent->RELEASE();
  }
  if (loop) {
    writeLoopMarker(out, anchors + 1, f.iLoopStartFrame, "beg loop");
    writeLoopMarker(out, anchors + 2, f.iLoopEndFrame, "end loop");
    out.tag("INST");
    out.u32(20);
    const uint8_t notes[6] = {60, 0, 0, 127, 0, 127};
    out.bytes(notes, 6);
    out.u16(0);  // gain
    out.u16(1);  // sustain loop: forward
    out.u16(anchors + 1);
    out.u16(anchors + 2);
    out.u16(0);  // release loop: none
    out.u16(0);
    out.u16(0);
  }
  out.tag("SSND");
  out.u32(data + 8);
  out.u32(0);
  out.u32(0);
  return out.finish();
}

}  // namespace tav
