// Resource files as the host sees them: a file that is a resource fork, wraps
// one, or has one beside it ("._Name", ".AppleDouble/Name"), with its map
// read, its snd resources listed and each one served to the module as a data
// object holding the resource's body.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fork.h"
#include "platform.h"

namespace tavplatform {

class ResourceFile {
 public:
  enum class Status {
    Ok,
    NotResourceFile,  // no fork here or beside it: the file is something else
    Damaged,          // a fork or wrapper that can't be read; error says why
  };

  // Reads path: a bare fork or a wrapper around one; else, when companion is
  // set, the AppleDouble file beside it. error names the file at fault.
  static Status open(const std::string& path, bool companion, std::shared_ptr<ResourceFile>* out,
                     std::string* error);
  // The same over bytes in memory; source names them in errors.
  static Status fromBytes(std::vector<uint8_t> bytes, const std::string& source,
                          std::shared_ptr<ResourceFile>* out, std::string* error);

  Wrapper wrapper() const { return wrapper_; }
  // The wrappers unwrapped inside it, outermost first (MacBinary sent through
  // BinHex, AppleSingle inside MacBinary): each was the data fork of the one
  // around it.
  const std::vector<Wrapper>& innerWrappers() const { return inner_; }
  // "BinHex 4.0", or "MacBinary inside BinHex 4.0" for nested wrappers.
  std::string wrapperDescription() const;
  // The file the fork was read from (the companion when it came from one).
  const std::string& source() const { return source_; }
  const std::vector<Resource>& resources() const { return map_.resources; }
  // The snd resources, in map order.
  const std::vector<const Resource*>& sounds() const { return sounds_; }
  // How many resources are of other types.
  size_t otherCount() const { return map_.resources.size() - sounds_.size(); }
  ByteView body(const Resource& resource) const;
  // The data fork a wrapper carries (empty for a bare fork).
  ByteView dataFork() const { return forks_.data; }
  // The snd resources a selector names: the one of its id in decimal, else
  // every one of its name, in map order. Empty when nothing matches.
  std::vector<const Resource*> findSounds(const std::string& selector) const;
  // The first snd resource, in map order, whose body is the one this
  // resource's reference points at (references at one offset share a body);
  // the resource itself when it is the first.
  const Resource* bodyOwner(const Resource& resource) const;
  // The other snd resources that share the body of the first one, owner.
  std::vector<const Resource*> bodySharers(const Resource& owner) const;
  // A data object whose content is the resource's body.
  ZELRESULT newDataObject(Host& host, const Resource& resource, Ref<IZELDATAOBJECT>& out) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<Forks> outer_;  // the wrappers around forks_, whose bytes its views point into
  std::vector<Wrapper> inner_;
  Forks forks_;
  ResourceMap map_;
  std::vector<const Resource*> sounds_;
  std::map<uint32_t, std::vector<const Resource*>> soundsAt_;  // by body offset
  Wrapper wrapper_ = Wrapper::None;
  std::string source_;
};

// How deep wrappers nest inside one another before a file is refused.
inline constexpr size_t kMaxInnerWrappers = 4;

// The companions a data file's fork may live in, in the order they are tried.
std::vector<std::string> companionPaths(const std::string& path);

}  // namespace tavplatform
