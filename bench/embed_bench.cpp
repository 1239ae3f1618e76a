// Reading decoded samples through libtavsound's C API (tav_sound_read), as
// the Python package does: 30 s of stereo 44.1 kHz from memory, into 16-bit,
// 32-bit or float frames, 64 Ki frames a call. Counter: samples/s.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "tavsound/embed.h"

namespace {

// Times repeated reading of one in-memory sound through the C API. Each benchmark builds a stereo
// file and hands it to readAll, which opens a host and a sound, reads to the end in every
// iteration, then frees the sound before its host.
constexpr uint32_t kSeconds = 30;
constexpr uint32_t kRate = 44100;

// T must match format, since the read call takes the buffer without knowing its element type.
template <class T>
void readAll(benchmark::State& state, const std::vector<uint8_t>& file, tav_sample_format format) {
  tav_host* host = nullptr;
  if (tav_host_new(TAVSOUND_MODULE_DIR, &host) != kResultOk)
    return state.SkipWithError(tav_last_error());
  tav_sound* sound = nullptr;
  if (tav_sound_open_memory(host, file.data(), file.size(), "bench", &sound) != kResultOk) {
    tav_host_free(host);
    return state.SkipWithError(tav_last_error());
  }
  constexpr size_t kBlock = 65536;
  // The read size counts frames, so two channels need twice as many elements.
  std::vector<T> buffer(kBlock * 2);
  uint64_t samples = 0;
  for (auto _ : state) {
    // Without the rewind, iterations after the first would start at the end and read nothing.
    tav_sound_rewind(sound);
    size_t got = 0;
    while (tav_sound_read(sound, format, buffer.data(), kBlock, &got) == kResultOk && got > 0)
      samples += got * 2;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  tav_sound_free(sound);
  tav_host_free(host);
}

void EmbedPcm16ToInt16(benchmark::State& state) {
  readAll<int16_t>(state, tavbench::pcm16(kSeconds, kRate, 2, false), TAV_SAMPLES_INT16);
}
void EmbedPcm16ToFloat(benchmark::State& state) {
  readAll<float>(state, tavbench::pcm16(kSeconds, kRate, 2, false), TAV_SAMPLES_FLOAT32);
}
void EmbedAiff16ToInt32(benchmark::State& state) {
  readAll<int32_t>(state, tavbench::pcm16(kSeconds, kRate, 2, true), TAV_SAMPLES_INT32);
}
void EmbedAdpcmToFloat(benchmark::State& state) {
  // Whole blocks make this slightly shorter than 30 s: 1323000 / 2041 gives 648 blocks, or 1322568
  // frames.
  readAll<float>(state, tavbench::imaAdpcmWave(kSeconds, kRate, 2, 2048), TAV_SAMPLES_FLOAT32);
}

BENCHMARK(EmbedPcm16ToInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(EmbedPcm16ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(EmbedAiff16ToInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(EmbedAdpcmToFloat)->Unit(benchmark::kMillisecond);

}  // namespace
