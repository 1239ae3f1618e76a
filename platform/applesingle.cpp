// AppleSingle and AppleDouble: a header and a table of entries (id, offset,
// length); entry 1 is the data fork, 2 the resource fork, 3 the real name.
#include <cstring>

#include "fork.h"

namespace tavplatform {

namespace {

constexpr uint32_t kSingleMagic = 0x00051600, kDoubleMagic = 0x00051607;
// Both magics share one layout, so the reader treats them alike and writeAppleDouble places its
// two entries with these same sizes.
constexpr size_t kHeader = 26, kEntry = 12;
constexpr uint32_t kDataFork = 1, kResourceFork = 2, kRealName = 3, kFinderInfo = 9;

}  // namespace

// The forks in out are views into bytes, so the caller must keep that buffer alive while using
// them; the name is converted into a string of its own. A failure partway through the table leaves
// whatever earlier entries had set.
bool readAppleSingle(const uint8_t* bytes, size_t size, Forks* out, std::string* error) {
  *out = Forks{};
  if (size < kHeader) return failWith(error, "the AppleSingle/AppleDouble header is cut");
  const uint32_t magic = readBe32(bytes);
  if (magic != kSingleMagic && magic != kDoubleMagic)
    return failWith(error, "not an AppleSingle or AppleDouble file");
  const char* kind = magic == kSingleMagic ? "AppleSingle" : "AppleDouble";
  const size_t entries = readBe16(bytes + 24);
  // With 2 entries the table ends at 26 + 2 * 12 = 50, so a shorter file is refused before any
  // entry is read.
  if (kHeader + entries * kEntry > size)
    return failWith(error, std::string("the ") + kind + " entry table is cut");
  for (size_t e = 0; e < entries; ++e) {
    const uint8_t* entry = bytes + kHeader + e * kEntry;
    const uint32_t id = readBe32(entry);
    // The 32-bit fields are widened to 64 bits so that offset + length below cannot wrap around
    // and slip past the size check.
    const uint64_t offset = readBe32(entry + 4), length = readBe32(entry + 8);
    // Skipping comes before the range check, so an entry of another kind cannot fail the file,
    // even with a range outside it.
    if (id != kDataFork && id != kResourceFork && id != kRealName) continue;
    if (offset + length > size)
      return failWith(error, std::string("the ") + kind +
                                 (id == kResourceFork ? " resource fork"
                                  : id == kDataFork   ? " data fork"
                                                      : " file name") +
                                 " is cut: " + std::to_string(length) + " bytes claimed at " +
                                 std::to_string(offset) + ", the file holds " +
                                 std::to_string(size));
    const ByteView view{bytes + offset, static_cast<size_t>(length)};
    if (id == kDataFork) {
      out->data = view;
    } else if (id == kResourceFork) {
      out->resource = view;
      // Set by the entry's presence, even when its length is 0; readBinHex instead goes by the
      // length.
      out->hasResourceFork = true;
    } else {
      out->name = macRomanToUtf8(view.data, view.size);
    }
  }
  return true;
}

std::vector<uint8_t> writeAppleDouble(ByteView resource) {
  // Finder information (32 bytes, none set), then the resource fork.
  constexpr size_t kFinderInfoSize = 32;
  constexpr size_t kEntries = 2;
  // The offsets come to 26 + 2 * 12 = 50 for the Finder information and 50 + 32 = 82 for the fork,
  // so a 10-byte fork makes a 92-byte file. The zero fill supplies the Finder information and the
  // header bytes not written below.
  const size_t finderAt = kHeader + kEntries * kEntry;
  const size_t resourceAt = finderAt + kFinderInfoSize;
  std::vector<uint8_t> out(resourceAt + resource.size, 0);
  putBe32(&out[0], kDoubleMagic);
  putBe32(&out[4], 0x00020000);
  putBe16(&out[24], kEntries);
  uint8_t* entry = &out[kHeader];
  putBe32(entry, kFinderInfo);
  putBe32(entry + 4, static_cast<uint32_t>(finderAt));
  putBe32(entry + 8, kFinderInfoSize);
  putBe32(entry + 12, kResourceFork);
  putBe32(entry + 16, static_cast<uint32_t>(resourceAt));
  putBe32(entry + 20, static_cast<uint32_t>(resource.size));
  // An empty view may carry a null pointer, which memcpy must not be given.
  if (resource.size) std::memcpy(out.data() + resourceAt, resource.data, resource.size);
  return out;
}

}  // namespace tavplatform
