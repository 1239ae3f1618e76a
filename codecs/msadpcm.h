// MS ADPCM: the decoding step of one 4-bit code for one channel, as
// libsndfile does it, bit for bit (the prediction is floored, >> 8).
#pragma once

#include <cstdint>

namespace tav {

inline constexpr int16_t kMsAdpcmAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                              768, 614, 512, 409, 307, 230, 230, 230};
struct MsAdpcmChannel {
  int32_t coef1 = 0, coef2 = 0;
  int16_t delta = 0;
  int16_t sample1 = 0, sample2 = 0;  // the last two samples, newest first
};

inline int16_t msAdpcmDecode(MsAdpcmChannel& c, uint32_t code) {
  const int32_t delta = c.delta;
  c.delta = static_cast<int16_t>((kMsAdpcmAdapt[code] * delta) >> 8);
  if (c.delta < 16) c.delta = 16;
  const int32_t signedCode =
      code >= 8 ? static_cast<int32_t>(code) - 16 : static_cast<int32_t>(code);
  // The sum wraps in 32 bits, as the side-by-side path's does: a file's own
  // coefficients of -32768 with samples at -32768 pass 2^31.
  const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<int64_t>(c.sample1) * c.coef1 + static_cast<int64_t>(c.sample2) * c.coef2));
  const int32_t predict = sum >> 8;
  int32_t current = signedCode * delta + predict;
  current = current > 32767 ? 32767 : current < -32768 ? -32768 : current;
  c.sample2 = c.sample1;
  c.sample1 = static_cast<int16_t>(current);
  return c.sample1;
}

// Four stereo blocks side by side, one lane of 16 bits per channel and block:
// block b's codes[b] (n bytes) decode into its samples out[b] (2 n), with its
// channels' state in ch[2 b] and ch[2 b + 1], updated. The same samples as
// msAdpcmDecode, in eight chains at once.
void msAdpcmStereo4(const uint8_t* const codes[4], uint32_t n, MsAdpcmChannel ch[8],
                    int16_t* const out[4]);

}  // namespace tav
