// Every host call of an import or export made to fail in turn: for each kind
// of call, the 1st, 2nd, ... call of that kind fails until the operation runs
// without reaching the fault. Each run must end in a failure code, or in
// success with exactly the result of an undisturbed run (where a failure is
// tolerated: a smaller block, an ignored FLUSH or CLOSE, a marker the parser
// skips), release everything and never crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_reader.h"
#include "platform.h"
#include "receptors.h"
#include "support/session.h"

namespace {

using tavplatform::Call;
using tavplatform::Host;
using tavplatform::Ref;

struct Kind {
  Call call;
  const char* name;
};
const Kind kKinds[] = {
    {Call::Allocate, "ALLOCATE"},
    {Call::NewBlock, "NEWBLOCK/LOCKBLOCK"},
    {Call::BlockMemory, "block memory"},
    {Call::NewInstance, "NEWINSTANCE"},
    {Call::NewDict, "NEWDICT"},
    {Call::DictPut, "PUTVALUE"},
    {Call::DictGet, "dictionary get"},
    {Call::DictRemove, "REMOVEKEY"},
    {Call::StreamOpen, "OPEN/CLOSE"},
    {Call::StreamRead, "READ"},
    {Call::StreamWrite, "WRITE/FLUSH"},
    {Call::StreamSeek, "positioning"},
    {Call::DataServices, "data services"},
    {Call::Registry, "registry"},
};

// What one run produced: its code and the bytes that must not change when a
// tolerated failure lets it succeed (the delivered samples and the format of
// an import, the file of an export).
struct Outcome {
  ZELRESULT result = kResultFailed;
  std::vector<uint8_t> bytes;
  ZELSOUNDFORMAT format{};
};

enum class Source {
  File,         // the module reader of the fixture
  FileDecoded,  // our host's decoding reader over it
  MemoryPcm,    // a sound made in memory, with markers and a loop
};

struct Case {
  const char* name;
  bool import;
  ZELID classId;        // the reader (import) or writer (export)
  const char* fixture;  // the file imported, or the export's source file
  ZELID sourceClass;    // export from a file: the reader of the fixture
  Source source = Source::File;
  int32_t bits = 16, channels = 1;
  // The AIFF parser skips a marker whose dictionary operations fail: such an
  // export may succeed with fewer markers, never with other samples.
  bool markersMayDrop = false;
  // Import into a stream receptor that pulls the sound stream itself.
  bool pulled = false;
  // Export: the writer's options ask for this encoding (the decoder's class,
  // null for PCM) and width, with dither.
  bool encode = false;
  ZELID encoding{};
  int32_t outBits = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class FaultSweep : public tavtest::Session, public ::testing::WithParamInterface<Case> {
 protected:
  Outcome run(const Case& c, const std::vector<uint8_t>& file) {
    return c.import ? runImport(c, file) : runExport(c, file);
  }

  ZELRESULT reader(const ZELID& classId, const std::vector<uint8_t>& file, Ref<IZELREADER>& out) {
    Ref<IZELDATAOBJECT> data;
    ZELRESULT r = host().newMemoryDataObject(file.data(), static_cast<uint32_t>(file.size()), data);
    if (r == kResultOk) r = host().create(classId, IID_IZELREADER, out);
    if (r == kResultOk) r = out->SETREADERDATASOURCE(data.get());
    return r;
  }

  Outcome runImport(const Case& c, const std::vector<uint8_t>& file) {
    Outcome o;
    Ref<IZELREADER> source;
    o.result = reader(c.classId, file, source);
    if (o.result != kResultOk) return o;
    if (c.pulled) {
      tavplatform::StreamReceptor::Options options;
      options.mode = tavplatform::StreamReceptor::Mode::Drain;
      options.anchors = true;
      Ref<tavplatform::StreamReceptor> receptor =
          Ref<tavplatform::StreamReceptor>::adopt(new tavplatform::StreamReceptor(host(), options));
      o.result = source->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
      o.bytes = receptor->data;
      o.format = receptor->offer.format;
      return o;
    }
    tavplatform::BufferReceptor::Options options;
    options.bufferSize = 512;  // several buffers per import
    options.anchors = true;
    Ref<tavplatform::BufferReceptor> receptor =
        Ref<tavplatform::BufferReceptor>::adopt(new tavplatform::BufferReceptor(host(), options));
    o.result = source->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
    o.bytes = receptor->data;
    o.format = receptor->offer.format;
    return o;
  }

  Outcome runExport(const Case& c, const std::vector<uint8_t>& file) {
    Outcome o;
    Ref<IZELREADER> source;
    if (c.source == Source::MemoryPcm) {
      tavplatform::MemorySound sound;
      const int32_t frames = 300;
      sound.format = tavplatform::pcmFormat(22050, c.channels, c.bits, frames);
      sound.format.iLoopStart = 100 * sound.format.iBytesPerFrame;
      sound.format.iLoopStartFrame = 100;
      sound.format.iLoopEnd = 250 * sound.format.iBytesPerFrame;
      sound.format.iLoopEndFrame = 250;
      sound.samples.resize(static_cast<size_t>(sound.format.iSize));
      for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = uint8_t(i * 7 + i / 3);
      sound.anchors = {{10, "one"}, {200, "second"}};
      o.result = tavplatform::newMemorySoundReader(host(), std::move(sound), source);
    } else {
      o.result = reader(c.sourceClass, file, source);
      if (o.result == kResultOk && c.source == Source::FileDecoded) {
        Ref<IZELREADER> decoding;
        o.result = tavplatform::newDecodingReader(host(), source.get(), decoding);
        source = std::move(decoding);
      }
    }
    if (o.result != kResultOk) return o;
    Ref<IZELWRITER> writer;
    o.result = host().create(c.classId, IID_IZELWRITER, writer);
    if (o.result != kResultOk) return o;
    o.result = writer->SETWRITERDATASOURCE(source.get());
    if (o.result != kResultOk) return o;
    if (c.encode) {
      Ref<IZELDICT> options;
      o.result =
          tavplatform::newEncodingOptions(host(), c.encoding, c.outBits, true, false, options);
      if (o.result == kResultOk) o.result = writer->SETWRITEROPTIONS(options.get());
      if (o.result != kResultOk) return o;
    }
    Ref<IZELSTREAM> target;
    o.result = host().newMemoryStream(target);
    if (o.result != kResultOk) return o;
    o.result = writer->WRITETOZELSTREAM(target.get());
    o.bytes = *Host::memoryBytes(target.get());
    return o;
  }

  // Where two outcomes' bytes part, for the failure message.
  static std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(at);
  }

  // The samples of an exported file, read back undisturbed in the host's layout.
  std::vector<uint8_t> samplesOf(const ZELID& classId, const std::vector<uint8_t>& file) {
    Case readBack{"read back", true, classId, nullptr, kNullId};
    const Outcome o = runImport(readBack, file);
    EXPECT_EQ(o.result, kResultOk)
        << "the exported file reads back: " << tavplatform::resultName(o.result);
    return o.bytes;
  }

  // Everything of the run released.
  void expectReleased(const std::string& where) {
    const tavplatform::Counters counters = host().counters();
    EXPECT_TRUE(counters.allZero()) << where << ": " << counters.describe();
    EXPECT_EQ(host().canUnloadNow(), kResultOk) << where << ": module objects alive";
  }
};

TEST_P(FaultSweep, EveryHostCallFailsCleanly) {
  const Case& c = GetParam();
  const std::vector<uint8_t> file = c.fixture != nullptr
                                        ? tavtest::readFile(tavtest::fixture(c.fixture))
                                        : std::vector<uint8_t>{};

  const Outcome baseline = run(c, file);
  ASSERT_EQ(baseline.result, kResultOk) << tavplatform::resultName(baseline.result);
  ASSERT_FALSE(baseline.bytes.empty());
  expectReleased("undisturbed run");

  uint64_t runs = 0;
  for (const Kind& kind : kKinds) {
    for (uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 100000u) << kind.name << ": the operation never completes";
      host().faults().arm(n, static_cast<uint32_t>(kind.call));
      const Outcome o = run(c, file);
      const bool fired = host().faults().fired();
      host().faults().disarm();
      ++runs;
      const std::string where = std::string(kind.name) + " #" + std::to_string(n) + " failing";
      expectReleased(where);
      if (!fired) {
        // Past the last call of this kind: the undisturbed result again.
        EXPECT_EQ(o.result, kResultOk) << where << ": " << tavplatform::resultName(o.result);
        EXPECT_TRUE(o.bytes == baseline.bytes)
            << where << ": " << difference(o.bytes, baseline.bytes);
        break;
      }
      if (o.result == kResultOk && c.markersMayDrop && o.bytes != baseline.bytes) {
        EXPECT_LT(o.bytes.size(), baseline.bytes.size()) << where;
        EXPECT_TRUE(samplesOf(c.classId, o.bytes) == samplesOf(c.classId, baseline.bytes))
            << where << ": success with other samples";
      } else if (o.result == kResultOk) {
        EXPECT_TRUE(o.bytes == baseline.bytes)
            << where << ": success with other data: " << difference(o.bytes, baseline.bytes);
        if (c.import) {
          EXPECT_EQ(o.format.iSize, baseline.format.iSize) << where;
          EXPECT_EQ(o.format.iNumFrames, baseline.format.iNumFrames) << where;
        }
      }
      if (HasFailure()) return;  // one broken call is enough to show
    }
  }
  EXPECT_GT(runs, std::size(kKinds));
  RecordProperty("runs", static_cast<int>(runs));
}

// Fixtures: small files of each format, PCM and compressed, with markers.
const Case kCases[] = {
    {"ImportWavePcm", true, CLSID_WAVE, "pcm/wave_s16_stereo.wav", kNullId},
    {"ImportWaveImaAdpcm", true, CLSID_WAVE, "ima/sox_mono11025.wav", kNullId},
    // A block align unlike the one the rate gives: losing it changes the samples.
    {"ImportWaveImaAdpcmOwnBlockAlign", true, CLSID_WAVE, "edge/ima_align512_mono8000.wav",
     kNullId},
    {"ImportAiffMarkersLoop", true, CLSID_AIFF, "aiff/markers_loop.aiff", kNullId},
    {"ImportAifcIma4", true, CLSID_AIFF, "snd/ima4_source.aifc", kNullId},
    {"ImportSndPcm", true, CLSID_SNDAGENT, "snd/standard_8bit_mono.snd", kNullId},
    {"ImportSndIma4", true, CLSID_SNDAGENT, "snd/compressed_ima4_stereo.snd", kNullId},
    {"ImportAifcIma4Pulled", true, CLSID_AIFF, "snd/ima4_source.aifc", kNullId, Source::File, 16, 1,
     false, true},
    // Decoded by TAVCODECS, and PCM variants read as PCM.
    {"ImportWaveMsAdpcm", true, CLSID_WAVE, "codecs/sndfile_msadpcm_mono.wav", kNullId},
    {"ImportWaveFloat", true, CLSID_WAVE, "codecs/sox_float32_mono.wav", kNullId},
    {"ImportAifcMace3", true, CLSID_AIFF, "codecs/mace3_stereo.aifc", kNullId},
    {"ImportAifcUlaw", true, CLSID_AIFF, "codecs/sndfile_ulaw_mono.aifc", kNullId},
    {"ImportAifcSowt", true, CLSID_AIFF, "codecs/ffmpeg_sowt_stereo.aifc", kNullId},
    {"ImportSndMace6", true, CLSID_SNDAGENT, "codecs/snd_mace6_mono_id4.snd", kNullId},
    {"ImportSndAlawPulled", true, CLSID_SNDAGENT, "codecs/snd_alaw_stereo_fixed.snd", kNullId,
     Source::File, 16, 1, false, true},
    {"ExportWavePcm", false, CLSID_WAVE, nullptr, kNullId, Source::MemoryPcm, 16, 2},
    {"ExportWaveImaAdpcmKept", false, CLSID_WAVE, "ima/sox_mono11025.wav", CLSID_WAVE},
    {"ExportAiffPcmMarkersLoop", false, CLSID_AIFF, nullptr, kNullId, Source::MemoryPcm, 16, 1},
    {"ExportAiff8BitMarkers", false, CLSID_AIFF, nullptr, kNullId, Source::MemoryPcm, 8, 1},
    {"ExportAiffFromAiffMarkers", false, CLSID_AIFF, "aiff/markers_loop.aiff", CLSID_AIFF,
     Source::File, 16, 1, true},
    {"ExportAifcIma4Kept", false, CLSID_AIFF, "snd/ima4_source.aifc", CLSID_AIFF},
    {"ExportAiffFromImaAdpcm", false, CLSID_AIFF, "ima/sox_mono11025.wav", CLSID_WAVE},
    {"ExportSndPcm", false, CLSID_SNDAGENT, nullptr, kNullId, Source::MemoryPcm, 8, 1},
    {"ExportSndIma4Kept", false, CLSID_SNDAGENT, "snd/compressed_ima4_stereo.snd", CLSID_SNDAGENT},
    {"ExportAifcFloatKeptFromWave", false, CLSID_AIFF, "codecs/sox_float32_mono.wav", CLSID_WAVE},
    {"ExportSndMace3KeptFromAifc", false, CLSID_SNDAGENT, "codecs/mace3_stereo.aifc", CLSID_AIFF},
    {"ExportWaveMsAdpcmKept", false, CLSID_WAVE, "codecs/sndfile_msadpcm_mono.wav", CLSID_WAVE},
    {"ExportWaveUlawKeptFromSnd", false, CLSID_WAVE, "codecs/snd_ulaw_mono_fixed.snd",
     CLSID_SNDAGENT},
    {"ExportWaveDecodedByHost", false, CLSID_WAVE, "snd/ima4_source.aifc", CLSID_AIFF,
     Source::FileDecoded},
    // Markers, loops, instrument data and text across the containers.
    {"ExportWaveFromWaveMarkersText", false, CLSID_WAVE, "meta/wave_markers_text.wav", CLSID_WAVE},
    {"ExportAiffFromWaveMarkersText", false, CLSID_AIFF, "meta/wave_markers_text.wav", CLSID_WAVE},
    {"ExportWaveFromAiffFidelity", false, CLSID_WAVE, "meta/aiff_fidelity.aiff", CLSID_AIFF,
     Source::File, 16, 1, true},
    {"ExportAiffFromAiffFidelity", false, CLSID_AIFF, "meta/aiff_fidelity.aiff", CLSID_AIFF,
     Source::File, 16, 1, true},
    {"ExportWaveImaAdpcmEncoded", false, CLSID_WAVE, nullptr, kNullId, Source::MemoryPcm, 16, 2,
     false, false, true, CLSID_ADPCM, 4},
    {"ExportAifcIma4EncodedFromImaAdpcm", false, CLSID_AIFF, "ima/sox_mono11025.wav", CLSID_WAVE,
     Source::File, 16, 1, false, false, true, CLSID_IMA4, 4},
    {"ExportSnd24To8Dithered", false, CLSID_SNDAGENT, nullptr, kNullId, Source::MemoryPcm, 24, 1,
     false, false, true, kNullId, 8},
    // TAVFORMATS's readers and writers.
    {"ImportAuUlaw", true, CLSID_AU, "formats/sox_ulaw_mono.au", kNullId},
    {"ImportCafPcm", true, CLSID_CAF, "formats/sndfile_s16_stereo.caf", kNullId},
    {"ImportCafIma4", true, CLSID_CAF, "formats/ffmpeg_ima4_stereo.caf", kNullId},
    {"ImportCafFloatLittleEndianPulled", true, CLSID_CAF, "formats/ffmpeg_float32le_mono.caf",
     kNullId, Source::File, 16, 1, false, true},
    {"ExportAuPcm", false, CLSID_AU, nullptr, kNullId, Source::MemoryPcm, 16, 2},
    {"ExportAuUlawKeptFromAu", false, CLSID_AU, "formats/sox_ulaw_mono.au", CLSID_AU},
    {"ExportCafPcmMarkersLoop", false, CLSID_CAF, nullptr, kNullId, Source::MemoryPcm, 16, 1},
    {"ExportCafIma4Kept", false, CLSID_CAF, "formats/ffmpeg_ima4_stereo.caf", CLSID_CAF},
    {"ExportCafFromWaveMarkersText", false, CLSID_CAF, "meta/wave_markers_text.wav", CLSID_WAVE},
    {"ExportWaveFloatKeptFromCaf", false, CLSID_WAVE, "formats/ffmpeg_float32le_mono.caf",
     CLSID_CAF},
    {"ExportAuAlawEncoded", false, CLSID_AU, nullptr, kNullId, Source::MemoryPcm, 16, 1, false,
     false, true, CLSID_ALAW, 8},
    {"ImportRifxPcm", true, CLSID_RIFX, "formats/sox_s16_stereo_rifx.wav", kNullId},
    {"ImportRifxFloatPulled", true, CLSID_RIFX, "formats/sndfile_f32_mono_rifx.wav", kNullId,
     Source::File, 16, 1, false, true},
    {"ImportRf64Pcm", true, CLSID_RF64, "formats/ffmpeg_s16_stereo_rf64.wav", kNullId},
    {"ExportRifxPcm", false, CLSID_RIFX, nullptr, kNullId, Source::MemoryPcm, 16, 2},
    {"ExportRifxFromWaveMarkersText", false, CLSID_RIFX, "meta/wave_markers_text.wav", CLSID_WAVE},
    {"ExportWaveFloatKeptFromRifx", false, CLSID_WAVE, "formats/sndfile_f32_mono_rifx.wav",
     CLSID_RIFX},
    {"ImportHcom", true, CLSID_HCOM, "formats/sox_hcom_mono.hcom", kNullId},
    {"ImportHcomPulled", true, CLSID_HCOM, "formats/sox_hcom_mono.hcom", kNullId, Source::File, 16,
     1, false, true},
    {"ExportWaveFromHcom", false, CLSID_WAVE, "formats/sox_hcom_mono.hcom", CLSID_HCOM},
    {"ExportFlacPcmMarkersLoop", false, CLSID_FLAC, nullptr, kNullId, Source::MemoryPcm, 16, 2},
    {"ExportFlacFromWaveMarkersText", false, CLSID_FLAC, "meta/wave_markers_text.wav", CLSID_WAVE},
    {"ExportFlac24To16Dithered", false, CLSID_FLAC, nullptr, kNullId, Source::MemoryPcm, 24, 1,
     false, false, true, kNullId, 16},
    {"ImportRawGsm", true, CLSID_RAWGSM, "formats/sox_gsm_mono.gsm", kNullId},
    {"ExportAifcKeptFromRawGsm", false, CLSID_AIFF, "formats/sox_gsm_mono.gsm", CLSID_RAWGSM},
    {"ExportRawGsmKeptFromAifc", false, CLSID_RAWGSM, "codecs/sndfile_gsm_mono.aifc", CLSID_AIFF},
    // PCM is encoded unasked: the files hold GSM 6.10 alone.
    {"ExportRawGsmFromWaveUnasked", false, CLSID_RAWGSM, "codecs/sox_gsm_mono.wav", CLSID_WAVE},
    {"ExportRawGsmEncodedFromWave", false, CLSID_RAWGSM, "codecs/sox_gsm_mono.wav", CLSID_WAVE,
     Source::File, 16, 1, false, false, true, CLSID_GSM, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, FaultSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
