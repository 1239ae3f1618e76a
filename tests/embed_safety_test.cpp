// libtavsound against hostile or careless use: a conversion onto the sound's
// own file is refused however the name leads there, and float samples keep
// to [-1, 1) at both ends of the scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/convert_options.h"
#include "support/session.h"
#include "tavsound/embed.h"

namespace {

namespace fs = std::filesystem;
using tavtest::readFile;
using tavtest::TempDir;
using tavtest::writeFile;

// Stores v lowest byte first whatever the host's byte order. It overwrites four bytes in place and
// never grows b, so at + 4 must not pass the end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A WAVE of the samples given as little-endian words (format 1: PCM, 3: float).
std::vector<uint8_t> wave32(uint16_t format, const std::vector<uint32_t>& words) {
  // 44 is 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of "data" header. The vector starts
  // zeroed, so the 16-bit fields set below by their low byte alone are complete.
  std::vector<uint8_t> b(44 + words.size() * 4);
  std::memcpy(b.data(), "RIFF....WAVEfmt ", 16);
  // The RIFF size leaves out the eight bytes before "WAVE": five words make a 64-byte file and a
  // size of 56.
  put32(b, 4, static_cast<uint32_t>(b.size() - 8));
  put32(b, 16, 16);
  b[20] = static_cast<uint8_t>(format);
  b[22] = 1;               // mono
  put32(b, 24, 8000);      // rate
  put32(b, 28, 8000 * 4);  // bytes per second
  b[32] = 4;               // block align
  b[34] = 32;              // bits
  std::memcpy(b.data() + 36, "data", 4);
  put32(b, 40, static_cast<uint32_t>(words.size() * 4));
  for (size_t i = 0; i < words.size(); ++i) put32(b, 44 + i * 4, words[i]);
  return b;
}

// Gives each test its own host. A failed assertion in SetUp skips the test body, though TearDown
// still runs.
class EmbedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host_), kResultOk) << tav_last_error();
  }
  void TearDown() override { tav_host_free(host_); }
  tav_host* host_ = nullptr;
};

TEST_F(EmbedHost, ConvertingOntoTheInputIsRefusedThroughLinks) {
  TempDir dir;
  // A WAVE with a chunk no conversion keeps, so a replaced input would show.
  std::vector<uint8_t> bytes = readFile(tavtest::fixture("pcm/wave_s16_stereo.wav"));
  // A whole chunk: id, little-endian size 8, eight bytes of body. The last byte of the array, the
  // literal's terminator, is left out of the copy.
  const char extra[] = "bext\x08\0\0\0keep me!";
  bytes.insert(bytes.end(), extra, extra + sizeof extra - 1);
  // The RIFF size has to grow with the appended chunk.
  put32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
  const std::string self = dir.file("self.wav");
  writeFile(self, bytes);
  fs::create_symlink(self, dir.file("link.wav"));
  fs::create_symlink("link.wav", dir.file("chain.wav"));
  // A hard link has no target to resolve, so comparing resolved paths would not show that it is
  // the input.
  fs::create_hard_link(self, dir.file("hard.wav"));

  for (const char* opened : {"self.wav", "link.wav", "hard.wav"}) {
    tav_sound* sound = nullptr;
    ASSERT_EQ(tav_sound_open_file(host_, dir.file(opened).c_str(), nullptr, &sound), kResultOk);
    for (const char* target : {"self.wav", "link.wav", "chain.wav", "hard.wav"}) {
      const std::string path = dir.file(target);
      EXPECT_EQ(tav_sound_convert_file(sound, path.c_str(), nullptr), kResultFailed)
          << opened << " onto " << target;
      // The message names the path as it was passed, not the file it leads to.
      EXPECT_EQ(std::string(tav_last_error()), path + ": writing failed: it is the input itself");
    }
    // Elsewhere, even through a dangling link, it converts.
    const tav_convert_options aiff = tavtest::convertOptions("aiff");
    // From the second round on other.aiff already exists, so replacing a file that is not the
    // input has to work too.
    EXPECT_EQ(tav_sound_convert_file(sound, dir.file("other.aiff").c_str(), &aiff), kResultOk)
        << tav_last_error();
    tav_sound_free(sound);
  }
  EXPECT_EQ(readFile(self), bytes);
  // Equal bytes alone would not show a link replaced by a regular file, so the links are checked
  // as well. The count of 2 is self.wav and hard.wav; symbolic links do not add to it.
  EXPECT_TRUE(fs::is_symlink(dir.file("link.wav")));
  EXPECT_EQ(fs::hard_link_count(self), 2u);
  EXPECT_GT(fs::file_size(dir.file("other.aiff")), 0u);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("tavsound-"), std::string::npos) << e.path();
}

TEST_F(EmbedHost, FloatsStayBelowOneAndReachMinusOne) {
  // IEEE single-precision bit patterns, kept as integers so that wave32 writes them unchanged.
  const uint32_t plusInf = 0x7F800000, minusInf = 0xFF800000, two = 0x40000000,
                 minusTwo = 0xC0000000, one = 0x3F800000, minusOne = 0xBF800000;
  struct Case {
    const char* what;
    uint16_t format;
    std::vector<uint32_t> words;
  } cases[] = {
      {"32-bit PCM", 1, {0x7FFFFFFF, 0x7FFFFFC0, 0x80000000, 0, 0x40000000}},
      {"float", 3, {plusInf, two, one, minusInf, minusTwo, minusOne}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = wave32(c.format, c.words);
    tav_sound* sound = nullptr;
    ASSERT_EQ(tav_sound_open_memory(host_, file.data(), file.size(), c.what, &sound), kResultOk)
        << tav_last_error();
    std::vector<float> samples(c.words.size());
    size_t got = 0;
    ASSERT_EQ(tav_sound_read(sound, TAV_SAMPLES_FLOAT32, samples.data(), samples.size(), &got),
              kResultOk)
        << tav_last_error();
    // Fatal, because the fixed indexes below need every sample to be there.
    ASSERT_EQ(got, samples.size()) << c.what;
    for (size_t i = 0; i < got; ++i) {
      EXPECT_LT(samples[i], 1.0f) << c.what << " " << i;
      EXPECT_GE(samples[i], -1.0f) << c.what << " " << i;
    }
    // The top is the float just below 1, the bottom -1 itself; the rest as scaled.
    EXPECT_EQ(samples[0], std::nextafter(1.0f, 0.0f)) << c.what;
    if (c.format == 1) {
      // 0x7FFFFFC0 is 2^31 - 64, which scales to 1 - 2^-25, halfway between the float below 1 and
      // 1 itself. Rounding to even would give 1.0f, so a plain conversion to float is not enough.
      EXPECT_EQ(samples[1], std::nextafter(1.0f, 0.0f));
      EXPECT_EQ(samples[2], -1.0f);
      EXPECT_EQ(samples[3], 0.0f);
      EXPECT_EQ(samples[4], 0.5f);
    } else {
      EXPECT_EQ(samples[2], std::nextafter(1.0f, 0.0f));
      // Minus infinity and -2 are clamped to -1; the last word is -1 already.
      for (size_t i = 3; i < 6; ++i) EXPECT_EQ(samples[i], -1.0f) << i;
    }
    tav_sound_free(sound);
  }
}

}  // namespace
