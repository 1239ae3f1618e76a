// The disk image reader against HFS volumes made by hfsutils and hybrid CDs
// made by genisoimage, hfsutils the oracle for their files, names and fork
// bytes, and against HFS+ volumes and containers made by the test writers
// (support/volumes.h, layouts there), 7-Zip the oracle for the HFS+ ones.
#include "volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fork.h"
#include "support/session.h"
#include "support/text.h"
#include "support/volumes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using tavplatform::fourCC;
using tavplatform::ImageKind;
using tavplatform::VolumeImage;
using tavplatform::VolumeStatus;
using tavtest::contains;
using tavtest::readFile;
using tavtest::TempDir;
using tavtest::writeFile;

// A Debian tool with HOME in dir: hfsutils and hfsplus keep the mounted
// volume there, so tests running side by side never share one.
tavtest::ToolRun tool(const TempDir& dir, std::vector<std::string> args) {
  // env takes leading NAME=value arguments as settings and the next one as the program, so HOME
  // has to come before the tool's name. args is a by-value copy, and the caller's list keeps the
  // tool's name at index 0.
  args.insert(args.begin(), "HOME=" + dir.path());
  return tavtest::runProgram("/usr/bin/env", args);
}
// A fatal assertion leaves only this helper, not the test that called it. Callers that must stop
// after a failed step wrap the call in ASSERT_NO_FATAL_FAILURE.
void mustRun(const TempDir& dir, const std::vector<std::string>& args) {
  const tavtest::ToolRun run = tool(dir, args);
  ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
}

// Seven is odd, so i * 7 alone would repeat after exactly 256 bytes, and two swapped disk blocks
// would look the same. The i / 251 term breaks that: with seed 1, byte 0 is 1 but byte 256 is 1 +
// 1792 + 1, which is 2 modulo 256. Different seeds keep forks apart from one another.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return b;
}

// Forks in out are described by offsets and sizes in image, so the same bytes have to be passed to
// forkOf later to get at their contents.
VolumeStatus readImage(const Bytes& image, VolumeImage* out, std::string* error) {
  return tavplatform::readVolumeImage(image.data(), image.size(), out, error);
}

// The path must match in full, with the volume's name in front and colons between the parts. The
// pointer goes into v.files, so it is good only while that volume exists unchanged.
const tavplatform::VolumeFile* findFile(const tavplatform::Volume& v, const std::string& path) {
  for (const auto& f : v.files)
    if (f.path == path) return &f;
  return nullptr;
}

// Joins the fork's extents into one run of bytes, so a test compares contents without caring how
// the fork is laid out on the disk.
Bytes forkOf(const Bytes& image, const tavplatform::VolumeFork& fork) {
  return tavplatform::forkBytes(image.data(), image.size(), fork);
}

// The array reference takes exactly four characters and their terminator, so a type code of
// another length does not compile. The check inside is an EXPECT because a fatal assertion cannot
// be used in a function that returns a value.
Bytes macBinary(const std::string& name, const char (&type)[5], const Bytes& data,
                const Bytes& resource) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tavplatform::writeMacBinary(name, fourCC(type), fourCC("TVSD"), 0xE0000000,
                                          {data.data(), data.size()},
                                          {resource.data(), resource.size()}, &out, &error))
      << error;
  return out;
}

// ---- HFS, made by hfsutils ------------------------------------------------

// An 800 KB volume: a MacBinary file in a nested folder (its Mac Roman name
// from the MacBinary header), a raw file in the root.
struct HfsFixture {
  TempDir dir;
  // Sizes and seeds all differ, so a data fork returned in place of a resource fork, or one file's
  // bytes for another's, fails the comparison.
  Bytes kickData = pattern(5000, 1), kickResource = pattern(1200, 2), readMe = pattern(700, 3);
  Bytes image;

  // The work is done here and not in a constructor because a test has to be able to stop on a
  // failed step, which it does by wrapping this call in ASSERT_NO_FATAL_FAILURE.
  void make() {
    // hformat formats an existing file, so 800 * 1024 = 819200 zero bytes are laid down first;
    // their count sets the volume's size.
    writeFile(dir.file("vol.img"), Bytes(819200));
    writeFile(dir.file("kick.bin"), macBinary("Kick Café", "AIFF", kickData, kickResource));
    writeFile(dir.file("readme.txt"), readMe);
    // The order matters: hformat leaves the new volume mounted for the steps after it, and a
    // folder must exist before a file is copied into it. With -m the MacBinary header supplies
    // name, type and both forks; with -r only plain bytes go in, so hattrib sets that file's type
    // and creator.
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"hformat", "-l", "Sample Disk", dir.file("vol.img")},
             {"hmkdir", ":Drums"},
             {"hmkdir", ":Drums:Kicks"},
             {"hcopy", "-m", dir.file("kick.bin"), ":Drums:Kicks:"},
             {"hcopy", "-r", dir.file("readme.txt"), ":Read Me"},
             {"hattrib", "-t", "TEXT", "-c", "ttxt", ":Read Me"},
             {"humount"}})
      mustRun(dir, step);
    // Read only after humount, when hfsutils has finished writing the volume's structures to the
    // image.
    image = readFile(dir.file("vol.img"));
  }
};

TEST(HfsVolume, FilesFoldersAndForksAsHfsutilsWroteThem) {
  HfsFixture v;
  ASSERT_NO_FATAL_FAILURE(v.make());
  VolumeImage image;
  std::string error;
  ASSERT_EQ(readImage(v.image, &image, &error), VolumeStatus::Ok) << error;
  EXPECT_EQ(image.kind, ImageKind::Volume);
  ASSERT_EQ(image.volumes.size(), 1u);
  const tavplatform::Volume& volume = image.volumes[0];
  EXPECT_FALSE(volume.plus);
  EXPECT_EQ(volume.name, "Sample Disk");
  std::vector<std::string> paths;
  for (const auto& f : volume.files) paths.push_back(f.path);
  // The test asks for the right set of paths, not for an order, so the list is sorted before it is
  // compared.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{"Sample Disk:Drums:Kicks:Kick Café", "Sample Disk:Read Me"}));

  const auto* kick = findFile(volume, "Sample Disk:Drums:Kicks:Kick Café");
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(kick->type, fourCC("AIFF"));
  EXPECT_EQ(kick->creator, fourCC("TVSD"));
  EXPECT_EQ(forkOf(v.image, kick->data), v.kickData);
  EXPECT_EQ(forkOf(v.image, kick->resource), v.kickResource);
  const auto* readMe = findFile(volume, "Sample Disk:Read Me");
  ASSERT_NE(readMe, nullptr);
  EXPECT_EQ(readMe->type, fourCC("TEXT"));
  EXPECT_EQ(readMe->creator, fourCC("ttxt"));
  EXPECT_EQ(forkOf(v.image, readMe->data), v.readMe);
  // A raw copy writes a data fork alone, and an empty fork must come back with no extents, not
  // with one of length zero.
  EXPECT_TRUE(readMe->resource.extents.empty());

  // hfsutils reads the same forks back out.
  mustRun(v.dir, {"hmount", v.dir.file("vol.img")});
  // hfsutils takes names in Mac Roman, where é is the single byte 0x8E, while the reader's own
  // paths are UTF-8.
  mustRun(v.dir, {"hcopy", "-m", ":Drums:Kicks:Kick Caf\x8e", v.dir.file("out.bin")});
  const Bytes out = readFile(v.dir.file("out.bin"));
  tavplatform::Forks forks;
  ASSERT_TRUE(tavplatform::readMacBinary(out.data(), out.size(), &forks, &error)) << error;
  // The copied-out file is compared with what the reader found on the disk, so the two readers are
  // held against each other and not only against the input.
  EXPECT_EQ(Bytes(forks.data.data, forks.data.data + forks.data.size), forkOf(v.image, kick->data));
  EXPECT_EQ(Bytes(forks.resource.data, forks.resource.data + forks.resource.size),
            forkOf(v.image, kick->resource));
}

// A file written into the holes of a full volume is in many extents, those
// past its record's three in the extents overflow tree.
// dir/vol.img, a volume "Full" whose holes hold the file at from as name.
void fragmentedVolume(const TempDir& dir, const std::string& from, const std::string& name) {
  // The holes come from filling the volume with equal files and deleting every second one. A hole
  // is about as large as one 15000-byte file and its neighbours stay in use, so a longer file has
  // to be split over several of them.
  writeFile(dir.file("vol.img"), Bytes(819200));
  writeFile(dir.file("small"), pattern(15000, 9));
  ASSERT_NO_FATAL_FAILURE(mustRun(dir, {"hformat", "-l", "Full", dir.file("vol.img")}));
  int copied = 0;
  // The failing copy is how a full volume is noticed. At 15000 bytes a file, 819200 bytes take at
  // most 54, so the loop ends. On leaving it, copied is both the number of files that fitted and
  // the index of the one that did not.
  while (tool(dir, {"hcopy", "-r", dir.file("small"), ":f" + std::to_string(copied)}).exitCode == 0)
    ++copied;
  // Its exit code is ignored on purpose, since the failed copy may or may not have left a file
  // behind.
  tool(dir, {"hdel", ":f" + std::to_string(copied)});  // the one that did not fit
  // Guards against a loop that stopped early for another reason than a full disk, which would
  // leave too few holes to fragment anything.
  ASSERT_GT(copied, 20);
  for (int i = 0; i < copied; i += 2) mustRun(dir, {"hdel", ":f" + std::to_string(i)});
  ASSERT_NO_FATAL_FAILURE(mustRun(dir, {"hcopy", "-r", from, ":" + name}));
  // hfsutils reads the file back before the image is used. If the comparison below fails, the
  // volume was made wrongly and the reader under test is not to blame.
  ASSERT_NO_FATAL_FAILURE(mustRun(dir, {"hcopy", "-r", ":" + name, dir.file("copied-out")}));
  ASSERT_NO_FATAL_FAILURE(mustRun(dir, {"humount"}));
  ASSERT_EQ(readFile(dir.file("copied-out")), readFile(from));
}

TEST(HfsVolume, FragmentedForkReadThroughTheOverflowTree) {
  TempDir dir;
  const Bytes big = pattern(60000, 4);
  writeFile(dir.file("big"), big);
  ASSERT_NO_FATAL_FAILURE(fragmentedVolume(dir, dir.file("big"), "Big"));

  const Bytes bytes = readFile(dir.file("vol.img"));
  VolumeImage image;
  std::string error;
  ASSERT_EQ(readImage(bytes, &image, &error), VolumeStatus::Ok) << error;
  const auto* file = findFile(image.volumes.at(0), "Full:Big");
  ASSERT_NE(file, nullptr);
  // A catalog record has room for three extents, so a larger count shows that the overflow tree
  // was really needed. Without this check the test could pass on a file that happened to lie in
  // one piece.
  EXPECT_GT(file->data.extents.size(), 3u);
  EXPECT_EQ(forkOf(bytes, file->data), big);
}

// Offsets in an hfsutils volume, read from its MDB and the catalog's header.
struct HfsLayout {
  size_t catalog = 0, firstLeaf = 0;
  // The MDB starts at byte 1024. Its field at 28 gives the first allocation block in 512-byte
  // sectors, the one at 20 the size of an allocation block in bytes, and the one at 150 the block
  // where the catalog's first extent starts.
  explicit HfsLayout(const Bytes& image) {
    const uint8_t* m = image.data() + 1024;
    const size_t blocksAt = size_t{tavplatform::readBe16(m + 28)} * 512;
    const size_t blockSize = tavplatform::readBe32(m + 20);
    catalog = blocksAt + tavplatform::readBe16(m + 150) * blockSize;
    // Node 0 is the tree's header node: a 14-byte node descriptor, then the header record, whose
    // first-leaf field is 10 bytes in, hence 24. Nodes are 512 bytes, so the node number times 512
    // is the distance from the catalog's start. This holds while the leaf lies in the catalog's
    // first extent.
    firstLeaf = catalog + size_t{tavplatform::readBe32(image.data() + catalog + 24)} * 512;
  }
};

TEST(HfsVolume, DamageIsRefusedWithItsReason) {
  HfsFixture v;
  ASSERT_NO_FATAL_FAILURE(v.make());
  const HfsLayout at(v.image);
  // Turns the byte offset back into a node number, which is what links between nodes hold. A leaf
  // whose forward link is set to this number points at itself.
  const uint32_t leaf = static_cast<uint32_t>((at.firstLeaf - at.catalog) / 512);
  // damage is a plain function pointer, so its lambdas cannot capture and are handed the layout
  // and the leaf number instead. reason is a std::string because one expected message is built
  // from that number.
  struct Case {
    const char* what;
    void (*damage)(Bytes&, const HfsLayout&, uint32_t);
    VolumeStatus status;
    std::string reason;
  } cases[] = {
      {"cut in half", [](Bytes& b, const HfsLayout&, uint32_t) { b.resize(b.size() / 2); },
       VolumeStatus::Truncated, "the volume claims"},
      {"a leaf chain that loops",
       [](Bytes& b, const HfsLayout& l, uint32_t n) { tavplatform::putBe32(&b[l.firstLeaf], n); },
       VolumeStatus::Damaged, "catalog node " + std::to_string(leaf) + " is visited twice"},
      {"a leaf chain cut short",
       [](Bytes& b, const HfsLayout& l, uint32_t) {
         // The header's leaf record count follows depth and root, 6 bytes into the header record.
         // Raising it by one makes a complete leaf chain look one record short, without touching a
         // leaf.
         tavplatform::putBe32(&b[l.catalog + 14 + 6],
                              tavplatform::readBe32(&b[l.catalog + 20]) + 1);
       },
       VolumeStatus::Damaged, "the catalog tree's header counts"},
      {"a leaf link past the tree",
       [](Bytes& b, const HfsLayout& l, uint32_t) { tavplatform::putBe32(&b[l.firstLeaf], 5000); },
       VolumeStatus::Damaged, "catalog node 5000 is past the tree's"},
      {"more records than the node holds",
       [](Bytes& b, const HfsLayout& l, uint32_t) {
         // The record count is at byte 10 of the node descriptor. Each record needs a two-byte
         // offset at the node's end, so 300 would take 600 bytes, more than the 512 of the whole
         // node.
         tavplatform::putBe16(&b[l.firstLeaf + 10], 300);
       },
       VolumeStatus::Damaged, "claims 300 records"},
      {"a record offset outside the node",
       [](Bytes& b, const HfsLayout& l, uint32_t) {
         // Record offsets are stored backwards from the end of the node, so the last two bytes, at
         // 510, belong to record 0. An offset of 3 falls inside the 14-byte descriptor, where no
         // record can start.
         tavplatform::putBe16(&b[l.firstLeaf + 510], 3);
       },
       VolumeStatus::Damaged, "lies outside the node"},
      {"a name longer than its key",
       [](Bytes& b, const HfsLayout& l, uint32_t) {
         // The offset at 510 leads to the first record. Its key is a length byte, a reserved byte,
         // a four-byte parent id and then the name's length, at byte 6.
         const size_t first = l.firstLeaf + tavplatform::readBe16(&b[l.firstLeaf + 510]);
         // 31 is the longest name HFS allows for a file, so the value is legal by itself and can
         // be refused only by comparing it with the length of the key around it.
         b[first + 6] = 31;
       },
       VolumeStatus::Damaged, "does not fit its key"},
      {"a catalog past the volume",
       [](Bytes& b, const HfsLayout&, uint32_t) { tavplatform::putBe16(&b[1024 + 150], 60000); },
       VolumeStatus::Damaged, "an extent of the catalog file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one case's damage out of the next, and keeps the offsets in
    // at true.
    Bytes bytes = v.image;
    c.damage(bytes, at, leaf);
    VolumeImage image;
    std::string error;
    EXPECT_EQ(readImage(bytes, &image, &error), c.status) << error;
    EXPECT_TRUE(contains(error, c.reason)) << error;
    // A refused image must give no volumes at all, so a caller never sees the files found before
    // the damage.
    EXPECT_TRUE(image.volumes.empty());
  }
}

// Hybrid CDs made by genisoimage, with and without a partition map; hfsutils
// reads their HFS side back as the oracle.
TEST(HybridCd, GenisoimageHybridsReadAsHfsutilsReadsThem) {
  TempDir dir;
  const Bytes resource = pattern(900, 3), kick = pattern(2000, 4);
  fs::create_directories(dir.file("src/Drums"));
  writeFile(dir.file("src/Drums/Kick.aiff"), kick);
  // The MacBinary file carries a resource fork alone. With --macbin genisoimage unpacks it, so on
  // the HFS side it is named Kit, from the header, and not Kit.bin.
  writeFile(dir.file("src/Kit.bin"), macBinary("Kit", "SFIL", {}, resource));
  for (const bool part : {true, false}) {
    SCOPED_TRACE(part ? "partitioned" : "MDB at 1024");
    std::vector<std::string> args = {"genisoimage", "-quiet",  "-hfs", "--macbin",
                                     "-hfs-volid",  "Library", "-o",   dir.file("cd.iso")};
    // Options have to come before the source folder, so -part is added first. Both rounds write
    // the same cd.iso, the second over the first.
    if (part) args.push_back("-part");
    args.push_back(dir.file("src"));
    mustRun(dir, args);
    const Bytes bytes = readFile(dir.file("cd.iso"));
    VolumeImage image;
    std::string error;
    ASSERT_EQ(readImage(bytes, &image, &error), VolumeStatus::Ok) << error;
    EXPECT_EQ(image.kind, ImageKind::HybridCd);
    ASSERT_EQ(image.volumes.size(), 1u);
    const auto* kickFile = findFile(image.volumes[0], "Library:Drums:Kick.aiff");
    const auto* kit = findFile(image.volumes[0], "Library:Kit");
    ASSERT_TRUE(kickFile && kit);
    EXPECT_EQ(forkOf(bytes, kickFile->data), kick);
    EXPECT_EQ(kit->type, fourCC("SFIL"));

    mustRun(dir, {"hmount", dir.file("cd.iso")});
    mustRun(dir, {"hcopy", "-m", ":Kit", dir.file("kit.out")});
    mustRun(dir, {"humount"});
    const Bytes out = readFile(dir.file("kit.out"));
    tavplatform::Forks forks;
    ASSERT_TRUE(tavplatform::readMacBinary(out.data(), out.size(), &forks, &error)) << error;
    EXPECT_EQ(Bytes(forks.resource.data, forks.resource.data + forks.resource.size),
              forkOf(bytes, kit->resource));
    // The check above compares two readers; this one compares with the bytes that went in, so both
    // readers making the same mistake would still show.
    EXPECT_EQ(forkOf(bytes, kit->resource), resource);
  }
}

// ---- HFS+ and the containers, from the test writers ------------------------

tavtest::PlusVolume plusSamples() {
  // Other tests change these files by index: 1 is Bass 1 and 2 is Long Loop. Adding or moving
  // entries changes what those tests damage, and the count of 3 expected from the reader.
  tavtest::PlusVolume v;
  v.name = "Samples";
  v.files.push_back({"", "Read Me", fourCC("TEXT"), fourCC("ttxt"), pattern(100, 5), {}});
  v.files.push_back(
      {"Bässe", "Bass 1", fourCC("AIFF"), fourCC("TVSD"), pattern(9000, 6), pattern(300, 7)});
  // At 4096 bytes a block, 50000 bytes need 13 blocks, which is more than the eight extents a
  // catalog record holds once the blocks are scattered.
  tavtest::PlusFile loop{"Bässe",        "Long Loop",       fourCC("WAVE"),
                         fourCC("TVSD"), pattern(50000, 8), {}};
  loop.fragmented = true;  // 13 blocks: 8 in the record, 5 in the overflow tree
  v.files.push_back(loop);
  return v;
}

TEST(PlusVolume, UnicodeNamesAndOverflowExtents) {
  const tavtest::PlusVolume samples = plusSamples();
  const Bytes bytes = tavtest::writePlusVolume(samples);
  VolumeImage image;
  std::string error;
  ASSERT_EQ(readImage(bytes, &image, &error), VolumeStatus::Ok) << error;
  ASSERT_EQ(image.volumes.size(), 1u);
  const tavplatform::Volume& volume = image.volumes[0];
  EXPECT_TRUE(volume.plus);
  EXPECT_EQ(volume.name, "Samples");
  // The exact count also shows that nothing but the written files, such as the volume's own
  // special files, is reported.
  ASSERT_EQ(volume.files.size(), 3u);
  for (const tavtest::PlusFile& f : samples.files) {
    // An empty folder stands for the root, where the path has one colon and not two: "Samples:Read
    // Me" against "Samples:Bässe:Bass 1".
    const std::string path = "Samples:" + (f.folder.empty() ? "" : f.folder + ":") + f.name;
    SCOPED_TRACE(path);
    const auto* file = findFile(volume, path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->type, f.type);
    EXPECT_EQ(file->creator, f.creator);
    EXPECT_EQ(forkOf(bytes, file->data), f.data);
    EXPECT_EQ(forkOf(bytes, file->resource), f.resource);
  }
  // Thirteen extents for thirteen blocks means that neighbouring pieces were not there to be
  // merged. The lookup can be used directly, as the loop above has already stopped the test if the
  // file was not found.
  EXPECT_EQ(findFile(volume, "Samples:Bässe:Long Loop")->data.extents.size(), 13u);

  // 7-Zip reads the same folders, names and forks (a resource fork as the
  // stream "NAME:rsrc").
  TempDir dir;
  writeFile(dir.file("plus.img"), bytes);
  // -sns makes 7-Zip write out the alternate streams, which is how it presents resource forks. The
  // output folder must follow -o without a space.
  mustRun(dir, {"7zz", "x", "-sns", "-bd", "-o" + dir.file("out"), dir.file("plus.img")});
  for (const auto& file : volume.files) {
    std::string relative = file.path;
    // 7-Zip puts the volume's name at the top of its output, so changing colons to slashes turns
    // the reader's path into the extracted one.
    std::replace(relative.begin(), relative.end(), ':', '/');
    SCOPED_TRACE(relative);
    EXPECT_EQ(readFile(dir.file("out/" + relative)), forkOf(bytes, file.data));
    if (file.resource.size) {
      EXPECT_EQ(readFile(dir.file("out/" + relative + ":rsrc")), forkOf(bytes, file.resource));
    }
  }
}

// The same volume in each container, told apart by content.
TEST(Images, EachContainerHoldsItsVolume) {
  const Bytes plus = tavtest::writePlusVolume(plusSamples());
  HfsFixture hfs;
  ASSERT_NO_FATAL_FAILURE(hfs.make());
  // kind names the outermost layer. An HFS+ volume inside an HFS wrapper is therefore expected as
  // a plain Volume, and wrapped is what tells it from a bare one.
  struct Case {
    const char* what;
    Bytes image;
    ImageKind kind;
    const char* name;
    bool wrapped;
  } cases[] = {
      {"HFS+ bare", plus, ImageKind::Volume, "Samples", false},
      {"HFS+ partitioned", tavtest::partitioned(plus), ImageKind::PartitionMap, "Samples", false},
      {"HFS partitioned", tavtest::partitioned(hfs.image), ImageKind::PartitionMap, "Sample Disk",
       false},
      {"HFS+ in 2048-byte blocks", tavtest::partitioned(plus, 16, "Apple_HFS", 2048),
       ImageKind::PartitionMap, "Samples", false},
      {"HFS Disk Copy 4.2", tavtest::diskCopy42(hfs.image, "Sample Disk"), ImageKind::DiskCopy42,
       "Sample Disk", false},
      {"hybrid CD", tavtest::hybridCd(plus), ImageKind::HybridCd, "Samples", false},
      {"HFS wrapper", tavtest::hfsWrapper(plus), ImageKind::Volume, "Samples", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sniffing by itself must give the same kind as the full read below, since both judge the same
    // bytes.
    EXPECT_EQ(tavplatform::sniffImage(c.image.data(), c.image.size()), c.kind);
    VolumeImage image;
    std::string error;
    ASSERT_EQ(readImage(c.image, &image, &error), VolumeStatus::Ok) << error;
    EXPECT_EQ(image.kind, c.kind);
    ASSERT_EQ(image.volumes.size(), 1u);
    EXPECT_EQ(image.volumes[0].name, c.name);
    EXPECT_EQ(image.volumes[0].wrapped, c.wrapped);
    EXPECT_GE(image.volumes[0].files.size(), 2u);
    // Extents count from the start of the whole image, not of the volume inside it. An extent that
    // ignored the container's header would mostly still fit, so this check only catches ends that
    // run past the file.
    for (const auto& f : image.volumes[0].files)
      for (const auto* fork : {&f.data, &f.resource})
        for (const auto& e : fork->extents) EXPECT_LE(e.offset + e.size, c.image.size());
  }

  // hfsutils reads the partitioned HFS disk the writer made.
  TempDir dir;
  writeFile(dir.file("disk.img"), tavtest::partitioned(hfs.image));
  // The last argument picks the HFS partition to mount on a partitioned disk.
  mustRun(dir, {"hmount", dir.file("disk.img"), "1"});
  const tavtest::ToolRun ls = tool(dir, {"hls", ":Drums:Kicks"});
  // Only the ASCII start of the name is matched, because hfsutils prints é in its own encoding.
  EXPECT_TRUE(contains(ls.out, "Kick Caf")) << ls.out << ls.err;
}

TEST(Images, DamagedContainersAndVolumesAreRefused) {
  const Bytes plus = tavtest::writePlusVolume(plusSamples());
  Bytes dc42 = tavtest::diskCopy42(plus, "Samples");
  Bytes badSum = dc42;
  // The Disk Copy header is 84 bytes, so this flips one bit in data byte 6000 and leaves the
  // header, with its stored checksum, as it was.
  badSum[84 + 6000] ^= 1;
  // The stored checksum no longer fits these bytes either, yet the case expects Truncated. A
  // missing end has to be noticed before the sum is compared.
  Bytes cutDc42(dc42.begin(), dc42.end() - 512);

  tavtest::PlusVolume shared = plusSamples();
  shared.files[2].fragmented = false;
  // The second file's record points at the blocks of file 1, so both claim the same extent. The
  // data is made equal as well, so lengths agree and only the overlap is wrong.
  shared.files[2].shareDataWith = 1;
  shared.files[2].data = shared.files[1].data;
  tavtest::PlusVolume huge = plusSamples();  // a length whose block count wraps
  // The length is 18446744073709551404. Rounding up to blocks by adding 4095 would wrap around to
  // 3883, which divided by 4096 is 0 blocks, and the fork would pass as empty. The expected
  // message shows the full length.
  huge.files[1].claimDataSize = UINT64_MAX - 211;
  tavtest::PlusVolume past = plusSamples();
  // The header now claims fewer blocks than the files use, so forks that are really in the image
  // lie beyond the volume's stated end.
  past.claimBlocks = 10;
  // Only the partition's type differs from a good disk. The map is still recognised, hence
  // Unsupported and not NotAnImage.
  Bytes noHfs = tavtest::partitioned(plus, 64, "Apple_Free");
  Bytes cutPartition = tavtest::partitioned(plus);
  cutPartition.resize(cutPartition.size() - 4096);
  Bytes hfsLoop = plus;  // the overflow leaf links to itself
  // A node begins with its forward link. The leaf at byte 3 * 4096 is node 1 of the extents tree,
  // so writing 1 there makes it its own successor.
  tavplatform::putBe32(&hfsLoop[3 * 4096], 1);

  struct Case {
    const char* what;
    Bytes image;
    VolumeStatus status;
    const char* reason;
  } cases[] = {
      {"a Disk Copy data checksum", badSum, VolumeStatus::BadChecksum, "data checksum is wrong"},
      {"a cut Disk Copy image", cutDc42, VolumeStatus::Truncated, "the Disk Copy image claims"},
      {"two files in one extent", tavtest::writePlusVolume(shared), VolumeStatus::Damaged,
       "overlap at block"},
      {"a fork longer than any volume", tavtest::writePlusVolume(huge), VolumeStatus::Damaged,
       "bytes of its 18446744073709551404"},
      {"forks past the volume's blocks", tavtest::writePlusVolume(past), VolumeStatus::Damaged,
       "lies past the volume's 10 blocks"},
      {"no HFS partition", noHfs, VolumeStatus::Unsupported, "no HFS partition"},
      {"a cut partition", cutPartition, VolumeStatus::Truncated, "partition 2 ends at byte"},
      {"an extents tree that loops", hfsLoop, VolumeStatus::Damaged,
       "extents node 1 is visited twice"},
      {"no image at all", pattern(3000, 1), VolumeStatus::NotAnImage, "no disk image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeImage image;
    std::string error;
    EXPECT_EQ(readImage(c.image, &image, &error), c.status) << error;
    EXPECT_TRUE(contains(error, c.reason)) << error;
    EXPECT_TRUE(image.volumes.empty());
  }
}

// ---- The tool on disk images ----------------------------------------------

namespace tool_on_images {

std::string jsonWithoutFile(std::string json) {
  // The first object's "file" (and "volume_path") aside, info --json of a
  // sound on a volume reads as info --json of the same sound in a file.
  const size_t from = json.find("\"container\"");
  // The result is the tail of the text and not valid JSON, good only for comparing strings. If the
  // key is missing the whole text is kept, so the differing file names then make the comparison
  // fail.
  return from == std::string::npos ? json : json.substr(from);
}

// A MacBinary file "Kit" whose fork holds snd 128 "Boom" and 129 named second.
void writeKit(const std::string& path, const std::string& second) {
  // The two resources differ in sample size and channels, so mixing them up shows in listings and
  // in converted bytes. Callers choose the second name to try characters outside ASCII and ones a
  // file name cannot hold.
  std::vector<tavplatform::NewResource> resources(2);
  resources[0].id = 128;
  resources[0].name = "Boom";
  resources[0].body = readFile(tavtest::fixture("snd/standard_8bit_mono.snd"));
  resources[1].id = 129;
  resources[1].name = second;
  resources[1].body = readFile(tavtest::fixture("snd/extended_16bit_stereo.snd"));
  Bytes fork;
  std::string error;
  // Leaves this helper early on failure, before the file is written, so callers wrap the call to
  // stop as well.
  ASSERT_TRUE(tavplatform::writeResourceFork(resources, &fork, &error)) << error;
  writeFile(path, macBinary("Kit", "SFIL", {}, fork));
}

TEST(VolumeTool, ListsDataForksAndSndResourcesByTheirPathOnTheVolume) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(writeKit(dir.file("kit.bin"), "Bäm"));
  writeFile(dir.file("vol.img"), Bytes(819200));
  const std::string aiff = tavtest::fixture("pcm/aiff_s16_stereo.aiff");
  for (const std::vector<std::string>& step :
       std::vector<std::vector<std::string>>{{"hformat", "-l", "Library", dir.file("vol.img")},
                                             {"hmkdir", ":Drums"},
                                             {"hcopy", "-r", aiff, ":Drums:Kick"},
                                             {"hcopy", "-m", dir.file("kit.bin"), ":Drums:"},
                                             {"hcopy", "-r", dir.file("kit.bin"), ":Not a sound"},
                                             {"humount"}})
    mustRun(dir, step);
  // The very same volume behind a partition map, so listings from both images have to agree in
  // paths and contents.
  writeFile(dir.file("disk.img"), tavtest::partitioned(readFile(dir.file("vol.img"))));

  for (const char* image : {"vol.img", "disk.img"}) {
    SCOPED_TRACE(image);
    const tavtest::ToolRun list = tavtest::runTool({"list", dir.file(image)});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(
        contains(list.out, "(Library:Drums:Kick): a sound in its data fork, 0 snd resources"))
        << list.out;
    EXPECT_TRUE(contains(list.out, "(Library:Drums:Kit): 2 snd resources")) << list.out;
    EXPECT_TRUE(contains(list.out, "  128    \"Boom\" ")) << list.out;
    EXPECT_TRUE(contains(list.out, "  129    \"Bäm\" ")) << list.out;
    // This file is the MacBinary kit copied raw, so its resources sit unread inside a data fork.
    // It must be left out and not unpacked as a second kit.
    EXPECT_FALSE(contains(list.out, "Not a sound")) << list.out;

    // The same description as the sound's own file.
    const tavtest::ToolRun onVolume =
        tavtest::runTool({"info", "--json", "--path", "Drums:Kick", dir.file(image)});
    const tavtest::ToolRun alone = tavtest::runTool({"info", "--json", aiff});
    ASSERT_EQ(onVolume.exitCode, 0) << onVolume.err;
    // The path here leaves out the volume's name, while the next call spells it out as
    // Library:Drums:Kit; both forms have to find their file.
    EXPECT_EQ(jsonWithoutFile(onVolume.out), jsonWithoutFile(alone.out));
    const tavtest::ToolRun one = tavtest::runTool(
        {"info", "--path", "Library:Drums:Kit", "--resource", "Bäm", dir.file(image)});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(contains(one.out, "Resource        : snd 129 \"Bäm\"")) << one.out;
  }

  const tavtest::ToolRun json = tavtest::runTool({"list", "--json", dir.file("vol.img")});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  writeFile(dir.file("list.json"), Bytes(json.out.begin(), json.out.end()));
  // A separate parser shows that the output is valid JSON and not just similar text. The
  // expression with "and" prints None when data_fork is null, as it is for Kit, and the frame
  // count otherwise.
  const tavtest::ToolRun summary = tavtest::runProgram(
      "/usr/bin/python3", {"-c",
                           "import json,sys\n"
                           "for f in json.load(open(sys.argv[1])):\n"
                           "  print(f['volume_path'], f['data_fork'] and f['data_fork']['frames'],"
                           " [(r['id'], r['name'], r['frames']) for r in f['resources']])",
                           dir.file("list.json")});
  EXPECT_EQ(summary.out,
            "Library:Drums:Kick 200 []\n"
            "Library:Drums:Kit None [(128, 'Boom', 200), (129, 'Bäm', 200)]\n")
      << summary.err;

  struct Case {
    std::vector<std::string> args;
    const char* error;
  } failures[] = {
      {{"info", "--path", "Drums:Snare", dir.file("vol.img")},
       "no file 'Drums:Snare' on the disk image"},
      {{"info", "--path", "Drums:Kick", aiff}, "--path needs a disk image"},
      // One conversion without --path does not pick a file of the image.
      {{"convert", dir.file("disk.img"), dir.file("out.wav")},
       "a disk image (partitioned disk): tavsound list and info read the sounds on it"},
  };
  for (const Case& c : failures) {
    const tavtest::ToolRun run = tavtest::runTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
  }
  // A file that exists but has no sound must be told apart from a path that is not there, so its
  // message differs from the one for Drums:Snare.
  const tavtest::ToolRun silent =
      tavtest::runTool({"info", "--path", "Not a sound", dir.file("vol.img")});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(contains(silent.err, "'Not a sound' holds no sound")) << silent.err;
  Bytes cut = readFile(dir.file("vol.img"));
  // Half the image keeps the volume's header at its start, so the tool still recognises a volume
  // and then finds it shorter than the header says.
  cut.resize(cut.size() / 2);
  writeFile(dir.file("cut.img"), cut);
  const tavtest::ToolRun damaged = tavtest::runTool({"list", dir.file("cut.img")});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_TRUE(contains(damaged.err, "reading the disk image failed: the volume claims"))
      << damaged.err;
}

// The files under root, relative, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code a root that does not exist gives an empty list and no exception when the
  // iteration starts.
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
  // Directories are walked in no fixed order. The sort is by bytes, so lists compared with this
  // one must be written in that order too.
  std::sort(files.begin(), files.end());
  return files;
}

// convert over a floppy: every sound on it, in the volume's folders, byte for
// byte what convert makes of the same files copied out by hfsutils.
// A sound in many extents reads across them, in requests large and small,
// as the same sound's file does.
TEST(VolumeTool, AFragmentedSoundConvertsAsItsFile) {
  TempDir dir;
  const std::string wave = dir.file("tone.wav");
  // -D turns dithering off and -R keeps sox's random numbers fixed, so the tone is the same in
  // each run. At 22050 frames of 4 bytes, 2.2 seconds make about 194000 bytes, enough to spread
  // over many 15000-byte holes.
  ASSERT_TRUE(tavtest::runProgram("/usr/bin/sox",
                                  {"-V1", "-D", "-R", "-n", "-r", "22050", "-c", "2", "-b", "16",
                                   wave, "synth", "2.2", "sine", "440", "sine", "1234"})
                  .exitCode == 0);
  ASSERT_NO_FATAL_FAILURE(fragmentedVolume(dir, wave, "Tone.wav"));
  VolumeImage image;
  std::string error;
  ASSERT_EQ(readImage(readFile(dir.file("vol.img")), &image, &error), VolumeStatus::Ok) << error;
  const auto* file = findFile(image.volumes.at(0), "Full:Tone.wav");
  ASSERT_NE(file, nullptr);
  // A condition for the rest of the test: in three extents or fewer, the conversions below would
  // not cross into the overflow tree.
  ASSERT_GT(file->data.extents.size(), 3u);

  // WAVE samples are little-endian and AIFF samples big-endian, so one target keeps the byte order
  // of the source and the other has to swap it.
  for (const char* to : {"aiff", "wav"}) {
    SCOPED_TRACE(to);
    const std::string ours = dir.file(std::string("image.") + to);
    const std::string theirs = dir.file(std::string("file.") + to);
    const tavtest::ToolRun fromImage =
        tavtest::runTool({"convert", "--path", "Tone.wav", dir.file("vol.img"), ours});
    ASSERT_EQ(fromImage.exitCode, 0) << fromImage.err;
    const tavtest::ToolRun fromFile = tavtest::runTool({"convert", wave, theirs});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    // Compared with == inside EXPECT_TRUE so that a mismatch reports a plain failure and does not
    // print two whole sound files.
    EXPECT_TRUE(readFile(ours) == readFile(theirs));
  }
}

TEST(VolumeTool, ConvertsEverySoundIntoTheVolumesFolders) {
  TempDir dir;
  // The slash is allowed in a resource name but would start a folder in an output path. The
  // expected files have an underscore in its place.
  ASSERT_NO_FATAL_FAILURE(writeKit(dir.file("kit.bin"), "Bäm/2"));
  // These 600 bytes stand where a resource fork belongs but have no valid map, so reading this one
  // file fails while the volume itself is sound.
  writeFile(dir.file("broken.bin"), macBinary("Broken", "SFIL", {}, pattern(600, 9)));
  writeFile(dir.file("vol.img"), Bytes(819200));
  const std::string wave = tavtest::fixture("pcm/wave_s16_stereo.wav");
  const std::string aiff = tavtest::fixture("pcm/aiff_s24_stereo.aiff");
  // The three copies back out come before humount, because hcopy works on the mounted volume. They
  // give the reference run the same contents as ordinary files.
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"hformat", "-l", "Library", dir.file("vol.img")},
           {"hmkdir", ":Drums"},
           {"hmkdir", ":Drums:Kicks"},
           {"hcopy", "-m", dir.file("kit.bin"), ":Drums:"},
           {"hcopy", "-r", wave, ":Drums:Loop.wav"},
           {"hcopy", "-r", aiff, ":Drums:Kicks:Kick 01"},
           {"hcopy", "-r", dir.file("kit.bin"), ":Read Me"},
           {"hcopy", "-m", dir.file("broken.bin"), ":"},
           {"hcopy", "-m", ":Drums:Kit", dir.file("kit-out.bin")},
           {"hcopy", "-r", ":Drums:Loop.wav", dir.file("loop-out.wav")},
           {"hcopy", "-r", ":Drums:Kicks:Kick 01", dir.file("kick-out.aiff")},
           {"humount"}})
    ASSERT_NO_FATAL_FAILURE(mustRun(dir, step));

  // The oracle: the same sounds converted from the files hfsutils copied out.
  const tavtest::ToolRun ref = tavtest::runTool(
      {"convert", "--to", "wav", "--out-dir", dir.file("ref"), dir.file("kit-out.bin"),
       dir.file("loop-out.wav"), dir.file("kick-out.aiff")});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  // Pairs an output below the volume's folders with the reference made from the copied-out file.
  // Kit gets a file per resource, named by id and name. Keep the left side in byte order, as it is
  // compared with a sorted list.
  const std::pair<const char*, const char*> expected[] = {
      {"Library/Drums/Kicks/Kick 01.wav", "kick-out.wav"},
      {"Library/Drums/Kit_128 Boom.wav", "kit-out_128 Boom.wav"},
      {"Library/Drums/Kit_129 Bäm_2.wav", "kit-out_129 Bäm_2.wav"},
      {"Library/Drums/Loop.wav", "loop-out.wav"},
  };
  std::vector<std::string> names;
  for (const auto& [name, oracle] : expected) names.push_back(name);

  // One worker and eight must give the same files, counts and messages. Separate output folders
  // keep the second run from passing on what the first one left.
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = dir.file(std::string("out") + jobs);
    const tavtest::ToolRun run = tavtest::runTool(
        {"convert", "--to", "wav", "-j", jobs, "--out-dir", out, dir.file("vol.img")});
    // A resource fork that cannot be read fails that file alone.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Six files are on the volume's list of inputs by sound: Kit gives two, Loop.wav and Kick 01
    // one each, Broken is the failure and Read Me the skip.
    EXPECT_TRUE(contains(run.err, "4 converted, 1 failed, 1 skipped: not sounds")) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "vol.img (Library:Broken): reading the header failed: the "
                         "resource fork holds no resource map"))
        << run.err;
    // The full list is compared, so a leftover or partial output for Broken or Read Me would fail
    // here.
    EXPECT_EQ(filesUnder(out), names);
    for (const auto& [name, oracle] : expected) {
      SCOPED_TRACE(name);
      const Bytes made = readFile(out + "/" + name);
      // Two empty results would compare equal below, so an output without contents is ruled out
      // first.
      EXPECT_FALSE(made.empty());
      EXPECT_TRUE(made == readFile(dir.file("ref") + "/" + oracle));
    }
  }

  // One file's sounds; a single output from a file holding one sound, or
  // one picked with --resource.
  const tavtest::ToolRun kit =
      tavtest::runTool({"convert", "--to", "wav", "--out-dir", dir.file("kit"), "--path",
                        "Library:Drums:Kit", dir.file("vol.img")});
  // The broken file is on this volume too, but it does not affect the exit code when --path
  // selects another file.
  ASSERT_EQ(kit.exitCode, 0) << kit.err;
  EXPECT_EQ(filesUnder(dir.file("kit")),
            (std::vector<std::string>{"Library/Drums/Kit_128 Boom.wav",
                                      "Library/Drums/Kit_129 Bäm_2.wav"}));
  // Without --resource a single output needs a file with exactly one sound. Kit has two, so its
  // entry names one.
  const std::pair<std::vector<std::string>, const char*> singles[] = {
      {{"--path", "Drums:Loop.wav"}, "loop-out.wav"},
      {{"--path", "Drums:Kit", "--resource", "Boom"}, "kit-out_128 Boom.wav"},
  };
  for (const auto& [args, oracle] : singles) {
    SCOPED_TRACE(oracle);
    std::vector<std::string> command = {"convert", dir.file("vol.img"), dir.file("one.wav")};
    // The options go in behind the command word, giving convert, --path, its value, then the image
    // and the output file.
    command.insert(command.begin() + 1, args.begin(), args.end());
    const tavtest::ToolRun one = tavtest::runTool(command);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(readFile(dir.file("one.wav")) == readFile(dir.file("ref") + "/" + oracle));
  }

  Bytes cut = readFile(dir.file("vol.img"));
  cut.resize(cut.size() / 2);
  writeFile(dir.file("cut.img"), cut);
  // Three refusals: a single output for a file with two sounds, an image cut short in batch mode,
  // and a path that is not on the volume.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"convert", "--path", "Drums:Kit", dir.file("vol.img"), dir.file("none.wav")},
       "'Library:Drums:Kit' holds 2 sounds (snd 128 and 129); pick one with --resource ID"},
      {{"convert", "--to", "wav", "--out-dir", dir.file("none"), dir.file("cut.img")},
       "reading the disk image failed: the volume claims"},
      {{"convert", "--path", "Drums:Snare", dir.file("vol.img"), dir.file("none.wav")},
       "no file 'Drums:Snare' on the disk image"},
  };
  for (const auto& c : refused) {
    const tavtest::ToolRun run = tavtest::runTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
  }
  // A refused conversion must leave nothing behind, neither the output file nor an output folder
  // made before the image was found to be cut.
  EXPECT_FALSE(fs::exists(dir.file("none.wav")));
  EXPECT_FALSE(fs::exists(dir.file("none")));
}

}  // namespace tool_on_images

}  // namespace
