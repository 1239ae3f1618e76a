// The resource fork: a 16-byte header, the resource bodies (each after its
// 4-byte length), and the map: a type list, a reference list per type, and
// the names. Every offset read is checked against the fork before use.
#include <algorithm>
#include <cstring>

#include "fork.h"
#include "tavsound/macroman.h"

namespace tavplatform {

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kMapHeader = 28;  // header copy, handle, file ref, attributes, two offsets
constexpr size_t kTypeEntry = 8;
constexpr size_t kReference = 12;
constexpr uint32_t kMaxDataArea = 1u << 24;  // bodies are found by 24-bit offsets

std::string typeText(uint32_t type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(type >> shift);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

}  // namespace

uint16_t crc16(const uint8_t* bytes, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(crc ^ bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::string macRomanToUtf8(const uint8_t* bytes, size_t size) {
  std::string s(3 * size, '\0');
  s.resize(tavtext::macRomanToUtf8(bytes, size, s.data()));
  return s;
}

bool utf8ToMacRoman(const std::string& text, std::string* out) {
  out->assign(text.size(), '\0');
  size_t n = 0;
  const bool fits = tavtext::utf8ToMacRoman(text.data(), text.size(),
                                            reinterpret_cast<uint8_t*>(out->data()), &n);
  out->resize(fits ? n : 0);
  return fits;
}

bool readResourceMap(const uint8_t* fork, size_t size, ResourceMap* out, std::string* error) {
  out->resources.clear();
  if (size == 0) return true;
  if (size < kHeader) return failWith(error, "the resource fork is cut inside its header");
  const uint64_t dataOffset = readBe32(fork), mapOffset = readBe32(fork + 4);
  const uint64_t dataLength = readBe32(fork + 8), mapLength = readBe32(fork + 12);
  if (dataOffset + dataLength > size || mapOffset + mapLength > size)
    return failWith(error,
                    "the resource fork is cut: its header claims " +
                        std::to_string(std::max(dataOffset + dataLength, mapOffset + mapLength)) +
                        " bytes, it holds " + std::to_string(size));
  if (dataOffset < kHeader || mapOffset < kHeader)
    return failWith(error, "the resource fork's data or map overlaps its header");
  if (mapLength < kMapHeader + 2) return failWith(error, "the resource map is too short");
  const uint8_t* map = fork + mapOffset;
  const size_t typeListOffset = readBe16(map + 24), nameListOffset = readBe16(map + 26);
  if (typeListOffset + 2 > mapLength)
    return failWith(error, "the resource type list lies outside the map");
  const uint8_t* typeList = map + typeListOffset;
  // The count is stored less one; 0xFFFF is an empty list.
  const size_t types = (readBe16(typeList) + 1) & 0xFFFF;
  const size_t typesEnd = typeListOffset + 2 + types * kTypeEntry;
  if (typesEnd > mapLength) return failWith(error, "the resource type list runs past the map");

  // Reference lists, each checked to lie in the map and to share no entry
  // with the type list or another type's list.
  struct Span {
    size_t begin, end;
  };
  std::vector<Span> spans;
  spans.reserve(types + 1);
  spans.push_back({typeListOffset, typesEnd});
  size_t total = 0;
  for (size_t t = 0; t < types; ++t) {
    const uint8_t* entry = typeList + 2 + t * kTypeEntry;
    const size_t count = size_t{readBe16(entry + 4)} + 1;
    const size_t begin = typeListOffset + readBe16(entry + 6);
    const size_t end = begin + count * kReference;
    if (end > mapLength)
      return failWith(error, "the reference list of type '" + typeText(readBe32(entry)) +
                                 "' runs past the map");
    spans.push_back({begin, end});
    total += count;
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t s = 1; s < spans.size(); ++s)
    if (spans[s].begin < spans[s - 1].end)
      return failWith(error, "the resource map's lists overlap");

  out->resources.reserve(total);
  for (size_t t = 0; t < types; ++t) {
    const uint8_t* entry = typeList + 2 + t * kTypeEntry;
    const uint32_t type = readBe32(entry);
    const size_t count = size_t{readBe16(entry + 4)} + 1;
    const uint8_t* refs = typeList + readBe16(entry + 6);
    for (size_t n = 0; n < count; ++n) {
      const uint8_t* ref = refs + n * kReference;
      Resource r;
      r.type = type;
      r.id = static_cast<int16_t>(readBe16(ref));
      r.attributes = ref[4];
      const std::string what = "resource '" + typeText(type) + "' " + std::to_string(r.id);
      const uint16_t nameOffset = readBe16(ref + 2);
      if (nameOffset != 0xFFFF) {
        const uint64_t at = uint64_t{nameListOffset} + nameOffset;
        // A name outside the map is dropped, the resource kept: some writers
        // let the name list run past the map's length.
        if (at + 1 <= mapLength && at + 1 + map[at] <= mapLength) {
          r.name = macRomanToUtf8(map + at + 1, map[at]);
          r.hasName = true;
        }
      }
      const uint64_t bodyAt = uint64_t{readBe32(ref + 4) & 0xFFFFFF};
      if (bodyAt + 4 > dataLength)
        return failWith(error, "the data of " + what + " lies outside the resource data");
      const uint64_t length = readBe32(fork + dataOffset + bodyAt);
      if (bodyAt + 4 + length > dataLength)
        return failWith(error, "the data of " + what + " runs past the end of the resource data (" +
                                   std::to_string(length) + " bytes claimed)");
      r.offset = static_cast<uint32_t>(dataOffset + bodyAt + 4);
      r.size = static_cast<uint32_t>(length);
      out->resources.push_back(std::move(r));
    }
  }
  return true;
}

bool writeResourceFork(const std::vector<NewResource>& resources, std::vector<uint8_t>* out,
                       std::string* error, bool namesLast) {
  // Types in first-seen order, each with its resources in input order.
  std::vector<uint32_t> types;
  std::vector<std::vector<size_t>> members;
  for (size_t i = 0; i < resources.size(); ++i) {
    const auto at = std::find(types.begin(), types.end(), resources[i].type);
    if (at == types.end()) {
      types.push_back(resources[i].type);
      members.push_back({i});
    } else {
      members[static_cast<size_t>(at - types.begin())].push_back(i);
    }
  }
  if (types.size() > 0x10000) return failWith(error, "too many resource types");
  for (const auto& m : members)
    if (m.size() > 0x10000) return failWith(error, "too many resources of one type");

  constexpr size_t kDataOffset = 256;  // the customary gap after the header
  std::vector<uint8_t> data;
  std::vector<uint32_t> bodyOffsets(resources.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    const std::vector<uint8_t>& body = resources[i].body;
    if (data.size() >= kMaxDataArea || body.size() > UINT32_MAX - 4)
      return failWith(error, "the resources hold more than a resource fork can (16 MB of data)");
    bodyOffsets[i] = static_cast<uint32_t>(data.size());
    uint8_t length[4];
    putBe32(length, static_cast<uint32_t>(body.size()));
    data.insert(data.end(), length, length + 4);
    data.insert(data.end(), body.begin(), body.end());
  }

  std::vector<uint8_t> names;
  std::vector<uint16_t> nameOffsets(resources.size(), 0xFFFF);
  for (size_t i = 0; i < resources.size(); ++i) {
    if (resources[i].name.empty()) continue;
    std::string mac;
    if (!utf8ToMacRoman(resources[i].name, &mac))
      return failWith(error, "the name '" + resources[i].name + "' has characters Mac Roman lacks");
    if (mac.size() > 255)
      return failWith(error, "the name '" + resources[i].name + "' is too long");
    if (names.size() > 0xFFFE) return failWith(error, "the resource names are too long together");
    nameOffsets[i] = static_cast<uint16_t>(names.size());
    names.push_back(static_cast<uint8_t>(mac.size()));
    names.insert(names.end(), mac.begin(), mac.end());
  }

  // The map: header, type entries, names, then the reference lists. Names
  // go first because their list must begin within 64 KB of the map and each
  // reference list within 64 KB of the type list, while the lists of many
  // resources run longer than that.
  // Asked for, and where the lists are short enough, the names go last, as
  // most writers lay the map out (some readers look for them there).
  const size_t typeEntries = 2 + types.size() * kTypeEntry;
  const size_t refsLength = resources.size() * kReference;
  namesLast = namesLast && kMapHeader + typeEntries + refsLength <= 0xFFFF;
  const size_t namesAt = kMapHeader + typeEntries + (namesLast ? refsLength : 0);
  const size_t refsAt = typeEntries + (namesLast ? 0 : names.size());  // from the type list
  std::vector<uint8_t> map(kMapHeader + typeEntries + refsLength + names.size(), 0);
  putBe16(&map[24], kMapHeader);
  if (namesAt > 0xFFFF) return failWith(error, "too many resource types for one resource map");
  putBe16(&map[26], static_cast<uint16_t>(namesAt));
  if (!names.empty()) std::memcpy(&map[namesAt], names.data(), names.size());
  uint8_t* typeList = &map[kMapHeader];
  putBe16(typeList, static_cast<uint16_t>(types.size() - 1));
  size_t refAt = refsAt;
  for (size_t t = 0; t < types.size(); ++t) {
    uint8_t* entry = typeList + 2 + t * kTypeEntry;
    if (refAt > 0xFFFF)
      return failWith(error,
                      "too many resources for one resource map (the reference list of type '" +
                          typeText(types[t]) + "' would start past 64 KB)");
    putBe32(entry, types[t]);
    putBe16(entry + 4, static_cast<uint16_t>(members[t].size() - 1));
    putBe16(entry + 6, static_cast<uint16_t>(refAt));
    for (const size_t i : members[t]) {
      uint8_t* ref = typeList + refAt;
      putBe16(ref, static_cast<uint16_t>(resources[i].id));
      putBe16(ref + 2, nameOffsets[i]);
      putBe32(ref + 4, bodyOffsets[i]);  // the attributes, then the 24-bit offset
      ref[4] = resources[i].attributes;
      refAt += kReference;
    }
  }

  out->assign(kDataOffset, 0);
  const uint32_t mapOffset = static_cast<uint32_t>(kDataOffset + data.size());
  putBe32(&(*out)[0], kDataOffset);
  putBe32(&(*out)[4], mapOffset);
  putBe32(&(*out)[8], static_cast<uint32_t>(data.size()));
  putBe32(&(*out)[12], static_cast<uint32_t>(map.size()));
  std::memcpy(map.data(), out->data(), kHeader);
  out->insert(out->end(), data.begin(), data.end());
  out->insert(out->end(), map.begin(), map.end());
  return true;
}

}  // namespace tavplatform
