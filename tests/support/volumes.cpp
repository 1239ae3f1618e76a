// The disk image writers of volumes.h.
#include "support/volumes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "support/bytes.h"

namespace tavtest {

namespace {

constexpr uint32_t kBlock = 4096;  // allocation block and B-tree node
// One constant for every time field keeps the clock out of the images, so equal inputs give equal
// bytes.
constexpr uint32_t kMacTime = 0xE0000000;

using tavtest::putBe16;
using tavtest::putBe32;
void put64(VolumeBytes& b, size_t at, uint64_t v) {
  putBe32(b, at, static_cast<uint32_t>(v >> 32));
  putBe32(b, at + 4, static_cast<uint32_t>(v));
}
// Copies the characters without a terminator. The text must fit its field, whose remaining bytes
// keep what they held, zero in a new buffer.
void putText(VolumeBytes& b, size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text));
}

// UTF-8 (of the Basic Multilingual Plane) to UTF-16 code units.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out += c;
      i += 1;
    } else if (c < 0xE0) {
      // The lead byte alone decides the length, so the input must be well-formed. For example, C3
      // A9 gives 0x03 << 6 | 0x29 = 0xE9.
      out += static_cast<char16_t>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      out += static_cast<char16_t>((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

// An extent: count consecutive allocation blocks from start.
struct Run {
  uint32_t start = 0, count = 0;
};

// A catalog record: its key's parent and name, then its data.
struct Record {
  uint32_t parent;
  std::u16string name;
  VolumeBytes data;
};

// The catalog's order: by parent, then by name with ASCII case folded.
bool keyLess(const Record& a, const Record& b) {
  // Names that differ only in ASCII case compare equal, and the stable sort then keeps them in
  // insertion order. The empty name of a thread record puts it ahead of everything else under the
  // same parent.
  auto fold = [](std::u16string s) {
    for (char16_t& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    return s;
  };
  return std::make_tuple(a.parent, fold(a.name)) < std::make_tuple(b.parent, fold(b.name));
}

// Serializes a record as it lies in the leaf. The key length leaves out its own two bytes: for the
// name "ab" it is 6 + 4 = 10, and the data begins at byte 12.
VolumeBytes keyed(const Record& r) {
  VolumeBytes out(8 + 2 * r.name.size());
  putBe16(out, 0, static_cast<uint32_t>(6 + 2 * r.name.size()));
  putBe32(out, 2, r.parent);
  putBe16(out, 6, static_cast<uint32_t>(r.name.size()));
  for (size_t i = 0; i < r.name.size(); ++i) putBe16(out, 8 + 2 * i, r.name[i]);
  out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

// The record stored under an item's own id with an empty name, leading back to the item's parent
// and name. The callers pass type 3 for folders and 4 for files.
VolumeBytes thread(uint32_t type, uint32_t parent, const std::u16string& name) {
  VolumeBytes t(10 + 2 * name.size());
  putBe16(t, 0, type);
  putBe32(t, 4, parent);
  putBe16(t, 8, static_cast<uint32_t>(name.size()));
  for (size_t i = 0; i < name.size(); ++i) putBe16(t, 10 + 2 * i, name[i]);
  return t;
}

// valence is the number of items directly inside the folder. The loop fills the five time fields
// at 12 to 28, and whatever is not set stays zero.
VolumeBytes folderRecord(uint32_t id, uint32_t valence) {
  VolumeBytes f(88);
  putBe16(f, 0, 1);
  putBe32(f, 4, valence);
  putBe32(f, 8, id);
  for (size_t at = 12; at < 32; at += 4) putBe32(f, at, kMacTime);
  return f;
}

// The block total counts every run, though only the first eight are stored here; writePlusVolume
// puts the rest in the overflow tree. size is written as given and need not agree with the runs.
void putForkData(VolumeBytes& b, size_t at, uint64_t size, const std::vector<Run>& runs) {
  put64(b, at, size);
  uint32_t blocks = 0;
  for (const Run& r : runs) blocks += r.count;
  putBe32(b, at + 12, blocks);
  for (size_t i = 0; i < runs.size() && i < 8; ++i) {
    putBe32(b, at + 16 + 8 * i, runs[i].start);
    putBe32(b, at + 20 + 8 * i, runs[i].count);
  }
}

// A node of records packed from byte 14, their offsets at its end.
VolumeBytes node(int8_t kind, uint8_t height, const std::vector<VolumeBytes>& records) {
  // The first eight bytes, the links to neighbouring nodes, stay zero because each tree has a
  // single leaf.
  VolumeBytes n(kBlock);
  n[8] = static_cast<uint8_t>(kind);
  n[9] = height;
  putBe16(n, 10, static_cast<uint32_t>(records.size()));
  size_t at = 14;
  // One pass more than there are records, to store where free space begins as well. Three records
  // write four offsets, at 4094, 4092, 4090 and 4088.
  for (size_t i = 0; i <= records.size(); ++i) {
    putBe16(n, kBlock - 2 * (i + 1), static_cast<uint32_t>(at));
    if (i == records.size()) break;
    // The offset table needs two bytes per record and two for the free space. With a single leaf
    // per tree, a volume with too many or too long names ends here.
    if (at + records[i].size() + 2 * (records.size() + 1) > kBlock)
      throw std::runtime_error("the test volume's records do not fit one node");
    std::copy(records[i].begin(), records[i].end(), n.begin() + at);
    at += records[i].size();
  }
  return n;
}

// The header node of a two-node tree: the header record, the user record and
// the node map.
VolumeBytes headerNode(uint32_t leafRecords, uint32_t maxKey, uint32_t attributes) {
  VolumeBytes header(106);
  // With no leaf records the tree is described as empty: no depth, root or leaves, and its second
  // node free.
  const bool leaf = leafRecords != 0;
  putBe16(header, 0, leaf ? 1 : 0);  // depth
  putBe32(header, 2, leaf ? 1 : 0);  // root
  putBe32(header, 6, leafRecords);
  putBe32(header, 10, leaf ? 1 : 0);  // first leaf
  putBe32(header, 14, leaf ? 1 : 0);  // last leaf
  putBe16(header, 18, kBlock);
  putBe16(header, 20, maxKey);
  putBe32(header, 22, 2);             // nodes
  putBe32(header, 26, leaf ? 0 : 1);  // free nodes
  putBe32(header, 32, kBlock);        // clump size
  putBe32(header, 38, attributes);
  // Fills the node exactly: 14 + 106 + 128 + 3840 bytes, then four offsets of two bytes, make
  // 4096.
  VolumeBytes map(kBlock - 14 - 106 - 128 - 8);
  // One bit per node from the top: 0xC0 marks the header and the leaf as used, 0x80 the header
  // alone.
  map[0] = leaf ? 0xC0 : 0x80;
  return node(1, 0, {header, VolumeBytes(128), map});
}

}  // namespace

// Places the forks first, because the image size, the catalog records and the bitmap all follow
// from their runs. The volume header comes last, since it needs the free block count.
VolumeBytes writePlusVolume(const PlusVolume& volume) {
  std::vector<std::string> folders;
  for (const PlusFile& f : volume.files)
    if (!f.folder.empty() && std::find(folders.begin(), folders.end(), f.folder) == folders.end())
      folders.push_back(f.folder);
  // Ids follow the order in which folders first appear among the files. With two folders they are
  // 16 and 17, and the first file gets 18.
  auto folderId = [&](const std::string& name) -> uint32_t {
    if (name.empty()) return 2;
    return 16 +
           static_cast<uint32_t>(std::find(folders.begin(), folders.end(), name) - folders.begin());
  };
  const uint32_t firstFileId = 16 + static_cast<uint32_t>(folders.size());

  // Where each fork goes.
  uint32_t next = 6;
  // Both lists get one entry per file, empty or not, so that index i is file i throughout.
  std::vector<std::vector<Run>> dataRuns, resourceRuns;
  std::vector<std::pair<uint32_t, VolumeBytes>> placed;  // block, bytes
  // Rounds up: 4096 bytes take one block, 4097 take two, and none take none.
  auto blocksOf = [](size_t size) { return static_cast<uint32_t>((size + kBlock - 1) / kBlock); };
  for (const PlusFile& f : volume.files) {
    std::vector<Run> runs;
    if (f.shareDataWith >= 0) {
      // Only files already laid out are in dataRuns, so at() throws for an index that is not an
      // earlier file. This file's own bytes are not placed, but its record still takes its length
      // from them unless claimDataSize is set.
      runs = dataRuns.at(static_cast<size_t>(f.shareDataWith));
    } else if (f.fragmented) {
      for (uint32_t i = 0; i < blocksOf(f.data.size()); ++i) {
        runs.push_back({next, 1});
        placed.emplace_back(
            next, VolumeBytes(f.data.begin() + i * kBlock,
                              f.data.begin() + std::min<size_t>(f.data.size(), (i + 1) * kBlock)));
        // Skips a block so that no two extents touch: three blocks starting at 6 go to 6, 8 and
        // 10, and the next fork starts at 12.
        next += 2;
      }
    } else if (!f.data.empty()) {
      runs.push_back({next, blocksOf(f.data.size())});
      placed.emplace_back(next, f.data);
      next += blocksOf(f.data.size());
    }
    dataRuns.push_back(runs);
    runs.clear();
    if (!f.resource.empty()) {
      runs.push_back({next, blocksOf(f.resource.size())});
      placed.emplace_back(next, f.resource);
      next += blocksOf(f.resource.size());
    }
    resourceRuns.push_back(runs);
  }
  // The extra 1 is the last block, for the alternate header. With no forks and the default
  // extraBlocks this gives 6 + 4 + 1 = 11 blocks.
  const uint32_t totalBlocks = next + volume.extraBlocks + 1;
  VolumeBytes image(size_t{totalBlocks} * kBlock);
  for (const auto& [block, bytes] : placed)
    std::copy(bytes.begin(), bytes.end(), image.begin() + size_t{block} * kBlock);

  // The catalog.
  const std::u16string volumeName = utf16(volume.name);
  std::vector<Record> records;
  // Every folder lies directly in the root, so the root's count is all folders plus the files that
  // name none.
  uint32_t rootValence = static_cast<uint32_t>(folders.size());
  for (const PlusFile& f : volume.files) rootValence += f.folder.empty();
  // The root folder is filed under parent 1 with the volume's name, and its thread under its own
  // id, 2.
  records.push_back({1, volumeName, folderRecord(2, rootValence)});
  records.push_back({2, u"", thread(3, 1, volumeName)});
  for (const std::string& name : folders) {
    uint32_t valence = 0;
    for (const PlusFile& f : volume.files) valence += f.folder == name;
    records.push_back({2, utf16(name), folderRecord(folderId(name), valence)});
    records.push_back({folderId(name), u"", thread(3, 2, utf16(name))});
  }
  std::vector<VolumeBytes> overflow;
  for (size_t i = 0; i < volume.files.size(); ++i) {
    const PlusFile& f = volume.files[i];
    const uint32_t id = firstFileId + static_cast<uint32_t>(i);
    // The two forks close the record: 80 bytes each, from 88 and from 168, end at 248.
    VolumeBytes r(248);
    putBe16(r, 0, 2);
    putBe16(r, 2, 2);  // has a thread
    putBe32(r, 8, id);
    for (size_t at = 12; at < 32; at += 4) putBe32(r, at, kMacTime);
    putBe32(r, 48, f.type);
    putBe32(r, 52, f.creator);
    // claimDataSize changes the stated length alone; the block total and the extents stay those
    // really laid out.
    putForkData(r, 88, f.claimDataSize ? f.claimDataSize : f.data.size(), dataRuns[i]);
    putForkData(r, 168, f.resource.size(), resourceRuns[i]);
    records.push_back({folderId(f.folder), utf16(f.name), r});
    records.push_back({id, u"", thread(4, folderId(f.folder), utf16(f.name))});
    // Extents past the record's eight, eight to an overflow record.
    for (size_t from = 8; from < dataRuns[i].size(); from += 8) {
      // A 12-byte key, its length field included, then room for eight extents; unused ones stay
      // zero. The fork type at byte 2 stays 0, the data fork, as resource forks never have more
      // than one run.
      VolumeBytes e(12 + 64);
      putBe16(e, 0, 10);
      putBe32(e, 4, id);
      // The key holds the position within the fork, not on the volume. A fragmented fork of ten
      // blocks gets one record, with 8 here and its last two extents.
      uint32_t before = 0;
      for (size_t k = 0; k < from; ++k) before += dataRuns[i][k].count;
      putBe32(e, 8, before);
      for (size_t k = 0; k < 8 && from + k < dataRuns[i].size(); ++k) {
        putBe32(e, 12 + 8 * k, dataRuns[i][from + k].start);
        putBe32(e, 16 + 8 * k, dataRuns[i][from + k].count);
      }
      // File ids and positions both rise as these are added, so the overflow leaf needs no
      // sorting.
      overflow.push_back(e);
    }
  }
  // A B-tree leaf must hold its records in key order, while they were gathered item by item.
  std::stable_sort(records.begin(), records.end(), keyLess);
  std::vector<VolumeBytes> leaf;
  for (const Record& r : records) leaf.push_back(keyed(r));

  // 10 is the key length written in the overflow records. The catalog's 516 is 6 + 2 * 255, what
  // keyed() writes for a name of 255 units.
  const VolumeBytes extentsHeader = headerNode(static_cast<uint32_t>(overflow.size()), 10, 2);
  const VolumeBytes extentsLeaf = overflow.empty() ? VolumeBytes(kBlock) : node(-1, 1, overflow);
  const VolumeBytes catalogHeader = headerNode(static_cast<uint32_t>(leaf.size()), 516, 6);
  const VolumeBytes catalogLeaf = node(-1, 1, leaf);
  std::copy(extentsHeader.begin(), extentsHeader.end(), image.begin() + 2 * kBlock);
  std::copy(extentsLeaf.begin(), extentsLeaf.end(), image.begin() + 3 * kBlock);
  std::copy(catalogHeader.begin(), catalogHeader.end(), image.begin() + 4 * kBlock);
  std::copy(catalogLeaf.begin(), catalogLeaf.end(), image.begin() + 5 * kBlock);

  // The allocation bitmap.
  std::vector<bool> used(totalBlocks, false);
  for (uint32_t b = 0; b < 6; ++b) used[b] = true;
  used[totalBlocks - 1] = true;
  // Blocks shared by two files are simply marked twice; free is counted from the marks, so they
  // count once.
  for (const auto& list : {dataRuns, resourceRuns})
    for (const auto& runs : list)
      for (const Run& r : runs)
        for (uint32_t b = r.start; b < r.start + r.count && b < totalBlocks; ++b) used[b] = true;
  uint32_t free = 0;
  // The highest bit of a byte is its lowest block. The bitmap is block 1 alone, so the volume must
  // stay within 4096 * 8 = 32768 blocks.
  for (uint32_t b = 0; b < totalBlocks; ++b) {
    if (used[b])
      image[kBlock + b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
    else
      ++free;
  }

  // The volume header and its alternate.
  VolumeBytes h(512);
  putText(h, 0, "H+");
  putBe16(h, 2, 4);
  putBe32(h, 4, 0x100);  // cleanly unmounted
  putText(h, 8, "10.0");
  for (size_t at = 16; at < 32; at += 4) putBe32(h, at, kMacTime);
  putBe32(h, 32, static_cast<uint32_t>(volume.files.size()));
  putBe32(h, 36, static_cast<uint32_t>(folders.size()));
  putBe32(h, 40, kBlock);
  // Only the stated count changes with claimBlocks; the image's size, bitmap and free count do
  // not.
  putBe32(h, 44, volume.claimBlocks ? volume.claimBlocks : totalBlocks);
  putBe32(h, 48, free);
  putBe32(h, 52, next);
  putBe32(h, 56, 65536);
  putBe32(h, 60, 65536);
  // The next unused catalog id, one past the last file's.
  putBe32(h, 64, firstFileId + static_cast<uint32_t>(volume.files.size()));
  putBe32(h, 68, 1);
  put64(h, 72, 1);  // Mac Roman names
  // The forks of the bitmap, the extents overflow tree and the catalog, matching the fixed blocks
  // 1, 2-3 and 4-5 filled above.
  putForkData(h, 112, kBlock, {{1, 1}});
  putForkData(h, 192, 2 * kBlock, {{2, 2}});
  putForkData(h, 272, 2 * kBlock, {{4, 2}});
  std::copy(h.begin(), h.end(), image.begin() + 1024);
  std::copy(h.begin(), h.end(), image.end() - 1024);
  return image;
}

// The volume is rounded up to whole blocks of blockSize. start must be at least 3, since blocks 0
// to 2 hold the descriptor and the two map entries.
VolumeBytes partitioned(const VolumeBytes& volume, uint32_t start, const char* type,
                        uint32_t blockSize) {
  const uint32_t sectors = static_cast<uint32_t>((volume.size() + blockSize - 1) / blockSize);
  VolumeBytes disk(size_t{start + sectors} * blockSize);
  putText(disk, 0, "ER");
  putBe16(disk, 2, blockSize);
  putBe32(disk, 4, start + sectors);
  auto entry = [&](size_t at, uint32_t first, uint32_t count, const char* name, const char* kind,
                   uint32_t status) {
    putText(disk, at, "PM");
    // Each entry repeats the number of entries in the map.
    putBe32(disk, at + 4, 2);
    putBe32(disk, at + 8, first);
    putBe32(disk, at + 12, count);
    putText(disk, at + 16, name);
    putText(disk, at + 48, kind);
    putBe32(disk, at + 84, count);
    putBe32(disk, at + 88, status);
  };
  // The map's own partition covers everything up to the volume: 63 blocks from block 1 when start
  // is 64.
  entry(blockSize, 1, start - 1, "Apple", "Apple_partition_map", 0x37);
  entry(2 * blockSize, start, sectors, "Macintosh", type, 0x7F);
  std::copy(volume.begin(), volume.end(), disk.begin() + size_t{start} * blockSize);
  return disk;
}

VolumeBytes hybridCd(const VolumeBytes& volume) {
  // Block 128 of 512 bytes is byte 65536, which leaves room for the descriptors at 32768 and
  // 34816, one 2048-byte sector each.
  VolumeBytes disk = partitioned(volume, 128);
  disk[32768] = 1;  // the primary volume descriptor
  putText(disk, 32769, "CD001");
  disk[32774] = 1;
  putText(disk, 32808, "SAMPLES");
  disk[34816] = 255;  // the set terminator
  putText(disk, 34817, "CD001");
  disk[34822] = 1;
  return disk;
}

VolumeBytes diskCopy42(const VolumeBytes& volume, const std::string& name) {
  // Sized once: the 84-byte header, then the volume.
  VolumeBytes image(84 + volume.size());
  // A length byte and then the characters; the name must stay within 63 bytes to end before the
  // data size at 64.
  image[0] = static_cast<uint8_t>(name.size());
  std::memcpy(image.data() + 1, name.data(), name.size());
  putBe32(image, 64, static_cast<uint32_t>(volume.size()));
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < volume.size(); i += 2) {
    // The checksum adds each big-endian 16-bit word and rotates the sum right by one bit. A first
    // word of 0003 gives 3, rotated to 0x80000001.
    sum += uint32_t{volume[i]} << 8 | volume[i + 1];
    sum = sum >> 1 | sum << 31;
  }
  putBe32(image, 72, sum);
  image[80] = volume.size() == 819200 ? 1 : 3;
  image[81] = 0x22;
  putBe16(image, 82, 0x0100);
  std::copy(volume.begin(), volume.end(), image.begin() + 84);
  return image;
}

// plusVolume must be a whole number of 4096-byte blocks, as writePlusVolume makes it, and at most
// 65535 of them, because the counts here are 16-bit fields.
VolumeBytes hfsWrapper(const VolumeBytes& plusVolume) {
  const uint32_t count = static_cast<uint32_t>(plusVolume.size() / kBlock);
  VolumeBytes image(kBlock + plusVolume.size());
  VolumeBytes m(162);
  putText(m, 0, "BD");
  putBe16(m, 18, count);
  putBe32(m, 20, kBlock);
  putBe16(m, 28, kBlock / 512);  // allocation block 0 starts past the MDB
  m[36] = 7;
  putText(m, 37, "Wrapper");
  putText(m, 124, "H+");
  // The embedded extent starts at allocation block 0 and covers all of them, so the inner volume
  // begins at byte 4096 of the image.
  putBe16(m, 126, 0);
  putBe16(m, 128, count);
  std::copy(m.begin(), m.end(), image.begin() + 1024);
  std::copy(plusVolume.begin(), plusVolume.end(), image.begin() + kBlock);
  return image;
}

}  // namespace tavtest
