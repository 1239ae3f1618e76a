// AIFF files with many markers, through the host: the import as `info` runs
// it (markers into an anchor receptor) and the AIFF -> AIFF conversion. The
// host dictionaries find keys through an index, so the time grows linearly
// with the marker count (the complexity line reports it).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "receptors.h"

namespace {

using tavbench::Ref;

// 16-bit mono AIFF of 100000 frames with `markers` markers (ids 1..n, as
// 16-bit words), short names.
std::vector<uint8_t> aiffWithMarkers(uint32_t markers) {
  constexpr uint32_t kFrames = 100000;
  tavbench::Bytes mark;
  mark.be16(markers);
  for (uint32_t i = 0; i < markers; ++i) {
    mark.be16(i + 1);
    mark.be32(i % kFrames);
    const std::string name = "m" + std::to_string(i % 100);
    mark.data.push_back(static_cast<uint8_t>(name.size()));
    mark.data.insert(mark.data.end(), name.begin(), name.end());
    if (name.size() % 2 == 0) mark.data.push_back(0);
  }
  tavbench::Bytes b;
  const uint32_t form = 4 + 26 + 8 + static_cast<uint32_t>(mark.data.size()) + 16 + 2 * kFrames;
  b.tag("FORM");
  b.be32(form);
  b.tag("AIFF");
  b.tag("COMM");
  b.be32(18);
  b.be16(1);
  b.be32(kFrames);
  b.be16(16);
  b.extended(8000);
  b.tag("MARK");
  b.be32(static_cast<uint32_t>(mark.data.size()));
  b.append(mark.data);
  b.tag("SSND");
  b.be32(8 + 2 * kFrames);
  b.be32(0);
  b.be32(0);
  b.data.resize(b.data.size() + 2 * kFrames);
  return b.data;
}

// The import as `info` runs it: samples counted, markers into an anchor
// receptor.
ZELRESULT importWithAnchors(tavplatform::Host& host, const std::vector<uint8_t>& file) {
  Ref<IZELDATAOBJECT> source;
  Ref<IZELREADER> reader;
  host.newMemoryDataObject(file.data(), static_cast<uint32_t>(file.size()), source);
  ZELRESULT r = host.create(CLSID_AIFF, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(source.get());
  tavplatform::BufferReceptor::Options options;
  options.choices.decoded = true;
  options.keepSamples = false;
  options.anchors = true;
  auto receptor =
      Ref<tavplatform::BufferReceptor>::adopt(new tavplatform::BufferReceptor(host, options));
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
  return r;
}

void markers(benchmark::State& state, bool convert) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> file = aiffWithMarkers(count);
  tavplatform::Host host(tavbench::module());
  if (host.registerAll() != kResultOk) return state.SkipWithError("registerAll failed");
  for (auto _ : state) {
    const ZELRESULT r = convert
                            ? tavbench::convertInMemory(host, file, CLSID_AIFF, false, CLSID_AIFF)
                            : importWithAnchors(host, file);
    if (r != kResultOk) return state.SkipWithError(tavplatform::resultName(r));
  }
  state.SetComplexityN(count);
}
void importMarkers(benchmark::State& state) {
  markers(state, false);
}
void convertMarkers(benchmark::State& state) {
  markers(state, true);
}

BENCHMARK(importMarkers)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// AIFF marker ids are positive 16-bit numbers: 32767 markers at the most.
BENCHMARK(convertMarkers)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
