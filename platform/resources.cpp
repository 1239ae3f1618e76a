#include "resources.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "sniff.h"

namespace tavplatform {

namespace {

// Reads a whole file; false with the system's reason.
bool readWhole(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open it: " + std::strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (out->size() + got > UINT32_MAX) {
      std::fclose(file);
      *error = path + ": too large for a resource file";
      return false;
    }
    out->insert(out->end(), buffer, buffer + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *error = path + ": cannot read it";
  return !failed;
}

// What the file at path is, from its head and size; None when it can't be read.
Wrapper sniffFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Wrapper::None;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Wrapper::None;
  uint8_t head[8192];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return sniffWrapper(head, got, static_cast<uint64_t>(info.st_size));
}

}  // namespace

std::vector<std::string> companionPaths(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  return {(p.parent_path() / ("._" + name)).string(),
          (p.parent_path() / ".AppleDouble" / name).string()};
}

ResourceFile::Status ResourceFile::open(const std::string& path, bool companion,
                                        std::shared_ptr<ResourceFile>* out, std::string* error) {
  std::string source = path;
  if (sniffFile(path) == Wrapper::None) {
    source.clear();
    if (companion) {
      for (const std::string& c : companionPaths(path)) {
        // An AppleDouble file, or a bare resource fork under the same name.
        const Wrapper beside = sniffFile(c);
        if (beside == Wrapper::AppleDouble || beside == Wrapper::ResourceFork) {
          source = c;
          break;
        }
      }
    }
    if (source.empty()) return Status::NotResourceFile;
  }
  std::vector<uint8_t> bytes;
  if (!readWhole(source, &bytes, error)) return Status::Damaged;
  // A companion with only Finder information and no fork leaves the data
  // file to stand for itself.
  Forks forks;
  std::string why;
  if (source != path && readForks(Wrapper::AppleDouble, bytes.data(), bytes.size(), &forks, &why) &&
      !forks.hasResourceFork)
    return Status::NotResourceFile;
  return fromBytes(std::move(bytes), source, out, error);
}

ResourceFile::Status ResourceFile::fromBytes(std::vector<uint8_t> bytes, const std::string& source,
                                             std::shared_ptr<ResourceFile>* out,
                                             std::string* error) {
  const Wrapper wrapper = sniffWrapper(bytes.data(), bytes.size(), bytes.size());
  if (wrapper == Wrapper::None) return Status::NotResourceFile;
  auto file = std::make_shared<ResourceFile>();
  file->bytes_ = std::move(bytes);
  file->wrapper_ = wrapper;
  file->source_ = source;
  std::string why;
  if (!readForks(wrapper, file->bytes_.data(), file->bytes_.size(), &file->forks_, &why)) {
    *error = source + ": " + why;
    return Status::Damaged;
  }
  // A wrapper whose data fork is itself a wrapper (MacBinary sent through
  // BinHex) is unwrapped again, a few levels at most; a data fork that is a
  // sound stays one.
  while (!file->forks_.hasResourceFork && file->forks_.data.size > 0 &&
         !sniffSound(file->forks_.data.data, file->forks_.data.size).ok) {
    const ByteView data = file->forks_.data;
    const Wrapper inner = sniffWrapper(data.data, data.size, data.size);
    if (inner == Wrapper::None) break;
    const std::string outerName = wrapperName(file->inner_.empty() ? wrapper : file->inner_.back());
    Forks forks;
    if (!readForks(inner, data.data, data.size, &forks, &why)) {
      // A bare fork is told by a loose sniff; one that does not read is data.
      if (inner == Wrapper::ResourceFork) break;
      *error = source + ": the " + outerName + " file holds a " + wrapperName(inner) +
               " file that cannot be read: " + why;
      return Status::Damaged;
    }
    if (inner == Wrapper::ResourceFork) {
      ResourceMap map;
      if (!readResourceMap(data.data, data.size, &map, &why)) break;
    }
    if (file->inner_.size() == kMaxInnerWrappers) {
      *error = source + ": the " + outerName + " file holds a " + wrapperName(inner) +
               " file, wrappers nested deeper than " + std::to_string(kMaxInnerWrappers) +
               " are not unwrapped";
      return Status::Damaged;
    }
    file->outer_.push_back(std::move(file->forks_));
    file->forks_ = std::move(forks);
    file->inner_.push_back(inner);
  }
  // A wrapper of a data fork alone (a sound file sent through BinHex) is
  // still a file whose data fork may be read.
  if (wrapper != Wrapper::ResourceFork && !file->forks_.hasResourceFork &&
      file->forks_.data.size == 0) {
    *error = source + ": the " + file->wrapperDescription() + " file holds no resource fork";
    return Status::Damaged;
  }
  const ByteView fork = file->forks_.resource;
  if (!readResourceMap(fork.data, fork.size, &file->map_, &why)) {
    *error = source + ": " + why;
    return Status::Damaged;
  }
  for (const Resource& r : file->map_.resources) {
    if (r.type != kSndType) continue;
    file->sounds_.push_back(&r);
    file->soundsAt_[r.offset].push_back(&r);
  }
  *out = std::move(file);
  return Status::Ok;
}

std::string ResourceFile::wrapperDescription() const {
  std::string text = wrapperName(wrapper_);
  for (const Wrapper w : inner_) text = std::string(wrapperName(w)) + " inside " + text;
  return text;
}

const Resource* ResourceFile::bodyOwner(const Resource& resource) const {
  const auto at = soundsAt_.find(resource.offset);
  return at == soundsAt_.end() ? &resource : at->second.front();
}

std::vector<const Resource*> ResourceFile::bodySharers(const Resource& owner) const {
  const auto at = soundsAt_.find(owner.offset);
  if (at == soundsAt_.end() || at->second.front() != &owner) return {};
  return {at->second.begin() + 1, at->second.end()};
}

ByteView ResourceFile::body(const Resource& resource) const {
  return {forks_.resource.data + resource.offset, resource.size};
}

std::vector<const Resource*> ResourceFile::findSounds(const std::string& selector) const {
  // An id: optional minus sign and digits, within 16 bits.
  char* end = nullptr;
  errno = 0;
  const long id = std::strtol(selector.c_str(), &end, 10);
  const bool numeric = !selector.empty() && end != nullptr && *end == 0 && errno == 0 &&
                       id >= INT16_MIN && id <= INT16_MAX;
  if (numeric)
    for (const Resource* r : sounds_)
      if (r->id == id) return {r};
  // Names need not be unique: every match is given, for the caller to refuse.
  std::vector<const Resource*> named;
  for (const Resource* r : sounds_)
    if (r->hasName && r->name == selector) named.push_back(r);
  return named;
}

ZELRESULT ResourceFile::newDataObject(Host& host, const Resource& resource,
                                      Ref<IZELDATAOBJECT>& out) const {
  const ByteView b = body(resource);
  // The resource's name is the sound's title.
  return host.newMemoryDataObject(b.data, static_cast<uint32_t>(b.size), out,
                                  resource.name.empty() ? nullptr : &resource.name);
}

}  // namespace tavplatform
