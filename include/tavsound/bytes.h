// Integers stored in a byte order, and four-character codes: one reading and
// one writing of each for the modules, the codecs and the host. Header-only
// and constexpr; the bytes may be uint8_t or char.
#pragma once

#include <cstdint>

namespace tavbytes {

template <typename Byte>
constexpr uint32_t byteAt(const Byte* p, int i) {
  static_assert(sizeof(Byte) == 1, "bytes are read one at a time");
  return static_cast<uint8_t>(p[i]);
}

template <typename Byte>
constexpr uint16_t readBe16(const Byte* p) {
  return static_cast<uint16_t>(byteAt(p, 0) << 8 | byteAt(p, 1));
}

template <typename Byte>
constexpr uint32_t readBe32(const Byte* p) {
  return byteAt(p, 0) << 24 | byteAt(p, 1) << 16 | byteAt(p, 2) << 8 | byteAt(p, 3);
}

template <typename Byte>
constexpr uint16_t readLe16(const Byte* p) {
  return static_cast<uint16_t>(byteAt(p, 0) | byteAt(p, 1) << 8);
}

template <typename Byte>
constexpr uint32_t readLe24(const Byte* p) {
  return byteAt(p, 0) | byteAt(p, 1) << 8 | byteAt(p, 2) << 16;
}

template <typename Byte>
constexpr uint32_t readLe32(const Byte* p) {
  return byteAt(p, 0) | byteAt(p, 1) << 8 | byteAt(p, 2) << 16 | byteAt(p, 3) << 24;
}

template <typename Byte>
constexpr void putBe16(Byte* p, uint16_t v) {
  static_assert(sizeof(Byte) == 1, "bytes are written one at a time");
  p[0] = static_cast<Byte>(v >> 8);
  p[1] = static_cast<Byte>(v);
}

template <typename Byte>
constexpr void putBe32(Byte* p, uint32_t v) {
  putBe16(p, static_cast<uint16_t>(v >> 16));
  putBe16(p + 2, static_cast<uint16_t>(v));
}

template <typename Byte>
constexpr void putLe16(Byte* p, uint16_t v) {
  static_assert(sizeof(Byte) == 1, "bytes are written one at a time");
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}

template <typename Byte>
constexpr void putLe32(Byte* p, uint32_t v) {
  putLe16(p, static_cast<uint16_t>(v));
  putLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

// A four-character code as a big-endian field holds it: fourCC("FORM").
constexpr uint32_t fourCC(const char (&s)[5]) {
  return readBe32(s);
}

static_assert(fourCC("FORM") == 0x464F524D);
static_assert(readLe32("RIFF") == 0x46464952);
static_assert(readBe16("\x80\x01") == 0x8001 && readLe16("\x80\x01") == 0x0180);
static_assert(readLe24("\x01\x02\x83") == 0x830201);
static_assert([] {
  uint8_t b[4] = {};
  putBe32(b, 0x01020384);
  const bool be = readBe32(b) == 0x01020384 && b[0] == 1;
  putLe32(b, 0x01020384);
  return be && readLe32(b) == 0x01020384 && b[0] == 0x84;
}());

}  // namespace tavbytes
