// The IMA search alone, one thread: WAVE blocks (2048 bytes, stereo, 2041
// frames) and IMA4 packets (stereo) of a music-like signal in memory, as
// the encoder codes them, in each form of the search's lanes this processor
// runs (0 plain, 1 SSE2, 2 AVX2). Samples per second; states per second is
// 16 times that. The quick codes (`--fast`) likewise, plain and AVX2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "codecs/ima_encode.h"

namespace {

// An exponential 20 Hz-3.5 kHz sweep at -6 dB over pink-ish noise at
// -12 dB, 44.1 kHz stereo: close to bench/ima_compare.py's music.
std::vector<int16_t> music(uint32_t frames) {
  // The fixed seed makes every call with the same frame count return the same samples, so each
  // form of the lanes is measured on identical input.
  std::mt19937 random(3);
  std::normal_distribution<double> white(0, 1);
  std::vector<int16_t> s(2 * static_cast<size_t>(frames));
  double b[2][3] = {};
  // k is the natural log of the frequency ratio, ln 175, about 5.17. The phase below has the slope
  // 20 * exp(k * t / seconds) Hz, which is 20 at t = 0 and 3500 at the end, so the sweep covers
  // its whole range whatever the length; a shorter signal only sweeps faster.
  const double seconds = frames / 44100.0, k = std::log(3500.0 / 20.0);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    const double sweep =
        16384 * std::sin(2 * M_PI * 20 * seconds / k * (std::exp(k * t / seconds) - 1));
    for (uint32_t c = 0; c < 2; ++c) {
      // Both channels share the sweep, but each draws its own noise from the one generator, so
      // left and right differ.
      const double w = white(random);
      // Three one-pole low-pass filters with different corners, summed with some of the white
      // noise, approximate a pink slope. Their state carries over from frame to frame and is kept
      // per channel.
      b[c][0] = 0.99765 * b[c][0] + w * 0.0990460;
      b[c][1] = 0.96300 * b[c][1] + w * 0.2965164;
      b[c][2] = 0.57000 * b[c][2] + w * 1.0526913;
      const double pink = (b[c][0] + b[c][1] + b[c][2] + w * 0.1848) * 1800;
      const double v = std::round(sweep + pink);
      // The noise has no bound, so the sum can leave the 16-bit range, and converting such a
      // double to int16_t would be undefined. Hence the clamp before the cast.
      s[2 * i + c] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
  }
  return s;
}

// Stereo 2048-byte WAVE blocks of s, coded again and again.
void codeWaveBlocks(benchmark::State& state, tav::ImaBlockCoder& coder,
                    const std::vector<int16_t>& s, uint32_t blocks, uint32_t frames) {
  std::vector<uint8_t> out(2048);
  for (auto _ : state) {
    for (uint32_t b = 0; b < blocks; ++b)
      coder.adpcmBlock(s.data() + 2 * size_t{b} * frames, 2, frames, 2048, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Items are samples, not frames, hence the 2 for stereo: 16 blocks of 2041 frames count as 65312
  // items per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * frames * 2);
}

void imaSearchWave(benchmark::State& state) {
  const uint32_t frames = tav::ImaBlockCoder::adpcmFramesPerBlock(2048, 2);
  const uint32_t blocks = 16;
  const std::vector<int16_t> s = music(blocks * frames);
  // The coder is handed a bare pointer to the search, so the search is declared first and
  // destroyed last.
  auto search = std::make_unique<tav::ImaSearch>();
  // A form the processor lacks is reported as skipped, before the timed loop is entered, instead
  // of being timed as something else.
  if (!search->useLanes(static_cast<tav::ImaLanes>(state.range(0))))
    return state.SkipWithError("not on this processor");
  auto coder = std::make_unique<tav::ImaBlockCoder>(search.get());
  codeWaveBlocks(state, *coder, s, blocks, frames);
}

void imaSearchIma4(benchmark::State& state) {
  const uint32_t packets = 256;
  const std::vector<int16_t> s = music(packets * 64);
  auto search = std::make_unique<tav::ImaSearch>();
  if (!search->useLanes(static_cast<tav::ImaLanes>(state.range(0))))
    return state.SkipWithError("not on this processor");
  auto coder = std::make_unique<tav::ImaBlockCoder>(search.get());
  uint8_t out[34];
  for (auto _ : state) {
    for (uint32_t p = 0; p < packets; ++p) {
      for (uint32_t c = 0; c < 2; ++c) {
        // A packet takes 64 frames, which is 128 interleaved samples, so packet 3 starts at sample
        // 384. Each call codes one channel into the same 34 bytes.
        coder->ima4Packet(s.data() + 128 * size_t{p}, 2, c, out);
        benchmark::DoNotOptimize(out);
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * packets * 64 * 2);
}

void imaQuickWave(benchmark::State& state) {
  const uint32_t frames = tav::ImaBlockCoder::adpcmFramesPerBlock(2048, 2);
  // The sweep stretches over four times as many blocks as in imaSearchWave, so the two signals
  // differ; compare the rates per sample, not the times per iteration.
  const uint32_t blocks = 64;
  const std::vector<int16_t> s = music(blocks * frames);
  const auto lanes = static_cast<tav::ImaLanes>(state.range(0));
  // There is no search object to ask here, so availability is checked on its own before setLanes.
  if (!tav::imaLanesAvailable(lanes)) return state.SkipWithError("not on this processor");
  auto coder = std::make_unique<tav::ImaBlockCoder>(nullptr);
  coder->setLanes(lanes);
  codeWaveBlocks(state, *coder, s, blocks, frames);
}

void imaQuickIma4(benchmark::State& state) {
  const uint32_t packets = 2048;
  const std::vector<int16_t> s = music(packets * 64);
  const auto lanes = static_cast<tav::ImaLanes>(state.range(0));
  if (!tav::imaLanesAvailable(lanes)) return state.SkipWithError("not on this processor");
  auto coder = std::make_unique<tav::ImaBlockCoder>(nullptr);
  coder->setLanes(lanes);
  // Room for two packets of 34 bytes, one per channel, since a single call codes both.
  uint8_t out[68];
  for (auto _ : state) {
    for (uint32_t p = 0; p < packets; ++p) {
      coder->ima4Packets(s.data() + 128 * size_t{p}, 2, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * packets * 64 * 2);
}

}  // namespace

BENCHMARK(imaQuickWave)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(imaQuickIma4)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
// The argument is cast straight to ImaLanes, so 0 to 2 must stay in step with that enum's values.
BENCHMARK(imaSearchWave)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(imaSearchIma4)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
