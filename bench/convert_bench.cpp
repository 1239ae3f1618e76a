// Whole conversions through the host, as `tavsound convert` runs them: the
// module's reader of the source class, a decoding reader for --pcm, the
// module's WAVE or AIFF writer. On memory (a memory data object into a memory
// stream) and on files (a file data object into a file stream, in TMPDIR).
// Counters: bytes/s and items/s of the 16-bit PCM that goes out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"

namespace {

using tavbench::Ref;

constexpr uint32_t kSeconds = 30;
constexpr uint32_t kRate = 44100;

struct Case {
  const ZELID* sourceClass;
  bool pcm;  // --pcm: decoded on the way
  const ZELID* targetClass;
  std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> adpcmStereo() {
  return tavbench::imaAdpcmWave(kSeconds, kRate, 2, 2048);
}
std::vector<uint8_t> ima4Stereo() {
  return tavbench::ima4Aifc(kSeconds, kRate, 2);
}
std::vector<uint8_t> aiff16() {
  return tavbench::pcm16(kSeconds, kRate, 2, true);
}
std::vector<uint8_t> wave16() {
  return tavbench::pcm16(kSeconds, kRate, 2, false);
}

const Case kAdpcmToPcm{&CLSID_WAVE, true, &CLSID_WAVE, adpcmStereo};
const Case kAdpcmKept{&CLSID_WAVE, false, &CLSID_WAVE, adpcmStereo};
const Case kIma4ToPcm{&CLSID_AIFF, true, &CLSID_WAVE, ima4Stereo};
const Case kAiffToWave{&CLSID_AIFF, false, &CLSID_WAVE, aiff16};
const Case kWaveToAiff{&CLSID_WAVE, false, &CLSID_AIFF, wave16};

// The bytes a run writes, for the counters: the output's size.
void count(benchmark::State& state, uint64_t bytesOut) {
  state.SetBytesProcessed(static_cast<int64_t>(bytesOut));
  state.counters["out_MB"] = benchmark::Counter(static_cast<double>(bytesOut) / 1e6 /
                                                static_cast<double>(state.iterations()));
}

void onMemory(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t> file = c.make();
  tavplatform::Host host(tavbench::module());
  if (host.registerAll() != kResultOk) return state.SkipWithError("registerAll failed");
  uint64_t out = 0;
  for (auto _ : state) {
    uint64_t written = 0;
    const ZELRESULT r =
        tavbench::convertInMemory(host, file, *c.sourceClass, c.pcm, *c.targetClass, &written);
    if (r != kResultOk) return state.SkipWithError(tavplatform::resultName(r));
    out += written;
  }
  count(state, out);
}

std::string scratchPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tavsound-bench-" + std::to_string(getpid()) +
         "-" + name;
}

void onFiles(benchmark::State& state, const Case& c) {
  const std::string in = scratchPath("in");
  const std::string outPath = scratchPath("out");
  {
    const std::vector<uint8_t> file = c.make();
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
      if (f) std::fclose(f);
      return state.SkipWithError("cannot write the source file");
    }
    std::fclose(f);
  }
  tavplatform::Host host(tavbench::module());
  if (host.registerAll() != kResultOk) return state.SkipWithError("registerAll failed");
  uint64_t out = 0;
  for (auto _ : state) {
    // Each run writes a new file, as the tool does; removing the last one
    // is not part of the run.
    state.PauseTiming();
    std::remove(outPath.c_str());
    state.ResumeTiming();
    Ref<IZELDATAOBJECT> source;
    Ref<IZELSTREAM> target;
    host.newFileDataObject(in, source);
    host.newFileStream(outPath, target);
    const ZELRESULT r =
        tavbench::convert(host, *c.sourceClass, source.get(), c.pcm, *c.targetClass, target.get());
    if (r != kResultOk) {
      state.SkipWithError(tavplatform::resultName(r));
      break;
    }
    uint32_t end = 0;
    target->OPEN(kStreamOpenRead, 2);
    target->GETEND(&end);
    target->CLOSE();
    out += end;
  }
  std::remove(outPath.c_str());
  std::remove(in.c_str());
  count(state, out);
}

BENCHMARK_CAPTURE(onMemory, adpcm_wave_to_pcm_wave, kAdpcmToPcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onMemory, adpcm_wave_kept, kAdpcmKept)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onMemory, ima4_aifc_to_pcm_wave, kIma4ToPcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onMemory, aiff16_to_wave, kAiffToWave)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onMemory, wave16_to_aiff, kWaveToAiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onFiles, adpcm_wave_to_pcm_wave, kAdpcmToPcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onFiles, adpcm_wave_kept, kAdpcmKept)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onFiles, ima4_aifc_to_pcm_wave, kIma4ToPcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onFiles, aiff16_to_wave, kAiffToWave)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(onFiles, wave16_to_aiff, kWaveToAiff)->Unit(benchmark::kMillisecond);

}  // namespace
