// HFS and HFS+ volumes and the images that hold them. Each B-tree is read
// whole from its extents, then walked along its leaf chain with every node
// visited at most once; every record, key and name is checked against its
// node, and every extent against the volume, before it is used.
#include "volume.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace tavplatform {

namespace {

constexpr uint16_t kHfsSignature = 0x4244;        // "BD"
constexpr uint16_t kPlusSignature = 0x482B;       // "H+"
constexpr uint16_t kHfsxSignature = 0x4858;       // "HX"
constexpr uint16_t kMfsSignature = 0xD2D7;        // the flat file system before HFS
constexpr uint16_t kDriverSignature = 0x4552;     // "ER", block 0 of a partitioned disk
constexpr uint16_t kPartitionSignature = 0x504D;  // "PM"
constexpr size_t kSector = 512;
constexpr size_t kHeaderAt = 1024;  // of the MDB or the HFS+ volume header
constexpr size_t kDiskCopyHeader = 84;
// Sector 16 of a CD's 2048-byte sectors: 16 * 2048 = 32768.
constexpr size_t kIsoDescriptorAt = 32768;
// The root folder has id 2 and names 1 as its parent; readCatalog ends each path at the first and
// checks the second.
constexpr uint32_t kRootFolder = 2, kRootParent = 1;
// Fixed ids under which the two trees' own extents are looked up; they have no catalog record to
// give them one.
constexpr uint32_t kExtentsFileId = 3, kCatalogFileId = 4;
// The fork bytes as they stand in the keys of the extents overflow tree.
constexpr uint8_t kDataFork = 0x00, kResourceFork = 0xFF;

// The high half is widened before the shift: shifting a 32-bit value by 32 is undefined.
uint64_t readBe64(const uint8_t* p) {
  return uint64_t{readBe32(p)} << 32 | readBe32(p + 4);
}

// The identifier follows a one-byte descriptor type, hence the + 1, and the size must cover both:
// 1 + 5 bytes.
bool hasIsoDescriptor(const uint8_t* bytes, size_t size) {
  return size >= kIsoDescriptorAt + 6 && std::memcmp(bytes + kIsoDescriptorAt + 1, "CD001", 5) == 0;
}

// An input too short for a header gives 0, which equals none of the signatures, so callers need no
// size check of their own.
uint16_t volumeSignature(const uint8_t* bytes, size_t size) {
  return size >= kHeaderAt + 2 ? readBe16(bytes + kHeaderAt) : 0;
}

// A partitioned disk's block size: its partition map entries lie one to a
// block from block 1, in 512-byte blocks or in the driver descriptor's
// larger ones (CDs of 2048). 0: no partition map.
size_t partitionBlock(const uint8_t* bytes, size_t size) {
  if (size < 2 * kSector || readBe16(bytes) != kDriverSignature) return 0;
  // Entries at 512 are tried first, so they win even when the descriptor names a larger block.
  if (readBe16(bytes + kSector) == kPartitionSignature) return kSector;
  const size_t block = readBe16(bytes + 2);
  // Just these sizes are taken from the descriptor. The size test comes before the read at block,
  // and also promises readPartitionMap a whole first entry.
  if ((block == 1024 || block == 2048 || block == 4096) && size >= 2 * block &&
      readBe16(bytes + block) == kPartitionSignature)
    return block;
  return 0;
}

bool isVolumeSignature(uint16_t s) {
  return s == kHfsSignature || s == kPlusSignature || s == kHfsxSignature;
}

// A weak test: the format word at 82, a name length that fits its 64-byte field, and a data size
// of whole sectors. sniffImage therefore also asks for a volume signature behind the header.
bool looksLikeDiskCopy(const uint8_t* bytes, size_t size) {
  if (size < kDiskCopyHeader || readBe16(bytes + 82) != 0x0100 || bytes[0] > 63) return false;
  const uint32_t dataSize = readBe32(bytes + 64);
  return dataSize != 0 && dataSize % kSector == 0;
}

// UTF-16 (big-endian) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const uint8_t* p, size_t units) {
  std::string out;
  // Appends one code point as 1 to 4 bytes. U+00E9 takes two: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
  // 0xA9.
  auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = readBe16(p + 2 * i);
    // A high surrogate counts only with a low one after it, and the bound on i keeps that look
    // ahead inside the name. D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const uint32_t low = readBe16(p + 2 * i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone high surrogate uses up one unit only, so the unit after it is still converted on its
    // own.
    put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

// Consecutive allocation blocks, numbered from the volume's allocation block 0. A count of 0 marks
// the end of an extents record.
struct BlockRun {
  uint32_t start = 0, count = 0;
};

// One volume being read: where it lies, its allocation blocks, and the
// failure once there is one.
class VolumeReader {
 public:
  // The image is borrowed and must outlive the reader. offset + size must lie within imageSize;
  // the callers check this, and the header reads rely on it.
  VolumeReader(const uint8_t* image, size_t imageSize, uint64_t offset, uint64_t size)
      : image_(image), imageSize_(imageSize), offset_(offset), size_(size) {}

  // To be called once per reader: overflow_ and owned_ gather entries and are not cleared.
  bool read(Volume* out);
  VolumeStatus status() const { return status_; }
  const std::string& error() const { return error_; }

 private:
  // A B-tree's file with the header fields that walkLeaves needs, filled in by loadTree.
  struct Tree {
    const char* name = "";
    // The tree's file: in place in the image when it is one extent (only
    // the nodes walked are paged in), else gathered into owned.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::vector<uint8_t> owned;
    // loadTree has checked that totalNodes * nodeSize fits in size, so a node number below
    // totalNodes can be turned into a pointer without a further check.
    uint32_t nodeSize = 0, totalNodes = 0, firstLeaf = 0, leafRecords = 0;
    Tree() = default;
    Tree(const Tree&) = delete;  // bytes may point into owned
    Tree& operator=(const Tree&) = delete;
  };
  // A catalog folder, kept under its id; following parent leads up to the root.
  struct Folder {
    uint32_t parent = 0;
    std::string name;
  };
  // An extent with the words that name its fork in an error message.
  struct Owned {
    BlockRun run;
    std::string owner;
  };
  using OverflowKey = std::tuple<uint32_t, uint8_t, uint32_t>;  // file, fork, first block

  // Returns false so that a caller can record the failure and leave in one statement.
  bool fail(VolumeStatus status, std::string text) {
    status_ = status;
    error_ = std::move(text);
    return false;
  }
  bool readHfs(Volume* out);
  bool readPlus(Volume* out);
  bool readWrapped(uint32_t start, uint32_t count, Volume* out);
  bool resolve(uint32_t fileId, uint8_t forkType, uint64_t logical, std::vector<BlockRun> runs,
               const std::string& owner, VolumeFork* out);
  bool loadTree(const char* name, uint32_t fileId, uint64_t logical,
                const std::vector<BlockRun>& runs, Tree* tree);
  template <typename Visit>
  bool walkLeaves(const Tree& tree, Visit visit);
  bool readOverflow(const Tree& tree);
  bool readCatalog(const Tree& tree, Volume* out);
  bool checkOverlaps();
  std::vector<BlockRun> hfsRuns(const uint8_t* p) const;
  std::vector<BlockRun> plusRuns(const uint8_t* p) const;

  const uint8_t* image_;
  size_t imageSize_;
  uint64_t offset_, size_;
  // Chooses between the HFS and HFS+ record layouts, so it has to be set before the first tree is
  // loaded.
  bool plus_ = false;
  // Stays 0 for HFS+, whose block 0 is the start of the volume.
  uint64_t blocksAt_ = 0;  // allocation block 0, from the volume's start
  uint32_t blockSize_ = 0, totalBlocks_ = 0;
  // Filled by readOverflow before the catalog is loaded. While the extents tree itself is loaded
  // it is still empty, so that file must fit in the extents its header gives.
  std::map<OverflowKey, std::vector<BlockRun>> overflow_;
  // Each extent that resolve accepted, for the trees and the forks of all files, gathered for
  // checkOverlaps.
  std::vector<Owned> owned_;
  VolumeStatus status_ = VolumeStatus::Ok;
  std::string error_;
};

// Reads 12 bytes: three pairs of 16-bit start and count. Unused pairs are returned too; resolve
// stops at the first empty one.
std::vector<BlockRun> VolumeReader::hfsRuns(const uint8_t* p) const {
  std::vector<BlockRun> runs;
  for (int i = 0; i < 3; ++i) runs.push_back({readBe16(p + 4 * i), readBe16(p + 4 * i + 2)});
  return runs;
}

// The HFS+ form takes 64 bytes: eight pairs of 32-bit start and count.
std::vector<BlockRun> VolumeReader::plusRuns(const uint8_t* p) const {
  std::vector<BlockRun> runs;
  for (int i = 0; i < 8; ++i) runs.push_back({readBe32(p + 8 * i), readBe32(p + 8 * i + 4)});
  return runs;
}

// A fork's extents: those of its record, continued from the extents
// overflow tree until they hold its logical length; each inside the volume.
bool VolumeReader::resolve(uint32_t fileId, uint8_t forkType, uint64_t logical,
                           std::vector<BlockRun> runs, const std::string& owner, VolumeFork* out) {
  *out = VolumeFork{};
  out->size = logical;
  // Rounds up without adding to logical, which comes from the image and could overflow near the
  // top of 64 bits. 1000 bytes in blocks of 512 need 1 + 1 = 2.
  const uint64_t needed = logical / blockSize_ + (logical % blockSize_ != 0);
  std::vector<BlockRun> all;
  uint64_t blocks = 0;
  // Takes a record's extents up to the first empty one and counts their blocks.
  auto take = [&](const std::vector<BlockRun>& record) {
    for (const BlockRun& r : record) {
      if (r.count == 0) break;
      all.push_back(r);
      blocks += r.count;
    }
  };
  take(runs);
  // Each overflow record starts where the extents before it end, so a
  // record found twice would mean a count of zero: at most one per record.
  for (size_t lookups = 0; blocks < needed; ++lookups) {
    // The key's last part is the count of the fork's blocks found so far: after extents of 10, 5
    // and 5 blocks the next record is sought at 20.
    const auto more = overflow_.find({fileId, forkType, static_cast<uint32_t>(blocks)});
    // The key holds 32 bits, so a count beyond that is refused rather than looked up cut short.
    if (more == overflow_.end() || lookups > overflow_.size() || blocks > UINT32_MAX)
      return fail(VolumeStatus::Damaged, "the extents of " + owner + " hold " +
                                             std::to_string(blocks * blockSize_) +
                                             " bytes of its " + std::to_string(logical));
    const uint64_t before = blocks;
    take(more->second);
    // Without progress the next lookup would find this same record again.
    if (blocks == before)
      return fail(VolumeStatus::Damaged, "an empty extents record continues " + owner);
  }
  uint64_t left = logical;
  for (const BlockRun& r : all) {
    // The sum is made in 64 bits; in 32 a start near the maximum could wrap round and pass.
    if (uint64_t{r.start} + r.count > totalBlocks_)
      return fail(VolumeStatus::Damaged,
                  "an extent of " + owner + " (blocks " + std::to_string(r.start) + " to " +
                      std::to_string(uint64_t{r.start} + r.count - 1) +
                      ") lies past the volume's " + std::to_string(totalBlocks_) + " blocks");
    // Blocks past the logical length are allocated to the fork as well, so they are recorded for
    // the overlap check before the next line leaves them out of the result.
    owned_.push_back({r, owner});
    if (left == 0) continue;
    // Volume block numbers become byte offsets in the whole image here, so forkBytes needs nothing
    // but the image.
    const uint64_t at = offset_ + blocksAt_ + uint64_t{r.start} * blockSize_;
    // The last extent is cut to the logical length: 1000 bytes in one run of two 512-byte blocks
    // give an extent of 1000, not 1024.
    const uint64_t length = std::min<uint64_t>(left, uint64_t{r.count} * blockSize_);
    out->extents.push_back({at, length});
    left -= length;
  }
  if (left != 0)
    return fail(VolumeStatus::Damaged, "the extents of " + owner + " hold " +
                                           std::to_string(logical - left) + " bytes of its " +
                                           std::to_string(logical));
  return true;
}

// Resolves the tree's file, makes its bytes contiguous and checks the header node, in that order.
// What it accepts here walkLeaves takes for granted.
bool VolumeReader::loadTree(const char* name, uint32_t fileId, uint64_t logical,
                            const std::vector<BlockRun>& runs, Tree* tree) {
  tree->name = name;
  VolumeFork fork;
  if (!resolve(fileId, kDataFork, logical, runs, std::string("the ") + name + " file", &fork))
    return false;
  // The size is compared with what remains after the offset, so no sum can overflow.
  if (fork.extents.size() == 1 && fork.extents[0].offset <= imageSize_ &&
      fork.extents[0].size <= imageSize_ - fork.extents[0].offset) {
    tree->bytes = image_ + fork.extents[0].offset;
    tree->size = static_cast<size_t>(fork.size);
  } else {
    // Covers a file in several extents and one with none. An empty file gives size 0 and fails the
    // header test below.
    tree->owned = forkBytes(image_, imageSize_, fork);
    tree->bytes = tree->owned.data();
    tree->size = tree->owned.size();
  }
  const uint8_t* b = tree->bytes;
  if (tree->size < kSector)
    return fail(VolumeStatus::Damaged, std::string("the ") + name + " file has no header node");
  // The header node's descriptor, then its header record.
  const uint32_t nodeSize = readBe16(b + 32);
  // Byte 8 is the node's kind, 1 for a header node, and bytes 10 and 11 count its records; a
  // header node has three.
  if (b[8] != 1 || readBe16(b + 10) < 3)
    return fail(VolumeStatus::Damaged, std::string("the ") + name + " tree has no header node");
  // n & (n - 1) is 0 just for powers of two (and 0, ruled out by the lower bound). HFS trees have
  // nodes of 512 bytes only.
  if (nodeSize < kSector || nodeSize > 32768 || (nodeSize & (nodeSize - 1)) ||
      (!plus_ && nodeSize != kSector))
    return fail(VolumeStatus::Damaged, std::string("the ") + name + " tree's node size " +
                                           std::to_string(nodeSize) + " is not one a volume uses");
  tree->nodeSize = nodeSize;
  // These offsets count from the node's start; the header record begins after the 14-byte
  // descriptor, so 36 is its byte 22.
  tree->totalNodes = readBe32(b + 36);
  tree->firstLeaf = readBe32(b + 24);
  tree->leafRecords = readBe32(b + 20);
  // Keeps every node number below totalNodes inside the file's bytes, and so also bounds the size
  // of the seen table in walkLeaves.
  if (uint64_t{tree->totalNodes} * nodeSize > tree->size)
    return fail(VolumeStatus::Damaged,
                std::string("the ") + name + " tree claims " + std::to_string(tree->totalNodes) +
                    " nodes, its file holds " + std::to_string(tree->size / nodeSize));
  return true;
}

// Calls visit(record, length) for each leaf record in key order; visit
// answers false after failing.
template <typename Visit>
bool VolumeReader::walkLeaves(const Tree& tree, Visit visit) {
  // One flag per node, so a chain that loops back ends in an error instead of running on.
  std::vector<bool> seen(tree.totalNodes, false);
  uint64_t seenRecords = 0;
  // Node 0 is the header node, so a link of 0 ends the chain; a tree without leaves starts with 0
  // and is not walked at all.
  for (uint32_t node = tree.firstLeaf; node != 0;) {
    const std::string what = std::string(tree.name) + " node " + std::to_string(node);
    if (node >= tree.totalNodes)
      return fail(VolumeStatus::Damaged,
                  what + " is past the tree's " + std::to_string(tree.totalNodes) + " nodes");
    if (seen[node]) return fail(VolumeStatus::Damaged, what + " is visited twice");
    seen[node] = true;
    const uint8_t* n = tree.bytes + size_t{node} * tree.nodeSize;
    // A leaf has kind -1, stored as 0xFF.
    if (static_cast<int8_t>(n[8]) != -1)
      return fail(VolumeStatus::Damaged, what + " is in the leaf chain but is no leaf");
    const size_t records = readBe16(n + 10);
    // The node must hold its 14-byte descriptor and one 2-byte offset per record, plus one for the
    // free space. A 512-byte node can have at most 248 records: 14 + 2 * 249 = 512.
    if (14 + 2 * (records + 1) > tree.nodeSize)
      return fail(VolumeStatus::Damaged,
                  what + " claims " + std::to_string(records) + " records, more than it holds");
    const size_t table = tree.nodeSize - 2 * (records + 1);
    // The offsets run backwards from the node's end. In a 512-byte node with 3 records, record 0's
    // offset is at 510 and the free space's at 504, which is also where table points.
    auto offsetOf = [&](size_t i) { return size_t{readBe16(n + tree.nodeSize - 2 * (i + 1))}; };
    for (size_t i = 0; i < records; ++i) {
      const size_t from = offsetOf(i), to = offsetOf(i + 1);
      // A record may not reach into the descriptor or the offset table. An empty one (to == from)
      // passes, so visitors must check the length before reading.
      if (from < 14 || to < from || to > table)
        return fail(VolumeStatus::Damaged, what + ": record " + std::to_string(i) +
                                               " lies outside the node (" + std::to_string(from) +
                                               " to " + std::to_string(to) + ")");
      if (!visit(n + from, to - from, what)) return false;
    }
    // The descriptor begins with the number of the next node in the chain.
    node = readBe32(n);
    seenRecords += records;
  }
  // A chain cut short would lose files without a trace.
  if (seenRecords != tree.leafRecords)
    return fail(VolumeStatus::Damaged, std::string("the ") + tree.name + " tree's header counts " +
                                           std::to_string(tree.leafRecords) +
                                           " leaf records, its leaf chain holds " +
                                           std::to_string(seenRecords));
  return true;
}

// Stores the records of the extents overflow tree under the keys that resolve looks up. It must
// succeed before the catalog is read.
bool VolumeReader::readOverflow(const Tree& tree) {
  return walkLeaves(tree, [&](const uint8_t* r, size_t length, const std::string& what) {
    // Here keyLength includes the length field itself: 1 + 7 bytes for HFS, 2 + 10 for HFS+.
    const size_t keyLength = plus_ ? 12 : 8, runsLength = plus_ ? 64 : 12;
    // The size test comes first, as the key's stored length may be read only from a record that is
    // long enough.
    if (length < keyLength + runsLength ||
        (plus_ ? readBe16(r) : r[0]) + (plus_ ? 2u : 1u) != keyLength)
      return fail(VolumeStatus::Damaged,
                  what + ": an extents record of " + std::to_string(length) + " bytes is not one");
    const uint8_t forkType = plus_ ? r[2] : r[1];
    const uint32_t fileId = plus_ ? readBe32(r + 4) : readBe32(r + 2);
    const uint32_t first = plus_ ? readBe32(r + 8) : readBe16(r + 6);
    auto runs = plus_ ? plusRuns(r + keyLength) : hfsRuns(r + keyLength);
    // emplace leaves an existing entry alone and reports it; two records for one place would make
    // the fork's contents ambiguous.
    if (!overflow_.emplace(OverflowKey{fileId, forkType, first}, std::move(runs)).second)
      return fail(VolumeStatus::Damaged, what + ": file " + std::to_string(fileId) +
                                             " has two extents records at block " +
                                             std::to_string(first));
    return true;
  });
}

// Works in two passes. The walk gathers folders and files; paths and forks are resolved
// afterwards, since a file's record can come before that of a folder above it.
bool VolumeReader::readCatalog(const Tree& tree, Volume* out) {
  std::map<uint32_t, Folder> folders;
  // These lists run in step: files[i] has its parent and name in fileNames[i], its data fork at 2
  // * i and its resource fork at 2 * i + 1 of the fork lists.
  std::vector<std::pair<uint32_t, std::string>> fileNames;  // parent, name
  std::vector<VolumeFile> files;
  std::vector<uint64_t> forkSizes;  // data and resource length of each file
  std::vector<std::vector<BlockRun>> forkRuns;
  const bool ok = walkLeaves(tree, [&](const uint8_t* r, size_t length, const std::string& what) {
    uint32_t parent;
    std::string name;
    size_t dataAt;
    if (plus_) {
      const size_t keyLength = length >= 2 ? readBe16(r) : 0;
      // The stored key length leaves out its own 2 bytes. The least key is 6: a 4-byte parent id
      // and a 2-byte name length.
      if (length < 8 || keyLength < 6 || 2 + keyLength > length)
        return fail(VolumeStatus::Damaged, what + ": a key of " + std::to_string(keyLength) +
                                               " bytes does not fit its record");
      const size_t units = readBe16(r + 6);
      // The name starts at byte 8 and must end within the key: a key of 16 ends at byte 18 and has
      // room for 5 units.
      if (units > 255 || 8 + 2 * units > 2 + keyLength)
        return fail(VolumeStatus::Damaged, what + ": a name of " + std::to_string(units) +
                                               " characters does not fit its key");
      parent = readBe32(r + 2);
      name = utf16ToUtf8(r + 8, units);
      dataAt = 2 + keyLength;
    } else {
      const size_t keyLength = length >= 1 ? r[0] : 0;
      // In HFS the length is one byte, and the least key of 6 is a reserved byte, the 4-byte
      // parent id and the name's length byte.
      if (length < 7 || keyLength < 6 || 1 + keyLength > length)
        return fail(VolumeStatus::Damaged, what + ": a key of " + std::to_string(keyLength) +
                                               " bytes does not fit its record");
      const size_t chars = r[6];
      if (chars > 31 || 7 + chars > 1 + keyLength)
        return fail(VolumeStatus::Damaged, what + ": a name of " + std::to_string(chars) +
                                               " characters does not fit its key");
      parent = readBe32(r + 2);
      name = macRomanToUtf8(r + 7, chars);
      // HFS data begins at an even offset, so an odd end of key is rounded up: key lengths 10 and
      // 11 both give 12.
      dataAt = (1 + keyLength + 1) & ~size_t{1};
    }
    if (dataAt + 2 > length)
      return fail(VolumeStatus::Damaged, what + ": a record with no room for its data");
    const uint8_t* d = r + dataAt;
    const size_t dataLength = length - dataAt;
    // The type is one byte in HFS and two in HFS+.
    const uint32_t type = plus_ ? readBe16(d) : d[0];
    const size_t folderLength = plus_ ? 88 : 70, fileLength = plus_ ? 248 : 102;
    // The lengths are checked for folders and files alone, the two types whose fixed fields are
    // read below; other records, such as threads, are passed over.
    if ((type == 1 && dataLength < folderLength) || (type == 2 && dataLength < fileLength))
      return fail(VolumeStatus::Damaged, what + ": the record of '" + name + "' is cut");
    if (type == 1) {
      const uint32_t id = plus_ ? readBe32(d + 8) : readBe32(d + 6);
      if (!folders.emplace(id, Folder{parent, name}).second)
        return fail(VolumeStatus::Damaged,
                    what + ": folder " + std::to_string(id) + " is in the catalog twice");
    } else if (type == 2) {
      VolumeFile f;
      f.type = readBe32(d + (plus_ ? 48 : 4));
      f.creator = readBe32(d + (plus_ ? 52 : 8));
      f.id = readBe32(d + (plus_ ? 8 : 20));
      fileNames.emplace_back(parent, name);
      if (plus_) {
        // HFS+ keeps each fork in 80 bytes, data at 88 and resource at 168: the logical length
        // first, the eight extents 16 bytes in.
        forkSizes.push_back(readBe64(d + 88));
        forkRuns.push_back(plusRuns(d + 88 + 16));
        forkSizes.push_back(readBe64(d + 168));
        forkRuns.push_back(plusRuns(d + 168 + 16));
      } else {
        // HFS keeps lengths and extents apart: data at 26 and 74, resource at 36 and 86.
        forkSizes.push_back(readBe32(d + 26));
        forkRuns.push_back(hfsRuns(d + 74));
        forkSizes.push_back(readBe32(d + 36));
        forkRuns.push_back(hfsRuns(d + 86));
      }
      files.push_back(std::move(f));
    }
    return true;
  });
  if (!ok) return false;

  const auto root = folders.find(kRootFolder);
  if (root == folders.end() || root->second.parent != kRootParent)
    return fail(VolumeStatus::Damaged, "the catalog has no root folder");
  // The root folder's name becomes the volume's name, replacing the one readHfs took from the
  // header.
  out->name = root->second.name;
  for (size_t i = 0; i < files.size(); ++i) {
    VolumeFile& f = files[i];
    std::string path = fileNames[i].second;
    uint32_t folder = fileNames[i].first;
    // Builds the path from the file upwards, putting each folder in front, as in
    // "Disk:Sounds:Bell".
    for (size_t depth = 0;; ++depth) {
      const auto it = folders.find(folder);
      if (it == folders.end())
        return fail(VolumeStatus::Damaged, "the folder of '" + path + "' (" +
                                               std::to_string(folder) + ") is not in the catalog");
      // A climb of more steps than there are folders must have met one of them twice, so a ring of
      // parents ends here.
      if (depth > folders.size())
        return fail(VolumeStatus::Damaged,
                    "folder " + std::to_string(folder) + " is inside itself");
      path = it->second.name + ":" + path;
      // Tested after the root's name is added, so the path starts with it and the root's parent,
      // which has no record, is not looked up.
      if (folder == kRootFolder) break;
      folder = it->second.parent;
    }
    f.path = std::move(path);
    // The path is set before this, as it names the fork in the messages of resolve and
    // checkOverlaps.
    if (!resolve(f.id, kDataFork, forkSizes[2 * i], forkRuns[2 * i],
                 "the data fork of '" + f.path + "'", &f.data) ||
        !resolve(f.id, kResourceFork, forkSizes[2 * i + 1], forkRuns[2 * i + 1],
                 "the resource fork of '" + f.path + "'", &f.resource))
      return false;
  }
  out->files = std::move(files);
  return true;
}

// Needs owned_ complete, so it runs after both trees and all forks are resolved; it sorts the list
// in place.
bool VolumeReader::checkOverlaps() {
  std::sort(owned_.begin(), owned_.end(),
            [](const Owned& a, const Owned& b) { return a.run.start < b.run.start; });
  for (size_t i = 1; i < owned_.size(); ++i) {
    const Owned& a = owned_[i - 1];
    const Owned& b = owned_[i];
    // Comparing neighbours is enough: if each extent ends by the start of the next, no two can
    // meet. A run of 5 blocks from 10 ends at 15 and clashes with one starting at 14.
    if (uint64_t{a.run.start} + a.run.count > b.run.start)
      return fail(VolumeStatus::Damaged, "the extents of " + a.owner + " and " + b.owner +
                                             " overlap at block " + std::to_string(b.run.start));
  }
  return true;
}

bool VolumeReader::read(Volume* out) {
  *out = Volume{};
  out->offset = offset_;
  out->size = size_;
  // Asks for the header's full 512 bytes, not just the signature, because readHfs and readPlus
  // read their fields without a size check.
  const uint16_t signature =
      size_ >= kHeaderAt + kSector ? readBe16(image_ + offset_ + kHeaderAt) : 0;
  if (signature == kHfsSignature) return readHfs(out);
  if (signature == kPlusSignature || signature == kHfsxSignature) return readPlus(out);
  if (signature == kMfsSignature)
    return fail(VolumeStatus::Unsupported, "an MFS volume (before HFS) is not read");
  return fail(VolumeStatus::NotAnImage, "no HFS or HFS+ volume header");
}

bool VolumeReader::readHfs(Volume* out) {
  const uint8_t* m = image_ + offset_ + kHeaderAt;
  blockSize_ = readBe32(m + 20);
  totalBlocks_ = readBe16(m + 18);
  // The header gives the start of block 0 in 512-byte sectors, whatever the allocation block size.
  blocksAt_ = uint64_t{readBe16(m + 28)} * kSector;
  if (blockSize_ == 0 || blockSize_ % kSector)
    return fail(VolumeStatus::Damaged, "the allocation block size " + std::to_string(blockSize_) +
                                           " is no multiple of 512");
  const uint64_t claimed = blocksAt_ + uint64_t{totalBlocks_} * blockSize_;
  // With this and the block check in resolve, each extent accepted lies inside the volume, and so
  // inside the image.
  if (claimed > size_)
    return fail(VolumeStatus::Truncated, "the volume claims " + std::to_string(claimed) +
                                             " bytes, the image holds " + std::to_string(size_));
  // A wrapper's own files are not read: the volume embedded in its blocks is read in its place.
  if (readBe16(m + 124) == kPlusSignature)
    return readWrapped(readBe16(m + 126), readBe16(m + 128), out);
  // The name field holds 27 bytes, so a larger length byte is cut to that.
  out->name = macRomanToUtf8(m + 37, std::min<size_t>(m[36], 27));
  Tree extents, catalog;
  // The order matters: catalog and file forks may continue in the overflow records. The chain
  // stops at the first failure, which has already set the status.
  if (!loadTree("extents", kExtentsFileId, readBe32(m + 130), hfsRuns(m + 134), &extents) ||
      !readOverflow(extents) ||
      !loadTree("catalog", kCatalogFileId, readBe32(m + 146), hfsRuns(m + 150), &catalog) ||
      !readCatalog(catalog, out))
    return false;
  return checkOverlaps();
}

bool VolumeReader::readWrapped(uint32_t start, uint32_t count, Volume* out) {
  if (uint64_t{start} + count > totalBlocks_ || count == 0)
    return fail(VolumeStatus::Damaged, "the embedded HFS+ volume lies outside its wrapper");
  // The embedded volume is placed in the wrapper's blocks: with block 0 at 8192, blocks of 4096
  // and start 10 it begins 8192 + 40960 = 49152 bytes into the wrapper.
  VolumeReader inner(image_, imageSize_, offset_ + blocksAt_ + uint64_t{start} * blockSize_,
                     uint64_t{count} * blockSize_);
  // Only the HFS+ signature is let through, so the inner read goes to readPlus and cannot meet
  // another wrapper.
  if (inner.size_ < kHeaderAt + kSector ||
      readBe16(image_ + inner.offset_ + kHeaderAt) != kPlusSignature)
    return fail(VolumeStatus::Damaged, "the HFS wrapper's embedded volume has no HFS+ header");
  // The inner reader keeps its own status, which is copied here since callers ask the outer one.
  if (!inner.read(out)) return fail(inner.status_, inner.error_);
  // Set after the inner read, which begins by clearing *out.
  out->wrapped = true;
  return true;
}

bool VolumeReader::readPlus(Volume* out) {
  plus_ = true;
  out->plus = true;
  const uint8_t* h = image_ + offset_ + kHeaderAt;
  blockSize_ = readBe32(h + 40);
  totalBlocks_ = readBe32(h + 44);
  // The lower bound also rules out 0, by which resolve would divide.
  if (blockSize_ < kSector || (blockSize_ & (blockSize_ - 1)))
    return fail(VolumeStatus::Damaged,
                "the allocation block size " + std::to_string(blockSize_) + " is no power of two");
  const uint64_t claimed = uint64_t{totalBlocks_} * blockSize_;
  if (claimed > size_)
    return fail(VolumeStatus::Truncated, "the volume claims " + std::to_string(claimed) +
                                             " bytes, the image holds " + std::to_string(size_));
  Tree extents, catalog;
  // Both trees' forks have the same 80-byte form as those of catalog files: length at 0, extents
  // at 16.
  if (!loadTree("extents", kExtentsFileId, readBe64(h + 192), plusRuns(h + 192 + 16), &extents) ||
      !readOverflow(extents) ||
      !loadTree("catalog", kCatalogFileId, readBe64(h + 272), plusRuns(h + 272 + 16), &catalog) ||
      !readCatalog(catalog, out))
    return false;
  return checkOverlaps();
}

// Clears the result, so volumes read before the failure are dropped too and a caller gets all of
// an image or nothing. error may be null.
VolumeStatus failed(VolumeImage* out, std::string* error, VolumeStatus status, std::string text) {
  *out = VolumeImage{};
  if (error) *error = std::move(text);
  return status;
}

// Adds the volume to out only when it was read whole. The range must already be checked against
// size.
VolumeStatus readOne(const uint8_t* bytes, size_t size, uint64_t offset, uint64_t length,
                     VolumeImage* out, std::string* error) {
  VolumeReader reader(bytes, size, offset, length);
  Volume volume;
  if (!reader.read(&volume)) return failed(out, error, reader.status(), reader.error());
  out->volumes.push_back(std::move(volume));
  return VolumeStatus::Ok;
}

VolumeStatus readPartitionMap(const uint8_t* bytes, size_t size, size_t unit, VolumeImage* out,
                              std::string* error) {
  // The first entry's own count of the map's entries; block 0 comes before them, hence entries + 1
  // below.
  const uint64_t entries = readBe32(bytes + unit + 4);
  if (entries == 0 || (entries + 1) * unit > size)
    return failed(out, error, VolumeStatus::Truncated,
                  "the partition map claims " + std::to_string(entries) +
                      " entries, the image holds " + std::to_string(size / unit - 1) +
                      " blocks after block 0");
  for (uint64_t i = 1; i <= entries; ++i) {
    const uint8_t* e = bytes + i * unit;
    if (readBe16(e) != kPartitionSignature)
      return failed(out, error, VolumeStatus::Damaged,
                    "partition map entry " + std::to_string(i) + " has no signature");
    // The type may fill all 32 bytes without a terminator; the 33rd byte stays zero for strcmp.
    char type[33] = {};
    std::memcpy(type, e + 48, 32);
    if (std::strcmp(type, "Apple_HFS") != 0 && std::strcmp(type, "Apple_HFSX") != 0) continue;
    // Start and length count blocks of the map's own size: with 2048-byte blocks, start 100 is
    // byte 204800.
    const uint64_t start = uint64_t{readBe32(e + 8)} * unit;
    const uint64_t length = uint64_t{readBe32(e + 12)} * unit;
    // Gives VolumeReader the range it relies on. A partition that does not fit fails the whole
    // image, even if earlier ones were read.
    if (start + length > size)
      return failed(out, error, VolumeStatus::Truncated,
                    "partition " + std::to_string(i) + " ends at byte " +
                        std::to_string(start + length) + ", the image holds " +
                        std::to_string(size));
    const VolumeStatus status = readOne(bytes, size, start, length, out, error);
    if (status != VolumeStatus::Ok) {
      if (error) *error = "partition " + std::to_string(i) + ": " + *error;
      return status;
    }
  }
  if (out->volumes.empty())
    return failed(out, error, VolumeStatus::Unsupported, "the partition map has no HFS partition");
  return VolumeStatus::Ok;
}

}  // namespace

const char* imageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::None:
      return "none";
    case ImageKind::Volume:
      return "bare volume";
    case ImageKind::DiskCopy42:
      return "Disk Copy 4.2 image";
    case ImageKind::PartitionMap:
      return "partitioned disk";
    case ImageKind::HybridCd:
      return "ISO 9660/HFS CD";
  }
  return "?";
}

const char* volumeStatusName(VolumeStatus status) {
  switch (status) {
    case VolumeStatus::Ok:
      return "ok";
    case VolumeStatus::NotAnImage:
      return "not a disk image";
    case VolumeStatus::Truncated:
      return "truncated";
    case VolumeStatus::BadChecksum:
      return "bad checksum";
    case VolumeStatus::Damaged:
      return "damaged";
    case VolumeStatus::Unsupported:
      return "unsupported";
  }
  return "?";
}

// Disk Copy is tried first, as its 84-byte header shifts all other offsets. A partition map goes
// before a bare volume, and an ISO descriptor turns either into a hybrid CD; alone it is no image
// here.
ImageKind sniffImage(const uint8_t* bytes, size_t size) {
  // looksLikeDiskCopy has made sure of 84 bytes, so the subtraction cannot wrap. MFS counts here
  // so that the reader can answer with its own message for it.
  if (looksLikeDiskCopy(bytes, size) &&
      (isVolumeSignature(volumeSignature(bytes + kDiskCopyHeader, size - kDiskCopyHeader)) ||
       volumeSignature(bytes + kDiskCopyHeader, size - kDiskCopyHeader) == kMfsSignature))
    return ImageKind::DiskCopy42;
  const bool iso = hasIsoDescriptor(bytes, size);
  if (partitionBlock(bytes, size)) return iso ? ImageKind::HybridCd : ImageKind::PartitionMap;
  if (isVolumeSignature(volumeSignature(bytes, size)))
    return iso ? ImageKind::HybridCd : ImageKind::Volume;
  return ImageKind::None;
}

// Adds each 16-bit word, then rotates the sum right by one bit. The words 1 and 2 give 0x80000000,
// then 0x80000002 rotated to 0x40000001. An odd last byte is left out.
uint32_t diskCopyChecksum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    sum += readBe16(bytes + i);
    sum = sum >> 1 | sum << 31;
  }
  return sum;
}

// out must not be null; error may be, and is written only on failure.
VolumeStatus readVolumeImage(const uint8_t* bytes, size_t size, VolumeImage* out,
                             std::string* error) {
  *out = VolumeImage{};
  const ImageKind kind = sniffImage(bytes, size);
  out->kind = kind;
  switch (kind) {
    case ImageKind::None:
      return failed(out, error, VolumeStatus::NotAnImage,
                    "no disk image: no volume header or partition map");
    case ImageKind::DiskCopy42: {
      const uint64_t dataSize = readBe32(bytes + 64), tagSize = readBe32(bytes + 68);
      // Must come before the checksum, which reads dataSize bytes without a check. The sizes are
      // held in 64 bits so that their sum cannot wrap.
      if (kDiskCopyHeader + dataSize + tagSize > size)
        return failed(out, error, VolumeStatus::Truncated,
                      "the Disk Copy image claims " + std::to_string(dataSize + tagSize) +
                          " bytes of data and tags, it holds " +
                          std::to_string(size - kDiskCopyHeader));
      const uint32_t stored = readBe32(bytes + 72);
      // The sum covers the data alone; the tags after it are neither checked nor passed on as part
      // of the volume.
      const uint32_t computed = diskCopyChecksum(bytes + kDiskCopyHeader, dataSize);
      if (stored != computed)
        return failed(out, error, VolumeStatus::BadChecksum,
                      "the Disk Copy image's data checksum is wrong (stored " +
                          std::to_string(stored) + ", computed " + std::to_string(computed) +
                          "): the image is damaged");
      const VolumeStatus status = readOne(bytes, size, kDiskCopyHeader, dataSize, out, error);
      if (status == VolumeStatus::Ok) out->kind = kind;
      return status;
    }
    case ImageKind::PartitionMap:
    case ImageKind::HybridCd:
    case ImageKind::Volume: {
      // The block size is worked out again because a hybrid CD may have a partition map or a bare
      // volume; 0 means the volume starts at byte 0.
      const size_t unit = partitionBlock(bytes, size);
      const VolumeStatus status = unit ? readPartitionMap(bytes, size, unit, out, error)
                                       : readOne(bytes, size, 0, size, out, error);
      if (status == VolumeStatus::Ok) out->kind = kind;
      return status;
    }
  }
  return VolumeStatus::NotAnImage;
}

// Joins a fork's extents up to limit bytes in all: two extents of 64 with a limit of 100 give 64 +
// 36. It stops without an error at an extent outside the image, so a caller must compare the
// length with fork.size.
std::vector<uint8_t> forkBytes(const uint8_t* image, size_t size, const VolumeFork& fork,
                               size_t limit) {
  std::vector<uint8_t> out;
  for (const Extent& e : fork.extents) {
    if (e.offset > size || e.size > size - e.offset || out.size() >= limit) break;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(e.size, limit - out.size()));
    out.insert(out.end(), image + e.offset, image + e.offset + take);
  }
  return out;
}

}  // namespace tavplatform
