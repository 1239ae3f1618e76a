// Markers and loops a file places past the end of its sound, loops naming
// markers the file lacks, and counts the data cannot hold: info says so,
// convert drops them with a warning naming each, and no writer writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import_support.h"
#include "tavsound/embed.h"

namespace {

using namespace importtest;
using tavtest::fixture;
using tavtest::runTool;
using tavtest::TempDir;

constexpr uint32_t kFrames = 1000;

// An snd resource of format 1 with a standard header: 8-bit mono, kFrames
// frames, the loop in bytes (here frames).
Bytes sndStandard(uint32_t loopStart, uint32_t loopEnd) {
  Bytes b;
  be16(b, 1);  // format
  be16(b, 1);  // one data format
  be16(b, 5);  // sampled sound
  be32(b, 0x80);
  be16(b, 1);  // one command
  be16(b, 0x8051);
  be16(b, 0);
  be32(b, 20);  // the sound header's offset
  be32(b, 0);   // sample pointer
  be32(b, kFrames);
  be32(b, 8000u << 16);
  be32(b, loopStart);
  be32(b, loopEnd);
  b.push_back(0);  // standard
  b.push_back(60);
  b.insert(b.end(), kFrames, 0x80);
  return b;
}

struct AiffMarker {
  int16_t id;
  uint32_t frame;
  const char* name;
};
Bytes markChunk(const std::vector<AiffMarker>& markers) {
  Bytes m;
  be16(m, static_cast<uint32_t>(markers.size()));
  for (const AiffMarker& k : markers) {
    be16(m, static_cast<uint16_t>(k.id));
    be32(m, k.frame);
    const std::string name = k.name;
    m.push_back(static_cast<uint8_t>(name.size()));
    m.insert(m.end(), name.begin(), name.end());
    if (name.size() % 2 == 0) m.push_back(0);
  }
  return iffChunk("MARK", m);
}
// INST with a forward sustain loop between two marker ids, no release loop.
Bytes instChunk(int16_t begin, int16_t end) {
  Bytes i = {60, 0, 0, 127, 1, 127};
  be16(i, 0);  // gain
  be16(i, 1);  // forward
  be16(i, static_cast<uint16_t>(begin));
  be16(i, static_cast<uint16_t>(end));
  be16(i, 0);
  be16(i, 0);
  be16(i, 0);
  return iffChunk("INST", i);
}
Bytes aiff16(const Bytes& chunks) {
  AiffShape s;
  return aiffFile(s, Bytes(2 * kFrames, 0x10), chunks);
}

// WAVE with a cue point per frame given and an "smpl" loop over frames
// first..last (the last frame played).
Bytes waveCuesAndLoop(const std::vector<uint32_t>& cues, uint32_t first, uint32_t last) {
  Bytes cue;
  le32(cue, static_cast<uint32_t>(cues.size()));
  for (size_t n = 0; n < cues.size(); ++n) {
    le32(cue, static_cast<uint32_t>(n + 1));
    le32(cue, cues[n]);
    tag(cue, "data");
    le32(cue, 0);
    le32(cue, 0);
    le32(cue, cues[n]);
  }
  Bytes smpl;
  for (uint32_t v : {0u, 0u, 125000u, 60u, 0u, 0u, 0u, 1u, 0u}) le32(smpl, v);
  for (uint32_t v : {0u, 0u, first, last, 0u, 0u}) le32(smpl, v);
  WaveShape s;
  return waveFile(s, Bytes(2 * kFrames, 0x10),
                  cat(riffChunk("cue ", cue), riffChunk("smpl", smpl)));
}

struct OutsideCase {
  const char* name;
  Bytes file;
  const char* extension;
  std::vector<std::string> infoShows;  // lines of info's block output
  std::vector<std::string> warnings;   // convert's, for wav and aiff
  size_t markersKept;                  // in the wav and aiff outputs, the loop's aside
  bool loopKept;
};

std::vector<OutsideCase> outsideCases() {
  const std::string past = " (outside: past the sound's 1000 frames)";
  std::vector<OutsideCase> cases;
  cases.push_back({"snd_loop_500_to_ffffffff",
                   sndStandard(500, 0xFFFFFFFF),
                   ".snd",
                   {"frames 500 to 4294967295, forward" + past},
                   {"dropped the sustain loop at frames 500 to 4294967295: past the sound's "
                    "1000 frames"},
                   0,
                   false});
  cases.push_back({"snd_loop_ending_at_the_last_frame", sndStandard(500, kFrames), ".snd",
                   {"Loop            : frames 500 to 1000, forward\n"}, {}, 0, true});
  cases.push_back(
      {"aiff_marker_past_the_end",
       aiff16(markChunk({{1, 100, "in"}, {3, 5000, "out"}, {4, kFrames, "at the end"}})),
       ".aiff",
       {"frame 5000       \"out\"" + past, "frame 1000       \"at the end\"\n"},
       {"dropped marker 3 at frame 5000: past the sound's 1000 frames"},
       2,
       false});
  cases.push_back({"aiff_sustain_loop_past_the_end",
                   aiff16(cat(markChunk({{1, 100, "a"}, {2, 4000, "b"}}), instChunk(1, 2))),
                   ".aiff",
                   {"frames 100 to 4000, markers 1 to 2, forward" + past},
                   {"dropped the sustain loop at frames 100 to 4000: past the sound's 1000 "
                    "frames"},
                   0,
                   false});
  cases.push_back({"wave_cue_and_smpl_loop_past_the_end",
                   waveCuesAndLoop({10, 2500}, 100, 1999),
                   ".wav",
                   {"frames 100 to 2000, forward" + past, "frame 2500       \"\"" + past},
                   {"dropped the sustain loop at frames 100 to 2000: past the sound's 1000 frames",
                    "dropped marker 2 at frame 2500: past the sound's 1000 frames"},
                   1,
                   false});
  return cases;
}

// What info --json says of a file: its marker count and whether it has a loop.
struct Shown {
  size_t markers = 0;
  bool loop = false;
};
Shown shownBy(const std::string& path) {
  const tavtest::ToolRun run = runTool({"info", "--json", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Shown s;
  s.loop = run.out.find("\"loop\": null") == std::string::npos;
  for (size_t at = run.out.find("\"frame\": "); at != std::string::npos;
       at = run.out.find("\"frame\": ", at + 1))
    ++s.markers;
  EXPECT_EQ(run.out.find("\"outside\""), std::string::npos) << path << ": " << run.out;
  return s;
}

TEST(OutsideTheSound, InfoMarksThemAndConvertDropsThemWithAWarning) {
  TempDir dir;
  for (const OutsideCase& c : outsideCases()) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file(std::string(c.name) + c.extension);
    tavtest::writeFile(in, c.file);
    const tavtest::ToolRun info = runTool({"info", in});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const std::string& shown : c.infoShows)
      EXPECT_NE(info.out.find(shown), std::string::npos) << shown << "\n" << info.out;
    const tavtest::ToolRun json = runTool({"info", "--json", in});
    EXPECT_EQ(json.out.find("\"outside\": true") != std::string::npos, !c.warnings.empty())
        << json.out;

    for (const char* to : {"wav", "aiff", "snd"}) {
      SCOPED_TRACE(to);
      const std::string out = dir.file(std::string("out_") + c.name + "." + to);
      const tavtest::ToolRun run = runTool({"convert", "--to", to, in, out});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const bool holdsMarkers = std::string(to) != "snd";
      for (const std::string& w : c.warnings) {
        const bool aboutMarker = w.rfind("dropped marker", 0) == 0;
        EXPECT_EQ(run.err.find(in + ": warning: " + w) != std::string::npos,
                  holdsMarkers || !aboutMarker)
            << run.err;
      }
      if (c.warnings.empty()) {
        EXPECT_EQ(run.err.find("past the sound"), std::string::npos);
      }
      // What the output holds lies inside it.
      const Shown shown = shownBy(out);
      EXPECT_EQ(shown.loop, c.loopKept);
      // AIFF keeps a loop between markers of its own.
      const size_t loopMarkers = std::string(to) == "aiff" && c.loopKept ? 2 : 0;
      if (holdsMarkers) {
        EXPECT_EQ(shown.markers, c.markersKept + loopMarkers);
      }
    }
  }
}

// The C API flags the markers info shows outside, and only those: a marker
// at the last frame's end is inside.
TEST(OutsideTheSound, TheCApiFlagsMarkersPastTheEnd) {
  TempDir dir;
  const std::string in = dir.file("past.aiff");
  tavtest::writeFile(
      in, aiff16(markChunk({{1, 100, "in"}, {3, 5000, "out"}, {4, kFrames, "at the end"}})));
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_file(host, in.c_str(), nullptr, &sound), kResultOk) << tav_last_error();
  const struct {
    uint32_t frame;
    int32_t outside;
  } expected[] = {{100, 0}, {5000, 1}, {kFrames, 0}};
  for (uint32_t n = 0; n < 3; ++n) {
    tav_marker m{};
    m.size = sizeof m;
    m.outside = 7;
    ASSERT_EQ(tav_sound_marker(sound, n, &m), kResultOk) << tav_last_error();
    EXPECT_EQ(m.frame, expected[n].frame);
    EXPECT_EQ(m.outside, expected[n].outside) << m.frame;
  }
  tav_sound_free(sound);
  tav_host_free(host);
}

// The loop's INST names marker 7, which MARK lacks: the sound imports, the
// loop is dropped with a warning that names the marker, marker 1 stays.
TEST(OutsideTheSound, AiffLoopNamingAMissingMarkerIsDropped) {
  TempDir dir;
  const std::string in = dir.file("inst_names_missing_marker.aiff");
  tavtest::writeFile(in, aiff16(cat(markChunk({{1, 100, "here"}}), instChunk(1, 7))));
  const std::string warning = "warning: the sustain loop names missing marker 7; dropped";
  const tavtest::ToolRun info = runTool({"info", in});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.err.find(in + ": " + warning), std::string::npos) << info.err;
  EXPECT_NE(info.out.find("Loop            : none"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Markers         : 1"), std::string::npos) << info.out;
  for (const char* to : {"wav", "aiff"}) {
    const std::string out = dir.file(std::string("out.") + to);
    const tavtest::ToolRun run = runTool({"convert", "--to", to, in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(in + ": " + warning), std::string::npos) << run.err;
    const Shown shown = shownBy(out);
    EXPECT_FALSE(shown.loop);
    EXPECT_EQ(shown.markers, 1u);
  }
}

class OutsideHost : public tavtest::Session {
 protected:
  // READ with no description asked for: the sound whole, no loop.
  void expectImportWithoutLoop(const Bytes& file) {
    Ref<IZELDATAOBJECT> data;
    ASSERT_EQ(host().newMemoryDataObject(file.data(), static_cast<uint32_t>(file.size()), data),
              kResultOk);
    Ref<IZELREADER> reader;
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREADER, reader), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    Ref<BufferReceptor> receptor = bufferReceptor(host());
    ASSERT_EQ(reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER), kResultOk);
    EXPECT_EQ(receptor->offer.format.iLoopStartFrame, 0);
    EXPECT_EQ(receptor->offer.format.iLoopEndFrame, 0);
    const int32_t frames = receptor->offer.format.iNumFrames;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(receptor->data.size(), 2 * static_cast<size_t>(frames));  // 16-bit mono
  }
};

// A host that asks for no description imports the sound too, without the
// loop: one made here and the stored fixture (its loop names marker 9).
TEST_F(OutsideHost, AiffLoopNamingAMissingMarkerImportsWithoutTheLoop) {
  expectImportWithoutLoop(aiff16(cat(markChunk({{1, 100, "here"}}), instChunk(7, 1))));
  expectImportWithoutLoop(tavtest::readFile(fixture("aiff/loop_missing_marker.aiff")));
}

// sox's GSM 6.10 WAVE (three 65-byte blocks of 320 frames and a stray byte)
// with "fact" counts: one the blocks hold is the length, one past them is not.
TEST(OutsideTheSound, GsmLengthIsWhatItsBlocksHold) {
  TempDir dir;
  const struct {
    uint32_t fact;
    int frames;
  } cases[] = {{0xFFFFFFFF, 960}, {961, 960}, {960, 960}, {700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fact);
    Bytes b = tavtest::readFile(fixture("codecs/sox_gsm_mono.wav"));
    ASSERT_EQ(std::string(b.begin() + 40, b.begin() + 44), "fact");
    for (int i = 0; i < 4; ++i) b[48 + i] = static_cast<uint8_t>(c.fact >> (8 * i));
    const std::string in = dir.file("gsm.wav");
    tavtest::writeFile(in, b);
    const tavtest::ToolRun info = runTool({"info", in});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Frames          : " + std::to_string(c.frames) + "\n"),
              std::string::npos)
        << info.out;
  }
}

// IMA ADPCM in one-channel blocks of 33792 bytes, each decoding 67577
// frames: samples per block (a 16-bit field) cannot say so, so the blocks
// are not kept as stored (a header would claim more frames than its blocks
// hold); decoded, the sound exports whole.
TEST(OutsideTheSound, ImaBlocksPastTheSamplesPerBlockFieldAreNotKept) {
  WaveShape s;
  s.tag = 0x11;
  s.bits = 4;
  s.rate = 22050;
  s.blockAlign = 33792;
  s.byteRate = 16000;
  Bytes fmt = fmtBody(s);
  le16(fmt, 2);
  le16(fmt, 2041);  // what a writer wrapping 67577 to 16 bits puts
  Bytes fact;
  le32(fact, 8164);
  Bytes data(4096, 0x11);
  data[0] = data[1] = data[2] = data[3] = 0;  // the block header
  Bytes body;
  tag(body, "WAVE");
  for (const Bytes& chunk : {riffChunk("fmt ", fmt), riffChunk("fact", fact), riffChunk("data", data)})
    append(body, chunk);
  Bytes file;
  tag(file, "RIFF");
  le32(file, static_cast<uint32_t>(body.size()));
  append(file, body);
  TempDir dir;
  const std::string in = dir.file("ima_big_blocks.wav");
  tavtest::writeFile(in, file);
  const std::string kept = dir.file("kept.wav");
  const tavtest::ToolRun run = runTool({"convert", "--to", "wav", in, kept});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("65535 frames in a WAVE IMA ADPCM block"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(kept));
  const std::string pcm = dir.file("pcm.wav");
  const tavtest::ToolRun decoded = runTool({"convert", "--to", "wav", "--pcm", in, pcm});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const tavtest::ToolRun info = runTool({"info", pcm});
  EXPECT_NE(info.out.find("Frames          : 8164\n"), std::string::npos) << info.out;
}

}  // namespace
