// MACE 3:1 and 6:1 decoding speed in samples per second: the runs the
// decompressor uses against the plain step, one code at a time, over random
// bytes (which saturate often: the worst case for the chains).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codecs/mace.h"

namespace {

// Ten seconds of 44.1 kHz.
constexpr uint32_t kPackets = 44100 * 10 / 6;

template <uint32_t kPacketBytes>
void maceLoops(benchmark::State& state, uint32_t channels, bool runs) {
  std::mt19937 rng(6);
  std::vector<uint8_t> data(size_t{kPackets} * kPacketBytes * channels);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<int16_t> out(size_t{kPackets} * 6 * channels);
  for (auto _ : state) {
    tav::MaceChannel ch[2];
    if (runs) {
      if constexpr (kPacketBytes == 2) {
        tav::maceDecodeRun3(ch, channels, data.data(), kPackets, out.data());
      } else {
        tav::maceDecodeRun6(ch, channels, data.data(), kPackets, out.data());
      }
    } else {
      const uint8_t* in = data.data();
      int16_t* o = out.data();
      for (uint32_t u = 0; u < kPackets; ++u) {
        for (uint32_t c = 0; c < channels; ++c, in += kPacketBytes) {
          if constexpr (kPacketBytes == 2) {
            tav::maceDecodePacket3(ch[c], in, o + c, channels);
          } else {
            tav::maceDecodePacket6(ch[c], *in, o + c, channels);
          }
        }
        o += 6 * channels;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void mace3(benchmark::State& state, uint32_t channels, bool runs) {
  maceLoops<2>(state, channels, runs);
}
void mace6(benchmark::State& state, uint32_t channels, bool runs) {
  maceLoops<1>(state, channels, runs);
}

BENCHMARK_CAPTURE(mace3, stereo_steps, 2, false);
BENCHMARK_CAPTURE(mace3, stereo_runs, 2, true);
BENCHMARK_CAPTURE(mace6, stereo_steps, 2, false);
BENCHMARK_CAPTURE(mace6, stereo_runs, 2, true);
BENCHMARK_CAPTURE(mace6, mono_runs, 1, true);

}  // namespace
