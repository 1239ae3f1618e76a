// HCOM's stream decoder handed its bytes and its output room in pieces: the
// same samples as in one call, whatever the pieces, and bad data reported on
// the call that meets it and on every call after, however little each took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

}  // namespace
