// Markers, loops, instrument data and text through the three containers: what
// each reader takes from hand-made and libsndfile-made files, what each writer
// puts (checked by libsndfile as the outside reader where it reads it), and
// round trips through the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host_reader.h"
#include "import_support.h"
#include "support/session.h"

namespace {

using namespace importtest;
using tavplatform::AnchorRecorder;
using tavtest::fixture;
using tavtest::runTool;
using tavtest::TempDir;

// What a reader hands the host beside the samples.
struct Read {
  ZELRESULT result = kResultFailed;
  ZELSOUNDFORMAT format{};
  std::vector<AnchorRecorder::Anchor> markers;
  AnchorRecorder::Values info;
  bool hasInfo = false;
  Bytes samples;
};

Read readAll(Host& host, const ZELID& classId, const std::string& path) {
  Read out;
  auto receptor = bufferReceptor(host, opts(false, true, 65536, true));
  out.result = readBuffered(host, classId, path, receptor.get());
  out.format = receptor->offer.format;
  out.samples = receptor->data;
  if (const AnchorRecorder* a = receptor->anchorRecorder) {
    out.markers = a->anchors;
    out.info = a->info;
    out.hasInfo = a->hasInfo;
  }
  return out;
}

struct Marker {
  int32_t id, frame;
  std::string label;
  bool operator==(const Marker&) const = default;
};
std::vector<Marker> markersOf(const Read& r) {
  std::vector<Marker> out;
  for (const AnchorRecorder::Anchor& a : r.markers) out.push_back({a.id, a.frame, a.label});
  return out;
}
// By id: writers put the loop's markers after the others.
std::vector<Marker> markersById(const Read& r) {
  std::vector<Marker> out = markersOf(r);
  std::sort(out.begin(), out.end(), [](const Marker& a, const Marker& b) { return a.id < b.id; });
  return out;
}
// The markers apart from the sustain loop's (which the loop itself carries).
std::vector<Marker> plainMarkersOf(const Read& r) {
  std::vector<Marker> out;
  for (const AnchorRecorder::Anchor& a : r.markers)
    if (a.values.number(kAnchorSustainLoop) == 0) out.push_back({a.id, a.frame, a.label});
  return out;
}
void PrintTo(const Marker& m, std::ostream* os) {
  *os << "{" << m.id << ", " << m.frame << ", \"" << m.label << "\"}";
}

ZELID classOf(const std::string& path) {
  const std::string ext = path.substr(path.rfind('.') + 1);
  return ext == "wav" ? CLSID_WAVE : ext == "snd" ? CLSID_SNDAGENT : CLSID_AIFF;
}

class Metadata : public tavtest::Session {
 protected:
  Read read(const std::string& path) { return readAll(host(), classOf(path), path); }
};

// ---- Readers ------------------------------------------------------------------

TEST_F(Metadata, WaveCuesLabelsLoopNoteAndText) {
  const Read r = read(fixture("meta/wave_markers_text.wav"));
  ASSERT_EQ(r.result, kResultOk);
  // Cue points after the data, their labels UTF-8 or Windows-1252.
  EXPECT_EQ(
      markersOf(r),
      (std::vector<Marker>{{5, 10, "Intro"}, {9, 40, "Caf\xC3\xA9"}, {2, 70, "Windows \xC3\xA9"}}));
  EXPECT_EQ(r.markers[2].values.string(kAnchorNote), "a note");
  EXPECT_EQ(r.markers[1].values.string(kAnchorText), "region");
  EXPECT_EQ(r.markers[1].values.number(kAnchorFrameLength), 20);
  // "smpl" end 79 is the last frame played: the loop is [20, 80).
  EXPECT_EQ(r.format.iLoopStartFrame, 20);
  EXPECT_EQ(r.format.iLoopEndFrame, 80);
  EXPECT_EQ(r.format.iLoopStart, 20 * 4);
  EXPECT_EQ(r.format.iLoopEnd, 80 * 4);
  ASSERT_TRUE(r.hasInfo);
  const AnchorRecorder::Values& i = r.info;
  // "smpl" says unity note 62 and 50 cents up; "inst", read after it, says
  // note 62 with no fine tune, and gives gain and ranges.
  EXPECT_EQ(i.number(kInstBaseNote), 62);
  EXPECT_EQ(i.number(kInstDetune), 0);
  EXPECT_EQ(i.number(kInstGain), -3);
  EXPECT_EQ(i.number(kInstLowNote), 40);
  EXPECT_EQ(i.number(kInstHighNote), 90);
  EXPECT_EQ(i.number(kInstLowVelocity), 5);
  EXPECT_EQ(i.number(kInstHighVelocity), 110);
  EXPECT_EQ(i.number(kChannelMask), 3);
  EXPECT_EQ(i.string(kInfoTitle), "Title \xC3\xA9");
  EXPECT_EQ(i.string(kInfoArtist), "Artist");
  EXPECT_EQ(i.string(kInfoCopyright), "(C) Someone");
  EXPECT_EQ(i.string(kInfoComment), "Comment");
  EXPECT_EQ(i.string(kInfoSoftware), "gen_meta_fixtures");
  EXPECT_EQ(i.string(kInfoDate), "2026-12-31");
}

TEST_F(Metadata, AiffIdsNamesEveryInstFieldAndText) {
  const Read r = read(fixture("meta/aiff_fidelity.aiff"));
  ASSERT_EQ(r.result, kResultOk);
  // Every marker keeps its id, the sustain loop's (3, 12) among them; names
  // are Mac Roman.
  EXPECT_EQ(markersOf(r), (std::vector<Marker>{{7, 5, "seven"},
                                               {3, 20, "loop in"},
                                               {12, 60, "loop out"},
                                               {4, 80, "r1"},
                                               {5, 90, "r2"},
                                               {9, 50, "caf\xC3\xA9"}}));
  EXPECT_EQ(r.format.iLoopStartFrame, 20);
  EXPECT_EQ(r.format.iLoopEndFrame, 60);
  const AnchorRecorder::Values& i = r.info;
  EXPECT_EQ(i.number(kLoopBeginId), 3);
  EXPECT_EQ(i.string(kLoopBeginLabel), "loop in");
  EXPECT_EQ(i.number(kLoopEndId), 12);
  EXPECT_EQ(i.string(kLoopEndLabel), "loop out");
  const std::pair<const char*, int32_t> inst[] = {
      {kInstBaseNote, 64},    {kInstDetune, -12},       {kInstLowNote, 36},   {kInstHighNote, 96},
      {kInstLowVelocity, 10}, {kInstHighVelocity, 120}, {kInstGain, -6},      {kLoopMode, 1},
      {kInstReleaseMode, 2},  {kInstReleaseBegin, 4},   {kInstReleaseEnd, 5},
  };
  for (const auto& [key, value] : inst) EXPECT_EQ(i.number(key, -999), value) << key;
  EXPECT_EQ(i.string(kInfoTitle), "Name \xC3\xA9");
  EXPECT_EQ(i.string(kInfoArtist), "Author");
  EXPECT_EQ(i.string(kInfoCopyright), "2026 Someone");
  // Two comments, the second after the sound data.
  EXPECT_EQ(i.string(kInfoComment), "first\nsecond");
}

// ---- Writers and round trips ------------------------------------------------

// Converts in to out with the tool.
void convert(const std::string& in, const std::string& out, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(in);
  args.push_back(out);
  const tavtest::ToolRun run = runTool(args);
  ASSERT_EQ(run.exitCode, 0) << in << " -> " << out << ": " << run.err;
}

TEST_F(Metadata, AiffToAiffKeepsIdsNamesInstAndText) {
  TempDir dir;
  const std::string source = fixture("meta/aiff_fidelity.aiff");
  const std::string out = dir.file("copy.aiff");
  convert(source, out);
  const Read a = read(source), b = read(out);
  ASSERT_EQ(b.result, kResultOk);
  EXPECT_EQ(markersById(b), markersById(a));
  EXPECT_EQ(b.info.numbers, a.info.numbers);
  EXPECT_EQ(b.info.text, a.info.text);
  EXPECT_EQ(b.format.iLoopStartFrame, a.format.iLoopStartFrame);
  EXPECT_EQ(b.format.iLoopEndFrame, a.format.iLoopEndFrame);
  EXPECT_EQ(b.samples, a.samples);
  // The INST chunk is the source's byte for byte; the name is Mac Roman again.
  const Bytes in = tavtest::readFile(source), copy = tavtest::readFile(out);
  const std::string inText(in.begin(), in.end()), copyText(copy.begin(), copy.end());
  const size_t instIn = inText.find("INST"), instOut = copyText.find("INST");
  ASSERT_NE(instOut, std::string::npos);
  EXPECT_EQ(copyText.substr(instOut, 28), inText.substr(instIn, 28));
  EXPECT_NE(copyText.find("caf\x8E"), std::string::npos);
}

// Every marker (frame and label) and the loop survive a trip through the
// other containers.
TEST_F(Metadata, RoundTripsKeepMarkersAndLoop) {
  struct Trip {
    const char* source;
    std::vector<const char*> through;
  } const trips[] = {
      {"meta/wave_markers_text.wav", {"aiff", "wav"}},
      {"meta/aiff_fidelity.aiff", {"wav", "aiff"}},
      {"aiff/markers_loop.aiff", {"wav", "aiff"}},
      {"meta/snd_extended_loop.snd", {"aiff", "snd", "wav", "snd"}},
      {"meta/snd_standard_loop.snd", {"aiff", "snd"}},
  };
  for (const Trip& t : trips) {
    SCOPED_TRACE(t.source);
    TempDir dir;
    const Read first = read(fixture(t.source));
    ASSERT_EQ(first.result, kResultOk);
    ASSERT_GT(first.format.iLoopEndFrame, first.format.iLoopStartFrame);
    std::string at = fixture(t.source);
    for (size_t n = 0; n < t.through.size(); ++n) {
      const std::string next = dir.file("step" + std::to_string(n) + "." + t.through[n]);
      convert(at, next);
      at = next;
      const Read r = read(at);
      ASSERT_EQ(r.result, kResultOk) << at;
      EXPECT_EQ(r.format.iLoopStartFrame, first.format.iLoopStartFrame) << at;
      EXPECT_EQ(r.format.iLoopEndFrame, first.format.iLoopEndFrame) << at;
      if (classOf(at) == CLSID_SNDAGENT) continue;  // snd has no markers
      // A loop gains markers in a container whose loops have them.
      std::vector<Marker> want = plainMarkersOf(first), got = plainMarkersOf(r);
      ASSERT_EQ(got.size(), want.size()) << at;
      for (size_t m = 0; m < got.size(); ++m) {
        EXPECT_EQ(got[m].frame, want[m].frame) << at;
        EXPECT_EQ(got[m].label, want[m].label) << at;
      }
      // The text every container has a place for (AIFF keeps no software or date).
      for (const char* key : {kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment})
        EXPECT_EQ(r.info.string(key), first.info.string(key)) << at << " " << key;
    }
  }
}

// A sustain loop that plays back and forth is an alternating "smpl" loop: it
// travels AIFF -> WAVE -> AIFF with its mode (a WAVE reader that took forward
// loops only lost it, and the loop's markers came back as plain ones).
TEST_F(Metadata, AlternatingLoopTravelsThroughWave) {
  TempDir dir;
  Bytes aiff = tavtest::readFile(fixture("aiff/markers_loop.aiff"));
  size_t inst = 12;
  while (inst + 8 <= aiff.size() && std::memcmp(aiff.data() + inst, "INST", 4) != 0) ++inst;
  ASSERT_LT(inst + 8 + 10, aiff.size());
  aiff[inst + 8 + 8] = 0;  // sustain loop play mode: 2, forward and backward
  aiff[inst + 8 + 9] = 2;
  const std::string source = dir.file("pingpong.aiff");
  tavtest::writeFile(source, aiff);
  const Read first = read(source);
  ASSERT_EQ(first.result, kResultOk);
  ASSERT_EQ(first.info.number(kLoopMode), 2);
  convert(source, dir.file("pingpong.wav"));
  convert(dir.file("pingpong.wav"), dir.file("back.aiff"));
  for (const char* step : {"pingpong.wav", "back.aiff"}) {
    SCOPED_TRACE(step);
    const Read r = read(dir.file(step));
    ASSERT_EQ(r.result, kResultOk);
    EXPECT_EQ(r.format.iLoopStartFrame, first.format.iLoopStartFrame);
    EXPECT_EQ(r.format.iLoopEndFrame, first.format.iLoopEndFrame);
    EXPECT_EQ(r.info.number(kLoopMode), 2);
    EXPECT_EQ(markersById(r), markersById(first));
  }
}

// An snd resource's name is its title, in every container that has a place.
TEST_F(Metadata, ResourceNameIsTheTitle) {
  TempDir dir;
  const std::string named = dir.file("Caf\xC3\xA9 loop.aiff");
  tavtest::writeFile(named, tavtest::readFile(fixture("aiff/markers_loop.aiff")));
  const std::string fork = dir.file("sounds.rsrc");
  ASSERT_EQ(runTool({"pack", "-o", fork, named}).exitCode, 0);
  for (const char* ext : {"aiff", "wav"}) {
    const std::string out = dir.file(std::string("out.") + ext);
    convert(fork, out);
    const Read r = read(out);
    EXPECT_EQ(r.info.string(kInfoTitle), "Caf\xC3\xA9 loop") << ext;
    EXPECT_EQ(r.format.iLoopStartFrame, 20) << ext;
  }
}

TEST_F(Metadata, ChannelMaskKeptWaveToWave) {
  TempDir dir;
  // A 5.1 file from sox (extensible, six channels, mask 0x3F).
  const std::string source = dir.file("six.wav");
  ASSERT_EQ(std::system(("sox -n -b 16 -c 6 -r 8000 " + source + " synth 0.01 sine 440").c_str()),
            0);
  const Read a = read(source);
  ASSERT_EQ(a.result, kResultOk);
  EXPECT_EQ(a.info.number(kChannelMask), 0x3F);
  const std::string out = dir.file("copy.wav");
  convert(source, out);
  const Read b = read(out);
  EXPECT_EQ(b.info.number(kChannelMask), 0x3F);
  EXPECT_EQ(b.samples, a.samples);
  // ffprobe, an outside reader, names the layout.
  const tavtest::ToolRun probe = tavtest::runProgram(
      "/usr/bin/ffprobe",
      {"-v", "error", "-show_entries", "stream=channel_layout", "-of", "default=nw=1:nk=1", out});
  if (probe.exitCode == 0) {
    EXPECT_EQ(probe.out, "5.1\n");
  }
}

TEST_F(Metadata, MarkerIdsThatClashOrAreMissingAreRenumbered) {
  Ref<IZELRECEPTORSOUNDBUFFER> receptor;
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELRECEPTORSOUNDBUFFER, receptor), kResultOk);
  Ref<IZELRECEPTORANCHOR> anchors;
  ASSERT_EQ(receptor->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, anchors.putVoid()), kResultOk);
  TAVANCHORBOUNDS bounds{};
  ASSERT_EQ(anchors->BEGIN(&bounds, &bounds), kResultOk);
  // Wanted ids: 7, 7 again, none, 0, -3 (AIFF ids are positive), 3. Labels:
  // Mac Roman where they fit, UTF-8 where they do not.
  const std::pair<int32_t, const char*> wanted[] = {
      {7, "a"}, {7, "b"}, {-1, "caf\xC3\xA9"}, {0, "d"}, {-3, "\xE6\x97\xA5"}, {3, "f"}};
  for (size_t n = 0; n < std::size(wanted); ++n) {
    Ref<IZELDICT> a;
    ASSERT_EQ(host().newDict(a), kResultOk);
    const int32_t frame = static_cast<int32_t>(n * 10);
    a->PUTVALUE(kValueLong, &frame, 4, kAnchorFrameStart);
    a->PUTVALUE(kValueString, wanted[n].second, 0, kAnchorLabel);
    if (wanted[n].first != -1) a->PUTVALUE(kValueLong, &wanted[n].first, 4, kAnchorId);
    ASSERT_EQ(anchors->RECEIVEANCHOR(a.get()), kResultOk);
  }
  ASSERT_EQ(anchors->END(), kResultOk);
  Ref<IZELSTREAM> stream;
  ASSERT_EQ(host().newMemoryStream(stream), kResultOk);
  ASSERT_EQ(stream->OPEN(kStreamOpenWrite, 0), kResultOk);
  ASSERT_EQ(receptor->SETREFCON(stream.get()), kResultOk);
  ZELSOUNDFORMAT f = tavplatform::pcmFormat(8000, 1, 16, 100);
  ASSERT_EQ(receptor->SETFORMAT(&f), kResultOk);
  ASSERT_EQ(receptor->BUFFERFILLED(Bytes(200, 0).data(), 200), kResultOk);
  stream->CLOSE();
  TempDir dir;
  const std::string path = dir.file("ids.aiff");
  tavtest::writeFile(path, *Host::memoryBytes(stream.get()));
  const Read r = read(path);
  ASSERT_EQ(r.result, kResultOk);
  EXPECT_EQ(markersOf(r), (std::vector<Marker>{{7, 0, "a"},
                                               {1, 10, "b"},
                                               {2, 20, "caf\xC3\xA9"},
                                               {4, 30, "d"},
                                               {5, 40, "\xE6\x97\xA5"},
                                               {3, 50, "f"}}));
  const Bytes bytes = tavtest::readFile(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("caf\x8E"), std::string::npos);  // Mac Roman
}

// Cases the writer fuzzer found: text whose Mac Roman bytes would read as
// other UTF-8 text, and a loop that ends before it starts.
TEST_F(Metadata, LookAlikeTextAndInvertedLoopsTravelWhole) {
  TempDir dir;
  // "Arti\u201D\u00C6l" is D3 AE in Mac Roman, which is valid UTF-8 for U+04EE.
  const Bytes info = cat(riffChunk("INAM", {'A', 'r', 't', 'i', 0x94, 0xC6, 'l', 0}), Bytes{});
  Bytes list = {'I', 'N', 'F', 'O'};
  append(list, info);
  const std::string wave = dir.file("text.wav");
  tavtest::writeFile(wave, waveFile({}, Bytes(200, 1), riffChunk("LIST", list)));
  const std::string aiff = dir.file("text.aiff");
  convert(wave, aiff);
  EXPECT_EQ(read(aiff).info.string(kInfoTitle), "Arti\xE2\x80\x9D\xC3\x86l");

  // Loop markers 1 (frame 60) and 2 (frame 20): an inverted loop. WAVE has no
  // such loop; its markers stay, as cue points.
  Bytes mark;
  be16(mark, 2);
  for (auto [id, frame, name] : {std::tuple{1, 60u, "in"}, std::tuple{2, 20u, "out"}}) {
    be16(mark, static_cast<uint32_t>(id));
    be32(mark, frame);
    mark.push_back(static_cast<uint8_t>(std::strlen(name)));
    mark.insert(mark.end(), name, name + std::strlen(name));
    if (std::strlen(name) % 2 == 0) mark.push_back(0);
  }
  Bytes inst = {60, 0, 0, 127, 1, 127, 0, 0};
  for (const uint32_t v : {1u, 1u, 2u, 0u, 0u, 0u}) be16(inst, v);
  const std::string inverted = dir.file("inverted.aiff");
  tavtest::writeFile(
      inverted, aiffFile({}, Bytes(200, 1), cat(iffChunk("MARK", mark), iffChunk("INST", inst))));
  const std::string out = dir.file("inverted.wav");
  convert(inverted, out);
  const Read r = read(out);
  EXPECT_EQ(r.format.iLoopEndFrame, 0);
  EXPECT_EQ(markersOf(r), (std::vector<Marker>{{1, 60, "in"}, {2, 20, "out"}}));
}

// ---- The tool --------------------------------------------------------------

TEST(MetadataTool, InfoShowsTextSpeakersAndInstrument) {
  const tavtest::ToolRun json =
      runTool({"info", "--json", fixture("meta/wave_markers_text.wav"),
               fixture("meta/aiff_fidelity.aiff"), fixture("pcm/wave_s16_stereo.wav")});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  for (const char* part :
       {"\"metadata\": {\"title\": \"Title \xC3\xA9\", \"artist\": \"Artist\", \"copyright\": "
        "\"(C) Someone\", \"comment\": \"Comment\", \"software\": \"gen_meta_fixtures\", "
        "\"date\": \"2026-12-31\", \"tags\": {}, \"comments\": []}, \"channel_mask\": 3, "
        "\"speakers\": \"FL FR\"",
        "\"comment\": \"first\\nsecond\", \"software\": null",
        "\"instrument\": {\"base_note\": 64, \"detune_cents\": -12, \"low_note\": 36, "
        "\"high_note\": 96, \"low_velocity\": 10, \"high_velocity\": 120, \"gain_db\": -6}",
        // A file without any: every field there, null.
        "\"metadata\": {\"title\": null, \"artist\": null, \"copyright\": null, \"comment\": "
        "null, \"software\": null, \"date\": null, \"tags\": {}, \"comments\": []}, "
        "\"channel_mask\": null, "
        "\"speakers\": null, "
        "\"bext\": null, \"instrument\": null"})
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;

  const tavtest::ToolRun block = runTool({"info", fixture("meta/wave_markers_text.wav")});
  for (const char* line : {"Channel mask    : 0x3 (FL FR)\n", "Title           : Title \xC3\xA9\n",
                           "Date            : 2026-12-31\n"})
    EXPECT_NE(block.out.find(line), std::string::npos) << line << "\n" << block.out;
}

TEST(MetadataTool, WhatATargetCannotHoldIsNamedInAWarning) {
  TempDir dir;
  const tavtest::ToolRun run =
      runTool({"convert", fixture("meta/aiff_fidelity.aiff"), dir.file("out.snd")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("snd cannot hold 4 markers, the release loop, the instrument data and "
                         "the text metadata of the input; dropped"),
            std::string::npos)
      << run.err;
  // WAVE holds all but the release loop.
  const tavtest::ToolRun wave =
      runTool({"convert", fixture("meta/aiff_fidelity.aiff"), dir.file("out.wav")});
  EXPECT_EQ(wave.exitCode, 0);
  EXPECT_EQ(wave.err, "tavsound: convert: " + dir.file("out.wav") +
                          ": warning: WAVE cannot hold the release loop of the input; dropped\n");
  // AIFF has no place for a WAVE's software and date: the date named, in one
  // line, the rest kept; the program that wrote the WAVE is no loss.
  const tavtest::ToolRun aiff =
      runTool({"convert", fixture("meta/wave_markers_text.wav"), dir.file("out.aiff")});
  EXPECT_EQ(aiff.exitCode, 0) << aiff.err;
  EXPECT_EQ(aiff.err, "tavsound: convert: " + dir.file("out.aiff") +
                          ": warning: AIFF cannot hold the date of the input; dropped\n");
}

// A WAVE whose only text is the program that wrote it (as ffmpeg writes
// "ISFT"): no target warns about dropping it.
TEST(MetadataTool, TheWritingProgramIsDroppedUnwarned) {
  TempDir dir;
  Bytes info;
  tag(info, "INFO");
  append(info, riffChunk("ISFT", Bytes{'L', 'a', 'v', 'f', 0}));
  const std::string in = dir.file("made.wav");
  tavtest::writeFile(in, waveFile(WaveShape{}, Bytes(200, 0), riffChunk("LIST", info)));
  const tavtest::ToolRun described = runTool({"info", in});
  ASSERT_NE(described.out.find("Software        : Lavf"), std::string::npos) << described.out;
  for (const char* out : {"out.aiff", "out.snd"}) {
    const tavtest::ToolRun run = runTool({"convert", in, dir.file(out)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << out;
  }
}

// pack warns as convert does, once the file is written, naming the resource;
// a title the resource's name keeps is not dropped, so packing the resources
// again warns of nothing.
TEST(MetadataTool, PackWarnsOfWhatItsResourcesDrop) {
  TempDir dir;
  const std::string fork = dir.file("Sounds.rsrc");
  const tavtest::ToolRun packed =
      runTool({"pack", "-o", fork, fixture("meta/wave_markers_text.wav"),
               fixture("meta/aiff_fidelity.aiff"), fixture("meta/snd_standard_loop.snd")});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err,
            "tavsound: pack: " + fork +
                " (snd 128): warning: snd cannot hold 3 markers, the instrument data and the "
                "text metadata of the input; dropped\n"
                "tavsound: pack: " +
                fork +
                " (snd 129): warning: snd cannot hold 4 markers, the release loop, the "
                "instrument data and the text metadata of the input; dropped\n");
  const tavtest::ToolRun again = runTool({"pack", "-o", dir.file("Again.rsrc"), fork});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "");
  // A failed pack writes nothing and warns of nothing.
  const tavtest::ToolRun failed = runTool(
      {"pack", "-o", dir.file("None.rsrc"), fixture("meta/wave_markers_text.wav"), dir.file("no")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.find("warning"), std::string::npos) << failed.err;
}

#if defined(TAVSOUND_SNDFILE_MARKERS)

// What libsndfile reads of a file, one item a line (tests/oracle).
std::string sndfileSays(const std::string& path) {
  const tavtest::ToolRun run = tavtest::runProgram(TAVSOUND_SNDFILE_MARKERS, {"read", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST_F(Metadata, LibsndfileWaveReadsAsLibsndfileReadsIt) {
  TempDir dir;
  const std::string made = dir.file("made.wav");
  ASSERT_EQ(tavtest::runProgram(TAVSOUND_SNDFILE_MARKERS, {"write", made}).exitCode, 0);
  const Read r = read(made);
  ASSERT_EQ(r.result, kResultOk);
  EXPECT_EQ(markersOf(r), (std::vector<Marker>{{1, 10, ""}, {2, 250, ""}, {3, 640, ""}}));
  EXPECT_EQ(r.format.iLoopStartFrame, 100);
  EXPECT_EQ(r.format.iLoopEndFrame, 900);
  EXPECT_EQ(r.info.number(kInstBaseNote), 64);
  EXPECT_EQ(r.info.string(kInfoTitle), "A title");
  EXPECT_EQ(r.info.string(kInfoComment), "A comment");
  const std::string says = sndfileSays(made);
  EXPECT_NE(says.find("loop forward 100 900"), std::string::npos) << says;
}

// libsndfile reads our WAVE: cue points with their labels, the loop with
// the same frames, base note and detune, the text.
TEST_F(Metadata, LibsndfileReadsWhatTheWaveWriterWrites) {
  TempDir dir;
  const std::string fromAiff = dir.file("from_aiff.wav");
  convert(fixture("meta/aiff_fidelity.aiff"), fromAiff);
  const std::string says = sndfileSays(fromAiff);
  for (const char* line :
       {"cue 7 5 seven\n", "cue 4 80 r1\n", "cue 5 90 r2\n", "cue 9 50 caf\xC3\xA9\n",
        "cue 3 20 loop in\n", "cue 12 60 loop out\n", "instrument 63 88 ", "loop forward 20 60 0\n",
        "string title Name \xC3\xA9\n", "string artist Author\n", "string copyright 2026 Someone\n",
        "string comment first\nsecond\n"})
    EXPECT_NE(says.find(line), std::string::npos) << line << " in\n" << says;

  const std::string fromWave = dir.file("copy.wav");
  convert(fixture("meta/wave_markers_text.wav"), fromWave);
  const std::string again = sndfileSays(fromWave);
  for (const char* line : {"cue 5 10 Intro\n", "cue 9 40 Caf\xC3\xA9\n", "instrument 62 0 ",
                           "loop forward 20 80 0\n", "string date 2026-12-31\n"})
    EXPECT_NE(again.find(line), std::string::npos) << line << " in\n" << again;
}

#endif

}  // namespace
