// Inputs the fuzz targets found, replayed through the same checks: each file
// is imported decoded, in the host's layout as stored and as the file itself,
// and exported through every writer. Every import that succeeds delivers
// exactly the bytes its format names, every export that succeeds passes the
// strict header reader and reads back with the frames it claims (those
// imported), and nothing stays alive. The cases below the table reproduce findings that
// need a particular call sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "receptors.h"
#include "strict_header.h"
#include "support/session.h"

namespace {

using tavplatform::Host;
using tavplatform::Ref;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};

struct Replay {
  const char* name;
  const char* file;  // under tests/fixtures/fuzz/
  ZELID classId;     // the reader of the file
};

void PrintTo(const Replay& r, std::ostream* os) {
  *os << r.name;
}

struct Imported {
  ZELRESULT result = kResultFailed;
  ZELSOUNDFORMAT format{};
  std::vector<uint8_t> bytes;
};

class FuzzReplay : public tavtest::Session, public ::testing::WithParamInterface<Replay> {
 protected:
  Ref<IZELREADER> reader(const ZELID& classId, const std::vector<uint8_t>& file) {
    Ref<IZELDATAOBJECT> data;
    EXPECT_EQ(host().newMemoryDataObject(file.data(), uint32_t(file.size()), data), kResultOk);
    Ref<IZELREADER> r;
    EXPECT_EQ(host().create(classId, IID_IZELREADER, r), kResultOk);
    if (r) {
      EXPECT_EQ(r->SETREADERDATASOURCE(data.get()), kResultOk);
    }
    return r;
  }

  Imported import(const ZELID& classId, const std::vector<uint8_t>& file,
                  tavplatform::ReceptorChoices choices, uint32_t bufferSize = 65536) {
    Imported out;
    {
      Ref<IZELREADER> source = reader(classId, file);
      if (!source) return out;
      tavplatform::BufferReceptor::Options options;
      options.choices = choices;
      options.bufferSize = bufferSize;
      options.anchors = true;
      Ref<tavplatform::BufferReceptor> receptor =
          Ref<tavplatform::BufferReceptor>::adopt(new tavplatform::BufferReceptor(host(), options));
      out.result = source->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
      out.format = receptor->offer.format;
      out.bytes = receptor->data;
      // Data that ends after SETFORMAT: the header named more than it holds.
      if (receptor->offer.formatSet) {
        EXPECT_NE(out.result, kResultEndOfStream)
            << "stored " << choices.asStored << ", decoded " << choices.decoded;
      }
      if (out.result == kResultOk) {
        EXPECT_TRUE(receptor->offer.formatSet);
        EXPECT_EQ(out.bytes.size(), promised(out.format, file.size()))
            << "stored " << choices.asStored << ", decoded " << choices.decoded;
      }
    }
    expectReleased("import");
    return out;
  }

  Imported pull(const ZELID& classId, const std::vector<uint8_t>& file) {
    Imported out;
    {
      Ref<IZELREADER> source = reader(classId, file);
      if (!source) return out;
      tavplatform::StreamReceptor::Options options;
      options.mode = tavplatform::StreamReceptor::Mode::Drain;
      options.anchors = true;
      Ref<tavplatform::StreamReceptor> receptor =
          Ref<tavplatform::StreamReceptor>::adopt(new tavplatform::StreamReceptor(host(), options));
      out.result = source->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
      out.format = receptor->offer.format;
      out.bytes = receptor->data;
    }
    expectReleased("import into a stream receptor");
    return out;
  }

  // What an import must deliver: the decoded length, the whole file as
  // stored, or the sample data the header names.
  static uint64_t promised(const ZELSOUNDFORMAT& f, size_t fileSize) {
    if (!isNullId(f.iCompressionType)) {
      return uint32_t(f.iNumFrames) * uint32_t(f.iBytesPerSample) * uint32_t(f.iNumChannels);
    }
    if (!isNullId(f.SampleType)) return fileSize;
    return uint32_t(f.iSize);
  }

  void expectReleased(const char* where) {
    EXPECT_TRUE(host().counters().allZero()) << where << ": " << host().counters().describe();
    EXPECT_EQ(host().canUnloadNow(), kResultOk) << where << ": module objects alive";
  }
};

TEST_P(FuzzReplay, ImportsAndExportsCleanly) {
  const Replay& c = GetParam();
  const std::vector<uint8_t> file =
      tavtest::readFile(tavtest::fixture("fuzz/" + std::string(c.file)));
  ASSERT_FALSE(file.empty());

  const Imported decoded = import(c.classId, file, {false, true});
  const Imported cut = import(c.classId, file, {false, true}, 6);
  EXPECT_EQ(cut.result, decoded.result);
  if (decoded.result == kResultOk) {
    EXPECT_TRUE(cut.bytes == decoded.bytes);
  }
  // A stream receptor that pulls the sound stream itself gets the same bytes.
  const Imported pulled = pull(c.classId, file);
  if (decoded.result == kResultOk) {
    EXPECT_EQ(pulled.result, kResultOk);
    EXPECT_EQ(pulled.bytes.size(), decoded.bytes.size());
    EXPECT_TRUE(pulled.bytes == decoded.bytes);
  }
  import(c.classId, file, {false, false});
  const Imported stored = import(c.classId, file, {true, false});
  if (stored.result == kResultOk) {
    EXPECT_TRUE(stored.bytes == file);
  }

  for (const ZELID* target : kClasses) {
    std::vector<uint8_t> written;
    ZELRESULT r;
    {
      Ref<IZELREADER> source = reader(c.classId, file);
      Ref<IZELWRITER> writer;
      ASSERT_EQ(host().create(*target, IID_IZELWRITER, writer), kResultOk);
      ASSERT_EQ(writer->SETWRITERDATASOURCE(source.get()), kResultOk);
      Ref<IZELSTREAM> out;
      ASSERT_EQ(host().newMemoryStream(out), kResultOk);
      r = writer->WRITETOZELSTREAM(out.get());
      written = *Host::memoryBytes(out.get());
    }
    expectReleased("export");
    if (r != kResultOk) continue;
    const tavstrict::Claims claims = tavstrict::inspect(written);
    EXPECT_EQ(claims.error, "") << tavplatform::idName(*target);
    const Imported back = import(*target, written, {false, false});
    EXPECT_EQ(back.result, kResultOk)
        << "the export reads back: " << tavplatform::resultName(back.result);
    EXPECT_EQ(uint32_t(back.format.iNumFrames), claims.frames) << tavplatform::idName(*target);
    if (decoded.result == kResultOk) {
      EXPECT_EQ(uint32_t(decoded.format.iNumFrames), claims.frames) << tavplatform::idName(*target);
    }
  }
}

const Replay kReplays[] = {
    // IMA ADPCM blocks of 319 channels kept by the WAVE writer: the default
    // block align shifted 256 by 159 bits.
    {"WaveImaManyChannels", "wave_ima_319_channels.wav", CLSID_WAVE},
    // Compressed data holding more than the frame count names (IMA ADPCM
    // blocks past the "fact" frames, IMA4 packets past the COMM frames): the
    // decoded sound stream ends at the frame count for a stream receptor too.
    {"WaveImaBlocksPastFact", "wave_ima_blocks_past_fact.wav", CLSID_WAVE},
    {"AifcIma4PacketsPastFrames", "aifc_ima4_packets_past_frames.aifc", CLSID_AIFF},
    // Rate 0: refused, or never written into a header peers refuse.
    {"WaveRate0", "wave_rate_0.wav", CLSID_WAVE},
    {"SndStandardRate0", "snd_standard_rate_0.snd", CLSID_SNDAGENT},
    {"SndExtendedRate0", "snd_extended_rate_0.snd", CLSID_SNDAGENT},
    // 40000 channels: past AIFF's signed 16-bit count, and (16-bit) past the
    // block align of a WAVE header.
    {"Wave40000Channels", "wave_40000_channels.wav", CLSID_WAVE},
    {"Snd40000Channels", "snd_extended_40000_channels.snd", CLSID_SNDAGENT},
    // MS ADPCM whose samples per block are below what its cut last block
    // holds: one frame count on every path.
    {"WaveMsAdpcmCutLastBlock", "wave_msadpcm_cut_last_block.wav", CLSID_WAVE},
    // MS ADPCM whose block align (0) holds no block header: the decoder
    // refused it and the WAVE writer copied it as stored.
    {"WaveMsAdpcmAlign0", "wave_msadpcm_align_0.wav", CLSID_WAVE},
    // snd headers of identifier -1 whose format field is 0x0000FFFF, which
    // the IMA4 decoder takes as IMA4: the length was not counted in its
    // packets (a stored copy claimed a packet more than it held; the decoded
    // sound ended short of its frames).
    {"SndIma4FormatFFFF", "snd_ima4_format_ffff.snd", CLSID_SNDAGENT},
    {"SndIma4FormatFFFFPastData", "snd_ima4_format_ffff_past_data.snd", CLSID_SNDAGENT},
    // An SSND offset past the end of a cut file: no frames, and reading them
    // sought past the end.
    {"AifcSsndOffsetPastEnd", "aifc_ima4_ssnd_offset_past_end.aifc", CLSID_AIFF},
    // Markers, both loops and text (the fuzz target read the WAVE copy back
    // without asking for its markers).
    {"AiffMarkersReleaseLoop", "aiff_markers_release_loop.aiff", CLSID_AIFF},
    // FLAC frames after a lost sync: retried after an output that was full,
    // the decoder handed them out and ran to the end, so a damaged stream
    // read as a short one.
    {"FlacFramesAfterLostSync", "flac_frames_after_lost_sync.flac", CLSID_FLAC},
};

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, ::testing::ValuesIn(kReplays),
                         [](const ::testing::TestParamInfo<Replay>& info) {
                           return std::string(info.param.name);
                         });

// ---- Findings of a call sequence -------------------------------------------

class FuzzRegression : public tavtest::Session {};

// A decompressed stream released while open, as a host may do after an error:
// the decompressor holds the stream as its output, and neither may keep the
// other alive.
TEST_F(FuzzRegression, DecompressedStreamReleasedWhileOpen) {
  const std::vector<uint8_t> file = tavtest::readFile(tavtest::fixture("fuzz/ima4_packets.bin"));
  ASSERT_EQ(file.size() % 34, 0u);
  for (const bool readFirst : {false, true}) {
    Ref<IDECOMPSERVICES> services;
    ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
    ZELSOUNDFORMAT format{};
    format.iSize = static_cast<int32_t>(file.size());
    format.iNumChannels = 1;
    format.iFrameRate = 22050;
    format.iNumFrames = static_cast<int32_t>(file.size() / 34 * 64);
    format.iBitsPerSample = 16;
    format.iBytesPerSample = 2;
    format.iBytesPerFrame = 2;
    format.SampleType = SAMPLETYPE_AIFF;
    format.iCompressionType = CLSID_IMA4;
    Ref<IZELSTREAM> source;
    ASSERT_EQ(host().newMemoryStream(file.data(), uint32_t(file.size()), source), kResultOk);
    ASSERT_EQ(source->OPEN(kStreamOpenRead, 2), kResultOk);
    Ref<IZELSTREAM> stream;
    ASSERT_EQ(services->CREATEDECOMPRESSEDSTREAM(&format, source.get(), stream.put()), kResultOk);
    ASSERT_EQ(stream->OPEN(kStreamOpenRead, 2), kResultOk);
    if (readFirst) {
      uint8_t buffer[100];
      uint32_t got = 0;
      EXPECT_EQ(stream->READ(buffer, sizeof buffer, &got), kResultOk);
      EXPECT_EQ(got, sizeof buffer);
    }
  }
  // Session's teardown: every object released.
}

// Two-channel IMA ADPCM blocks of 12 bytes, the second with a bad step index:
// the first block's frame reaches the reader before the failure, however
// small its reads.
TEST_F(FuzzRegression, SamplesBeforeABadBlockAreNotLost) {
  const std::vector<uint8_t> file =
      tavtest::readFile(tavtest::fixture("fuzz/adpcm_bad_second_block.bin"));
  ASSERT_FALSE(file.empty());
  ZELSOUNDFORMAT format{};
  format.iSize = static_cast<int32_t>(file.size());
  format.iNumChannels = 2;
  format.iFrameRate = 22050;
  format.iBlockAlign = 12;
  format.iBitsPerSample = 16;
  format.iBytesPerSample = 2;
  format.iBytesPerFrame = 4;
  format.SampleType = SAMPLETYPE_WAVE;
  format.iCompressionType = CLSID_ADPCM;
  for (const uint32_t readSize : {1u, 3u, 65536u}) {
    Ref<IDECOMPSERVICES> services;
    ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
    Ref<IZELSTREAM> source;
    ASSERT_EQ(host().newMemoryStream(file.data(), uint32_t(file.size()), source), kResultOk);
    ASSERT_EQ(source->OPEN(kStreamOpenRead, 2), kResultOk);
    Ref<IZELSTREAM> stream;
    ASSERT_EQ(services->CREATEDECOMPRESSEDSTREAM(&format, source.get(), stream.put()), kResultOk);
    ASSERT_EQ(stream->OPEN(kStreamOpenRead, 2), kResultOk);
    std::vector<uint8_t> decoded, buffer(readSize);
    ZELRESULT r = kResultOk;
    for (int i = 0; i < 100 && r == kResultOk; ++i) {
      uint32_t got = 0;
      r = stream->READ(buffer.data(), readSize, &got);
      decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(r, kResultFailed) << "reads of " << readSize;
    // The first frame: the two header predictors.
    const std::vector<uint8_t> expected = {file[0], file[1], file[4], file[5]};
    EXPECT_EQ(decoded, expected) << "reads of " << readSize;
    EXPECT_EQ(stream->CLOSE(), kResultOk);
  }
}

// Files whose last IMA ADPCM block is padded past the "fact" frame count: a
// stream receptor pulling the decoded sound stream gets the frames the format
// names, as a buffer receptor does.
TEST_F(FuzzRegression, PulledSoundStreamEndsAtTheFrameCount) {
  for (const char* name : {"ima/sox_mono11025.wav", "ima/sox_stereo44100.wav"}) {
    const std::vector<uint8_t> bytes = tavtest::readFile(tavtest::fixture(name));
    Ref<IZELDATAOBJECT> data;
    ASSERT_EQ(host().newMemoryDataObject(bytes.data(), uint32_t(bytes.size()), data), kResultOk);
    Ref<IZELREADER> reader;
    ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELREADER, reader), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);

    Ref<tavplatform::BufferReceptor> buffers = Ref<tavplatform::BufferReceptor>::adopt(
        new tavplatform::BufferReceptor(host(), tavplatform::BufferReceptor::Options{}));
    ASSERT_EQ(reader->READ(buffers.get(), &IID_IZELRECEPTORSOUNDBUFFER), kResultOk) << name;
    tavplatform::StreamReceptor::Options options;
    options.mode = tavplatform::StreamReceptor::Mode::Drain;
    Ref<tavplatform::StreamReceptor> pulled =
        Ref<tavplatform::StreamReceptor>::adopt(new tavplatform::StreamReceptor(host(), options));
    ASSERT_EQ(reader->READ(pulled.get(), &IID_IZELRECEPTORSOUNDSTREAM), kResultOk) << name;

    const ZELSOUNDFORMAT& f = pulled->offer.format;
    EXPECT_EQ(pulled->data.size(), size_t(f.iNumFrames) * 2 * size_t(f.iNumChannels)) << name;
    EXPECT_TRUE(pulled->data == buffers->data) << name;
  }
}

// A one-frame 16-bit sound whose first sample block is refused: a halved
// block would split its only sample, and the big-endian writers wrote a file
// without it. Now the export fails or writes the undisturbed bytes.
TEST_F(FuzzRegression, HalvedSampleBlockKeepsWholeSamples) {
  const std::vector<uint8_t> bytes =
      tavtest::readFile(tavtest::fixture("fuzz/aiff_one_frame_halved_block.aiff"));
  ASSERT_FALSE(bytes.empty());
  for (const ZELID* target : {&CLSID_AIFF, &CLSID_SNDAGENT, &CLSID_WAVE}) {
    std::vector<uint8_t> clean;
    for (const bool refuseFirstBlock : {false, true}) {
      Ref<IZELDATAOBJECT> data;
      ASSERT_EQ(host().newMemoryDataObject(bytes.data(), uint32_t(bytes.size()), data), kResultOk);
      Ref<IZELREADER> reader;
      ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREADER, reader), kResultOk);
      ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
      Ref<IZELWRITER> writer;
      ASSERT_EQ(host().create(*target, IID_IZELWRITER, writer), kResultOk);
      ASSERT_EQ(writer->SETWRITERDATASOURCE(reader.get()), kResultOk);
      Ref<IZELSTREAM> out;
      ASSERT_EQ(host().newMemoryStream(out), kResultOk);
      if (refuseFirstBlock) {
        host().faults().arm(1, static_cast<uint32_t>(tavplatform::Call::NewBlock));
      }
      const ZELRESULT r = writer->WRITETOZELSTREAM(out.get());
      EXPECT_EQ(host().faults().fired(), refuseFirstBlock);
      host().faults().disarm();
      if (!refuseFirstBlock) {
        ASSERT_EQ(r, kResultOk);
        clean = *Host::memoryBytes(out.get());
      } else if (r == kResultOk) {
        EXPECT_EQ(*Host::memoryBytes(out.get()), clean) << tavplatform::idName(*target);
      } else {
        EXPECT_EQ(r, kResultOutOfMemory) << tavplatform::idName(*target);
      }
    }
  }
}

}  // namespace

namespace {

// GSM 6.10 frames kept as stored from AIFC into raw GSM, where each frame's
// magic is all that tells the file: a frame without it made a file no
// reader takes for raw GSM, reported as written. Now such an export fails;
// whole frames, split across small blocks, still go through byte for byte.
TEST_F(FuzzRegression, RawGsmRefusesKeptFramesWithoutTheirMagic) {
  struct Case {
    const char* file;
    uint32_t blockLimit;  // 0: the host's usual blocks
    bool written;
  } cases[] = {
      {"fuzz/aifc_gsm_frames_without_magic.aifc", 0, false},
      {"codecs/sndfile_gsm_mono.aifc", 0, true},
      {"codecs/sndfile_gsm_mono.aifc", 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in blocks of " + std::to_string(c.blockLimit));
    const std::vector<uint8_t> bytes = tavtest::readFile(tavtest::fixture(c.file));
    ASSERT_FALSE(bytes.empty());
    Ref<IZELDATAOBJECT> data;
    ASSERT_EQ(host().newMemoryDataObject(bytes.data(), uint32_t(bytes.size()), data), kResultOk);
    Ref<IZELREADER> reader;
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREADER, reader), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    Ref<IZELWRITER> writer;
    ASSERT_EQ(host().create(CLSID_RAWGSM, IID_IZELWRITER, writer), kResultOk);
    ASSERT_EQ(writer->SETWRITERDATASOURCE(reader.get()), kResultOk);
    Ref<IZELSTREAM> out;
    ASSERT_EQ(host().newMemoryStream(out), kResultOk);
    if (c.blockLimit != 0) host().setBlockLimit(c.blockLimit);
    const ZELRESULT r = writer->WRITETOZELSTREAM(out.get());
    host().setBlockLimit(UINT32_MAX);
    if (!c.written) {
      EXPECT_EQ(r, kResultFailed);
      continue;
    }
    ASSERT_EQ(r, kResultOk);
    // The SSND chunk's frames after its offset and block size.
    const std::vector<uint8_t>& written = *Host::memoryBytes(out.get());
    const auto ssnd = std::search(bytes.begin(), bytes.end(), "SSND", "SSND" + 4);
    ASSERT_NE(ssnd, bytes.end());
    ASSERT_GT(written.size(), 0u);
    EXPECT_EQ(written.size() % 33, 0u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), ssnd + 16));
  }
  // The tool says why and leaves no output.
  tavtest::TempDir dir;
  const tavtest::ToolRun r = tavtest::runTool(
      {"convert", tavtest::fixture("fuzz/aifc_gsm_frames_without_magic.aifc"), dir.file("x.gsm")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("a GSM 6.10 frame lacks its magic"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.gsm")));
}

}  // namespace
