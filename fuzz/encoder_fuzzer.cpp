// Any PCM through every encoder. The first bytes choose the target, the
// encoding and width, the source's channels, width and rate, dither and the
// quick IMA codes; the rest are the samples in the host's layout. An export
// either succeeds, or the target refuses the encoding for this sound; a
// success must pass the strict header reader and read back with the
// target's own reader, decoding to the source's frame count (IMA4 to whole
// packets of 64 frames).
#include "harness.h"
#include "host_reader.h"

namespace {

using tavplatform::Ref;

const ZELID* const kTargets[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};

struct Output {
  const ZELID* encoding;  // none: integer PCM
  int32_t bits;
};
const Output kOutputs[] = {
    {nullptr, 8},      {nullptr, 16},    {nullptr, 24},     {nullptr, 32},
    {&CLSID_ULAW, 8},  {&CLSID_ALAW, 8}, {&CLSID_FL32, 32}, {&CLSID_FL64, 64},
    {&CLSID_ADPCM, 4}, {&CLSID_IMA4, 4}, {&CLSID_GSM, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::Bytes in(data, size);
  const ZELID& target = *kTargets[in.u8() % 3];
  const Output& output = kOutputs[in.u8() % (sizeof kOutputs / sizeof kOutputs[0])];
  const int32_t channels = 1 + in.u8() % 4;
  const int32_t bits = 8 * (1 + in.u8() % 4);
  const int32_t rate = 1 + in.u16() % 96000;
  const uint8_t flags = in.u8();
  const int32_t frameBytes = channels * bits / 8;
  const size_t frames = in.restSize() / static_cast<size_t>(frameBytes);
  if (frames > 200000) return 0;
  tavplatform::Host& host = tavfuzz::host();

  tavplatform::MemorySound sound;
  sound.format = tavplatform::pcmFormat(rate, channels, bits, static_cast<int32_t>(frames));
  sound.samples.assign(in.rest(), in.rest() + frames * static_cast<size_t>(frameBytes));
  std::vector<uint8_t> written;
  ZELRESULT r;
  {
    Ref<IZELREADER> source;
    r = tavplatform::newMemorySoundReader(host, std::move(sound), source);
    TAVFUZZ_CHECK(r == kResultOk, "memory reader: %s", tavplatform::resultName(r));
    Ref<IZELWRITER> writer;
    r = host.create(target, IID_IZELWRITER, writer);
    TAVFUZZ_CHECK(r == kResultOk, "writer: %s", tavplatform::resultName(r));
    r = writer->SETWRITERDATASOURCE(source.get());
    TAVFUZZ_CHECK(r == kResultOk, "SETWRITERDATASOURCE: %s", tavplatform::resultName(r));
    Ref<IZELDICT> options;
    const ZELID encoding = output.encoding != nullptr ? *output.encoding : kNullId;
    r = tavplatform::newEncodingOptions(host, encoding, output.bits, (flags & 1) != 0,
                                        (flags & 2) != 0, options);
    if (r == kResultOk) r = writer->SETWRITEROPTIONS(options.get());
    TAVFUZZ_CHECK(r == kResultOk, "options: %s", tavplatform::resultName(r));
    Ref<IZELSTREAM> out;
    r = host.newMemoryStream(out);
    TAVFUZZ_CHECK(r == kResultOk, "memory stream: %s", tavplatform::resultName(r));
    r = writer->WRITETOZELSTREAM(out.get());
    if (r == kResultOk) written = *tavplatform::Host::memoryBytes(out.get());
  }
  tavfuzz::checkReleased("export");
  // Refusals: an encoding the container does not hold, IMA ADPCM of more than
  // two channels, GSM 6.10 of more than one, a sound too large for the
  // container's sizes.
  if (r != kResultOk) {
    TAVFUZZ_CHECK(r == kResultUnsupportedEncoding || r == kResultTooLarge,
                  "export of %zu frames failed: %s", frames, tavplatform::resultName(r));
    return 0;
  }
  const bool ima4 = output.encoding == &CLSID_IMA4;
  const uint64_t wantFrames = ima4 ? (frames + 63) / 64 * 64 : frames;
  const uint64_t claimed = tavfuzz::checkExport(target, written, "encoded");
  TAVFUZZ_CHECK(claimed == wantFrames, "%zu frames encoded, the header claims %llu", frames,
                static_cast<unsigned long long>(claimed));
  tavfuzz::ImportMode decoded;
  decoded.keepSamples = true;
  const tavfuzz::ImportResult back =
      tavfuzz::importBytes(target, written.data(), written.size(), decoded);
  tavfuzz::checkReleased("read back");
  TAVFUZZ_CHECK(back.result == kResultOk, "the %zu bytes written read back with %s", written.size(),
                tavplatform::resultName(back.result));
  TAVFUZZ_CHECK(static_cast<uint64_t>(static_cast<uint32_t>(back.format.iNumFrames)) == wantFrames,
                "%zu frames encoded, %d read back", frames, back.format.iNumFrames);
  TAVFUZZ_CHECK(back.samples.size() == static_cast<uint64_t>(back.format.iNumFrames) *
                                           static_cast<uint32_t>(back.format.iBytesPerFrame),
                "%zu sample bytes read back for %d frames", back.samples.size(),
                back.format.iNumFrames);
  return 0;
}
