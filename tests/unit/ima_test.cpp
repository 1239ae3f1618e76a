// The IMA ADPCM step and the block and packet loops, without a host.
#include "frame/ima.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using tav::ImaChannel;

struct StepCase {
  int index;
  int16_t predictor;
  uint32_t code;
  int16_t expected;
  int expectedIndex;
};

TEST(ImaStep, DecodesOneCode) {
  const StepCase cases[] = {
      {0, 100, 0, 100, 0},           // step 7, code 0: nothing added
      {0, 100, 3, 104, 0},           // 0 + 3 + 1; the index clamps at 0
      {88, 32767, 7, 32767, 88},     // 32767 + 61436 clamps, the index at 88
      {88, -32768, 15, -32768, 88},  // the negative clamp
      {5, 0, 8, -1, 4},              // the sign bit alone: -(12 >> 3)
      {20, 0, 4, 56, 22},            // step 50: 6 + 50
      {20, 0, 12, -56, 22},
      {30, 0, 1, 16 + 32, 29},  // step 130: (130 >> 3) + (130 >> 2)
      {30, 0, 2, 16 + 65, 29},  // step 130: (130 >> 3) + (130 >> 1)
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " code " << c.code);
    EXPECT_EQ(tav::IMADECODESAMPLE(c.code, c.predictor, tav::kImaStepTable[c.index]), c.expected);
    EXPECT_EQ(tav::imaNextIndex(c.index, c.code), c.expectedIndex);
  }
}

TEST(ImaStep, TermsAreShiftedFromTheUnshiftedStep) {
  // Step 11 (index 4), code 7: 1 + 11 + 5 + 2 = 19, whereas the product
  // (2 x 7 + 1) x 11 / 8 would give 20.
  EXPECT_EQ(tav::IMADECODESAMPLE(7, 0, tav::kImaStepTable[4]), 19);
}

TEST(ImaStep, TransitionTableIsTheStep) {
  // The loops' table lookup and the step with its index update agree for
  // every state and code, at the clamps too.
  for (int index = 0; index <= 88; ++index) {
    for (uint32_t code = 0; code < 16; ++code) {
      for (int16_t predictor : {-32768, -30000, -1, 0, 1, 30000, 32767}) {
        uint32_t row = static_cast<uint32_t>(index) * 16;
        const int32_t got = tav::imaStep(code, predictor, row);
        ASSERT_EQ(got, tav::IMADECODESAMPLE(code, predictor, tav::kImaStepTable[index]))
            << index << " " << code << " " << predictor;
        ASSERT_EQ(row, static_cast<uint32_t>(tav::imaNextIndex(index, code)) * 16);
      }
    }
  }
}

TEST(ImaStep, TablesHaveTheirEnds) {
  EXPECT_EQ(tav::kImaStepTable[0], 7);
  EXPECT_EQ(tav::kImaStepTable[88], 32767);
  for (int i = 1; i < 89; ++i) EXPECT_GT(tav::kImaStepTable[i], tav::kImaStepTable[i - 1]);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(tav::kImaIndexTable[c], tav::kImaIndexTable[c + 8]);
}

// The sequence one channel yields for codes taken one by one.
std::vector<int16_t> reference(ImaChannel ch, const std::vector<uint32_t>& codes) {
  std::vector<int16_t> out;
  for (uint32_t code : codes) {
    ch.predictor = tav::IMADECODESAMPLE(code, ch.predictor, tav::kImaStepTable[ch.index]);
    ch.index = tav::imaNextIndex(ch.index, code);
    out.push_back(ch.predictor);
  }
  return out;
}

TEST(ImaLoops, MonoBytesTakeTheLowNibbleFirst) {
  const uint8_t bytes[] = {0x7A, 0x01, 0xF3, 0x88};
  ImaChannel ch{-200, 30};
  const std::vector<int16_t> want = reference(ch, {0xA, 0x7, 0x1, 0x0, 0x3, 0xF, 0x8, 0x8});
  std::vector<int16_t> got(8);
  EXPECT_EQ(tav::imaDecodeBytes(bytes, 4, got.data(), 1, ch), got.data() + 8);
  EXPECT_EQ(got, want);
  EXPECT_EQ(ch.predictor, want.back());
}

TEST(ImaLoops, StereoGroupNibbleOrder) {
  // Left word 0x76543210: codes 0..7 in order; right word 0xFEDCBA98: 8..15.
  const uint8_t group[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  ImaChannel left{1000, 40}, right{-1000, 10};
  const std::vector<int16_t> l = reference(left, {0, 1, 2, 3, 4, 5, 6, 7});
  const std::vector<int16_t> r = reference(right, {8, 9, 10, 11, 12, 13, 14, 15});
  int16_t out[16];
  EXPECT_EQ(tav::imaDecodeStereoGroups(group, 1, out, left, right), out + 16);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out[2 * i], l[i]) << i;
    EXPECT_EQ(out[2 * i + 1], r[i]) << i;
  }
}

TEST(ImaLoops, Ima4PacketHeader) {
  struct Case {
    uint8_t b0, b1;
    int16_t predictor;
    int index;
  };
  const Case cases[] = {
      {0x12, 0x34, 4608, 52},  {0xFF, 0x80, -128, 0}, {0x80, 0x00, -32768, 0},
      {0x7F, 0xD8, 32640, 88}, {0x00, 0x59, 0, 88},  // step index 89 is clamped to the last entry
      {0x00, 0x7F, 0, 88},
  };
  for (const Case& c : cases) {
    const uint8_t header[2] = {c.b0, c.b1};
    const ImaChannel ch = tav::ima4PacketState(header);
    EXPECT_EQ(ch.predictor, c.predictor) << int(c.b0) << " " << int(c.b1);
    EXPECT_EQ(ch.index, c.index) << int(c.b0) << " " << int(c.b1);
  }
}

TEST(ImaLoops, Ima4Packet) {
  uint8_t packet[34] = {};
  int16_t out[128];
  tav::imaDecodeIma4Packet(packet, out, 1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0);

  // Stride 2 interleaves; the header predictor is not itself output.
  packet[0] = 0x12;
  packet[1] = 0x34;
  for (int i = 2; i < 34; ++i) packet[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint32_t> codes;
  for (int i = 2; i < 34; ++i) {
    codes.push_back(packet[i] & 15);
    codes.push_back(packet[i] >> 4);
  }
  const std::vector<int16_t> want = reference(ImaChannel{4608, 52}, codes);
  for (int16_t& s : out) s = 0x5555;
  tav::imaDecodeIma4Packet(packet, out + 1, 2);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(out[2 * i + 1], want[i]) << i;
    EXPECT_EQ(out[2 * i], 0x5555) << i;
  }

  // A pair: the first packet's samples, then the second's, frame by frame.
  uint8_t pair[68];
  std::memcpy(pair, packet, 34);
  for (int i = 0; i < 34; ++i) pair[34 + i] = static_cast<uint8_t>(255 - i * 11);
  pair[34] = 0xFF;
  pair[35] = 0x80;
  std::vector<uint32_t> rightCodes;
  for (int i = 36; i < 68; ++i) {
    rightCodes.push_back(pair[i] & 15);
    rightCodes.push_back(pair[i] >> 4);
  }
  const std::vector<int16_t> right = reference(ImaChannel{-128, 0}, rightCodes);
  tav::imaDecodeIma4Pair(pair, out);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(out[2 * i], want[i]) << i;
    EXPECT_EQ(out[2 * i + 1], right[i]) << i;
  }
}

}  // namespace
