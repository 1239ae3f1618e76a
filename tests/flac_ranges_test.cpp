// FLAC streams long enough to be cut into ranges of frames decoded on worker
// threads: the tool's samples on four threads are those of one decoder
// (TAVSOUND_DECODE_THREADS=1) and the flac tool's (flac -d, read by sox).
// The streams are the flac tool's and libsndfile's, and ones made here of
// verbatim frames, where the cuts are put to the test: copies of the next
// frame's header inside a frame's samples, variable block sizes, one frame,
// a cut stream, frames missing and a damaged frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/peers.h"
#include "support/session.h"
#include "support/text.h"
#include "tavsound/embed.h"

namespace {

using tavtest::contains;
using tavtest::readFile;
using tavtest::runShell;
using tavtest::TempDir;
using tavtest::writeFile;

using Bytes = std::vector<uint8_t>;

uint8_t crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  while (n-- != 0) {
    crc ^= *p++;
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  while (n-- != 0) {
    crc = static_cast<uint16_t>(crc ^ (uint16_t{*p++} << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// A frame header at 44100 Hz, 16 bits, the block size in 16 bits: numbered
// by frame, or by sample for variable blocks.
Bytes frameHeader(uint64_t number, uint32_t block, uint32_t channels, bool variable) {
  Bytes h = {0xFF, static_cast<uint8_t>(variable ? 0xF9 : 0xF8), 0x79,
             static_cast<uint8_t>((channels - 1) << 4 | 4 << 1)};
  if (number < 0x80) {
    h.push_back(static_cast<uint8_t>(number));
  } else {
    int more = 1;
    while (more < 6 && number >= (uint64_t{1} << (6 - more + 6 * more))) ++more;
    h.push_back(static_cast<uint8_t>((0xFF00 >> (more + 1)) | (number >> (6 * more))));
    for (int i = more - 1; i >= 0; --i)
      h.push_back(static_cast<uint8_t>(0x80 | ((number >> (6 * i)) & 0x3F)));
  }
  h.push_back(static_cast<uint8_t>((block - 1) >> 8));
  h.push_back(static_cast<uint8_t>(block - 1));
  h.push_back(crc8(h.data(), h.size()));
  return h;
}

struct Stream {
  Bytes bytes;
  std::vector<size_t> frameAt;  // where each frame starts
};

// A stream of verbatim 16-bit frames of the given block sizes (STREAMINFO's
// MD5 unknown). falseSyncs: frames whose first channel carries, as samples,
// a copy of the next frame's header.
Stream verbatimFlac(uint32_t channels, const std::vector<uint32_t>& blocks, bool variable,
                    const std::vector<size_t>& falseSyncs = {}, uint32_t seed = 1) {
  uint32_t minBlock = 65535, maxBlock = 0;
  uint64_t total = 0;
  for (uint32_t b : blocks) {
    minBlock = std::min(minBlock, b), maxBlock = std::max(maxBlock, b), total += b;
  }
  if (!variable) minBlock = maxBlock = blocks.front();
  Stream s;
  s.bytes = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  const uint8_t info[18] = {uint8_t(minBlock >> 8),
                            uint8_t(minBlock),
                            uint8_t(maxBlock >> 8),
                            uint8_t(maxBlock),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            uint8_t(44100 >> 12),
                            uint8_t(44100 >> 4),
                            uint8_t((44100 & 0xF) << 4 | (channels - 1) << 1),
                            uint8_t(15 << 4 | (total >> 32)),
                            uint8_t(total >> 24),
                            uint8_t(total >> 16),
                            uint8_t(total >> 8),
                            uint8_t(total)};
  s.bytes.insert(s.bytes.end(), info, info + 18);
  s.bytes.resize(s.bytes.size() + 16, 0);
  std::mt19937 rng(seed);
  uint64_t first = 0;
  for (size_t f = 0; f < blocks.size(); ++f) {
    const uint32_t block = blocks[f];
    const size_t at = s.bytes.size();
    s.frameAt.push_back(at);
    const Bytes h = frameHeader(variable ? first : f, block, channels, variable);
    s.bytes.insert(s.bytes.end(), h.begin(), h.end());
    Bytes plant;
    if (std::find(falseSyncs.begin(), falseSyncs.end(), f) != falseSyncs.end() &&
        f + 1 < blocks.size())
      plant = frameHeader(variable ? first + block : f + 1, blocks[f + 1], channels, variable);
    for (uint32_t c = 0; c < channels; ++c) {
      s.bytes.push_back(0x02);  // a verbatim subframe
      for (uint32_t i = 0; i < block; ++i) {
        uint16_t v = static_cast<uint16_t>(rng());
        // The copy from the 100th sample on, two bytes a sample.
        const size_t k = 2 * (size_t(i) - 100);
        if (c == 0 && i >= 100 && k < plant.size())
          v = static_cast<uint16_t>(plant[k] << 8 | (k + 1 < plant.size() ? plant[k + 1] : 0));
        s.bytes.push_back(static_cast<uint8_t>(v >> 8));
        s.bytes.push_back(static_cast<uint8_t>(v));
      }
    }
    const uint16_t crc = crc16(s.bytes.data() + at, s.bytes.size() - at);
    s.bytes.push_back(static_cast<uint8_t>(crc >> 8));
    s.bytes.push_back(static_cast<uint8_t>(crc));
    first += block;
  }
  return s;
}

// The tool's samples of a file on the given decoding threads.
std::vector<int32_t> oursOn(int threads, const std::string& file, const TempDir& dir) {
  setenv("TAVSOUND_DECODE_THREADS", std::to_string(threads).c_str(), 1);
  const std::vector<int32_t> samples = tavtest::toolSamples({file}, dir);
  unsetenv("TAVSOUND_DECODE_THREADS");
  return samples;
}

std::vector<int32_t> flacTool(const std::string& file, const TempDir& dir) {
  const std::string wav = dir.file("theirs.wav");
  runShell("flac -s -f -d -o '" + wav + "' '" + file + "'");
  return tavtest::soxSamples(wav);
}

TEST(FlacRanges, PeersFilesDecodeAsOneDecoderAndTheFlacToolDo) {
  TempDir dir;
  const std::string noise = dir.file("noise.wav"), tone = dir.file("tone.wav");
  runShell("sox -V1 -R -n -r 44100 -c 2 -b 16 '" + noise + "' synth 10 pinknoise vol 0.5");
  runShell("sox -V1 -R -n -r 48000 -c 1 -b 24 '" + tone + "' synth 8 sine 300 whitenoise vol 0.3");
  struct Case {
    const char* name;
    std::string make;
  } cases[] = {
      {"flac, stereo 16-bit", "flac -s -f -o OUT '" + noise + "' 2>/dev/null"},
      {"flac -8, 1152-sample blocks", "flac -s -f -8 -b 1152 -o OUT '" + noise + "' 2>/dev/null"},
      {"flac, mono 24-bit", "flac -s -f -o OUT '" + tone + "' 2>/dev/null"},
      {"libsndfile, stereo 16-bit", "sndfile-convert '" + noise + "' OUT"},
      {"libsndfile, mono 24-bit", "sndfile-convert '" + tone + "' OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flac = dir.file("peer.flac");
    std::string make = c.make;
    make.replace(make.find("OUT"), 3, "'" + flac + "'");
    runShell(make);
    ASSERT_GT(readFile(flac).size(), 512u * 1024);  // batches of ranges
    const std::vector<int32_t> four = oursOn(4, flac, dir);
    ASSERT_FALSE(four.empty());
    EXPECT_EQ(four, oursOn(1, flac, dir));
    EXPECT_EQ(four, flacTool(flac, dir));
  }
}

TEST(FlacRanges, DoubtfulCutsDecodeAsOneDecoderAndTheFlacToolDo) {
  TempDir dir;
  std::vector<uint32_t> fixed(120, 4096), varied;
  for (uint32_t i = 0; varied.size() < 200; ++i)
    varied.push_back(i % 7 == 3 ? 192 : 576 + 997 * (i % 5));
  std::vector<size_t> everyFrame(120);
  for (size_t i = 0; i < everyFrame.size(); ++i) everyFrame[i] = i;
  struct Case {
    const char* name;
    Stream stream;
  } cases[] = {
      {"the next header inside every frame", verbatimFlac(2, fixed, false, everyFrame)},
      {"the next header inside some frames", verbatimFlac(2, fixed, false, {30, 31, 32, 33, 90})},
      {"variable block sizes", verbatimFlac(2, varied, true)},
      {"variable block sizes, the next header inside frames",
       verbatimFlac(2, varied, true, {40, 41, 42, 43, 44, 150})},
      {"one frame", verbatimFlac(4, {65535}, false)},
      {"a short last frame", verbatimFlac(
                                 1,
                                 [] {
                                   std::vector<uint32_t> b(200, 1152);
                                   b.back() = 17;
                                   return b;
                                 }(),
                                 false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flac = dir.file("made.flac");
    writeFile(flac, c.stream.bytes);
    ASSERT_GT(c.stream.bytes.size(), 256u * 1024);
    const std::vector<int32_t> four = oursOn(4, flac, dir);
    ASSERT_FALSE(four.empty());
    EXPECT_EQ(four, oursOn(1, flac, dir));
    EXPECT_EQ(four, flacTool(flac, dir));
  }
}

TEST(FlacRanges, DamagedLongStreamsAsOneDecoderReadsThem) {
  TempDir dir;
  const Stream s = verbatimFlac(2, std::vector<uint32_t>(150, 4096), false);
  const std::string whole = dir.file("whole.flac"), bad = dir.file("bad.flac");
  writeFile(whole, s.bytes);
  const std::vector<int32_t> all = oursOn(4, whole, dir);
  ASSERT_EQ(all.size(), 150u * 4096 * 2);

  // Cut inside a frame: the whole frames before it.
  writeFile(bad, Bytes(s.bytes.begin(), s.bytes.begin() + long(s.frameAt[120] + 5000)));
  const std::vector<int32_t> cut = oursOn(4, bad, dir);
  EXPECT_EQ(cut, oursOn(1, bad, dir));
  EXPECT_EQ(cut, std::vector<int32_t>(all.begin(), all.begin() + 120 * 4096 * 2));

  // The same with a copy of the cut frame's header inside the last whole
  // frame: the copy does not hide the true header after it.
  const Stream planted = verbatimFlac(2, std::vector<uint32_t>(150, 4096), false, {119});
  writeFile(whole, planted.bytes);
  const std::vector<int32_t> plantedAll = oursOn(1, whole, dir);
  writeFile(
      bad, Bytes(planted.bytes.begin(), planted.bytes.begin() + long(planted.frameAt[120] + 5000)));
  for (int threads : {4, 1}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(oursOn(threads, bad, dir),
              std::vector<int32_t>(plantedAll.begin(), plantedAll.begin() + 120 * 4096 * 2));
  }

  // Frames missing in the middle, a damaged frame, a header's CRC-8 broken:
  // refused, on four threads as on one, with no output left.
  Bytes missing(s.bytes.begin(), s.bytes.begin() + long(s.frameAt[40]));
  missing.insert(missing.end(), s.bytes.begin() + long(s.frameAt[45]), s.bytes.end());
  Bytes damaged = s.bytes, badHeader = s.bytes;
  damaged[s.frameAt[70] + 3000] ^= 0x10;
  badHeader[s.frameAt[70] + 6] ^= 0x01;
  for (const Bytes* b : {&missing, &damaged, &badHeader}) {
    writeFile(bad, *b);
    for (int threads : {4, 1}) {
      SCOPED_TRACE(threads);
      const std::string out = dir.file("bad.wav");
      std::remove(out.c_str());
      setenv("TAVSOUND_DECODE_THREADS", std::to_string(threads).c_str(), 1);
      const tavtest::ToolRun r = tavtest::runTool({"convert", bad, out});
      unsetenv("TAVSOUND_DECODE_THREADS");
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(contains(r.err, "decoding failed")) << r.err;
      FILE* left = std::fopen(out.c_str(), "rb");
      EXPECT_EQ(left, nullptr);
      if (left != nullptr) std::fclose(left);
    }
  }
}

// Through the C API, in reads of uneven size: rewinding and seeking land
// where reading from the start would, on four threads as on one; a damaged
// frame fails the read after the same samples.
TEST(FlacRanges, SeeksAndRewindsLandWhereReadingWould) {
  TempDir dir;
  const Stream s = verbatimFlac(2, std::vector<uint32_t>(90, 4096), false, {20, 21, 22});
  Bytes damaged = s.bytes;
  damaged[s.frameAt[60] + 3000] ^= 0x10;
  const std::string good = dir.file("good.flac"), bad = dir.file("bad.flac");
  writeFile(good, s.bytes);
  writeFile(bad, damaged);
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  const auto readAll = [](tav_sound* sound, size_t block, std::vector<int32_t>& samples) {
    std::vector<int32_t> buffer(block * 2);
    for (;;) {
      size_t got = 0;
      const ZELRESULT r = tav_sound_read(sound, TAV_SAMPLES_INT32, buffer.data(), block, &got);
      if (r != kResultOk || got == 0) return r;
      samples.insert(samples.end(), buffer.begin(), buffer.begin() + long(got * 2));
    }
  };
  std::vector<int32_t> reference[2];
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    setenv("TAVSOUND_DECODE_THREADS", std::to_string(threads).c_str(), 1);
    for (const std::string& file : {good, bad}) {
      SCOPED_TRACE(file);
      tav_sound* sound = nullptr;
      ASSERT_EQ(tav_sound_open_file(host, file.c_str(), nullptr, &sound), kResultOk)
          << tav_last_error();
      std::vector<int32_t> whole;
      const ZELRESULT end = readAll(sound, 1 << 20, whole);
      EXPECT_EQ(end, file == good ? kResultOk : kResultFailed);
      EXPECT_EQ(whole.size(), file == good ? 90u * 4096 * 2 : 60u * 4096 * 2);
      std::vector<int32_t>& ref = reference[file == bad];
      if (threads == 1) ref = whole;
      EXPECT_EQ(whole, ref);
      if (file == bad) {  // a failed sound keeps its failure
        tav_sound_free(sound);
        continue;
      }
      ASSERT_EQ(tav_sound_rewind(sound), kResultOk);
      std::vector<int32_t> again;
      EXPECT_EQ(readAll(sound, 1000, again), end);
      EXPECT_EQ(again, whole);
      const uint64_t frames = whole.size() / 2;
      for (const uint64_t target : {frames / 2, frames - 3, uint64_t{5}, uint64_t{70000}}) {
        uint64_t at = 0;
        ASSERT_EQ(tav_sound_seek(sound, target, &at), kResultOk) << tav_last_error();
        ASSERT_EQ(at, target);
        int32_t part[2 * 50];
        size_t got = 0;
        ASSERT_EQ(tav_sound_read(sound, TAV_SAMPLES_INT32, part, 50, &got), kResultOk);
        ASSERT_EQ(got, std::min<uint64_t>(50, frames - at)) << target;
        for (size_t i = 0; i < got * 2; ++i) ASSERT_EQ(part[i], whole[at * 2 + i]) << target;
      }
      tav_sound_free(sound);
    }
  }
  unsetenv("TAVSOUND_DECODE_THREADS");
  tav_host_free(host);
}

}  // namespace
