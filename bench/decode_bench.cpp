// IMA ADPCM and IMA4 decoding speed in samples per second: the decode loops
// alone, and the whole path through the host (decompressed stream over an
// in-memory source, as an import reads it).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_support.h"
#include "frame/ima.h"

namespace {

using tavplatform::Ref;

// Times IMA decoding by two routes over shared inputs: decodeLoops calls the block and packet
// decoders directly, while decodeThroughHost gets a decompressed stream from the sound services
// and reads it to its end. A Case describes an input, dataFor builds its bytes before timing
// starts, and samplesIn turns a byte count back into samples summed over the channels. ima4Loops
// first checks that two ways of decoding IMA4 packets agree, then times one of them.
constexpr uint32_t kSeconds = 10;

// Random codes under valid headers, one header every `block` bytes.
std::vector<uint8_t> waveData(uint32_t bytes, uint32_t block, int channels) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(bytes);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (uint32_t at = 0; at < bytes; at += block) {
    // Byte 2 of a channel's 4-byte header is the step index, and the remainder keeps it within
    // 0..88. The bound on at + 4 * c + 3 stops a cut-off last block from being patched past the
    // end.
    for (int c = 0; c < channels && at + 4 * c + 3 < bytes; ++c) data[at + 4 * c + 2] = rng() % 89;
  }
  return data;
}

// The IMA4 cases leave block at 0, so code that divides by it or subtracts from it has to test
// ima4 first, as dataFor and samplesIn do.
struct Case {
  const char* name;
  bool ima4;
  int channels;
  uint32_t rate;
  uint32_t block;  // WAVE block align
  bool audio;      // codes of a sine sweep, or random codes
};

const Case kMono{"adpcm_mono", false, 1, 22050, 1024, true};
const Case kStereo{"adpcm_stereo", false, 2, 44100, 2048, true};
const Case kIma4Stereo{"ima4_stereo", true, 2, 44100, 0, true};
const Case kStereoNoise{"adpcm_stereo_noise", false, 2, 44100, 2048, false};
const Case kIma4StereoNoise{"ima4_stereo_noise", true, 2, 44100, 0, false};

std::vector<uint8_t> dataFor(const Case& c) {
  const uint32_t channels = static_cast<uint32_t>(c.channels);
  if (c.ima4) {
    const uint32_t packets = c.rate * kSeconds / 64;
    if (c.audio) return tavbench::ima4Audio(packets, channels, c.rate);
    // Zero channels turns the header patching off, because the 4-byte WAVE headers have no place
    // in 34-byte packets.
    return waveData(packets * channels * 34, 1u << 30, 0);
  }
  // This counts frames, not samples over both channels: 2 * (1024 - 4) + 1 = 2041 for mono and
  // 2048 - 7 = 2041 for stereo. The extra one is the frame held in the header. Ten seconds of
  // stereo at 44100 Hz then gives 441000 / 2041 = 216 whole blocks.
  const uint32_t samplesPerBlock = c.channels == 1 ? 2 * (c.block - 4) + 1 : c.block - 7;
  const uint32_t blocks = c.rate * kSeconds / samplesPerBlock;
  if (c.audio) return tavbench::imaAdpcmAudio(blocks, c.block, channels, c.rate);
  return waveData(blocks * c.block, c.block, c.channels);
}

uint64_t samplesIn(const Case& c, size_t bytes) {
  if (c.ima4) return bytes / 34 * 64;
  const uint64_t blocks = bytes / c.block;
  // Unlike the count in dataFor, this covers both channels: a 2048-byte stereo block gives 2 *
  // 2041 = 4082 samples.
  return blocks * (c.channels == 1 ? 2 * (c.block - 4) + 1 : 2 * (c.block - 7));
}

// ---- The loops alone ----------------------------------------------------

void decodeLoops(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t> data = dataFor(c);
  std::vector<int16_t> out(samplesIn(c, data.size()) + 64);
  for (auto _ : state) {
    int16_t* o = out.data();
    if (c.ima4) {
      // A stereo unit is two 34-byte packets, hence 68. The channel count is fixed at 2 here, so a
      // mono IMA4 case would need its own call.
      tav::imaDecodeIma4Run<2>(data.data(), static_cast<uint32_t>(data.size() / 68), o);
    } else {
      for (size_t at = 0; at + c.block <= data.size(); at += c.block) {
        const uint8_t* b = data.data() + at;
        tav::ImaChannel ch[2];
        for (int k = 0; k < c.channels; ++k) {
          // The header's little-endian predictor is itself the block's first output sample for
          // that channel, so it is written out before any code is decoded.
          ch[k].predictor = static_cast<int16_t>(b[4 * k] | b[4 * k + 1] << 8);
          ch[k].index = b[4 * k + 2];
          *o++ = ch[k].predictor;
        }
        if (c.channels == 1) {
          o = tav::imaDecodeBytes(b + 4, c.block - 4, o, 1, ch[0]);
        } else {
          // After the 8 header bytes, each 8-byte group holds 4 bytes, or 8 codes, per channel. A
          // 2048-byte block has 255 groups, giving 255 * 16 + 2 = 4082 samples with the two from
          // the headers, as samplesIn expects.
          o = tav::imaDecodeStereoGroups(b + 8, (c.block - 8) / 8, o, ch[0], ch[1]);
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * samplesIn(c, data.size()));
}

// ---- Through the host ---------------------------------------------------

void decodeThroughHost(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t> data = dataFor(c);
  tavplatform::Host host(tavbench::module());
  if (host.registerAll() != kResultOk) {
    state.SkipWithError("registerAll failed");
    return;
  }
  Ref<IDECOMPSERVICES> services;
  if (host.create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services) != kResultOk) {
    state.SkipWithError("no sound services");
    return;
  }
  ZELSOUNDFORMAT format{};
  format.iSize = static_cast<int32_t>(data.size());
  format.iNumChannels = c.channels;
  format.iFrameRate = static_cast<int32_t>(c.rate);
  format.iBitsPerSample = c.ima4 ? 16 : 4;
  // For IMA4 this is the number of packets per channel, not of sample frames: 468520 / 34 / 2 =
  // 6890.
  format.iNumFrames = static_cast<int32_t>(data.size() / 34 / c.channels);
  format.SampleType = c.ima4 ? SAMPLETYPE_AIFF : SAMPLETYPE_WAVE;
  format.iBlockAlign = static_cast<int32_t>(c.block);
  ZELID found{};
  // The hexadecimal value spells "ima4" in ASCII, and 17 is the 0x11 format tag that imaAdpcmWave
  // writes.
  if (services->FINDDECOMPRESSORCLSID(nullptr, c.ima4 ? 0x696D6134 : 17, &format, &found) !=
      kResultOk) {
    state.SkipWithError("no decompressor");
    return;
  }
  std::vector<uint8_t> out(64 * 1024);
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Both streams are made anew in each iteration, so their creation and opening are part of the
    // measured time.
    Ref<IZELSTREAM> source, stream;
    host.newMemoryStream(data.data(), static_cast<uint32_t>(data.size()), source);
    source->OPEN(kStreamOpenRead, 2);
    services->CREATEDECOMPRESSEDSTREAM(&format, source.get(), stream.put());
    stream->OPEN(kStreamOpenRead, 2);
    for (;;) {
      uint32_t got = 0;
      const ZELRESULT r = stream->READ(out.data(), static_cast<uint32_t>(out.size()), &got);
      // The bytes are added before the result is tested, so data delivered along with the final
      // result still counts.
      bytes += got;
      if (r != kResultOk) break;
    }
    stream->CLOSE();
  }
  // The byte total already spans the iterations, so it is not multiplied by them; two bytes make
  // one 16-bit sample.
  state.SetItemsProcessed(static_cast<int64_t>(bytes / 2));
}

// IMA4 packets one unit at a time (one chain per channel) against the runs
// the decompressor uses (four chains side by side).
template <uint32_t kChannels>
void ima4Loops(benchmark::State& state, bool runs) {
  const Case c{"", true, kChannels, 44100, 0, true};
  const std::vector<uint8_t> data = dataFor(c);
  const uint32_t unitBytes = 34 * kChannels;
  const uint32_t units = static_cast<uint32_t>(data.size() / unitBytes);
  std::vector<int16_t> out(size_t{units} * 64 * kChannels);
  // Both ways must give the same samples, a unit left over included.
  std::vector<int16_t> check(out.size());
  // The 44100 Hz case yields 6890 units, so this run decodes 6889. That leaves one unit over
  // whether four chains take four mono units or two stereo units at a time. The last unit stays
  // zero in both buffers, which lets the whole vectors be compared.
  tav::imaDecodeIma4Run<kChannels>(data.data(), units - 1, check.data());
  for (uint32_t u = 0; u + 1 < units; ++u) {
    tav::imaDecodeIma4Units<kChannels, 1>(data.data() + size_t{u} * unitBytes,
                                          out.data() + size_t{u} * 64 * kChannels);
  }
  if (out != check) return state.SkipWithError("the runs decode differently");
  for (auto _ : state) {
    if (runs) {
      tav::imaDecodeIma4Run<kChannels>(data.data(), units, out.data());
    } else {
      for (uint32_t u = 0; u < units; ++u) {
        tav::imaDecodeIma4Units<kChannels, 1>(data.data() + size_t{u} * unitBytes,
                                              out.data() + size_t{u} * 64 * kChannels);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// The wrappers fix the channel count and give the benchmarks separate names in the report.
void ima4Mono(benchmark::State& state, bool runs) {
  ima4Loops<1>(state, runs);
}
void ima4Stereo(benchmark::State& state, bool runs) {
  ima4Loops<2>(state, runs);
}

BENCHMARK_CAPTURE(decodeLoops, adpcm_mono, kMono);
BENCHMARK_CAPTURE(decodeLoops, adpcm_stereo, kStereo);
BENCHMARK_CAPTURE(decodeLoops, ima4_stereo, kIma4Stereo);
BENCHMARK_CAPTURE(decodeLoops, adpcm_stereo_noise, kStereoNoise);
BENCHMARK_CAPTURE(decodeLoops, ima4_stereo_noise, kIma4StereoNoise);
BENCHMARK_CAPTURE(ima4Mono, mono_one_unit_at_a_time, false);
BENCHMARK_CAPTURE(ima4Mono, mono_runs, true);
BENCHMARK_CAPTURE(ima4Stereo, stereo_one_unit_at_a_time, false);
BENCHMARK_CAPTURE(ima4Stereo, stereo_runs, true);
BENCHMARK_CAPTURE(decodeThroughHost, adpcm_mono, kMono);
BENCHMARK_CAPTURE(decodeThroughHost, adpcm_stereo, kStereo);
BENCHMARK_CAPTURE(decodeThroughHost, ima4_stereo, kIma4Stereo);

}  // namespace
