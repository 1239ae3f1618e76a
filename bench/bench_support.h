// What the benchmarks share: the loaded module, sound files built in memory
// (IMA ADPCM WAVE, IMA4 AIFC, 16-bit AIFF and WAVE) and the conversion the
// tool's `convert` runs (module reader, decoding reader for --pcm, module
// writer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "frame/ima.h"
#include "host_reader.h"
#include "platform.h"

namespace tavbench {

using tavplatform::Ref;

// Every module of the build's module folder.
inline const tavplatform::ModuleSet& module() {
  static std::unique_ptr<tavplatform::ModuleSet> m = [] {
    std::string error;
    auto loaded = tavplatform::ModuleSet::load(TAVSOUND_MODULE_DIR, &error);
    if (!loaded) {
      std::fprintf(stderr, "cannot load the modules: %s\n", error.c_str());
      std::exit(1);
    }
    return loaded;
  }();
  return *m;
}

// Little- and big-endian byte builder.
class Bytes {
 public:
  std::vector<uint8_t> data;
  void tag(const char* t) { data.insert(data.end(), t, t + 4); }
  void le16(uint32_t v) { put(v, 2, false); }
  void le32(uint32_t v) { put(v, 4, false); }
  void be16(uint32_t v) { put(v, 2, true); }
  void be32(uint32_t v) { put(v, 4, true); }
  // A whole-number rate as a big-endian 80-bit extended value.
  void extended(uint32_t v) {
    int e = 31;
    while (e > 0 && (v >> e) == 0) --e;
    be16(v == 0 ? 0 : 16383 + e);
    const uint64_t mantissa = v == 0 ? 0 : uint64_t{v} << (63 - e);
    be32(static_cast<uint32_t>(mantissa >> 32));
    be32(static_cast<uint32_t>(mantissa));
  }
  void append(const std::vector<uint8_t>& more) {
    data.insert(data.end(), more.begin(), more.end());
  }

 private:
  void put(uint32_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) {
      const int shift = big ? 8 * (n - 1 - i) : 8 * i;
      data.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
};

// Random bytes, as IMA codes look to the decoder (every code path taken).
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Interleaved 16-bit frames of two sine sweeps (like the comparison's
// source): codes encoded from them take the paths real audio takes, where
// random codes would clip all the time.
inline std::vector<int16_t> sweep(uint32_t frames, uint32_t channels, uint32_t rate) {
  std::vector<int16_t> out(size_t{frames} * channels);
  double phase[2] = {0, 0};
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / frames;
    for (uint32_t c = 0; c < channels; ++c) {
      const double f = (c == 0 ? 220.0 : 330.0) * (1 + 3 * t);
      phase[c % 2] += 2 * 3.14159265358979 * f / rate;
      out[size_t{i} * channels + c] = static_cast<int16_t>(12000 * __builtin_sin(phase[c % 2]));
    }
  }
  return out;
}

// An IMA ADPCM encoder that tracks the decoder's state exactly.
struct ImaEncoder {
  tav::ImaChannel state;
  uint32_t code(int16_t sample) {
    const int32_t step = tav::kImaStepTable[state.index];
    int32_t diff = sample - state.predictor;
    uint32_t c = 0;
    if (diff < 0) c = 8, diff = -diff;
    if (diff >= step) c |= 4, diff -= step;
    if (diff >= step / 2) c |= 2, diff -= step / 2;
    if (diff >= step / 4) c |= 1;
    state.predictor = tav::IMADECODESAMPLE(c, state.predictor, static_cast<int16_t>(step));
    state.index = tav::imaNextIndex(state.index, c);
    return c;
  }
};

// IMA ADPCM WAVE blocks of `align` bytes encoding the sweep.
inline std::vector<uint8_t> imaAdpcmAudio(uint32_t blocks, uint32_t align, uint32_t channels,
                                          uint32_t rate) {
  const uint32_t perBlock = (align - 4 * channels) * 2 / channels + 1;
  const std::vector<int16_t> pcm = sweep(blocks * perBlock, channels, rate);
  std::vector<uint8_t> data(size_t{blocks} * align, 0);
  ImaEncoder enc[2];
  for (uint32_t b = 0; b < blocks; ++b) {
    uint8_t* block = data.data() + size_t{b} * align;
    const int16_t* frames = pcm.data() + size_t{b} * perBlock * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      enc[c].state.predictor = frames[c];
      block[4 * c] = static_cast<uint8_t>(frames[c]);
      block[4 * c + 1] = static_cast<uint8_t>(static_cast<uint16_t>(frames[c]) >> 8);
      block[4 * c + 2] = static_cast<uint8_t>(enc[c].state.index);
    }
    // Words of 8 codes per channel, channels in turn, low nibble first.
    uint8_t* at = block + 4 * channels;
    for (uint32_t f = 1; f + 7 < perBlock; f += 8) {
      for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t k = 0; k < 8; ++k) {
          const uint32_t v = enc[c].code(frames[size_t{f + k} * channels + c]);
          at[k / 2] = static_cast<uint8_t>(at[k / 2] | v << (4 * (k % 2)));
        }
        at += 4;
      }
    }
  }
  return data;
}

// IMA4 packets (channels alternating) encoding the sweep.
inline std::vector<uint8_t> ima4Audio(uint32_t packets, uint32_t channels, uint32_t rate) {
  const std::vector<int16_t> pcm = sweep(packets * 64, channels, rate);
  std::vector<uint8_t> data(size_t{packets} * channels * 34, 0);
  ImaEncoder enc[2];
  for (uint32_t p = 0; p < packets; ++p) {
    for (uint32_t c = 0; c < channels; ++c) {
      uint8_t* packet = data.data() + (size_t{p} * channels + c) * 34;
      const uint32_t header = (static_cast<uint16_t>(enc[c].state.predictor) & 0xFF80u) |
                              static_cast<uint32_t>(enc[c].state.index);
      packet[0] = static_cast<uint8_t>(header >> 8);
      packet[1] = static_cast<uint8_t>(header);
      enc[c].state.predictor = static_cast<int16_t>(header & 0xFF80u);
      for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t v = enc[c].code(pcm[(size_t{p} * 64 + k) * channels + c]);
        packet[2 + k / 2] = static_cast<uint8_t>(packet[2 + k / 2] | v << (4 * (k % 2)));
      }
    }
  }
  return data;
}

// IMA ADPCM blocks of `align` bytes with valid headers (step index 0..88).
inline std::vector<uint8_t> imaAdpcmBlocks(uint32_t blocks, uint32_t align, uint32_t channels) {
  std::vector<uint8_t> data = randomBytes(size_t{blocks} * align);
  std::mt19937 rng(2);
  for (size_t at = 0; at < data.size(); at += align) {
    for (uint32_t c = 0; c < channels; ++c) data[at + 4 * c + 2] = static_cast<uint8_t>(rng() % 89);
  }
  return data;
}

inline uint32_t imaAdpcmFramesPerBlock(uint32_t align, uint32_t channels) {
  return (align - 4 * channels) * 2 / channels + 1;
}

// IMA ADPCM WAVE of about `seconds` (whole blocks).
inline std::vector<uint8_t> imaAdpcmWave(uint32_t seconds, uint32_t rate, uint32_t channels,
                                         uint32_t align) {
  const uint32_t perBlock = imaAdpcmFramesPerBlock(align, channels);
  const uint32_t blocks = seconds * rate / perBlock;
  const std::vector<uint8_t> codes = imaAdpcmBlocks(blocks, align, channels);
  Bytes b;
  b.tag("RIFF");
  b.le32(static_cast<uint32_t>(4 + 28 + 12 + 8 + codes.size()));
  b.tag("WAVE");
  b.tag("fmt ");
  b.le32(20);
  b.le16(0x11);
  b.le16(channels);
  b.le32(rate);
  b.le32(static_cast<uint32_t>(uint64_t{rate} * align / perBlock));
  b.le16(align);
  b.le16(4);
  b.le16(2);
  b.le16(perBlock);
  b.tag("fact");
  b.le32(4);
  b.le32(blocks * perBlock);
  b.tag("data");
  b.le32(static_cast<uint32_t>(codes.size()));
  b.append(codes);
  return b.data;
}

// IMA4 AIFC of about `seconds`: 34-byte packets, channels alternating.
inline std::vector<uint8_t> ima4Aifc(uint32_t seconds, uint32_t rate, uint32_t channels) {
  const uint32_t packets = seconds * rate / 64;  // per channel
  std::vector<uint8_t> data = randomBytes(size_t{packets} * channels * 34);
  std::mt19937 rng(3);
  for (size_t at = 0; at < data.size(); at += 34) data[at + 1] = static_cast<uint8_t>(rng() % 89);
  Bytes b;
  b.tag("FORM");
  b.be32(static_cast<uint32_t>(4 + 12 + 32 + 16 + data.size()));
  b.tag("AIFC");
  b.tag("FVER");
  b.be32(4);
  b.be32(0xA2805140);
  b.tag("COMM");
  b.be32(24);
  b.be16(channels);
  b.be32(packets);
  b.be16(16);
  b.extended(rate);
  b.tag("ima4");
  b.be16(0);  // empty name and its pad byte
  b.tag("SSND");
  b.be32(static_cast<uint32_t>(8 + data.size()));
  b.be32(0);
  b.be32(0);
  b.append(data);
  return b.data;
}

// 16-bit PCM of about `seconds`, as AIFF (big-endian) or WAVE.
inline std::vector<uint8_t> pcm16(uint32_t seconds, uint32_t rate, uint32_t channels, bool aiff) {
  const uint32_t frames = seconds * rate;
  const std::vector<uint8_t> samples = randomBytes(size_t{frames} * channels * 2, 4);
  Bytes b;
  if (aiff) {
    b.tag("FORM");
    b.be32(static_cast<uint32_t>(4 + 26 + 16 + samples.size()));
    b.tag("AIFF");
    b.tag("COMM");
    b.be32(18);
    b.be16(channels);
    b.be32(frames);
    b.be16(16);
    b.extended(rate);
    b.tag("SSND");
    b.be32(static_cast<uint32_t>(8 + samples.size()));
    b.be32(0);
    b.be32(0);
  } else {
    b.tag("RIFF");
    b.le32(static_cast<uint32_t>(4 + 24 + 8 + samples.size()));
    b.tag("WAVE");
    b.tag("fmt ");
    b.le32(16);
    b.le16(1);
    b.le16(channels);
    b.le32(rate);
    b.le32(rate * channels * 2);
    b.le16(channels * 2);
    b.le16(16);
    b.tag("data");
    b.le32(static_cast<uint32_t>(samples.size()));
  }
  b.append(samples);
  return b.data;
}

// One export as `tavsound convert [--pcm]` runs it: the class reader over
// the source, a decoding reader in between for pcm, the target class's
// writer into the target stream.
inline ZELRESULT convert(tavplatform::Host& host, const ZELID& sourceClass, IZELDATAOBJECT* source,
                         bool pcm, const ZELID& targetClass, IZELSTREAM* target) {
  Ref<IZELREADER> reader;
  ZELRESULT r = host.create(sourceClass, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(source);
  Ref<IZELREADER> feed;
  if (r == kResultOk) {
    if (pcm) {
      r = tavplatform::newDecodingReader(host, reader.get(), feed);
    } else {
      feed = Ref<IZELREADER>::retain(reader.get());
    }
  }
  Ref<IZELWRITER> writer;
  if (r == kResultOk) r = host.create(targetClass, IID_IZELWRITER, writer);
  if (r == kResultOk) r = writer->SETWRITERDATASOURCE(feed.get());
  if (r == kResultOk) r = writer->WRITETOZELSTREAM(target);
  return r;
}

// convert() of a file in memory (a memory data object) into a new memory
// stream; the bytes written in `written`.
inline ZELRESULT convertInMemory(tavplatform::Host& host, const std::vector<uint8_t>& file,
                                 const ZELID& sourceClass, bool pcm, const ZELID& targetClass,
                                 uint64_t* written = nullptr) {
  Ref<IZELDATAOBJECT> source;
  Ref<IZELSTREAM> target;
  host.newMemoryDataObject(file.data(), static_cast<uint32_t>(file.size()), source);
  host.newMemoryStream(target);
  const ZELRESULT r = convert(host, sourceClass, source.get(), pcm, targetClass, target.get());
  if (r == kResultOk && written) *written = tavplatform::Host::memoryBytes(target.get())->size();
  return r;
}

}  // namespace tavbench
