/*
 * Turns a path, with an optional resource selector, into the list of sounds to read from it. A
 * path recognised as a sound file, with no selector, is done at once; otherwise it is opened as a
 * resource file whose snd resources, or failing those its data fork, become in-memory sources.
 * Such sources share ownership of the fork, because their resource and title pointers lead into
 * it. openSingleSource runs the same steps and narrows the result to exactly one sound that
 * carries no refusal, or to a failure.
 */
#include "sources.h"

#include "input.h"
#include "tavsound/ids.h"

namespace tavcore {

using tavplatform::ResourceFile;

ZELRESULT Source::open(tavplatform::Host& host, tav::Ref<IZELDATAOBJECT>& out) const {
  return newSourceData(host, sound, out);
}

// For a file a.rsrc this gives a.rsrc (snd 128 "Beep") when the resource has a name, a.rsrc (data
// fork) when a fork is set without a resource, and the bare path without a fork.
std::string Source::label() const {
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
    // With ids 128, 129 and 130, i = 1 adds a comma and i = 2, the last, adds the word: "128, 129
    // and 130". Two ids get only the "and".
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
Source resourceSource(const std::string& path, const std::shared_ptr<ResourceFile>& fork,
                      const tavplatform::Resource* r) {
  // label() reads fork and resource, so the name is set only once both are in place.
  Source s{path, {}, CLSID_SNDAGENT, "snd", fork, r, {}};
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

Sources openSources(const std::string& path, const std::string* selector) {
  Sources sources;
  const Input input = recogniseInput(path);
  // Returns the failure together with whatever was filled in so far, so identity, seems and fork
  // still reach the caller.
  auto failed = [&](Failure failure) {
    sources.failure = std::move(failure);
    return sources;
  };
  sources.identity = input.identity;
  if (input.ok && selector == nullptr) {
    sources.ok = true;
    sources.sounds.push_back(
        {path, input.source, input.sniffed.classId, input.sniffed.container, nullptr, nullptr, {}});
    return sources;
  }
  if (!input.ok && !input.failure.coded) return failed(input.failure);  // cannot open it
  if (input.unread) {
    sources.seems = input.sniffed.description;
    return failed(input.failure);
  }

  std::shared_ptr<ResourceFile> fork;
  std::string error;
  // A sound file's companion is not looked at: the file is the sound.
  // A pipe's copy has no companion beside it.
  switch (ResourceFile::open(input.source.file(), !input.ok, &fork, &error)) {
    case ResourceFile::Status::Ok:
      break;
    case ResourceFile::Status::NotResourceFile:
      // Only a selector brings a recognised sound file this far, since one without a selector has
      // already returned.
      if (input.ok)
        return failed(Failure::plain("--resource needs a resource file; this is a sound file"));
      sources.seems = input.sniffed.description;
      return failed(input.failure);
    case ResourceFile::Status::Damaged:
      return failed(Failure::refused("reading the resource fork failed: " + error));
  }
  sources.fork = fork;
  // A wrapper whose forks hold no snd resource but whose data fork is a
  // sound (an AIFF sent through BinHex or MacBinary) gives that sound.
  const tavplatform::ByteView data = fork->dataFork();
  // A selector asks for a resource, so it is never answered with the data fork, even when the fork
  // holds no snd resource.
  const tavplatform::Sniffed dataSound =
      fork->sounds().empty() && selector == nullptr && data.size > 0
          ? tavplatform::sniffSound(data.data, data.size)
          : tavplatform::Sniffed{};
  if (dataSound.ok) {
    Source s{path, {}, dataSound.classId, dataSound.container, fork, nullptr, {}};
    s.sound.name = s.label();
    s.sound.inMemory = true;
    s.sound.bytes = data.data;
    s.sound.size = data.size;
    sources.sounds.push_back(std::move(s));
    sources.ok = true;
    return sources;
  }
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
    sources.sounds.push_back(resourceSource(path, fork, found.front()));
  } else {
    for (const tavplatform::Resource* r : fork->sounds())
      sources.sounds.push_back(resourceSource(path, fork, r));
  }
  sources.ok = true;
  return sources;
}

Sources openSingleSource(const std::string& path, const std::string* selector) {
  Sources sources = openSources(path, selector);
  // Each success of openSources lists at least one sound, so sounds[0] exists below. More than one
  // can only come from a resource file, so fork is set for soundIds. A refusal, which openSources
  // leaves on its own source so that the others stay usable, becomes the failure of the whole call
  // here.
  if (sources.ok && sources.sounds.size() > 1) {
    sources.ok = false;
    sources.failure = Failure::plain(
        "the resource file holds " + std::to_string(sources.sounds.size()) +
        " snd resources (ids " + soundIds(*sources.fork) + "); pick one with --resource ID");
    sources.sounds.clear();
  } else if (sources.ok && !sources.sounds[0].refusal.empty()) {
    sources.ok = false;
    sources.failure = Failure::refused(sources.sounds[0].refusal);
    sources.sounds.clear();
  }
  return sources;
}

}  // namespace tavcore
