// An input and its sounds: a sound file is one; a resource file (a bare
// fork, a wrapper around one, or a data file with its fork beside it) holds
// each of its snd resources.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_file.h"
#include "platform.h"
#include "resources.h"
#include "volume.h"

namespace tavcore {

// One sound of an input: a file, a resource, or a wrapper's data fork.
struct InputSound {
  std::string path;       // the input as named
  SoundBytes sound;       // the file, or a resource's body in memory (owned by fork)
  ZELID classId{};        // the class that reads it
  std::string container;  // "WAVE", "AIFF", "AIFC", "snd"
  // The resource file it comes from: with resource, that snd resource; without,
  // the data fork of a wrapper.
  std::shared_ptr<const tavplatform::ResourceFile> fork;
  const tavplatform::Resource* resource = nullptr;
  std::string refusal;          // not empty: why the sound cannot be read (a compressed resource)
  std::string volumePath = {};  // from a disk image: the file's path on its volume

  // The data object the module reads.
  ZELRESULT open(tavplatform::Host& host, tav::Ref<IZELDATAOBJECT>& out) const;
  // "FILE", "FILE (snd 128 "Name")" for a resource, "FILE (data fork)".
  std::string label() const;
};

// What an input name opened: its sounds, or why it gave none.
struct Input {
  bool ok = false;
  Failure failure;    // when not ok
  std::string seems;  // for a file nothing reads: what it seems to be
  // Neither a sound nor a resource file that holds one: what a folder's walk
  // skips (a damaged sound is no such file).
  bool notSound = false;
  std::vector<InputSound> sounds;
  std::shared_ptr<const tavplatform::ResourceFile> fork;  // when a resource file
  // The AppleDouble file beside the input ("rs/._Sounds") when the fork was
  // read from there; empty when it came from the input itself.
  std::string companion;
  FileIdentity identity;  // the file the input's name opened
  // A disk image: what holds its volumes, and the files whose resource
  // forks could not be read (each with why).
  std::shared_ptr<const tavplatform::VolumeImage> volume;
  std::vector<std::string> warnings;
  // The same of each such file: its label and why, for commands that count
  // them as failures; and how many files gave no sound and no warning.
  std::vector<std::pair<std::string, std::string>> unreadForks;
  size_t filesWithoutSound = 0;
};

// What a resource fork's 'STR ' 1000 to 1002 say of a Sound Designer II
// data fork: present when any of them is there; error when they are not all
// there or one cannot be read.
struct Sd2Fork {
  bool present = false;
  std::string error;
  uint32_t rate = 0, channels = 0, bytesPerSample = 0;
};
Sd2Fork readSd2Fork(const tavplatform::ResourceFile& fork);
// A name that ends in ".sd2" (any case).
bool hasSd2Name(const std::string& path);

// Asks openInput to read disk images, and for one file on them.
struct VolumeRequest {
  const std::string* path = nullptr;  // "Folder:File", or with the volume's name first
};

// The sounds of the input at path. With a selector, only the snd resource it
// names (an id, else a name); a selector on a file that is no resource file
// and a selector that names nothing are failures. With a volume request, a
// disk image gives the sounds of its files (of the one the request names):
// data forks that are sounds, and the snd resources of each resource fork;
// without one a disk image is refused, naming the commands that read it.
Input openInput(const std::string& path, const std::string* selector,
                const VolumeRequest* volume = nullptr);

// The one sound of an input for commands that take one: a resource file (or
// a file on a disk image) with several sounds is refused with their ids, a
// compressed one as such.
Input openSingleInput(const std::string& path, const std::string* selector,
                      const VolumeRequest* volume = nullptr);

// "128, 129 and 130": the ids of a resource file's sounds, for messages.
std::string soundIds(const tavplatform::ResourceFile& fork);

}  // namespace tavcore
