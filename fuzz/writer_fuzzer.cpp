// Exports the sound of arbitrary bytes through each writer (WAVE, AIFF, snd,
// and FLAC through libFLAC) into a memory stream. Byte 0 picks the source: the module reader of a
// class (bits 0-1) or, with bit 2, our host's decoding reader over it; with bit 3 the host hands
// out small memory blocks only, so buffers shrink on the way. The rest is the file. A successful
// export must pass the strict header reader (no rate 0, no count past its field), parse with the
// writer's own reader with the frames its header claims (the source's), hold the sample bytes its
// header names and, for 8- and 16-bit sounds, decode to the samples of the
// source (leading them). An export never fails for data that ends before
// the frames the source named. Between
// WAVE and AIFF, and into FLAC, the markers (frames and labels), the loop and
// the text travel whole. FLAC has no strict header reader: its STREAMINFO
// must give the frames and a width it holds, and our reader must read them.
#include <algorithm>

#include "harness.h"
#include "host_reader.h"
#include "tavsound/bytes.h"

namespace {

using tavplatform::Ref;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};
const ZELID* const kTargets[4] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT, &CLSID_FLAC};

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
    const uint64_t frames =
        flac ? checkFlacExport(written) : tavfuzz::checkExport(*target, written, "export");
    TAVFUZZ_CHECK(source.result != kResultOk ||
                      frames == (decoding ? static_cast<uint32_t>(source.format.iNumFrames)
                                          : tavfuzz::framesWritten(*target, sourceClass, file, fileSize,
                                                                  source.format)),
                  "%s from %s%s: %llu frames written, %d in the source",
                  tavfuzz::className(*target), tavfuzz::className(sourceClass),
                  decoding ? " (decoded by the host)" : "", static_cast<unsigned long long>(frames),
                  source.format.iNumFrames);
    tavfuzz::ImportMode stored;
    stored.choices.decoded = false;
    // A WAVE reader hands its markers only to a host that asks for the
    // description (an AIFF reader to any): asked of WAVE, as a host that
    // wants them does.
    stored.describe = *target == CLSID_WAVE || flac;
    const tavfuzz::ImportResult back =
        tavfuzz::importBytes(*target, written.data(), written.size(), stored);
    // WAVE and AIFF hold every marker, the loop and the text of the other.
    // (An empty or inverted loop is none in WAVE, and its markers plain ones.)
    const bool properLoop = static_cast<uint32_t>(source.format.iLoopEndFrame) >
                                static_cast<uint32_t>(source.format.iLoopStartFrame) ||
                            (source.format.iLoopStart == 0 && source.format.iLoopEnd == 0);
    const bool markerContainers = sourceClass != CLSID_SNDAGENT && *target != CLSID_SNDAGENT &&
                                  (properLoop || *target == CLSID_AIFF);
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
    if (!sameSamples) continue;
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
