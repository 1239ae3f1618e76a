#include "input.h"

#include "open_file.h"
#include "tavsound/ids.h"

namespace tavcore {

using tavplatform::ResourceFile;

ZELRESULT InputSound::open(tavplatform::Host& host, tav::Ref<IZELDATAOBJECT>& out) const {
  return newDataObject(host, sound, out);
}

std::string InputSound::label() const {
  if (!fork) return path;
  if (!resource) return path + " (data fork)";
  std::string text = path + " (snd " + std::to_string(resource->id);
  if (resource->hasName) text += " \"" + resource->name + "\"";
  return text + ")";
}

namespace {

std::string idsOf(const std::vector<const tavplatform::Resource*>& sounds) {
  std::string text;
  const size_t n = sounds.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " and " : ", ";
    text += std::to_string(sounds[i]->id);
  }
  return text;
}

}  // namespace

std::string soundIds(const ResourceFile& fork) {
  return idsOf(fork.sounds());
}

namespace {

// A resource's body as a sound in memory, read by the snd class whatever
// its content looks like.
InputSound resourceSound(const std::string& path, const std::shared_ptr<ResourceFile>& fork,
                         const tavplatform::Resource* r) {
  InputSound s{path, {}, CLSID_SNDAGENT, "snd", fork, r, {}};
  const tavplatform::ByteView body = fork->body(*r);
  s.sound.name = s.label();
  s.sound.inMemory = true;
  s.sound.bytes = body.data;
  s.sound.size = body.size;
  s.sound.knownClass = &CLSID_SNDAGENT;
  if (r->hasName) s.sound.title = &r->name;
  // Attribute bit 0: stored compressed, to be expanded by a decompressor of
  // the Mac's own that we do not have.
  if (r->attributes & 0x01)
    s.refusal =
        "the resource is stored compressed; expand it on a Mac (or with a resource "
        "editor) first";
  return s;
}

}  // namespace

Input openInput(const std::string& path, const std::string* selector) {
  Input input;
  const OpenedFile opened = openFile(path);
  auto failed = [&](Failure failure) {
    input.failure = std::move(failure);
    return input;
  };
  input.identity = opened.identity;
  if (opened.ok && selector == nullptr) {
    input.ok = true;
    input.sounds.push_back({path,
                            opened.sound,
                            opened.sniffed.classId,
                            opened.sniffed.container,
                            nullptr,
                            nullptr,
                            {}});
    return input;
  }
  if (!opened.ok && !opened.failure.coded) return failed(opened.failure);  // cannot open it
  if (opened.unread) {
    input.seems = opened.sniffed.description;
    input.notSound = true;
    return failed(opened.failure);
  }

  std::shared_ptr<ResourceFile> fork;
  std::string error;
  // A sound file's companion is not looked at: the file is the sound.
  // A pipe's copy has no companion beside it.
  switch (ResourceFile::open(opened.sound.file(), !opened.ok, &fork, &error)) {
    case ResourceFile::Status::Ok:
      break;
    case ResourceFile::Status::NotResourceFile:
      if (opened.ok)
        return failed(Failure::plain("--resource needs a resource file; this is a sound file"));
      input.seems = opened.sniffed.description;
      input.notSound = true;
      return failed(opened.failure);
    case ResourceFile::Status::Damaged:
      // Named as the user named the input, never by a pipe's temporary copy.
      if (const std::string& copy = opened.sound.file(); copy != path)
        for (size_t at = error.find(copy); at != std::string::npos;
             at = error.find(copy, at + path.size()))
          error.replace(at, copy.size(), path);
      return failed(Failure::refused("reading the resource fork failed: " + error));
  }
  input.fork = fork;
  if (fork->source() != opened.sound.file()) input.companion = fork->source();
  // A wrapper whose forks hold no snd resource but whose data fork is a
  // sound (an AIFF sent through BinHex or MacBinary) gives that sound.
  const tavplatform::ByteView data = fork->dataFork();
  const tavplatform::Sniffed dataSound =
      fork->sounds().empty() && selector == nullptr && data.size > 0
          ? tavplatform::sniffSound(data.data, data.size)
          : tavplatform::Sniffed{};
  if (dataSound.ok) {
    InputSound s{path, {}, dataSound.classId, dataSound.container, fork, nullptr, {}};
    s.sound.name = s.label();
    s.sound.inMemory = true;
    s.sound.bytes = data.data;
    s.sound.size = data.size;
    input.sounds.push_back(std::move(s));
    input.ok = true;
    return input;
  }
  input.notSound = fork->sounds().empty();
  if (fork->sounds().empty())
    return failed(Failure::refused("the resource file holds no snd resource (" +
                                   std::to_string(fork->otherCount()) + " of other types)"));
  if (selector != nullptr) {
    const std::vector<const tavplatform::Resource*> found = fork->findSounds(*selector);
    if (found.empty())
      return failed(Failure::plain("no snd resource '" + *selector + "'; its snd resources are " +
                                   soundIds(*fork)));
    // A name several resources share picks none of them.
    if (found.size() > 1)
      return failed(Failure::plain(std::to_string(found.size()) + " snd resources are named '" +
                                   *selector + "' (ids " + idsOf(found) +
                                   "); pick one with --resource ID"));
    input.sounds.push_back(resourceSound(path, fork, found.front()));
  } else {
    for (const tavplatform::Resource* r : fork->sounds())
      input.sounds.push_back(resourceSound(path, fork, r));
  }
  input.ok = true;
  return input;
}

Input openSingleInput(const std::string& path, const std::string* selector) {
  Input input = openInput(path, selector);
  if (input.ok && input.sounds.size() > 1) {
    input.ok = false;
    input.failure = Failure::plain("the resource file holds " +
                                   std::to_string(input.sounds.size()) + " snd resources (ids " +
                                   soundIds(*input.fork) + "); pick one with --resource ID");
    input.sounds.clear();
  } else if (input.ok && !input.sounds[0].refusal.empty()) {
    input.ok = false;
    input.failure = Failure::refused(input.sounds[0].refusal);
    input.sounds.clear();
  }
  return input;
}

}  // namespace tavcore
