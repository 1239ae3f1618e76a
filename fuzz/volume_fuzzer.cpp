// A disk image (any kind sniffImage tells apart): refused with a reason, or
// every volume's forks lie inside the input and add up to their lengths.
// With TAVSOUND_FUZZ_DISKCOPY_FIXED the input is a Disk Copy 4.2 image
// whose data checksum is set first, so that mutations reach the volume.
#include <string>
#include <vector>

#include "harness.h"
#include "volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  std::vector<uint8_t> bytes(input, input + inputSize);
#ifdef TAVSOUND_FUZZ_DISKCOPY_FIXED
  if (bytes.size() >= 84) {
    const size_t dataSize = tavplatform::readBe32(bytes.data() + 64);
    if (dataSize <= bytes.size() - 84)
      tavplatform::putBe32(bytes.data() + 72,
                           tavplatform::diskCopyChecksum(bytes.data() + 84, dataSize));
  }
#endif
  tavplatform::VolumeImage image;
  std::string error;
  const tavplatform::VolumeStatus status =
      tavplatform::readVolumeImage(bytes.data(), bytes.size(), &image, &error);
  if (status != tavplatform::VolumeStatus::Ok) {
    TAVFUZZ_CHECK(!error.empty(), "an image refused (%s) without a reason",
                  tavplatform::volumeStatusName(status));
    TAVFUZZ_CHECK(image.volumes.empty(), "a refused image lists volumes");
    return 0;
  }
  TAVFUZZ_CHECK(!image.volumes.empty(), "an image read with no volume");
  for (const tavplatform::Volume& volume : image.volumes) {
    TAVFUZZ_CHECK(volume.offset <= bytes.size() && volume.size <= bytes.size() - volume.offset,
                  "a volume outside the image");
    for (const tavplatform::VolumeFile& file : volume.files) {
      for (const tavplatform::VolumeFork* fork : {&file.data, &file.resource}) {
        uint64_t total = 0;
        for (const tavplatform::Extent& e : fork->extents) {
          TAVFUZZ_CHECK(e.offset >= volume.offset && e.offset <= volume.offset + volume.size &&
                            e.size <= volume.offset + volume.size - e.offset,
                        "an extent of '%s' outside its volume", file.path.c_str());
          total += e.size;
        }
        TAVFUZZ_CHECK(total == fork->size, "the extents of '%s' hold %llu bytes of its %llu",
                      file.path.c_str(), static_cast<unsigned long long>(total),
                      static_cast<unsigned long long>(fork->size));
      }
    }
  }
  return 0;
}
