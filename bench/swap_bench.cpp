// The 16-bit byte-swap paths of big-endian sample data, in bytes per second:
// the in-place and copying loops alone, and READSHORTS / WRITESHORTS of the
// data stream over a stream that moves no bytes (so the swap and the staging
// show, not a copy or a file).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "frame/containers/datastream.h"

namespace {

// A stream that takes every WRITE and answers every READ in full without
// touching the bytes (the caller's buffer keeps what it held). Lives on the
// stack; the reference counts are not used.
class NullStream final : public IZELSTREAM {
 public:
  ZELRESULT QUERYINTERFACE(const ZELID*, void** out) override {
    if (out) *out = nullptr;
    return kResultNoInterface;
  }
  uint32_t ADDREF() override { return 2; }
  uint32_t RELEASE() override { return 1; }
  ZELRESULT OPEN(uint32_t, uint32_t) override { return kResultOk; }
  ZELRESULT CLOSE() override { return kResultOk; }
  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    benchmark::DoNotOptimize(buffer);
    if (read) *read = count;
    return kResultOk;
  }
  ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
    return READ(buffer, count, read);
  }
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
    if (written) *written = count;
    return kResultOk;
  }
  ZELRESULT GETPOSITION(uint32_t* p) override {
    if (p) *p = 0;
    return kResultOk;
  }
  ZELRESULT SETPOSITION(uint32_t) override { return kResultOk; }
  ZELRESULT GETEND(uint32_t* e) override {
    if (e) *e = 0;
    return kResultOk;
  }
  ZELRESULT FLUSH() override { return kResultOk; }
  ZELRESULT GETMODES(uint32_t* m, uint32_t* o) override {
    if (m) *m = 0;
    if (o) *o = 0;
    return kResultOk;
  }
};

// Sizes in bytes: an L1-sized buffer, the receptor's block, a large one.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(16 << 10)->Arg(256 << 10)->Arg(4 << 20);
}

void swapInPlace(benchmark::State& state) {
  std::vector<uint8_t> data = tavbench::randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    tav::swapShortsInPlace(data.data(), static_cast<uint32_t>(data.size() / 2));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void swapCopy(benchmark::State& state) {
  const std::vector<uint8_t> src = tavbench::randomBytes(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    tav::copySwappedShorts(dst.data(), src.data(), static_cast<uint32_t>(src.size() / 2));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void readShorts(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  NullStream stream;
  std::vector<uint8_t> buffer = tavbench::randomBytes(bytes);
  tav::ZELDATASTREAM data(&stream, true);
  for (auto _ : state) {
    uint32_t got = 0;
    data.READSHORTS(buffer.data(), static_cast<uint32_t>(bytes / 2), &got);
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void writeShorts(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  NullStream stream;
  const std::vector<uint8_t> buffer = tavbench::randomBytes(bytes, 7);
  tav::ZELDATASTREAM data(&stream, true);
  for (auto _ : state) {
    uint32_t written = 0;
    data.WRITESHORTS(buffer.data(), static_cast<uint32_t>(bytes / 2), &written);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(swapInPlace)->Apply(sizes);
BENCHMARK(swapCopy)->Apply(sizes);
BENCHMARK(readShorts)->Apply(sizes);
BENCHMARK(writeShorts)->Apply(sizes);

}  // namespace
