// Imports arbitrary bytes with one reader (TAVSOUND_FUZZ_CLASS): decoded in
// the host's layout (into buffers of two sizes, and into a stream receptor),
// in the host's layout as stored, and the file as stored. A sound that
// imports must export through every writer to a file the strict header
// reader accepts and that reads back with its frames, or be refused as
// more than the container holds.
#include <cstring>

#include "harness.h"

namespace {

// A second, small buffer size for the same decoded import (odd ones too); the
// samples must not depend on how the receptor cuts them. A buffer smaller
// than one sample is read unconverted, so buffers hold 4 bytes at least.
uint32_t smallBuffer(size_t size) {
  return 4 + static_cast<uint32_t>((size * 2654435761u) >> 7) % 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavfuzz::importBytes;
  using tavfuzz::ImportMode;
  const ZELID& classId = TAVSOUND_FUZZ_CLASS;

  ImportMode decoded;
  decoded.keepSamples = true;
  const tavfuzz::ImportResult whole = importBytes(classId, data, size, decoded);

  decoded.bufferSize = smallBuffer(size);
  const tavfuzz::ImportResult cut = importBytes(classId, data, size, decoded);
  TAVFUZZ_CHECK(whole.result == cut.result, "decoded import with buffers of %u: %s, of 65536: %s",
                decoded.bufferSize, tavplatform::resultName(cut.result),
                tavplatform::resultName(whole.result));
  if (whole.result == kResultOk) {
    TAVFUZZ_CHECK(whole.samples == cut.samples,
                  "decoded samples differ between buffers of 65536 and %u bytes",
                  decoded.bufferSize);
  }

  // With the whole description asked for (markers, loops, text: the chunks a
  // plain import passes over), the same samples, or a clean failure.
  ImportMode described;
  described.keepSamples = true;
  described.describe = true;
  const tavfuzz::ImportResult full = importBytes(classId, data, size, described);
  if (whole.result == kResultOk && full.result == kResultOk) {
    TAVFUZZ_CHECK(full.samples == whole.samples,
                  "the samples differ when the description is asked for");
  }

  // A stream receptor pulls the same samples itself.
  const tavfuzz::ImportResult pulled = tavfuzz::importToStream(classId, data, size, {false, true});
  if (whole.result == kResultOk) {
    TAVFUZZ_CHECK(pulled.result == kResultOk && pulled.samples == whole.samples,
                  "the sound stream handed to a stream receptor (%s) gave %zu bytes, not %zu",
                  tavplatform::resultName(pulled.result), pulled.samples.size(),
                  whole.samples.size());
  }

  if (whole.result == kResultOk) tavfuzz::checkReRead(classId, data, size, whole.format);

  ImportMode hostStored;
  hostStored.choices.decoded = false;
  importBytes(classId, data, size, hostStored);

  ImportMode file;
  file.choices = {true, false};
  file.keepSamples = true;
  const tavfuzz::ImportResult stored = importBytes(classId, data, size, file);
  if (stored.result == kResultOk) {
    // A declared size is told only for data the file holds less of.
    const ZELSOUNDFORMAT& f = stored.format;
    TAVFUZZ_CHECK(f.iDeclaredSize == 0 || f.iDeclaredSize > static_cast<uint32_t>(f.iSize),
                  "a declared size of %u over %d bytes of data", f.iDeclaredSize, f.iSize);
  }
  // PCM in a layout not the class's own is offered in the host's layout only.
  if (stored.result == kResultOk && !isNullId(stored.format.SampleType)) {
    TAVFUZZ_CHECK(stored.samples.size() == size &&
                      (size == 0 || std::memcmp(stored.samples.data(), data, size) == 0),
                  "the file as stored differs from its bytes");
  }
  return 0;
}
