// Helpers of the import tests: byte builders for WAVE and AIFF files made in
// memory, running a reader over bytes or a file, and libsndfile's reading of a
// file in the host's sample layout as the oracle.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "receptors.h"
#include "support/session.h"

#if defined(TAVSOUND_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace importtest {

using Bytes = std::vector<uint8_t>;
using tav::Ref;
using tavplatform::BufferReceptor;
using tavplatform::Host;
using tavplatform::StreamReceptor;

inline void le16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
inline void be16(Bytes& b, uint32_t v) {
  b.push_back((v >> 8) & 0xFF);
  b.push_back(v & 0xFF);
}
inline void be32(Bytes& b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
inline void tag(Bytes& b, const char* id) {
  // One byte at a time: GCC 12 at -O2 reports a false overflow for a range insert here.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}
inline Bytes cat(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// A chunk with its size (as given, or the body's) and a pad byte when odd.
inline Bytes riffChunk(const char* id, const Bytes& body, int64_t size = -1) {
  Bytes b;
  tag(b, id);
  le32(b, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
  append(b, body);
  if (body.size() & 1) b.push_back(0);
  return b;
}
inline Bytes iffChunk(const char* id, const Bytes& body, int64_t size = -1) {
  Bytes b;
  tag(b, id);
  be32(b, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
  append(b, body);
  if (body.size() & 1) b.push_back(0);
  return b;
}

struct WaveShape {
  uint16_t tag = 1, channels = 1, bits = 16;
  uint32_t rate = 8000;
  int64_t byteRate = -1;    // -1: rate x block align
  int64_t blockAlign = -1;  // -1: channels x bytes per sample
  int64_t dataSize = -1;    // -1: the data's size
};
inline Bytes fmtBody(const WaveShape& s) {
  const uint32_t align =
      s.blockAlign >= 0 ? static_cast<uint32_t>(s.blockAlign) : s.channels * ((s.bits + 7u) / 8u);
  Bytes f;
  le16(f, s.tag);
  le16(f, s.channels);
  le32(f, s.rate);
  le32(f, s.byteRate >= 0 ? static_cast<uint32_t>(s.byteRate) : s.rate * align);
  le16(f, align);
  le16(f, s.bits);
  return f;
}
// RIFF, WAVE, the chunks given, "fmt ", "data".
inline Bytes waveFile(const WaveShape& s, const Bytes& data, const Bytes& before = {}) {
  Bytes body;
  tag(body, "WAVE");
  append(body, before);
  append(body, riffChunk("fmt ", fmtBody(s)));
  append(body, riffChunk("data", data, s.dataSize));
  Bytes b;
  tag(b, "RIFF");
  le32(b, static_cast<uint32_t>(body.size()));
  append(b, body);
  return b;
}

// 80-bit extended, big-endian, of a value (whole numbers and the specials).
inline Bytes extended80(double value) {
  Bytes b(10, 0);
  if (std::isnan(value) || std::isinf(value)) {
    b[0] = 0x7F;
    b[1] = 0xFF;
    b[2] = std::isnan(value) ? 0xC0 : 0x80;
    return b;
  }
  if (value == 0) return b;
  const bool negative = value < 0;
  int e = 0;
  const double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
  const uint16_t exponent = static_cast<uint16_t>(16383 + e - 1) | (negative ? 0x8000 : 0);
  b[0] = exponent >> 8;
  b[1] = exponent & 0xFF;
  for (int i = 0; i < 8; ++i) b[2 + i] = (mantissa >> (56 - 8 * i)) & 0xFF;
  return b;
}

struct AiffShape {
  int16_t channels = 1, bits = 16;
  int64_t frames = -1;  // -1: from the data
  double rate = 8000;
  const char* compression = nullptr;  // AIFC when set
  uint32_t ssndOffset = 0;
};
inline Bytes commBody(const AiffShape& s, size_t dataBytes) {
  Bytes c;
  be16(c, static_cast<uint16_t>(s.channels));
  const uint32_t frameBytes = s.channels * ((s.bits + 7u) / 8u);
  be32(c, s.frames >= 0 ? static_cast<uint32_t>(s.frames)
                        : static_cast<uint32_t>(frameBytes ? dataBytes / frameBytes : 0));
  be16(c, static_cast<uint16_t>(s.bits));
  append(c, extended80(s.rate));
  if (s.compression) {
    tag(c, s.compression);
    c.push_back(0);
    c.push_back(0);
  }
  return c;
}
inline Bytes ssndBody(const Bytes& data, uint32_t offset) {
  Bytes d;
  be32(d, offset);
  be32(d, 0);
  d.insert(d.end(), offset, 0xEE);
  append(d, data);
  return d;
}
// FORM, AIFF or AIFC, the chunks given, "COMM", "SSND".
inline Bytes aiffFile(const AiffShape& s, const Bytes& data, const Bytes& before = {}) {
  Bytes body;
  tag(body, s.compression ? "AIFC" : "AIFF");
  append(body, before);
  append(body, iffChunk("COMM", commBody(s, data.size())));
  append(body, iffChunk("SSND", ssndBody(data, s.ssndOffset)));
  Bytes b;
  tag(b, "FORM");
  be32(b, static_cast<uint32_t>(body.size()));
  append(b, body);
  return b;
}

inline BufferReceptor::Options opts(bool asStored = false, bool decoded = true,
                                    uint32_t bufferSize = 65536, bool anchors = false) {
  BufferReceptor::Options o;
  o.choices.asStored = asStored;
  o.choices.decoded = decoded;
  o.bufferSize = bufferSize;
  o.anchors = anchors;
  return o;
}
inline StreamReceptor::Options streamOpts(StreamReceptor::Mode mode, bool asStored = false,
                                          bool decoded = true) {
  StreamReceptor::Options o;
  o.mode = mode;
  o.choices.asStored = asStored;
  o.choices.decoded = decoded;
  return o;
}

inline Ref<BufferReceptor> bufferReceptor(Host& host, BufferReceptor::Options options = {}) {
  return Ref<BufferReceptor>::adopt(new BufferReceptor(host, options));
}
inline Ref<StreamReceptor> streamReceptor(Host& host, StreamReceptor::Options options = {}) {
  return Ref<StreamReceptor>::adopt(new StreamReceptor(host, std::move(options)));
}

// READ of a class's reader over a data object, asked for the whole
// description as the tool asks.
inline ZELRESULT readWith(Host& host, const ZELID& classId, IZELDATAOBJECT* data,
                          IZELRECEPTOR* receptor, const ZELID& receptorId) {
  Ref<IZELREADER> reader;
  ZELRESULT r = host.create(classId, IID_IZELREADER, reader);
  if (r != kResultOk) return r;
  if ((r = reader->SETREADERDATASOURCE(data)) != kResultOk) return r;
  if ((r = tavplatform::askForDescription(host, reader.get())) != kResultOk) return r;
  return reader->READ(receptor, &receptorId);
}
inline ZELRESULT readBytes(Host& host, const ZELID& classId, const Bytes& bytes,
                           IZELRECEPTOR* receptor, const ZELID& receptorId) {
  Ref<IZELDATAOBJECT> data;
  ZELRESULT r = host.newMemoryDataObject(bytes.data(), static_cast<uint32_t>(bytes.size()), data);
  if (r != kResultOk) return r;
  return readWith(host, classId, data.get(), receptor, receptorId);
}
inline ZELRESULT readFile(Host& host, const ZELID& classId, const std::string& path,
                          IZELRECEPTOR* receptor, const ZELID& receptorId) {
  Ref<IZELDATAOBJECT> data;
  ZELRESULT r = host.newFileDataObject(path, data);
  if (r != kResultOk) return r;
  return readWith(host, classId, data.get(), receptor, receptorId);
}
// With a buffer receptor.
inline ZELRESULT readBuffered(Host& host, const ZELID& classId, const std::string& path,
                              BufferReceptor* receptor) {
  return readFile(host, classId, path, receptor, IID_IZELRECEPTORSOUNDBUFFER);
}

#if defined(TAVSOUND_HAVE_SNDFILE)
// libsndfile's samples of a file in the host's layout: 8-bit unsigned, wider
// samples little-endian at the stored width; compressed data as 16-bit.
inline bool sndfileHostLayout(const std::string& path, Bytes* out, int* channels = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  int width = 2;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      width = 1;
      break;
    case SF_FORMAT_PCM_24:
      width = 3;
      break;
    case SF_FORMAT_PCM_32:
      width = 4;
      break;
    default:
      width = 2;
  }
  std::vector<int> samples(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_int(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<size_t>(got) * info.channels);
  out->clear();
  for (int v : samples) {
    const uint32_t u = static_cast<uint32_t>(v);
    if (width == 1) out->push_back(static_cast<uint8_t>((u >> 24) + 0x80));
    for (int i = 0; width > 1 && i < width; ++i)
      out->push_back(static_cast<uint8_t>(u >> (8 * (4 - width + i))));
  }
  if (channels) *channels = info.channels;
  return true;
}
#endif

}  // namespace importtest
