// Reading test outputs: integers of either byte order, and the chunks of an
// IFF (big-endian) or RIFF (little-endian) file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tavtest {

inline uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t be16(const uint8_t* p) {
  return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The same at an offset of a buffer, widened to 32 bits.
inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
  return le16(b.data() + at);
}
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return le32(b.data() + at);
}
inline uint32_t be16(const std::vector<uint8_t>& b, size_t at) {
  return be16(b.data() + at);
}
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return be32(b.data() + at);
}

// Building test inputs: big-endian integers put at an offset or appended.
inline void putBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void putBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  putBe16(b, at, v >> 16);
  putBe16(b, at + 2, v & 0xFFFF);
}
inline void appendBe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void appendBe32(std::vector<uint8_t>& b, uint32_t v) {
  appendBe16(b, v >> 16);
  appendBe16(b, v & 0xFFFF);
}

// Where a chunk lies: the offset of its header and the size it declares.
struct ChunkAt {
  size_t at;
  uint32_t size;
};

// The first chunk named id after the 12-byte file header, or none.
inline std::optional<ChunkAt> findChunk(const std::vector<uint8_t>& file, const char* id,
                                        bool bigEndian) {
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = bigEndian ? be32(file, at + 4) : le32(file, at + 4);
    if (std::memcmp(file.data() + at, id, 4) == 0) return ChunkAt{at, size};
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// A chunk's body, cut at the file's end; empty when there is none.
inline std::vector<uint8_t> chunk(const std::vector<uint8_t>& file, const char* id,
                                  bool bigEndian) {
  const std::optional<ChunkAt> c = findChunk(file, id, bigEndian);
  if (!c) return {};
  const size_t end = std::min<size_t>(file.size(), c->at + 8 + c->size);
  return std::vector<uint8_t>(file.begin() + c->at + 8, file.begin() + end);
}

}  // namespace tavtest
