// HCOM's stream decoder on 10 s of 22050 Hz codes in memory: a full tree of
// 256 leaves (8-bit codes, the longest walks a dictionary of 511 nodes
// allows) over random words, fed in 16 KiB pieces as the parser reads.
// Samples/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame/hcom.h"

namespace {

constexpr uint32_t kSamples = 22050 * 10;

std::vector<uint8_t> fullTreeFork() {
  std::vector<uint8_t> b = {'H', 'C', 'O', 'M'};
  auto be = [&b](uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::mt19937 rng(3);
  const uint32_t codeWords = (kSamples - 1) * 8 / 32 + 1;
  std::vector<uint32_t> words(codeWords);
  uint32_t sum = 0;
  for (uint32_t& w : words) sum += (w = static_cast<uint32_t>(rng()));
  be(kSamples, 4);
  be(sum, 4);
  be(1, 4);
  be(1, 4);
  be(511, 2);
  // Node i's sons are 2i+1 and 2i+2; nodes 255 to 510 are the leaves.
  for (uint32_t i = 0; i < 511; ++i) {
    if (i < 255) {
      be(2 * i + 1, 2);
      be(2 * i + 2, 2);
    } else {
      be(0xFFFF, 2);
      be(i - 255, 2);
    }
  }
  b.push_back(0);
  b.push_back(128);
  for (uint32_t w : words) be(w, 4);
  return b;
}

void hcomStream(benchmark::State& state) {
  const std::vector<uint8_t> fork = fullTreeFork();
  std::vector<uint8_t> out(16384);
  for (auto _ : state) {
    tav::HcomStream stream;
    size_t at = 0;
    uint64_t produced = 0;
    bool done = false;
    while (!done && at < fork.size()) {
      const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(16384, fork.size() - at));
      const tav::HcomStream::Step s =
          stream.feed(fork.data() + at, avail, out.data(), static_cast<uint32_t>(out.size()));
      if (s.error != kResultOk) state.SkipWithError("bad fork");
      at += s.consumed;
      produced += s.produced;
      done = s.done;
    }
    if (produced != kSamples) state.SkipWithError("short");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSamples});
}
BENCHMARK(hcomStream);

}  // namespace
