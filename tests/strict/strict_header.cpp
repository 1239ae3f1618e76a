#include "strict_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavstrict {

namespace {

// Reads a file's fields; a read past the end gives 0 (callers check the
// extents they rely on first).
class Fields {
 public:
  Fields(const uint8_t* data, size_t size, bool big) : data_(data), size_(size), big_(big) {}
  size_t size() const { return size_; }
  uint32_t u8(size_t at) const { return at < size_ ? data_[at] : 0; }
  uint32_t u16(size_t at) const {
    return big_ ? u8(at) << 8 | u8(at + 1) : u8(at) | u8(at + 1) << 8;
  }
  uint32_t u32(size_t at) const {
    return big_ ? u16(at) << 16 | u16(at + 2) : u16(at) | u16(at + 2) << 16;
  }
  int32_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
  std::string tag(size_t at) const {
    return at + 4 <= size_ ? std::string(reinterpret_cast<const char*>(data_) + at, 4) : "";
  }
  // An IEEE 754 80-bit extended number (big-endian); NaN for infinities and NaN.
  double extended(size_t at) const {
    const uint32_t head = u16(at);
    uint64_t mantissa = 0;
    for (size_t i = 0; i < 8; ++i) mantissa = mantissa << 8 | u8(at + 2 + i);
    const int exponent = static_cast<int>(head & 0x7FFF);
    if (exponent == 0x7FFF) return NAN;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (head & 0x8000) != 0 ? -value : value;
  }
  // Four printable characters: what a chunk identifier looks like.
  bool looksLikeId(size_t at) const {
    if (at + 8 > size_) return false;
    for (size_t i = 0; i < 4; ++i)
      if (data_[at + i] < 0x20 || data_[at + i] > 0x7E) return false;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

Claims fail(const std::string& why) {
  Claims c;
  c.error = why;
  return c;
}

uint32_t bytesOf(uint32_t bits) {
  return (bits + 7) / 8;
}

// A codec's packet: frames of one channel in bytes of one channel.
struct Packet {
  uint32_t frames, bytes;
};

// AIFC compression types and the snd formats of compressed headers: the
// packet each one's frame field counts (bytes 0: PCM of the header's width).
bool packetOf(const std::string& type, uint32_t bits, Packet* out) {
  struct Row {
    const char* type;
    Packet packet;
  };
  static const Row kRows[] = {
      {"NONE", {1, 0}}, {"twos", {1, 0}}, {"sowt", {1, 0}},    {"in24", {1, 3}}, {"in32", {1, 4}},
      {"raw ", {1, 1}}, {"fl32", {1, 4}}, {"FL32", {1, 4}},    {"fl64", {1, 8}}, {"FL64", {1, 8}},
      {"ulaw", {1, 1}}, {"ULAW", {1, 1}}, {"alaw", {1, 1}},    {"ALAW", {1, 1}}, {"ima4", {64, 34}},
      {"MAC3", {6, 2}}, {"MAC6", {6, 1}}, {"GSM ", {160, 33}},
  };
  for (const Row& r : kRows) {
    if (type != r.type) continue;
    *out = r.packet;
    if (out->bytes == 0) out->bytes = bytesOf(bits);
    return true;
  }
  return false;
}

bool plainPcm(const std::string& type) {
  return type == "NONE" || type == "twos" || type == "sowt";
}

// The chunks of a RIFF or FORM file, each inside the file and the form size
// the file's, odd chunks followed by their pad (or, where allowed, not).
struct Chunk {
  std::string id;
  size_t body;
  uint32_t size;
};

std::string walkChunks(const Fields& f, Pads pads, std::vector<Chunk>* chunks) {
  if (f.size() < 12 || f.u32(4) != f.size() - 8) return "form size is not the file's";
  for (size_t at = 12; at < f.size();) {
    if (at + 8 > f.size()) return "chunk header past the end";
    const uint32_t size = f.u32(at + 4);
    const size_t body = at + 8;
    if (size > f.size() - body) return "chunk past the end";
    chunks->push_back({f.tag(at), body, size});
    at = body + size;
    if ((size & 1) == 0) continue;
    // An odd chunk's pad byte: required, or missing where the next chunk
    // starts right after it (or the chunk ends the file).
    const bool padded =
        at < f.size() && (pads == Pads::Required || !f.looksLikeId(at) || f.looksLikeId(at + 1));
    if (padded) {
      ++at;
    } else if (pads == Pads::Required) {
      return "odd chunk " + chunks->back().id + " without its pad byte";
    }
  }
  return "";
}

Claims inspectWave(const Fields& f, Pads pads) {
  std::vector<Chunk> chunks;
  const std::string walked = walkChunks(f, pads, &chunks);
  if (!walked.empty()) return fail(walked);
  const Chunk* fmt = nullptr;
  const Chunk* data = nullptr;
  int64_t fact = -1;
  for (const Chunk& c : chunks) {
    if (c.id == "fmt " || c.id == "data") {
      const Chunk*& seen = c.id == "fmt " ? fmt : data;
      if (seen != nullptr) return fail("two " + c.id + " chunks");
      seen = &c;
    } else if (c.id == "fact") {
      if (c.size < 4) return fail("fact too short");
      fact = f.u32(c.body);
    }
  }
  if (fmt == nullptr || data == nullptr) return fail("no format or no data");
  if (fmt->size < 16) return fail("fmt too short");
  const size_t b = fmt->body;
  uint32_t tag = f.u16(b);
  Claims c;
  c.container = Container::Wave;
  c.channels = f.u16(b + 2);
  c.rate = f.u32(b + 4);
  const uint32_t byteRate = f.u32(b + 8);
  const uint32_t align = f.u16(b + 12);
  c.bits = f.u16(b + 14);
  if (tag == 0xFFFE) {
    if (fmt->size < 40) return fail("extensible fmt too short");
    tag = f.u16(b + 24);  // the sub-format's first two bytes
  }
  if (c.channels == 0) return fail("no channels");
  if (c.rate < 1) return fail("rate 0");
  const uint64_t channels = c.channels, size = data->size;
  if (tag == 1 || tag == 3 || tag == 6 || tag == 7) {
    const bool bitsFit = tag == 1   ? c.bits >= 1 && c.bits <= 32
                         : tag == 3 ? c.bits == 32 || c.bits == 64
                                    : c.bits == 8;
    if (!bitsFit) return fail("bits do not fit the format tag");
    // Both fields follow from the others: a wrapped count shows here.
    const uint64_t frameBytes = channels * bytesOf(c.bits);
    if (align != frameBytes) return fail("block align is not channels x sample bytes");
    if (byteRate != static_cast<uint64_t>(c.rate) * frameBytes)
      return fail("byte rate is not rate x block align");
    if (size % frameBytes != 0) return fail("data not whole frames");
    c.frames = size / frameBytes;
    if (fact >= 0 && static_cast<uint64_t>(fact) != c.frames)
      return fail("fact is not the data's frames");
    c.compressed = tag != 1;
    return c;
  }
  c.compressed = true;
  if (tag == 0x11 || tag == 0x02) {
    // IMA ADPCM: a 4-byte head per channel holding one sample, then words of
    // 8 samples in 4 bytes per channel (a mono block cut inside a word still
    // holds two samples a byte). MS ADPCM: a 7-byte head per channel holding
    // two samples, then two samples a byte.
    const bool ima = tag == 0x11;
    const uint64_t head = (ima ? 4 : 7) * channels;
    if (fmt->size < (ima ? 20u : 22u)) return fail("ADPCM fmt too short");
    if (c.bits != 4) return fail("ADPCM of other than 4 bits");
    if (align < head) return fail("block align holds no ADPCM block head");
    auto holds = [&](uint64_t bytes) -> uint64_t {
      if (bytes < head) return 0;
      if (!ima) return 2 + (bytes - head) * 2 / channels;
      return channels == 1 ? 1 + (bytes - head) * 2 : 1 + (bytes - head) / (4 * channels) * 8;
    };
    const uint64_t perBlock = f.u16(b + 18);
    if (perBlock < (ima ? 1u : 2u) || perBlock > holds(align))
      return fail("samples per block are not what a block holds");
    if (!ima && fmt->size < 22 + 4ull * f.u16(b + 20)) return fail("coefficients past fmt");
    const uint64_t last = size % align;
    const uint64_t capacity = size / align * perBlock + std::min<uint64_t>(perBlock, holds(last));
    if (ima && fact < 0) return fail("IMA ADPCM without fact");
    if (fact > static_cast<int64_t>(capacity)) return fail("fact past the frames the blocks hold");
    c.frames = fact >= 0 ? static_cast<uint64_t>(fact) : capacity;
    return c;
  }
  if (tag == 0x31) {
    // GSM 6.10: one channel in blocks of 65 bytes, 320 frames each.
    if (fmt->size < 20) return fail("GSM fmt too short");
    if (c.channels != 1 || align != 65 || f.u16(b + 18) != 320)
      return fail("GSM is not one channel in blocks of 65 bytes and 320 frames");
    if (size % 65 != 0) return fail("data not whole GSM blocks");
    if (fact < 0) return fail("GSM without fact");
    if (static_cast<uint64_t>(fact) > size / 65 * 320)
      return fail("fact past what the blocks hold");
    c.frames = static_cast<uint64_t>(fact);
    return c;
  }
  c.frames = fact >= 0 ? static_cast<uint64_t>(fact) : 0;
  return c;
}

Claims inspectAiff(const Fields& f, Pads pads) {
  std::vector<Chunk> chunks;
  const std::string walked = walkChunks(f, pads, &chunks);
  if (!walked.empty()) return fail(walked);
  const std::string form = f.tag(8);
  if (form != "AIFF" && form != "AIFC") return fail("neither AIFF nor AIFC");
  const bool aifc = form == "AIFC";
  const Chunk* comm = nullptr;
  const Chunk* ssnd = nullptr;
  for (const Chunk& c : chunks) {
    if (c.id != "COMM" && c.id != "SSND") continue;
    const Chunk*& seen = c.id == "COMM" ? comm : ssnd;
    if (seen != nullptr) return fail("two " + c.id + " chunks");
    seen = &c;
  }
  if (comm == nullptr || ssnd == nullptr) return fail("no format or no data");
  const size_t b = comm->body;
  if (comm->size < (aifc ? 24u : 18u)) return fail("COMM too short");
  // Channels and bits are signed 16-bit fields: a wrapped count is negative.
  const int32_t channels = f.s16(b), bits = f.s16(b + 6);
  const uint64_t frames = f.u32(b + 2);
  Claims c;
  c.container = Container::Aiff;
  c.rate = f.extended(b + 8);
  if (channels < 1) return fail("no channels (or a count past 32767)");
  if (!(c.rate >= 1 && c.rate <= 4294967295.0)) return fail("rate below 1 or not a number");
  c.channels = static_cast<uint32_t>(channels);
  c.bits = static_cast<uint32_t>(bits);
  std::string type = "NONE";
  if (aifc) {
    type = f.tag(b + 18);
    const uint32_t nameBytes = 1 + f.u8(b + 22);
    if (22 + nameBytes + (nameBytes & 1) > comm->size) return fail("compression name past COMM");
  }
  // PCM of up to 32 bits; codecs name their stored width (64 for doubles).
  const bool pcm = plainPcm(type) || type == "raw " || type == "in24" || type == "in32";
  if (bits < 1 || bits > (pcm ? 32 : 64)) return fail("bits past what the encoding holds");
  if (ssnd->size < 8) return fail("SSND too short");
  const uint32_t offset = f.u32(ssnd->body);
  if (offset > ssnd->size - 8) return fail("SSND offset past the chunk");
  const uint64_t data = ssnd->size - 8 - offset;
  c.compressed = !plainPcm(type);
  Packet packet{};
  if (!packetOf(type, c.bits, &packet)) {
    c.frames = frames;
    return c;
  }
  // GSM 6.10's COMM counts samples, as libsndfile writes it.
  const bool samples = type == "GSM ";
  const uint64_t packets = samples ? (frames + packet.frames - 1) / packet.frames : frames;
  if (data != packets * packet.bytes * c.channels) return fail("COMM frames do not fill SSND");
  c.frames = samples ? frames : frames * packet.frames;
  return c;
}

// An "snd " resource of format 1 or 2: the sound header its first buffer
// command points at, its data running to the end of the file.
Claims inspectSnd(const Fields& f) {
  if (f.size() < 6) return fail("no snd head");
  const uint32_t format = f.u16(0);
  if (format != 1 && format != 2) return fail("neither format 1 nor 2");
  const size_t commands = format == 1 ? 4 + 6 * size_t{f.u16(2)} : 4;
  if (f.size() < commands + 2 + 8 || f.u16(commands) == 0) return fail("no sound command");
  const uint32_t command = f.u16(commands + 2);
  if (command != 0x8051 && command != 0x8050) return fail("the first command names no header");
  const size_t h = f.u32(commands + 6);
  if (h + 22 > f.size()) return fail("sound header past the end");
  const uint32_t kind = f.u8(h + 20);
  if (kind != 0 && kind != 0xFF && kind != 0xFE) return fail("unknown sound header kind");
  const size_t fixed = kind == 0 ? 22 : 64;
  if (h + fixed > f.size()) return fail("sound header past the end");
  const uint64_t data = f.size() - h - fixed;
  Claims c;
  c.container = Container::Snd;
  // The 16.16 rate every kind has: 0 is refused by readers even where an
  // extended rate follows.
  const uint32_t fixedRate = f.u32(h + 8);
  if (fixedRate < 0x10000) return fail("fixed rate below 1 Hz");
  if (kind == 0) {
    c.channels = 1;
    c.bits = 8;
    c.rate = fixedRate / 65536.0;
    c.frames = f.u32(h + 4);
    if (c.frames != data) return fail("length is not the data");
    return c;
  }
  c.channels = f.u32(h + 4);
  c.rate = f.extended(h + 26);
  const uint64_t frames = f.u32(h + 22);
  if (c.channels == 0) return fail("no channels");
  if (!(c.rate >= 1 && c.rate <= 4294967295.0)) return fail("rate below 1 or not a number");
  if (kind == 0xFF) {
    c.bits = f.u16(h + 48);
    if (c.bits < 1 || c.bits > 32) return fail("bits past 1..32");
    if (frames * c.channels * bytesOf(c.bits) != data) return fail("frames do not fill the data");
    c.frames = frames;
    return c;
  }
  c.compressed = true;
  c.bits = f.u16(h + 62);
  const int32_t id = f.s16(h + 56);
  const std::string type = id == 3 ? "MAC3" : id == 4 ? "MAC6" : f.tag(h + 40);
  Packet packet{};
  if (!packetOf(type, c.bits, &packet)) {
    c.frames = frames;
    return c;
  }
  if (frames * packet.bytes * c.channels != data) return fail("packets do not fill the data");
  c.frames = frames * packet.frames;
  return c;
}

// ".snd": the header and annotation up to the data, which runs to the end
// and which the size field states; the encoding one of 1-7 and 27.
Claims inspectAu(const Fields& f) {
  Claims c;
  c.container = Container::Au;
  if (f.size() < 24) return fail("a header of less than 24 bytes");
  const uint32_t offset = f.u32(4), size = f.u32(8), encoding = f.u32(12);
  c.rate = f.u32(16);
  c.channels = f.u32(20);
  if (offset < 24 || offset > f.size()) return fail("data offset outside the file");
  if (size != f.size() - offset) return fail("data size is not the bytes after the offset");
  if (c.channels == 0) return fail("no channels");
  if (c.rate < 1) return fail("rate below 1");
  static const uint32_t kBits[] = {0, 8, 8, 16, 24, 32, 32, 64};
  if (encoding == 27) {
    c.bits = 8;
  } else if (encoding >= 1 && encoding <= 7) {
    c.bits = kBits[encoding];
  } else {
    return fail("unknown encoding");
  }
  c.compressed = encoding == 1 || encoding == 6 || encoding == 7 || encoding == 27;
  const uint64_t frameBytes = uint64_t{c.bits / 8} * c.channels;
  if (size % frameBytes != 0) return fail("the data is not whole frames");
  c.frames = size / frameBytes;
  return c;
}

// CAF: version 1, chunks inside the file with "desc" first and "data" last
// (its size the rest of the file), the data whole packets of "desc"'s, and
// a packet table's frames within them.
Claims inspectCaf(const Fields& f) {
  Claims c;
  c.container = Container::Caf;
  if (f.size() < 8 || f.u16(4) != 1) return fail("not CAF version 1");
  auto u64 = [&](size_t at) { return uint64_t{f.u32(at)} << 32 | f.u32(at + 4); };
  size_t at = 8;
  bool desc = false, pakt = false;
  uint64_t valid = 0, data = 0;
  uint32_t bytesPerPacket = 0, framesPerPacket = 0;
  for (;;) {
    if (at + 12 > f.size()) return fail("no data chunk");
    const std::string type = f.tag(at);
    const uint64_t size = u64(at + 4);
    const size_t body = at + 12;
    if (size > f.size() - body) return fail(type + " runs past the end");
    if (!desc && type != "desc") return fail("the first chunk is not desc");
    if (type == "desc") {
      if (size != 32) return fail("desc is not 32 bytes");
      uint64_t bits = u64(body);
      double rate;
      std::memcpy(&rate, &bits, 8);
      c.rate = rate;
      bytesPerPacket = f.u32(body + 16);
      framesPerPacket = f.u32(body + 20);
      c.channels = f.u32(body + 24);
      c.bits = f.u32(body + 28);
      c.compressed = f.tag(body + 8) != "lpcm" || (f.u32(body + 12) & 1) != 0;
      desc = true;
    } else if (type == "pakt") {
      if (size < 24) return fail("pakt of less than 24 bytes");
      valid = u64(body + 8);
      pakt = true;
    } else if (type == "data") {
      if (size < 4 || body + size != f.size()) return fail("data is not the rest of the file");
      data = size - 4;
      break;
    }
    at = body + size;
  }
  if (c.channels == 0) return fail("no channels");
  if (!(c.rate >= 1)) return fail("rate below 1 or not a number");
  if (bytesPerPacket == 0 || framesPerPacket == 0) return fail("packets of no size");
  if (data % bytesPerPacket != 0) return fail("the data is not whole packets");
  c.frames = data / bytesPerPacket * framesPerPacket;
  if (pakt) {
    if (valid > c.frames) return fail("pakt counts frames the packets lack");
    c.frames = valid;
  }
  return c;
}

}  // namespace

Claims inspect(const uint8_t* data, size_t size, Pads pads) {
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) return inspectWave({data, size, false}, pads);
  if (size >= 4 && std::memcmp(data, "RIFX", 4) == 0) return inspectWave({data, size, true}, pads);
  if (size >= 4 && std::memcmp(data, "FORM", 4) == 0) return inspectAiff({data, size, true}, pads);
  if (size >= 4 && std::memcmp(data, ".snd", 4) == 0) return inspectAu({data, size, true});
  if (size >= 4 && std::memcmp(data, "caff", 4) == 0) return inspectCaf({data, size, true});
  return inspectSnd({data, size, true});
}

}  // namespace tavstrict
