// MacBinary I, II and III: a 128-byte header, an optional secondary header,
// then the data and resource forks, each padded to 128 bytes.
#include <cstring>

#include "fork.h"

namespace tavplatform {

namespace {

constexpr size_t kBlock = 128;

// Rounds up to a whole block: 0 stays 0, 128 stays 128, 129 becomes 256. In 64 bits, sums of
// 32-bit fork lengths cannot wrap.
uint64_t padded(uint64_t n) {
  return (n + kBlock - 1) / kBlock * kBlock;
}

}  // namespace

// The forks in out are views into bytes, which must outlive them. On failure out is left empty.
bool readMacBinary(const uint8_t* bytes, size_t size, Forks* out, std::string* error) {
  *out = Forks{};
  if (size < kBlock) return failWith(error, "the MacBinary header is cut");
  const uint8_t* h = bytes;
  // The name has 63 bytes of room, from offset 2 up to the field at 65.
  if (h[0] != 0 || h[74] != 0 || h[1] == 0 || h[1] > 63)
    return failWith(error, "not a MacBinary header");
  // MacBinary II and III carry a CRC of the first 124 bytes; MacBinary I has
  // zeros there.
  const uint16_t stored = readBe16(h + 124);
  // From version 129 on the CRC must match even when it is stored as zero; below that, only a
  // nonzero value is checked.
  if (h[122] >= 129 || stored != 0) {
    const uint16_t computed = crc16(h, 124);
    if (computed != stored)
      return failWith(error, "the MacBinary header's CRC is wrong (stored " +
                                 std::to_string(stored) + ", computed " + std::to_string(computed) +
                                 "): the header is damaged");
  }
  const uint64_t dataLength = readBe32(h + 83), resourceLength = readBe32(h + 87);
  const uint64_t secondary = h[122] >= 129 ? readBe16(h + 120) : 0;
  // With no secondary header and 200 data bytes, the data starts at 128 and the resource fork at
  // 128 + 256 = 384.
  const uint64_t dataAt = kBlock + padded(secondary);
  const uint64_t resourceAt = dataAt + padded(dataLength);
  if (dataAt + dataLength > size)
    return failWith(error, "the MacBinary data fork is cut: " + std::to_string(dataLength) +
                               " bytes claimed, " +
                               std::to_string(size > dataAt ? size - dataAt : 0) + " present");
  // Padding after the resource fork is not counted, so a file that stops at its last byte is
  // accepted.
  if (resourceAt + resourceLength > size)
    return failWith(error, "the MacBinary resource fork is cut: " + std::to_string(resourceLength) +
                               " bytes claimed, " +
                               std::to_string(size > resourceAt ? size - resourceAt : 0) +
                               " present");
  out->name = macRomanToUtf8(h + 2, h[1]);
  out->data = {bytes + dataAt, static_cast<size_t>(dataLength)};
  out->resource = {bytes + resourceAt, static_cast<size_t>(resourceLength)};
  out->hasResourceFork = resourceLength != 0;
  return true;
}

bool writeMacBinary(const std::string& name, uint32_t type, uint32_t creator, uint32_t macTime,
                    ByteView data, ByteView resource, std::vector<uint8_t>* out,
                    std::string* error) {
  std::string mac;
  // The limit applies to the converted name, since one character can take several bytes in UTF-8.
  if (!utf8ToMacRoman(name, &mac) || mac.empty() || mac.size() > 63)
    return failWith(error, "the file name '" + name + "' is not 1 to 63 Mac Roman characters");
  if (data.size > UINT32_MAX || resource.size > UINT32_MAX)
    return failWith(error, "a fork is too large for MacBinary");
  // Zeroing also sets the bytes readMacBinary needs at 0 and 74, and a secondary header length of
  // 0.
  uint8_t h[kBlock] = {};
  h[1] = static_cast<uint8_t>(mac.size());
  std::memcpy(h + 2, mac.data(), mac.size());
  putBe32(h + 65, type);
  putBe32(h + 69, creator);
  putBe32(h + 83, static_cast<uint32_t>(data.size));
  putBe32(h + 87, static_cast<uint32_t>(resource.size));
  putBe32(h + 91, macTime);
  putBe32(h + 95, macTime);
  std::memcpy(h + 102, "mBIN", 4);
  h[122] = 130;  // written as MacBinary III
  h[123] = 129;  // readable by MacBinary II readers
  // Has to follow every other header write, because it covers the first 124 bytes, versions
  // included.
  putBe16(h + 124, crc16(h, 124));
  out->assign(h, h + kBlock);
  for (const ByteView fork : {data, resource}) {
    if (fork.size) out->insert(out->end(), fork.data, fork.data + fork.size);
    // The header is one whole block, so padding the total also pads each fork: 128 + 200 bytes
    // grow to 384, where the reader looks next.
    out->resize(padded(out->size()), 0);
  }
  return true;
}

}  // namespace tavplatform
