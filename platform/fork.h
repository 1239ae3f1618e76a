// Classic Mac files on a byte-stream file system: the resource fork map and
// the wrappers a fork travels in (MacBinary, BinHex 4.0, AppleSingle and
// AppleDouble). Each reader is a pure function from bytes to a view of the
// forks, bounded by its input; each writer makes the bytes the readers and
// the usual unpackers accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavsound/bytes.h"

namespace tavplatform {

// Bytes owned elsewhere (the input, or a Forks' storage).
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// What a wrapper holds. The views point into the input, or into storage for
// wrappers that encode their forks (BinHex).
struct Forks {
  std::vector<uint8_t> storage;
  ByteView data, resource;
  std::string name;  // the Mac file name, UTF-8; empty when the wrapper has none
  bool hasResourceFork = false;
};

// The wrappers, told apart by content.
enum class Wrapper { None, ResourceFork, MacBinary, BinHex, AppleSingle, AppleDouble };
const char* wrapperName(Wrapper wrapper);
// What a file is, by its first bytes (a few KB) and its size: a bare fork,
// one of the wrappers, or None.
Wrapper sniffWrapper(const uint8_t* head, size_t size, uint64_t fileSize);

// Unwrap one wrapper; false with a reason (damaged CRC, cut fork, ...).
bool readMacBinary(const uint8_t* bytes, size_t size, Forks* out, std::string* error);
bool readBinHex(const uint8_t* bytes, size_t size, Forks* out, std::string* error);
// The most a BinHex text of textSize bytes is let expand to: its runs let 3
// characters stand for 254 bytes, so a small text can claim gigabytes; real
// forks, even of silence, stay well within this. readBinHex refuses more
// before keeping any of it.
inline constexpr uint64_t kBinHexDecodedFloor = uint64_t{32} << 20;
inline constexpr uint32_t kBinHexDecodedRatio = 8;
uint64_t binHexDecodedLimit(size_t textSize);
bool readAppleSingle(const uint8_t* bytes, size_t size, Forks* out, std::string* error);
// Unwraps by sniffWrapper's answer; a bare fork is its own resource fork.
bool readForks(Wrapper wrapper, const uint8_t* bytes, size_t size, Forks* out, std::string* error);

// ---- The resource fork ----

using tavbytes::fourCC;
inline constexpr uint32_t kSndType = fourCC("snd ");

struct Resource {
  uint32_t type = 0;
  int16_t id = 0;
  std::string name;  // UTF-8 (stored as Mac Roman)
  bool hasName = false;
  uint8_t attributes = 0;
  uint32_t offset = 0;  // of the body in the fork
  uint32_t size = 0;    // of the body
};

struct ResourceMap {
  std::vector<Resource> resources;  // in map order: by type, then as listed
};

// Reads the map of a resource fork; every list, name and body is checked
// against the fork. An empty fork (0 bytes) has no resources.
bool readResourceMap(const uint8_t* fork, size_t size, ResourceMap* out, std::string* error);

// A resource to write: name is UTF-8, stored as Mac Roman.
struct NewResource {
  uint32_t type = kSndType;
  int16_t id = 128;
  std::string name;
  std::vector<uint8_t> body;
  uint8_t attributes = 0;  // the reference's attribute byte
};
// A resource fork holding them, types in first-seen order. False when it
// can't be written (bodies over the format's 16 MB, a name too long).
// namesLast: the name list after the reference lists where they fit.
bool writeResourceFork(const std::vector<NewResource>& resources, std::vector<uint8_t>* out,
                       std::string* error, bool namesLast = false);

// MacBinary III of a file with these forks (type and creator four bytes,
// created and modified at macTime: seconds since 1904).
bool writeMacBinary(const std::string& name, uint32_t type, uint32_t creator, uint32_t macTime,
                    ByteView data, ByteView resource, std::vector<uint8_t>* out,
                    std::string* error);
// An AppleDouble header file carrying the resource fork (the "._Name" file).
std::vector<uint8_t> writeAppleDouble(ByteView resource);

// ---- Shared by the wrappers ----

// Stores the reason and answers false, for readers that fail with one.
inline bool failWith(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// CRC-16 with polynomial 0x1021 and initial value 0 (MacBinary II, BinHex).
uint16_t crc16(const uint8_t* bytes, size_t size, uint16_t crc = 0);
// Mac Roman and UTF-8. Text that has no Mac Roman form fails.
std::string macRomanToUtf8(const uint8_t* bytes, size_t size);
bool utf8ToMacRoman(const std::string& text, std::string* out);

using tavbytes::putBe16;
using tavbytes::putBe32;
using tavbytes::readBe16;
using tavbytes::readBe32;

}  // namespace tavplatform
