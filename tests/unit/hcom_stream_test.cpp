// HCOM's stream decoder handed its bytes and its output room in pieces: the
// same samples as in one call, whatever the pieces, and bad data reported on
// the call that meets it and on every call after, however little each took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/hcom.h"

namespace {

using Bytes = std::vector<uint8_t>;

void be(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Deltas over a root whose 0 leads to +1 and 1 to -1; 40 codes in two words.
Bytes fork(uint32_t checksumChange) {
  const uint32_t words[] = {0xA5A5A5A5, 0x0F0F0F0F};
  Bytes b = {'H', 'C', 'O', 'M'};
  be(b, 41, 4);
  be(b, words[0] + words[1] + checksumChange, 4);
  be(b, 1, 4);
  be(b, 1, 4);
  be(b, 3, 2);
  for (int16_t v : {1, 2, -1, 1, -1, -1}) be(b, static_cast<uint16_t>(v), 2);
  b.push_back(0);
  b.push_back(128);
  for (uint32_t w : words) be(b, w, 4);
  return b;
}

struct Result {
  Bytes samples;
  ZELRESULT error = kResultOk;
  bool done = false;
};

// Feeds the fork `piece` bytes at a time with room for `room` samples.
Result run(const Bytes& in, uint32_t piece, uint32_t room) {
  tav::HcomStream stream;
  Result r;
  uint8_t out[64];
  size_t at = 0;
  for (int calls = 0; calls < 10000 && !r.done && r.error == kResultOk; ++calls) {
    const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(piece, in.size() - at));
    const tav::HcomStream::Step s = stream.feed(in.data() + at, avail, out, room);
    r.samples.insert(r.samples.end(), out, out + s.produced);
    at += s.consumed;
    r.error = s.error;
    r.done = s.done;
    if (s.consumed == 0 && s.produced == 0 && !s.done && s.error == kResultOk && at == in.size())
      break;  // the input is used up
  }
  if (r.error != kResultOk) {
    // Asked again, it says so again and gives nothing.
    const tav::HcomStream::Step again = stream.feed(in.data(), 0, out, room);
    EXPECT_EQ(again.error, r.error);
    EXPECT_EQ(again.produced, 0u);
  }
  return r;
}

TEST(HcomStream, PiecesOfAnySizeDecodeAlike) {
  const Bytes good = fork(0);
  const Result whole = run(good, 4096, 64);
  ASSERT_TRUE(whole.done);
  ASSERT_EQ(whole.samples.size(), 41u);
  EXPECT_EQ(whole.samples[0], 128);
  EXPECT_EQ(whole.samples[1], 127);  // the first code, 1: -1
  EXPECT_EQ(whole.samples[2], 128);  // then 0: +1
  for (uint32_t piece : {1u, 3u, 5u}) {
    for (uint32_t room : {1u, 2u, 7u}) {
      SCOPED_TRACE(testing::Message() << piece << " bytes, room " << room);
      const Result r = run(good, piece, room);
      EXPECT_TRUE(r.done);
      EXPECT_EQ(r.samples, whole.samples);
    }
  }
}

TEST(HcomStream, AWrongChecksumIsReportedHoweverItIsFed) {
  const Bytes bad = fork(1);
  for (uint32_t piece : {1u, 4u, 4096u}) {
    for (uint32_t room : {1u, 64u}) {
      SCOPED_TRACE(testing::Message() << piece << " bytes, room " << room);
      const Result r = run(bad, piece, room);
      EXPECT_FALSE(r.done);
      EXPECT_EQ(r.error, kResultFailed);
    }
  }
}

// Codes of 1 to 5 bits (0, 10, 110, 1110, 11110, 11111) over random words,
// values then deltas, `samples` long: each count ends the stream at another
// bit of a word. Gives the fork and the samples a plain walk a bit at a time
// reads from it.
Bytes skewedFork(uint32_t samples, uint32_t compression, Bytes& expected) {
  const int16_t nodes[11][2] = {{1, 2}, {-1, 7},  {3, 4},  {-1, 250}, {5, 6}, {-1, 3},
                                {7, 8}, {-1, 90}, {9, 10}, {-1, 128}, {-1, 1}};
  std::mt19937 rng(samples);
  std::vector<uint32_t> words;
  expected = {128};
  uint32_t node = 0, bits = 0, word = 0, sample = 128;
  while (expected.size() < samples) {
    if (bits == 0) {
      words.push_back(word = static_cast<uint32_t>(rng()));
      bits = 32;
    }
    node = static_cast<uint32_t>(nodes[node][(word >> --bits) & 1]);
    if (nodes[node][0] >= 0) continue;
    const auto datum = static_cast<uint8_t>(nodes[node][1]);
    sample = compression == 1 ? static_cast<uint8_t>(sample + datum) : datum;
    expected.push_back(static_cast<uint8_t>(sample));
    node = 0;
  }
  uint32_t sum = 0;
  for (uint32_t w : words) sum += w;
  Bytes b = {'H', 'C', 'O', 'M'};
  be(b, samples, 4);
  be(b, sum, 4);
  be(b, compression, 4);
  be(b, 1, 4);
  be(b, 11, 2);
  for (const auto& n : nodes) {
    be(b, static_cast<uint16_t>(n[0]), 2);
    be(b, static_cast<uint16_t>(n[1]), 2);
  }
  b.push_back(0);
  b.push_back(128);
  for (uint32_t w : words) be(b, w, 4);
  return b;
}

TEST(HcomStream, StepsOfFourBitsGiveTheWalksSamples) {
  for (uint32_t compression : {0u, 1u}) {
    for (uint32_t samples = 2; samples < 120; ++samples) {
      SCOPED_TRACE(testing::Message() << samples << " samples, compression " << compression);
      Bytes expected;
      const Bytes good = skewedFork(samples, compression, expected);
      for (uint32_t room : {1u, 3u, 64u}) {
        const Result r = run(good, room == 3 ? 5 : 4096, room);
        ASSERT_TRUE(r.done) << "room " << room;
        ASSERT_EQ(r.samples, expected) << "room " << room;
      }
      // Counted without an output: the same length, the end found alike.
      tav::HcomStream counting;
      const tav::HcomStream::Step s =
          counting.feed(good.data(), static_cast<uint32_t>(good.size()), nullptr, 0);
      EXPECT_TRUE(s.done);
      EXPECT_EQ(s.produced, samples);
      EXPECT_EQ(s.consumed, good.size());
    }
  }
}

}  // namespace
