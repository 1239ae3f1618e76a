// Mac disk images: raw HFS and HFS+ volumes, Disk Copy 4.2 images, Apple
// partition maps and hybrid ISO 9660/HFS CDs, told apart by content. The
// reader is a pure function from the image's bytes to a view of its volumes:
// every file with its path, Finder type and creator and its two forks as
// byte extents of the image. Every structure it follows is checked against
// the image first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fork.h"

namespace tavplatform {

// What holds the volumes.
enum class ImageKind { None, Volume, DiskCopy42, PartitionMap, HybridCd };
const char* imageKindName(ImageKind kind);
// What an image is, by its bytes: a bare volume (HFS or HFS+ header at 1024),
// a Disk Copy 4.2 image, a partition map, a CD with an ISO 9660 side, or None.
ImageKind sniffImage(const uint8_t* bytes, size_t size);

// Bytes of the image: offset from its first byte.
struct Extent {
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct VolumeFork {
  uint64_t size = 0;            // the logical length
  std::vector<Extent> extents;  // in fork order, their sizes adding up to size
};

struct VolumeFile {
  std::string path;  // "Volume:Folder:File", UTF-8
  uint32_t type = 0, creator = 0;
  uint32_t id = 0;  // the catalog's file number
  VolumeFork data, resource;
};

struct Volume {
  bool plus = false;     // HFS+ (or HFSX); else HFS
  bool wrapped = false;  // an HFS+ volume embedded in an HFS wrapper
  std::string name;
  uint64_t offset = 0, size = 0;  // where it lies in the image
  std::vector<VolumeFile> files;  // in catalog order
};

struct VolumeImage {
  ImageKind kind = ImageKind::None;
  std::vector<Volume> volumes;
};

enum class VolumeStatus {
  Ok,
  NotAnImage,   // nothing here is a volume
  Truncated,    // the image ends before what it claims
  BadChecksum,  // a Disk Copy 4.2 image whose data checksum is wrong
  Damaged,      // a structure that points outside its bounds, loops or overlaps
  Unsupported,  // a volume of a kind this reader does not read
};
const char* volumeStatusName(VolumeStatus status);

// Reads every volume of an image; on failure out is empty and error says why.
VolumeStatus readVolumeImage(const uint8_t* bytes, size_t size, VolumeImage* out,
                             std::string* error);

// The Disk Copy 4.2 data checksum: per big-endian 16-bit word, add, then
// rotate right by one bit.
uint32_t diskCopyChecksum(const uint8_t* bytes, size_t size);

// A fork's bytes (its first limit bytes at most) gathered from its extents,
// which readVolumeImage checked against an image of this size.
std::vector<uint8_t> forkBytes(const uint8_t* image, size_t size, const VolumeFork& fork,
                               size_t limit = SIZE_MAX);

}  // namespace tavplatform
