// Small writers of Mac disk images for the volume reader's tests: an HFS+
// volume, and the containers around a volume (a partition map, a Disk Copy
// 4.2 image, a hybrid CD with an ISO 9660 descriptor, an HFS wrapper).
//
// The HFS+ volume, in 4096-byte allocation blocks:
//   block 0      boot blocks, the volume header at 1024
//   block 1      the allocation bitmap
//   blocks 2-3   the extents overflow tree: header node, one leaf
//   blocks 4-5   the catalog tree: header node, one leaf (every record)
//   blocks 6..   the forks, each in one extent unless fragmented
//   last block   the alternate volume header at 1024 from the end
// Catalog ids: the root folder 2, folders from 16, files after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

using VolumeBytes = std::vector<uint8_t>;

struct PlusFile {
  std::string folder;  // a folder of the root ("" for the root itself)
  std::string name;
  uint32_t type = 0, creator = 0;
  VolumeBytes data, resource;
  // The data fork in one-block extents with a free block between each, so
  // that a fork of more than eight blocks continues in the overflow tree.
  bool fragmented = false;
  // The data fork's extents are those of this earlier file (index), or -1.
  int shareDataWith = -1;
  // When set, the data fork's length in its record, whatever its bytes.
  uint64_t claimDataSize = 0;
};

struct PlusVolume {
  std::string name = "Samples";
  std::vector<PlusFile> files;
  uint32_t extraBlocks = 4;  // free blocks before the alternate header
  // When set, the header's block count, so that forks may lie past it.
  uint32_t claimBlocks = 0;
};

VolumeBytes writePlusVolume(const PlusVolume& volume);

// The volume as partition 2 of a partition map (block 0 the driver
// descriptor, entry 1 the map itself, entry 2 the volume at block start),
// in blocks of blockSize bytes.
VolumeBytes partitioned(const VolumeBytes& volume, uint32_t start = 64,
                        const char* type = "Apple_HFS", uint32_t blockSize = 512);
// A partitioned CD whose ISO 9660 side is its primary and terminating volume
// descriptors at 32 KiB; the HFS partition starts past them.
VolumeBytes hybridCd(const VolumeBytes& volume);
// A Disk Copy 4.2 image: the 84-byte header (name, data size, tag size 0,
// data checksum) and the volume.
VolumeBytes diskCopy42(const VolumeBytes& volume, const std::string& name);
// An HFS volume whose one extent (drEmbedExtent) holds an HFS+ volume.
VolumeBytes hfsWrapper(const VolumeBytes& plusVolume);

}  // namespace tavtest
