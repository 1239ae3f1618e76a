// The encoders' loops and the 24-bit swap, each beside its plain reference,
// on 64 Ki samples in memory (a batch of the encoders): samples per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/float.h"
#include "codecs/g711_encode.h"
#include "codecs/pcm_encode.h"
#include "frame/containers/soundstream.h"
#include "frame/encoder.h"

namespace {

// Times sample conversions on one shared batch of random 32-bit values, mostly pairing a tuned
// routine with a plain loop. Each benchmark picks its variant from its arguments, allocates its
// buffers, and passes a lambda to loop, which repeats it and reports the rate. The batch is built
// once by samples and is read-only, so routines that work in place need a buffer of their own.
constexpr uint32_t kCount = 64 * 1024;

const std::vector<int32_t>& samples() {
  static const std::vector<int32_t> s = [] {
    std::vector<int32_t> v(kCount);
    std::mt19937 rng(1);
    for (auto& x : v) x = static_cast<int32_t>(rng());
    return v;
  }();
  return s;
}

// The rate assumes that run handles exactly kCount samples per call; a lambda doing more or less
// would be misreported.
template <class Run>
void loop(benchmark::State& state, Run run) {
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Args: width in bytes, big-endian; the plain loop when the third is 1.
void storePcm(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const bool bigEndian = state.range(1) != 0, plain = state.range(2) != 0;
  // Sized for the widest case, 4 bytes a sample; narrower widths leave the tail unused.
  std::vector<uint8_t> out(4 * kCount);
  // The routine is looked up once, so the choice is not part of the measured time.
  const tav::PcmStore store = tav::pcmStoreFor(width, bigEndian, true);
  loop(state, [&] {
    if (plain)
      tav::storePcmPlain(samples().data(), kCount, width, bigEndian, true, out.data());
    else
      store(samples().data(), kCount, out.data());
  });
}
BENCHMARK(storePcm)
    ->ArgNames({"width", "big", "plain"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}, {0, 1}});

// Args: dither, plain.
void reduceTo16(benchmark::State& state) {
  const bool dither = state.range(0) != 0, plain = state.range(1) != 0;
  std::vector<int32_t> work(kCount);
  tav::DitherNoise noise;
  loop(state, [&] {
    // The reduction overwrites its input, so each pass starts from a fresh copy; otherwise later
    // passes would reduce samples already reduced. The copy is timed in both forms.
    work = samples();
    if (plain)
      tav::reduceWidthPlain(work.data(), kCount, 16, dither ? &noise : nullptr);
    else
      tav::reduceWidth(work.data(), kCount, 16, dither ? &noise : nullptr);
  });
}
BENCHMARK(reduceTo16)->ArgNames({"dither", "plain"})->ArgsProduct({{0, 1}, {0, 1}});

// 32-bit host samples to 16-bit little-endian PCM: the one pass (0), its
// plain loop (1), and loading, reducing and storing one after another (2).
void to16(benchmark::State& state) {
  const int64_t form = state.range(0);
  std::vector<uint8_t> out(2 * kCount);
  std::vector<int32_t> work(kCount);
  const auto* in = reinterpret_cast<const uint8_t*>(samples().data());
  loop(state, [&] {
    if (form == 0) {
      tav::store32To16<false>(in, kCount, out.data());
    } else if (form == 1) {
      tav::store32To16Plain<false>(in, kCount, out.data());
    } else {
      // This form makes three passes through work, where the other two go straight from input to
      // output.
      tav::loadHostSamples(in, kCount, 4, work.data());
      tav::reduceWidth(work.data(), kCount, 16, nullptr);
      tav::storePcm16<false>(work.data(), kCount, out.data());
    }
  });
}
BENCHMARK(to16)->ArgName("form")->DenseRange(0, 2);

// Little-endian float32 to 32-bit integers as the decoder runs them: plain
// (0), SSE2 (1), AVX2 (2, where the processor has it).
void floatsIn(benchmark::State& state) {
  const int64_t form = state.range(0);
  std::vector<uint8_t> in(4 * kCount), out(4 * kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    // Dividing by 2^31 maps the integers to -1.0..1.0. The top end can be reached exactly, because
    // 2147483647 rounds up to 2^31 as a float.
    const float f = static_cast<float>(samples()[i]) / 2147483648.0f;
    std::memcpy(in.data() + 4 * i, &f, 4);
  }
  // Form 2 calls the AVX2 routine directly, so this test must come first: a processor without
  // those instructions could not run it.
  if (form == 2 && !tav::avx2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  loop(state, [&] {
    if (form == 0) {
      tav::floatsToInt32Plain<float, false>(in.data(), kCount, out.data());
    } else if (form == 1) {
      tav::floatsToInt32<float, false>(in.data(), kCount, out.data());
    } else {
#if defined(TAV_AVX2_LANES)
      tav::floatsToInt32Avx2(in.data(), kCount, out.data());
#endif
    }
  });
}
BENCHMARK(floatsIn)->ArgName("form")->DenseRange(0, 2);

// Args: big-endian, plain.
void floats(benchmark::State& state) {
  const bool bigEndian = state.range(0) != 0, plain = state.range(1) != 0;
  std::vector<uint8_t> out(4 * kCount);
  loop(state, [&] {
    const int32_t* in = samples().data();
    if (bigEndian) {
      // Byte order is a template parameter, so the run-time flag has to branch between separate
      // instantiations.
      plain ? tav::int32ToFloatsPlain<float, true>(in, kCount, out.data())
            : tav::int32ToFloats<float, true>(in, kCount, out.data());
    } else {
      plain ? tav::int32ToFloatsPlain<float, false>(in, kCount, out.data())
            : tav::int32ToFloats<float, false>(in, kCount, out.data());
    }
  });
}
BENCHMARK(floats)->ArgNames({"big", "plain"})->ArgsProduct({{0, 1}, {0, 1}});

void ulaw(benchmark::State& state) {
  // A u-law code takes one byte, so the output needs kCount bytes.
  std::vector<uint8_t> out(kCount);
  loop(state,
       [&] { tav::compressCodes(tav::kUlawCompression, samples().data(), kCount, out.data()); });
}
BENCHMARK(ulaw);

// Arg: plain.
void swap24(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  // Swapping a 3-byte sample exchanges its outer bytes. With every byte equal, the buffer looks
  // the same after each in-place pass, so it needs no refill.
  std::vector<uint8_t> bytes(3 * kCount, 0x5A);
  loop(state, [&] {
    if (plain)
      tav::swapSamplesInPlacePlain(bytes.data(), 3 * kCount, 3);
    else
      tav::swapSamplesInPlace(bytes.data(), 3 * kCount, 3);
  });
}
BENCHMARK(swap24)->ArgName("plain")->Arg(0)->Arg(1);

}  // namespace
