// Conversions through the tool, checked sample for sample: the module's own
// reader decodes source and result, and libsndfile (when present) reads the
// WAVE and AIFF results as an outside reader would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_reader.h"
#include "platform.h"
#include "sniff.h"
#include "support/bytes.h"
#include "support/session.h"

#if TAVSOUND_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

using tavplatform::Host;
using tavplatform::Ref;
using tavtest::runTool;

// Collects what a reader delivers, decoded into the host's layout.
class CollectReceptor final
    : public tavplatform::HostObject<CollectReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  explicit CollectReceptor(Host& host) : HostObject(host) {}
  // READ in decode() is given the sound-buffer id, while the plain receptor id names the base
  // interface, so both have to be accepted.
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  // Slot 0 of each list carries the answer. The loop leaves the last non-null compression there:
  // {A, null, B} ends with B in slot 0, and a list of nulls stays as it came.
  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t typeCount,
                          ZELID* types, uint32_t compressionCount, ZELID* compressions) override {
    if (typeCount > 0) types[0] = kNullId;
    for (uint32_t i = 0; i < compressionCount; ++i) {
      if (!isNullId(compressions[i])) compressions[0] = compressions[i];
    }
    return kResultOk;
  }
  // The struct is copied because the pointer belongs to the caller. A second call would replace
  // the first format, and decode() reads the fields only after READ has returned.
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* f) override {
    format = *f;
    return kResultOk;
  }
  // Hands out at most 65536 bytes however much is asked, so a request for 100000 gets 65536 and
  // the caller must go by the reported size. The next call may move the storage, so a buffer is
  // good only until then.
  ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) override {
    staging_.resize(static_cast<size_t>(std::min(requested, 1 << 16)));
    *buffer = staging_.data();
    *size = static_cast<uint32_t>(staging_.size());
    return kResultOk;
  }
  // Appends count bytes, which may be fewer than GETBUFFER offered. Copying them out at once is
  // what lets the staging buffer be reused for the next piece.
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    samples.insert(samples.end(), p, p + count);
    return kResultOk;
  }
  ZELSOUNDFORMAT format{};
  std::vector<uint8_t> samples;

 private:
  std::vector<uint8_t> staging_;
};

// The zero defaults are what decode() returns when the file is not recognised. Two such results
// compare equal, so a test that relies on equality needs to know that something was decoded.
struct Decoded {
  int32_t rate = 0, channels = 0, bits = 0, frames = 0;
  std::vector<uint8_t> samples;
};

// Tests convert through the tool, decode both files in-process and compare the two results, so an
// error in the written header shows up as well as one in the samples.
class RoundTrip : public tavtest::Session {
 protected:
  // The file decoded by the module's reader for its content.
  Decoded decode(const std::string& path) {
    Decoded d;
    // The reader class comes from the sniffed content, which is why a result named .bin can be
    // decoded like any other.
    const tavplatform::Sniffed sniffed = tavplatform::sniffSoundFile(path);
    EXPECT_TRUE(sniffed.ok) << path << ": " << sniffed.description;
    // Without a recognised type there is no class id to create a reader from. The failed
    // expectation above has already marked the test as failed.
    if (!sniffed.ok) return d;
    Ref<IZELREADER> reader;
    Ref<IZELDATAOBJECT> data;
    EXPECT_EQ(host().create(sniffed.classId, IID_IZELREADER, reader), kResultOk);
    EXPECT_EQ(host().newFileDataObject(path, data), kResultOk);
    EXPECT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    // The receptor is held here past READ because the format and samples are taken out of it
    // afterwards.
    Ref<CollectReceptor> receptor = Ref<CollectReceptor>::adopt(new CollectReceptor(host()));
    EXPECT_EQ(reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER), kResultOk) << path;
    d.rate = receptor->format.iFrameRate;
    d.channels = receptor->format.iNumChannels;
    d.bits = receptor->format.iBitsPerSample;
    d.frames = receptor->format.iNumFrames;
    d.samples = std::move(receptor->samples);
    return d;
  }

  // The sample vectors are compared inside EXPECT_TRUE so that a mismatch reports the two sizes
  // instead of printing bytes. The label tells which pass of a loop failed.
  static void expectSame(const Decoded& a, const Decoded& b, const std::string& what) {
    EXPECT_EQ(a.rate, b.rate) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    EXPECT_EQ(a.bits, b.bits) << what;
    EXPECT_EQ(a.frames, b.frames) << what;
    EXPECT_TRUE(a.samples == b.samples) << what << ": samples differ (" << a.samples.size()
                                        << " and " << b.samples.size() << " bytes)";
  }

  // The fatal assertion leaves only this helper, not the test that called it. After a failed
  // conversion the test goes on, and later checks on the output may fail too.
  static void convert(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"convert"};
    all.insert(all.end(), args.begin(), args.end());
    const tavtest::ToolRun run = runTool(all);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
};

using tavtest::chunk;

#if TAVSOUND_HAVE_SNDFILE
// Every sample as libsndfile reads it (32-bit, left-justified).
std::vector<int> sndfileSamples(const std::string& path, SF_INFO* info = nullptr) {
  SF_INFO local{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &local);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return {};
  // libsndfile counts in frames, so the buffer needs frames times channels: 1000 stereo frames
  // take 2000 ints. The read below passes and returns frames, not items.
  std::vector<int> out(static_cast<size_t>(local.frames * local.channels));
  EXPECT_EQ(sf_readf_int(f, out.data(), local.frames), local.frames) << path;
  sf_close(f);
  if (info) *info = local;
  return out;
}
// The 16-bit counterpart of sndfileSamples, for IMA sources and results, whose reference samples
// are 16-bit.
std::vector<int16_t> sndfileShorts(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return {};
  std::vector<int16_t> out(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_short(f, out.data(), info.frames), info.frames) << path;
  sf_close(f);
  return out;
}
#endif

// Reinterprets bytes as 16-bit values in the machine's own byte order. An odd last byte is
// dropped, so 5 bytes give 2 values; memcpy avoids any alignment demand on the source, and the
// guard keeps an empty vector's pointer away from it.
std::vector<int16_t> asShorts(const std::vector<uint8_t>& b) {
  std::vector<int16_t> out(b.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * 2);
  return out;
}

std::vector<int16_t> rawShorts(const std::string& path) {
  return asShorts(tavtest::readFile(path));
}

// Each source goes to each target and back to its own kind. Rate, channels, bits and frames must
// survive both steps, so a 24-bit source may not come back as 16-bit.
TEST_F(RoundTrip, PcmBetweenAllThreeFormats) {
  tavtest::TempDir dir;
  for (std::string name :
       {"export/pcm8_1ch.wav", "export/pcm8_2ch.wav", "export/pcm16_1ch.wav",
        "export/pcm16_2ch.wav", "export/pcm16_1ch.aiff", "export/pcm16_2ch.aiff",
        "export/pcm24_1ch.aiff", "export/pcm24_2ch.aiff", "pcm/wave_s24_stereo.wav",
        "pcm/wave_s32_mono.wav", "pcm/aiff_s32_mono.aiff", "pcm/aiff_s8_mono.aiff",
        "pcm/aifc_none_s16_stereo.aifc", "aiff/twos_s16_stereo.aifc"}) {
    const std::string source = tavtest::fixture(name);
    // The slashes go only after the fixture path has been built from them. The flattened name then
    // fits directly in the temporary directory, which has no subdirectories: pcm/aiff_s8_mono.aiff
    // becomes pcm_aiff_s8_mono.aiff.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string ext = std::filesystem::path(source).extension().string();
    const Decoded original = decode(source);
    // Guards the comparisons below, which two empty decodings would pass.
    ASSERT_FALSE(original.samples.empty()) << name;
    for (const char* target : {".wav", ".aiff", ".snd"}) {
      const std::string mid = dir.file(std::string("mid_") + name + target);
      // The source's extension goes last, since it selects the container to return to: an .aiff
      // source sent through .wav ends in .wav.aiff.
      const std::string back = dir.file(std::string("back_") + name + target + ext);
      convert({source, mid});
      convert({mid, back});
      const std::string what = name + " via " + target;
      expectSame(original, decode(mid), what);
      expectSame(original, decode(back), what + " and back");
#if TAVSOUND_HAVE_SNDFILE
      const std::vector<int> expected = sndfileSamples(source);
      // Only WAVE and AIFF intermediates are shown to libsndfile; the .snd one is checked by
      // decode() above and through the file made from it.
      if (std::strcmp(target, ".snd") != 0) {
        EXPECT_EQ(sndfileSamples(mid), expected) << what;
      }
      EXPECT_EQ(sndfileSamples(back), expected) << what << " and back";
#endif
    }
  }
}

TEST_F(RoundTrip, AiffKeepsMarkersAndSustainLoop) {
  tavtest::TempDir dir;
  const std::string source = dir.file("marked.aiff");
  // The source: an in-memory sound with three markers and a loop, exported by
  // the module's AIFF writer.
  {
    tavplatform::MemorySound sound;
    sound.format = tavplatform::pcmFormat(22050, 1, 16, 2000);
    // The loop is given twice, in bytes and in frames, and the two must agree: mono 16-bit has 2
    // bytes a frame, so frame 200 is byte 400 and frame 1500 is byte 3000. The 2000 frames
    // likewise need the 4000 bytes reserved below.
    sound.format.iLoopStart = 200 * 2;
    sound.format.iLoopStartFrame = 200;
    sound.format.iLoopEnd = 1500 * 2;
    sound.format.iLoopEndFrame = 1500;
    sound.samples.resize(4000);
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = uint8_t(i * 13);
    // The markers sit on the first frame, inside the loop and on the last of the 2000 frames, so
    // both ends of the range are covered.
    sound.anchors = {{0, "start"}, {700, "middle"}, {1999, ""}};
    Ref<IZELREADER> reader;
    ASSERT_EQ(tavplatform::newMemorySoundReader(host(), sound, reader), kResultOk);
    Ref<IZELWRITER> writer;
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELWRITER, writer), kResultOk);
    ASSERT_EQ(writer->SETWRITERDATASOURCE(reader.get()), kResultOk);
    ZELSTORAGEMEDIUM medium{kMediumFile, source.c_str(), nullptr};
    ASSERT_EQ(writer->WRITETOZELSTORAGEMEDIUM(&medium), kResultOk);
  }
  const std::vector<uint8_t> in = tavtest::readFile(source);
  // If the source had no MARK data, an equally empty chunk in the copy would pass the comparison
  // below.
  ASSERT_FALSE(chunk(in, "MARK", true).empty());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{source, dir.file("copy.aiff")},
        std::vector<std::string>{"--pcm", source, dir.file("copy.aiff")}}) {
    // Both passes write the same copy.aiff, so the file libsndfile opens at the end of the test is
    // the one made with --pcm.
    convert(args);
    const std::vector<uint8_t> out = tavtest::readFile(dir.file("copy.aiff"));
    for (const char* id : {"COMM", "MARK", "INST", "SSND"}) {
      EXPECT_EQ(chunk(out, id, true), chunk(in, id, true)) << id << " " << args[0];
    }
  }
  // Through an extended snd header and back, the loop keeps its frames.
  convert({source, dir.file("loop.snd")});
  convert({dir.file("loop.snd"), dir.file("back.aiff")});
  const tavtest::ToolRun described = tavtest::runTool({"info", "--json", dir.file("back.aiff")});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_NE(described.out.find("\"start_frame\": 200"), std::string::npos) << described.out;
  EXPECT_NE(described.out.find("\"end_frame\": 1500"), std::string::npos) << described.out;
#if TAVSOUND_HAVE_SNDFILE
  SF_INFO info{};
  SNDFILE* f = sf_open(dir.file("copy.aiff").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  SF_INSTRUMENT inst{};
  // The loop is read back through libsndfile's instrument query, which returns SF_TRUE only when
  // the file carries instrument data.
  ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
  ASSERT_EQ(inst.loop_count, 1);
  EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
  EXPECT_EQ(inst.loops[0].start, 200u);
  EXPECT_EQ(inst.loops[0].end, 1500u);
  sf_close(f);
#endif
}

TEST_F(RoundTrip, ImaDataIsKeptAsStored) {
  tavtest::TempDir dir;
  struct Case {
    const char* source;
    const char* target;
    const char* chunkId;
    // Byte order handed to chunk(): AIFF forms store their numbers big-endian, RIFF files
    // little-endian, so it follows the container.
    bool bigEndian;
  };
  for (const Case& c : {Case{"ima/sndfile_mono22050.aifc", "out.aifc", "SSND", true},
                        Case{"ima/ffmpeg_stereo44100.aifc", "out.aifc", "SSND", true},
                        Case{"ima/sox_mono22050.wav", "out.wav", "data", false},
                        Case{"ima/ffmpeg_stereo44100.wav", "out.wav", "data", false},
                        Case{"ima/sndfile_stereo44100.wav", "out.wav", "data", false}}) {
    const std::string source = tavtest::fixture(c.source);
    const std::string out = dir.file(c.target);
    convert({source, out});
    const std::vector<uint8_t> in = tavtest::readFile(source);
    const std::vector<uint8_t> got = tavtest::readFile(out);
    // Comparing the stored chunk byte for byte shows that the packets were passed on. Decoding and
    // encoding again would be lossy and could still sound right.
    EXPECT_EQ(chunk(got, c.chunkId, c.bigEndian), chunk(in, c.chunkId, c.bigEndian)) << c.source;
    // Decoded by the module, the result is the source.
    expectSame(decode(source), decode(out), c.source);
#if TAVSOUND_HAVE_SNDFILE
    EXPECT_EQ(sndfileShorts(out), rawShorts(source + ".raw")) << c.source;
#endif
  }
}

TEST_F(RoundTrip, SndIma4ResourceToAifc) {
  tavtest::TempDir dir;
  const std::string source = tavtest::fixture("ima/sndfile_stereo44100.aifc");
  convert({source, dir.file("packed.snd")});
  const std::vector<uint8_t> snd = tavtest::readFile(dir.file("packed.snd"));
  // Fatal, because the next check indexes byte 34 and a short file would be read past its end.
  ASSERT_GT(snd.size(), 78u);
  EXPECT_EQ(snd[34], 0xFE);  // compressed sound header
  convert({dir.file("packed.snd"), dir.file("again.aifc")});
  EXPECT_EQ(chunk(tavtest::readFile(dir.file("again.aifc")), "SSND", true),
            chunk(tavtest::readFile(source), "SSND", true));
  // The packets that follow the header are the ones counted in it.
  EXPECT_EQ(asShorts(decode(dir.file("packed.snd")).samples), rawShorts(source + ".raw"));
#if TAVSOUND_HAVE_SNDFILE
  EXPECT_EQ(sndfileShorts(dir.file("again.aifc")), rawShorts(source + ".raw"));
#endif

  // A resource made elsewhere.
  const std::string resource = tavtest::fixture("snd/compressed_ima4_stereo.snd");
  // This fixture is compared with its own decoding, which stands in for the .raw reference used
  // above.
  convert({resource, dir.file("resource.aifc")});
  const Decoded fromResource = decode(resource);
  expectSame(fromResource, decode(dir.file("resource.aifc")), "snd resource");
#if TAVSOUND_HAVE_SNDFILE
  EXPECT_EQ(sndfileShorts(dir.file("resource.aifc")), asShorts(fromResource.samples));
#endif
}

TEST_F(RoundTrip, PcmOptionDecodesWhatTheTargetWouldKeep) {
  tavtest::TempDir dir;
  for (const char* name : {"ima/sox_stereo44100.wav", "ima/sndfile_mono22050.aifc"}) {
    const std::string source = tavtest::fixture(name);
    const std::string ext = std::filesystem::path(source).extension().string();
    const std::string out = dir.file("pcm" + ext);
    convert({"--pcm", source, out});
    const Decoded d = decode(out);
    EXPECT_EQ(d.bits, 16) << name;
    const Decoded expected = decode(source);
    EXPECT_TRUE(d.samples == expected.samples) << name;
    // libsndfile decodes the padding of the last block too; the rest agrees.
    std::vector<int16_t> raw = rawShorts(source + ".raw");
    // raw must be at least as long as the decoded samples, since resize() would otherwise fill it
    // up with zeros. With 1000 decoded bytes, for example, raw is cut to 500 values.
    ASSERT_GE(raw.size(), d.samples.size() / 2) << name;
    raw.resize(d.samples.size() / 2);
    EXPECT_EQ(asShorts(d.samples), raw) << name;
    const std::vector<uint8_t> file = tavtest::readFile(out);
    if (ext == ".wav") {
      // The RIFF header takes 12 bytes and the chunk header 8, so with "fmt " first the format tag
      // starts at byte 20, low byte first.
      EXPECT_EQ(file[20], 1) << "PCM format tag";
    } else {
      // An .aifc name asks for an AIFC form: PCM is "NONE" there.
      EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "AIFC");
      // Offset 50 is the compression type when FVER comes before COMM: 12 bytes of FORM header, 12
      // of FVER, 8 of COMM chunk header, then 18 of channels, frames, sample size and rate.
      EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "NONE");
    }
#if TAVSOUND_HAVE_SNDFILE
    EXPECT_EQ(sndfileShorts(out), raw) << name;
#endif
  }
}

TEST_F(RoundTrip, ReplaceKeepingPermissionsAndConvertByOption) {
  tavtest::TempDir dir;
  const std::string path = tavtest::fixture("export/pcm16_2ch.wav");
  const std::string replaced = dir.file("replaced.wav");
  // The old content is no sound at all, so a decodable result proves that it was replaced. The
  // file has to exist before its permissions can be narrowed.
  tavtest::writeFile(replaced, {1, 2, 3});
  std::filesystem::permissions(
      replaced, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const Decoded before = decode(path);
  convert({path, replaced});
  expectSame(before, decode(replaced), "replaced");
  EXPECT_EQ(std::filesystem::status(replaced).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The .bin extension names no format, so the container can only come from --to. Both the FORM id
  // and the content-based decode confirm it.
  convert({"--to", "aiff", path, dir.file("named.bin")});
  const std::vector<uint8_t> b = tavtest::readFile(dir.file("named.bin"));
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
  expectSame(before, decode(dir.file("named.bin")), "--to aiff");
}

TEST_F(RoundTrip, FailuresLeaveTheOutputAsItWas) {
  tavtest::TempDir dir;
  const std::string out = dir.file("keep.wav");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  tavtest::writeFile(out, old);
  // A WAVE whose "fmt " says 0 channels: the header cannot be read.
  std::vector<uint8_t> bad = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W', 'A', 'V', 'E',
                              'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   0,   0,
                              0x22, 0x56, 0,   0,   0x44, 0xAC, 0, 0, 2,   0,   16,  0,
                              'd',  'a',  't', 'a', 4,    0,    0, 0, 1,   2,   3,   4};
  // Apart from the channel count the header is consistent: the RIFF size 40 is 4 + 24 + 12, and
  // 22050 frames of 2 bytes make the 44100 byte rate. The refusal therefore rests on the zero
  // channels.
  tavtest::writeFile(dir.file("bad.wav"), bad);
  // The name promises a WAVE but the content is plain text, so the extension alone must not be
  // enough.
  tavtest::writeFile(dir.file("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
  // In these cases exit code 1 goes with input that cannot be read or output that cannot be
  // written, and 2 with a faulty command line. The text in says must appear somewhere in the error
  // output.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{dir.file("bad.wav"), out}, 1, "reading the header"},
      {{dir.file("text.wav"), out}, 1, "text.wav"},
      {{dir.file("missing.wav"), out}, 1, "missing.wav"},
      {{tavtest::fixture("export/pcm8_1ch.wav"), dir.file("no/such/dir/x.wav")}, 1, "x.wav"},
      {{tavtest::fixture("export/pcm8_1ch.wav")}, 2, "usage"},
      {{tavtest::fixture("export/pcm8_1ch.wav"), dir.file("x.mp3")}, 2, "--to"},
      {{"--to", "ogg", tavtest::fixture("export/pcm8_1ch.wav"), out}, 2, "--to"},
      {{"--bogus", tavtest::fixture("export/pcm8_1ch.wav"), out}, 2, "--bogus"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The tool is run directly because convert() insists on exit code 0.
    const tavtest::ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.says << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Checked after each case, including those that name another output, so the case that damaged
    // the file is the one reported.
    EXPECT_EQ(tavtest::readFile(out), old) << c.says;
  }
  // Nothing was left behind beside OUT.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before the exact comparison. A
  // leftover temporary file or a partly written x.mp3 would show up as an extra entry.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.wav", "keep.wav", "text.wav"}));
}

}  // namespace
