// A resource fork in one wrapper (TAVSOUND_FUZZ_WRAPPER): the forks found
// lie inside the input (or the wrapper's own decoded storage), the map's
// resources inside the fork, and the first snd resources import through the
// module with every object released.
#include <string>
#include <vector>

#include "fork.h"
#include "harness.h"
#include "resources.h"

namespace {

using tavplatform::ByteView;
using tavplatform::Wrapper;

bool inside(const ByteView& v, const uint8_t* data, size_t size) {
  if (v.size == 0) return true;
  return v.data >= data && v.data <= data + size &&
         v.size <= static_cast<size_t>(data + size - v.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr Wrapper kWrapper = TAVSOUND_FUZZ_WRAPPER;
  tavplatform::Forks forks;
  std::string error;
  if (!tavplatform::readForks(kWrapper, data, size, &forks, &error)) {
    TAVFUZZ_CHECK(!error.empty(), "%s refused without a reason",
                  tavplatform::wrapperName(kWrapper));
    return 0;
  }
  const uint8_t* base = forks.storage.empty() ? data : forks.storage.data();
  const size_t extent = forks.storage.empty() ? size : forks.storage.size();
  TAVFUZZ_CHECK(inside(forks.resource, base, extent) && inside(forks.data, base, extent),
                "a fork outside the %s bytes", tavplatform::wrapperName(kWrapper));

  tavplatform::ResourceMap map;
  if (!tavplatform::readResourceMap(forks.resource.data, forks.resource.size, &map, &error)) {
    TAVFUZZ_CHECK(!error.empty(), "a map refused without a reason");
    return 0;
  }
  size_t imported = 0;
  for (const tavplatform::Resource& r : map.resources) {
    TAVFUZZ_CHECK(uint64_t{r.offset} + r.size <= forks.resource.size,
                  "resource %d lies outside the fork", r.id);
    if (r.type != tavplatform::kSndType || imported == 4) continue;
    ++imported;
    tavfuzz::ImportMode mode;
    tavfuzz::importBytes(CLSID_SNDAGENT, forks.resource.data + r.offset, r.size, mode);
  }

  // The same bytes as a file the tool opens: sniffed, unwrapped, listed.
  std::shared_ptr<tavplatform::ResourceFile> file;
  const auto status = tavplatform::ResourceFile::fromBytes(std::vector<uint8_t>(data, data + size),
                                                           "input", &file, &error);
  if (status == tavplatform::ResourceFile::Status::Ok && file->wrapper() == kWrapper) {
    TAVFUZZ_CHECK(file->resources().size() == map.resources.size(),
                  "the file lists %zu resources, the map %zu", file->resources().size(),
                  map.resources.size());
  }
  return 0;
}
