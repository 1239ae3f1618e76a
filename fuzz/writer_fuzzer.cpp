// Exports the sound of arbitrary bytes through each writer into a memory
// stream. Byte 0 picks the source: the module reader of a class (bits 0-1)
// or, with bit 2, our host's decoding reader over it; with bit 3 the host
// hands out small memory blocks only, so buffers shrink on the way. The rest
// is the file. A successful export must pass the strict header reader (no
// rate 0, no count past its field), parse with the writer's own reader with
// the frames its header claims (the source's), hold the sample bytes its
// header names and, for 8- and 16-bit sounds, decode to the samples of the
// source (leading them). An export never fails for data that ends before
// the frames the source named. Between
// WAVE and AIFF the markers (frames and labels), the loop and the text travel
// whole.
#include <algorithm>

#include "harness.h"
#include "host_reader.h"

namespace {

using tavplatform::Ref;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};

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

  for (const ZELID* target : kClasses) {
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
    const uint64_t frames = tavfuzz::checkExport(*target, written, "export");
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
    stored.describe = *target == CLSID_WAVE;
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
