// Resource files with many snd resources: reading the map, and listing every
// sound the way `tavsound list` does (each body's header read by the module).
// Both should grow linearly with the number of resources.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fork.h"
#include "receptors.h"
#include "resources.h"

namespace {

// N snd resources, each a standard 8-bit header over 64 samples, named.
std::vector<uint8_t> forkOf(int count) {
  static constexpr uint8_t kHeader[42] = {0,    1,    0, 1, 0, 5,  0, 0, 0, 0x80, 0, 1, 0x80, 0x51,
                                          0,    0,    0, 0, 0, 20, 0, 0, 0, 0,    0, 0, 0,    64,
                                          0x56, 0x22, 0, 0, 0, 0,  0, 0, 0, 0,    0, 0, 0,    60};
  // 42 header bytes and 64 sample bytes make a body of 106. The fill of 0x80 is the midpoint of
  // unsigned 8-bit samples, so what the header does not overwrite is silence.
  std::vector<uint8_t> body(sizeof kHeader + 64, 0x80);
  std::copy(std::begin(kHeader), std::end(kHeader), body.begin());
  std::vector<tavplatform::NewResource> resources(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Ids stay positive and distinct up to a count of 31768, where the last is 32767; the largest
    // run here ends at 10999.
    resources[static_cast<size_t>(i)].id = static_cast<int16_t>(1000 + i);
    // Short names: a map's names must fit in 64 KB.
    char name[16];
    // Hexadecimal keeps names to five characters at most here: 9999 gives "s270f". With a length
    // byte each, 10000 names take under 60000 bytes, within the limit.
    std::snprintf(name, sizeof name, "s%x", i);
    resources[static_cast<size_t>(i)].name = name;
    resources[static_cast<size_t>(i)].body = body;
  }
  std::vector<uint8_t> fork;
  std::string error;
  if (!tavplatform::writeResourceFork(resources, &fork, &error)) std::abort();
  return fork;
}

void readMap(benchmark::State& state) {
  const std::vector<uint8_t> fork = forkOf(static_cast<int>(state.range(0)));
  // The map is declared outside the loop and passed in again each time, so neither building the
  // fork nor constructing the map is timed.
  tavplatform::ResourceMap map;
  std::string error;
  for (auto _ : state) {
    if (!tavplatform::readResourceMap(fork.data(), fork.size(), &map, &error)) std::abort();
    benchmark::DoNotOptimize(map.resources.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void listSounds(benchmark::State& state) {
  const std::vector<uint8_t> fork = forkOf(static_cast<int>(state.range(0)));
  // Creating the host and registering its classes happen once, outside the timing.
  tavplatform::Host host(tavbench::module());
  if (host.registerAll() != kResultOk) std::abort();
  for (auto _ : state) {
    // Each iteration opens the file anew from the bytes, so the time covers parsing the map as
    // well as reading every sound.
    std::shared_ptr<tavplatform::ResourceFile> file;
    std::string error;
    if (tavplatform::ResourceFile::fromBytes(fork, "bench", &file, &error) !=
        tavplatform::ResourceFile::Status::Ok)
      std::abort();
    int64_t frames = 0;
    for (const tavplatform::Resource* r : file->sounds()) {
      tavplatform::StreamReceptor::Options options;
      options.mode = tavplatform::StreamReceptor::Mode::Ignore;
      options.choices.asStored = true;
      options.choices.decoded = false;
      // Receptor, data object and reader are made afresh for each sound, so their creation is part
      // of the cost per resource.
      auto receptor = tavplatform::Ref<tavplatform::StreamReceptor>::adopt(
          new tavplatform::StreamReceptor(host, options));
      tavplatform::Ref<IZELDATAOBJECT> data;
      tavplatform::Ref<IZELREADER> reader;
      // Each step runs only if the one before succeeded, so the reader is not used unless it was
      // created. Any failure aborts, because a partial listing would give a misleadingly short
      // time.
      ZELRESULT result = file->newDataObject(host, *r, data);
      if (result == kResultOk) result = host.create(CLSID_SNDAGENT, IID_IZELREADER, reader);
      if (result == kResultOk) result = reader->SETREADERDATASOURCE(data.get());
      if (result == kResultOk) result = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
      if (result != kResultOk) std::abort();
      // The offer is looked at only after READ has succeeded. Summing the frame counts gives the
      // loop a result that DoNotOptimize can keep alive.
      frames += receptor->offer.format.iNumFrames;
    }
    benchmark::DoNotOptimize(frames);
  }
  // This N is what the complexity fit plots the time against.
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Runs 100, 1000 and 10000 resources and fits the times to a line. Growth that is not linear shows
// as a large RMS, not as a failure. Raising the upper end meets the limits on names and ids in
// forkOf.
BENCHMARK(readMap)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);
BENCHMARK(listSounds)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

}  // namespace
