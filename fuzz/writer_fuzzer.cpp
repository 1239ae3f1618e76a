// Exports the sound of arbitrary bytes through every writer of every module
// (WAVE, AIFF, snd; .au, CAF, RIFX, FLAC through libFLAC, Sound Designer II
// and raw GSM; RF64 and HCOM have none) into a memory stream.
// Byte 0 picks the source: the module reader of a
// class (bits 0-1) or, with bit 2, our host's decoding reader over it; with bit 3 the host hands
// out small memory blocks only, so buffers shrink on the way. The rest is the file. A successful
// export must pass the strict header reader (no rate 0, no count past its field), parse with the
// writer's own reader with the frames its header claims (the source's; raw GSM's in whole
// frames of 160), hold the sample bytes its
// header names and, for 8- and 16-bit sounds, decode to the samples of the
// source (leading them; raw GSM is lossy). An export never fails for data that ends before
// the frames the source named. Between
// WAVE and AIFF, and into CAF and FLAC, the markers (frames and labels), the loop and
// the text travel whole. FLAC, SD2 and raw GSM have no strict header reader:
// FLAC's STREAMINFO must give the frames and a width it holds, SD2's header a
// rate, channels and width its whole frames fit, raw GSM whole frames with
// their magic, and the class's reader must read them (raw GSM's from the
// eight frames its reader takes on).
#include <algorithm>

#include "harness.h"
#include "host_reader.h"
#include "tavsound/bytes.h"
#include "tavsound/rawgsm.h"
#include "tavsound/sd2.h"

namespace {

using tavplatform::Ref;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};
const ZELID* const kTargets[] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT,
                                 &CLSID_AU,   &CLSID_CAF,  &CLSID_RIFX,
                                 &CLSID_FLAC, &CLSID_SD2,  &CLSID_RAWGSM};

// The frames a file of a class without a strict header reader holds, as its
// own reader must read them back as stored.
uint64_t readsBack(const ZELID& target, const std::vector<uint8_t>& written, uint64_t frames) {
  tavfuzz::ImportMode stored;
  stored.choices.decoded = false;
  const tavfuzz::ImportResult back =
      tavfuzz::importBytes(target, written.data(), written.size(), stored);
  TAVFUZZ_CHECK(back.result == kResultOk, "%s: the %zu bytes written read back with %s",
                tavfuzz::className(target), written.size(), tavplatform::resultName(back.result));
  TAVFUZZ_CHECK(static_cast<uint32_t>(back.format.iNumFrames) == frames,
                "%s: the file holds %llu frames, its reader reads %d", tavfuzz::className(target),
                static_cast<unsigned long long>(frames), back.format.iNumFrames);
  return frames;
}

// SD2's header (the host makes the fork of it): a rate, channels and 1 to 4
// bytes a sample, then whole frames.
uint64_t checkSd2Export(const std::vector<uint8_t>& written) {
  tavfuzz::dumpOnRequest(written);
  TAVFUZZ_CHECK(written.size() >= tavsd2::kHeaderSize &&
                    std::equal(written.begin(), written.begin() + 4, tavsd2::kMagic),
                "SD2: %zu bytes written, no header first", written.size());
  const uint32_t rate = tavbytes::readBe32(written.data() + tavsd2::kRateAt);
  const uint32_t channels = tavbytes::readBe16(written.data() + tavsd2::kChannelsAt);
  const uint32_t bytes = tavbytes::readBe16(written.data() + tavsd2::kBytesAt);
  TAVFUZZ_CHECK(rate >= 1 && rate <= INT32_MAX && channels >= 1 && bytes >= 1 && bytes <= 4,
                "SD2: written at %u Hz, %u channels of %u bytes", rate, channels, bytes);
  const size_t data = written.size() - tavsd2::kHeaderSize;
  TAVFUZZ_CHECK(data % (channels * bytes) == 0, "SD2: %zu data bytes, frames of %u", data,
                channels * bytes);
  return readsBack(CLSID_SD2, written, data / (channels * bytes));
}

// Raw GSM: bare 33-byte frames of 160 samples, each with its magic.
uint64_t checkRawGsmExport(const std::vector<uint8_t>& written) {
  tavfuzz::dumpOnRequest(written);
  TAVFUZZ_CHECK(written.size() % 33 == 0, "RAWGSM: %zu bytes written, not whole frames",
                written.size());
  for (size_t at = 0; at < written.size(); at += 33)
    TAVFUZZ_CHECK(written[at] >> 4 == 0xD, "RAWGSM: the frame at %zu lacks its magic", at);
  const uint64_t frames = written.size() / 33 * 160;
  // Fewer frames than the content rule takes are no raw GSM to any reader
  // of ours (tavrawgsm::kMinFrames), though the peers read them.
  return written.size() / 33 < tavrawgsm::kMinFrames ? frames
                                                     : readsBack(CLSID_RAWGSM, written, frames);
}

// The frames a FLAC export's STREAMINFO claims, which its reader must read.
uint64_t checkFlacExport(const std::vector<uint8_t>& written) {
  tavfuzz::dumpOnRequest(written);
  TAVFUZZ_CHECK(written.size() >= 42 && std::equal(written.begin(), written.begin() + 4, "fLaC") &&
                    (written[4] & 0x7F) == 0,
                "FLAC: %zu bytes written, no STREAMINFO first", written.size());
  const uint8_t* si = written.data() + 8;
  const uint32_t bits = ((si[12] & 1u) << 4 | si[13] >> 4) + 1;
  const uint64_t frames = uint64_t{si[13] & 0x0Fu} << 32 | tavbytes::readBe32(si + 14);
  TAVFUZZ_CHECK(bits == 8 || bits == 16 || bits == 24, "FLAC: written at %u bits", bits);
  tavfuzz::ImportMode stored;
  stored.choices.decoded = false;
  const tavfuzz::ImportResult back =
      tavfuzz::importBytes(CLSID_FLAC, written.data(), written.size(), stored);
  TAVFUZZ_CHECK(back.result == kResultOk, "FLAC: the %zu bytes written read back with %s",
                written.size(), tavplatform::resultName(back.result));
  TAVFUZZ_CHECK(static_cast<uint32_t>(back.format.iNumFrames) == frames,
                "FLAC: STREAMINFO claims %llu frames, its reader reads %d",
                static_cast<unsigned long long>(frames), back.format.iNumFrames);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::Bytes in(data, size);
  const uint8_t pick = in.u8();
  const ZELID& sourceClass = *kClasses[(pick & 3) % 3];
  const bool decoding = (pick & 4) != 0;
  const uint32_t blockLimit =
      (pick & 8) != 0 ? 16 + static_cast<uint32_t>((size * 2654435761u) >> 9) % 4096 : 0;
  const uint8_t* file = in.rest();
  const size_t fileSize = in.restSize();
  tavplatform::Host& host = tavfuzz::host();

  // The source's decoded samples, as an undisturbed import gives them.
  tavfuzz::ImportMode decodedMode;
  decodedMode.keepSamples = true;
  const tavfuzz::ImportResult source =
      tavfuzz::importBytes(sourceClass, file, fileSize, decodedMode);
  // Compared only for a source whose sample data and frame count agree: a
  // header that contradicts itself may be written either way.
  const ZELSOUNDFORMAT& f = source.format;
  const bool sameSamples =
      source.result == kResultOk && (f.iBitsPerSample == 8 || f.iBitsPerSample == 16) &&
      source.samples.size() == static_cast<uint64_t>(static_cast<uint32_t>(f.iNumFrames)) *
                                   static_cast<uint32_t>(f.iBytesPerFrame);

  for (const ZELID* target : kTargets) {
    const bool flac = *target == CLSID_FLAC;
    const bool sd2 = *target == CLSID_SD2, gsm = *target == CLSID_RAWGSM;
    std::vector<uint8_t> written;
    if (blockLimit != 0) host.setBlockLimit(blockLimit);
    const ZELRESULT r =
        tavfuzz::exportBytes(*target, sourceClass, decoding, file, fileSize, written);
    if (blockLimit != 0) tavfuzz::restoreBlockLimit();
    tavfuzz::checkReleased("export");
    TAVFUZZ_CHECK(!source.formatSet || r != kResultEndOfStream,
                  "%s from %s%s: the export ran out of data before the %d frames of the source",
                  tavfuzz::className(*target), tavfuzz::className(sourceClass),
                  decoding ? " (decoded by the host)" : "", source.format.iNumFrames);
    if (r != kResultOk) continue;

    // As stored: kept compressed data may hold blocks that do not decode, but
    // the file must pass the strict reader and hold every sample byte it names.
    const uint64_t frames = flac  ? checkFlacExport(written)
                            : sd2 ? checkSd2Export(written)
                            : gsm ? checkRawGsmExport(written)
                                  : tavfuzz::checkExport(*target, written, "export");
    uint64_t want =
        decoding ? static_cast<uint32_t>(source.format.iNumFrames)
                 : tavfuzz::framesWritten(*target, sourceClass, file, fileSize, source.format);
    if (gsm) want = (want + 159) / 160 * 160;  // the last frame filled out
    TAVFUZZ_CHECK(source.result != kResultOk || frames == want,
                  "%s from %s%s: %llu frames written, %d in the source",
                  tavfuzz::className(*target), tavfuzz::className(sourceClass),
                  decoding ? " (decoded by the host)" : "", static_cast<unsigned long long>(frames),
                  source.format.iNumFrames);
    tavfuzz::ImportMode stored;
    stored.choices.decoded = false;
    // A WAVE reader hands its markers only to a host that asks for the
    // description (an AIFF reader to any): asked of WAVE, CAF and FLAC, as a
    // host that wants them does.
    stored.describe = *target == CLSID_WAVE || flac || *target == CLSID_CAF;
    const tavfuzz::ImportResult back =
        tavfuzz::importBytes(*target, written.data(), written.size(), stored);
    // WAVE, AIFF, CAF and FLAC hold every marker, the loop and the text of
    // WAVE and AIFF. (An empty or inverted loop is none but in AIFF, and its
    // markers plain ones.)
    const bool properLoop = static_cast<uint32_t>(source.format.iLoopEndFrame) >
                                static_cast<uint32_t>(source.format.iLoopStartFrame) ||
                            (source.format.iLoopStart == 0 && source.format.iLoopEnd == 0);
    const bool holdsMarkers =
        *target == CLSID_WAVE || *target == CLSID_AIFF || flac || *target == CLSID_CAF;
    const bool markerContainers =
        sourceClass != CLSID_SNDAGENT && holdsMarkers && (properLoop || *target == CLSID_AIFF);
    if (markerContainers && source.result == kResultOk) {
      // Markers past the sound's last frame are dropped by every writer.
      std::vector<std::pair<int32_t, std::string>> within;
      for (const auto& m : source.markers)
        if (static_cast<uint32_t>(m.first) <= static_cast<uint32_t>(source.format.iNumFrames))
          within.push_back(m);
      bool fits = true;  // AIFF names hold 255 bytes
      for (const auto& m : within) fits = fits && m.second.size() <= 255;
      // FLAC's reader takes the first 1024 markers.
      if (flac && within.size() > 1024) within.resize(1024);
      TAVFUZZ_CHECK(!fits || *target != CLSID_AIFF || back.markers == within,
                    "%s from %s: %zu markers read back, %zu in the source",
                    tavfuzz::className(*target), tavfuzz::className(sourceClass),
                    back.markers.size(), within.size());
      TAVFUZZ_CHECK(*target == CLSID_AIFF || back.markers == within,
                    "%s from %s: %zu markers read back, %zu in the source",
                    tavfuzz::className(*target), tavfuzz::className(sourceClass),
                    back.markers.size(), within.size());
      // So is a loop with a bound past it.
      const uint32_t frames = static_cast<uint32_t>(source.format.iNumFrames);
      const bool loopWithin = static_cast<uint32_t>(source.format.iLoopStartFrame) <= frames &&
                              static_cast<uint32_t>(source.format.iLoopEndFrame) <= frames;
      const int32_t loopStart = loopWithin ? source.format.iLoopStartFrame : 0;
      const int32_t loopEnd = loopWithin ? source.format.iLoopEndFrame : 0;
      TAVFUZZ_CHECK(
          back.format.iLoopStartFrame == loopStart && back.format.iLoopEndFrame == loopEnd,
          "%s from %s: loop %d..%d read back, %d..%d in the source", tavfuzz::className(*target),
          tavfuzz::className(sourceClass), back.format.iLoopStartFrame, back.format.iLoopEndFrame,
          loopStart, loopEnd);
      for (const char* key : {kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment}) {
        const auto s = source.text.find(key), b = back.text.find(key);
        const std::string want = s == source.text.end() ? "" : s->second;
        const std::string got = b == back.text.end() ? "" : b->second;
        TAVFUZZ_CHECK(got == want, "%s from %s: %s \"%s\" read back, \"%s\" in the source",
                      tavfuzz::className(*target), tavfuzz::className(sourceClass), key,
                      got.c_str(), want.c_str());
      }
    }
    if (!sameSamples || gsm) continue;
    const tavfuzz::ImportResult decoded =
        tavfuzz::importBytes(*target, written.data(), written.size(), decodedMode);
    if (flac) {
      // FLAC is lossless: every frame decodes to the source's, 8-bit ones as
      // the 16-bit words its decoder gives.
      std::vector<uint8_t> want;
      const size_t width = static_cast<size_t>(f.iBitsPerSample / 8);
      const size_t whole = source.samples.size() - source.samples.size() % width;
      for (size_t i = 0; i < whole; ++i) {
        if (width == 1) want.push_back(0);
        want.push_back(width == 1 ? static_cast<uint8_t>(source.samples[i] ^ 0x80)
                                  : source.samples[i]);
      }
      TAVFUZZ_CHECK(decoded.result == kResultOk && decoded.samples == want,
                    "FLAC from %s%s: %s, %zu sample bytes read back, %zu in the source",
                    tavfuzz::className(sourceClass), decoding ? " (decoded by the host)" : "",
                    tavplatform::resultName(decoded.result), decoded.samples.size(), want.size());
      continue;
    }
    // Kept compressed data may hold more than a self-contradicting source
    // header named (packets past its frame count): the source's whole frames
    // come first, none lost (a byte of a cut last frame is no sample).
    const size_t frameBytes =
        source.format.iBytesPerFrame > 0 ? static_cast<size_t>(source.format.iBytesPerFrame) : 1;
    const size_t whole = source.samples.size() - source.samples.size() % frameBytes;
    const bool kept = decoded.result != kResultOk ||
                      (decoded.samples.size() >= whole &&
                       std::equal(source.samples.begin(), source.samples.begin() + whole,
                                  decoded.samples.begin()));
    TAVFUZZ_CHECK(kept,
                  "%s from %s%s (block limit %u): %zu samples bytes read back, %zu in the source",
                  tavfuzz::className(*target), tavfuzz::className(sourceClass),
                  decoding ? " (decoded by the host)" : "", blockLimit, decoded.samples.size(),
                  source.samples.size());
  }
  return 0;
}
