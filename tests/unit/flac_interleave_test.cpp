// The vector forms of FLAC's interleaving against the plain loop: every
// channel count, both output widths, every shift, frame counts around the
// vector step, and samples wider than their width (the low bits are taken).
#include "codecs/flac_interleave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(FlacInterleave, VectorFormsEqualThePlainLoop) {
  std::mt19937 rng(7);
  for (uint32_t channels = 1; channels <= 8; ++channels) {
    for (bool wide : {false, true}) {
      for (uint32_t bits = 1; bits <= (wide ? 32u : 16u); ++bits) {
        for (uint32_t frames : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 15u, 17u, 4096u}) {
          SCOPED_TRACE(testing::Message()
                       << channels << " channels, " << bits << " bits, " << frames << " frames");
          std::vector<std::vector<int32_t>> samples(channels, std::vector<int32_t>(frames));
          const int32_t* channel[8];
          for (uint32_t c = 0; c < channels; ++c) {
            for (int32_t& v : samples[c]) {
              v = static_cast<int32_t>(rng());
              // Mostly samples of the width, a few not.
              if (bits < 32 && rng() % 16 != 0) v >>= 32 - bits;
            }
            channel[c] = samples[c].data();
          }
          const size_t slots = size_t(frames) * channels * (wide ? 2 : 1);
          std::vector<int16_t> plain(slots + 1, 0x5555), vector(slots + 1, 0x5555);
          const uint32_t shift = (wide ? 32 : 16) - bits;
          tav::interleaveFlacPlain(channel, channels, frames, shift, wide, plain.data());
          tav::interleaveFlac(channel, channels, frames, shift, wide, vector.data());
          ASSERT_EQ(plain, vector);
        }
      }
    }
  }
}

}  // namespace
