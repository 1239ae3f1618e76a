/*
 * Turns a named input into readable sounds by trying the cheapest reading first: an ordinary sound
 * file, then a disk image, then a resource file with its data fork. Each attempt fills one Input,
 * either with sounds and ok, or with a failure that says why there are none. Sounds point at bytes
 * instead of copying them, so they carry shared ownership of the resource file or image file
 * behind those bytes. Sound Designer II data, which has no header, gets one built from the
 * resource fork. The single-sound variant runs the same path and then narrows the result.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "open_file.h"
#include "sniff.h"
#include "tavsound/ids.h"
#include "tavsound/sd2.h"
#include "volume.h"

namespace tavcore {

using tavplatform::ResourceFile;

ZELRESULT InputSound::open(tavplatform::Host& host, tav::Ref<IZELDATAOBJECT>& out) const {
  return newDataObject(host, sound, out);
}

// The text depends on fork and resource, so both must be set before the call. Data forks on a disk
// image have no fork set and give path alone, which by then already names the file on its volume.
std::string InputSound::label() const {
  if (!fork) return path;
  if (!resource) return path + " (data fork)";
  std::string text = path + " (snd " + std::to_string(resource->id);
  if (resource->hasName) text += " \"" + resource->name + "\"";
  return text + ")";
}

namespace {

// The last separator is " and ", the others ", ". With ids 128, 129 and 130, n is 3: i = 1 adds ",
// " and i = 2 adds " and ". One id stands alone, and an empty list gives empty text.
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
  // Fork and resource go in here because label() below reads them. Holding fork also keeps the
  // body alive, since the sound only points into it.
  InputSound s{path, {}, CLSID_SNDAGENT, "snd", fork, r, {}};
  const tavplatform::ByteView body = fork->body(*r);
  s.sound.name = s.label();
  s.sound.inMemory = true;
  s.sound.bytes = body.data;
  s.sound.size = body.size;
  s.sound.knownClass = &CLSID_SNDAGENT;
  // The title is a pointer to the resource's own name, not a copy, so it is good only while the
  // resource file lives; s.fork sees to that.
  if (r->hasName) s.sound.title = &r->name;
  // Attribute bit 0: stored compressed, to be expanded by a decompressor of
  // the Mac's own that we do not have.
  if (r->attributes & 0x01)
    s.refusal =
        "the resource is stored compressed; expand it on a Mac (or with a resource "
        "editor) first";
  // A compressed resource is still returned as a sound, with refusal set, so that it can be
  // listed. Whoever reads the samples has to check refusal first.
  return s;
}

constexpr uint32_t kStrType = tavplatform::fourCC("STR ");
constexpr uint32_t kSd2Type = tavplatform::fourCC("Sd2f");

// A Pascal string resource's text; false when the body is no such string.
bool pascalText(const ResourceFile& fork, const tavplatform::Resource& r, std::string* out) {
  // The first byte is the length and the text follows it. A body of 05 and then "44100" needs at
  // least 6 bytes. Bytes after the text are ignored, and a length of 0 succeeds with empty text.
  const tavplatform::ByteView body = fork.body(r);
  if (body.size == 0 || body.size < size_t{1} + body.data[0]) return false;
  out->assign(reinterpret_cast<const char*>(body.data + 1), body.data[0]);
  return true;
}

// A whole number in text (blanks around it allowed), within [low, high].
bool wholeText(const std::string& text, long low, long high, long* out) {
  // strtol skips blanks in front but stops right after the digits, so the loop below steps over
  // the spaces behind. " 2 " gives 2, while "2.0" stops at the point and is refused.
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so an old value
  // would make a good number fail.
  errno = 0;
  const long n = std::strtol(begin, &end, 10);
  while (end != nullptr && *end == ' ') ++end;
  // When no digit was read, end can still reach begin plus the skipped spaces; the value is then
  // 0, so the range check is what refuses such text. out is left untouched on failure.
  if (end == begin || *end != 0 || errno != 0 || n < low || n > high) return false;
  *out = n;
  return true;
}

}  // namespace

// There are three outcomes: present false for a fork with none of these resources, present with an
// error, or present with all three numbers. The numbers are stored only at the end, so callers
// must look at present and then error before using them.
Sd2Fork readSd2Fork(const ResourceFile& fork) {
  Sd2Fork sd2;
  // Slots follow the ids: 1000 is slot 0, 1001 slot 1 and 1002 slot 2, the same order as the names
  // in what. The range test on the id keeps the index inside the array. If an id occurs twice, the
  // later resource wins.
  const tavplatform::Resource* found[3] = {};
  for (const tavplatform::Resource& r : fork.resources())
    if (r.type == kStrType && r.id >= tavsd2::kSampleSizeId && r.id <= tavsd2::kChannelsId)
      found[r.id - tavsd2::kSampleSizeId] = &r;
  // One of the three is enough to count as a Sound Designer II fork. From here on a missing one is
  // an error, not a sign of some other kind of file.
  if (!found[0] && !found[1] && !found[2]) return sd2;
  sd2.present = true;
  const char* what[3] = {"the sample size", "the sample rate", "the channel count"};
  std::string text[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name =
        "'STR ' " + std::to_string(tavsd2::kSampleSizeId + i) + " (" + what[i] + ")";
    if (!found[i]) {
      sd2.error = "the resource fork lacks " + name;
      return sd2;
    }
    if (!pascalText(fork, *found[i], &text[i])) {
      sd2.error = name + " is no Pascal string";
      return sd2;
    }
  }
  long bytes = 0, channels = 0;
  if (!wholeText(text[0], 1, 4, &bytes)) {
    sd2.error = "the sample size '" + text[0] + "' is not 1 to 4 bytes";
    return sd2;
  }
  // The upper limit is what fits the 16-bit channel field that sd2Sound writes.
  if (!wholeText(text[2], 1, 0xFFFF, &channels)) {
    sd2.error = "the channel count '" + text[2] + "' is not 1 to 65535";
    return sd2;
  }
  char* end = nullptr;
  // The rate is read as a floating-point number because it may have a fraction; "44100.0000" is
  // accepted.
  const double rate = std::strtod(text[1].c_str(), &end);
  while (end != nullptr && *end == ' ') ++end;
  // Text with no number leaves a character at end or gives 0, and overflow gives infinity; each is
  // refused here. The upper bound also keeps the rounded rate within 32 bits.
  if (text[1].empty() || *end != 0 || !std::isfinite(rate) || rate < 1 || rate > INT32_MAX) {
    sd2.error = "the sample rate '" + text[1] + "' is no rate";
    return sd2;
  }
  sd2.bytesPerSample = static_cast<uint32_t>(bytes);
  sd2.channels = static_cast<uint32_t>(channels);
  // Rounds to the nearest whole rate, so 22254.54 becomes 22255.
  sd2.rate = static_cast<uint32_t>(std::lround(rate));
  return sd2;
}

namespace {

// A Sound Designer II sound: its data fork (where it is, never copied)
// behind the header the SD2 class reads its rate, channels and width from
// (tavsound/sd2.h).
InputSound sd2Sound(const std::string& label, const std::shared_ptr<ResourceFile>& fork,
                    const Sd2Fork& sd2, tavplatform::Spans data) {
  // Vector elements start at zero, so header bytes not set below are 0. The vector is shared
  // because the span that points into it must keep it alive after this function returns.
  auto header = std::make_shared<std::vector<uint8_t>>(tavsd2::kHeaderSize);
  uint8_t* h = header->data();
  std::memcpy(h, tavsd2::kMagic, 4);
  tavplatform::putBe32(h + tavsd2::kRateAt, sd2.rate);
  // The casts lose nothing as long as sd2 came from readSd2Fork without an error, which limits
  // channels to 65535 and the width to 4 bytes.
  tavplatform::putBe16(h + tavsd2::kChannelsAt, static_cast<uint16_t>(sd2.channels));
  tavplatform::putBe16(h + tavsd2::kBytesAt, static_cast<uint16_t>(sd2.bytesPerSample));
  auto spans = std::make_shared<tavplatform::Spans>();
  // The header span has to come first: the reader sees the spans as one stream, with the header at
  // offset 0 and the samples directly after it.
  spans->push_back({nullptr, 0, h, header, header->size()});
  spans->insert(spans->end(), data.begin(), data.end());
  InputSound s{label, {}, CLSID_SD2, "SD2", fork, nullptr, {}};
  // The label is passed in and not taken from s.label(), which would add "(data fork)" because
  // fork is set without a resource.
  s.sound.name = label;
  s.sound.inMemory = true;
  s.sound.spans = std::move(spans);
  return s;
}

// A fork's extents on a disk image, as spans of the image's file.
tavplatform::Spans forkSpans(const std::shared_ptr<const tavplatform::ReadFile>& image,
                             const tavplatform::VolumeFork& fork) {
  // Spans keep the order of the extents, which is the order of the fork's bytes. Each one shares
  // ownership of the open image file, so a sound stays readable after the mapping is gone.
  tavplatform::Spans spans;
  for (const tavplatform::Extent& extent : fork.extents)
    spans.push_back({image, extent.offset, nullptr, nullptr, extent.size});
  return spans;
}

// Whether a file's path on its volume is the one asked for: whole, or
// without the volume's name.
bool volumePathMatches(const std::string& onVolume, const std::string& asked) {
  // For "Disk:Folder:File" the first colon is at 4, so the text from 5 on, "Folder:File", matches
  // as well. "File" alone does not, and case matters.
  if (onVolume == asked) return true;
  const size_t colon = onVolume.find(':');
  return colon != std::string::npos && onVolume.compare(colon + 1, std::string::npos, asked) == 0;
}

// The first limit bytes of a fork on a disk image, read from the image's
// file; false with errno set when they cannot be read.
bool readFork(const std::shared_ptr<const tavplatform::ReadFile>& image,
              const tavplatform::VolumeFork& fork, size_t limit, std::vector<uint8_t>* out) {
  // A 10000-byte fork with a limit of 4096 gives 4096 bytes, and a 300-byte fork gives 300.
  // SIZE_MAX as the limit reads the whole fork.
  out->resize(static_cast<size_t>(std::min<uint64_t>(fork.size, limit)));
  return tavplatform::readSpans(forkSpans(image, fork), 0, out->data(), out->size());
}

// A disk image's bytes: the file mapped read-only, so that only what is read
// of it (the catalog, the heads of its files) is paged in. Its sounds are
// read from the file, as files are, not through the mapping.
struct ImageBytes {
  std::shared_ptr<const tavplatform::ReadFile> file;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  ImageBytes() = default;
  // Copying is deleted because the destructor unmaps the memory: two copies would unmap the same
  // range twice.
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;
  ~ImageBytes() {
    if (bytes != nullptr) munmap(const_cast<uint8_t*>(bytes), length);
  }
  const uint8_t* data() const { return bytes; }
  size_t size() const { return length; }
};

std::shared_ptr<const ImageBytes> mapImage(const std::string& file, std::string* error) {
  auto image = std::make_shared<ImageBytes>();
  image->file = tavplatform::ReadFile::open(file, error);
  if (!image->file) return nullptr;
  struct stat st {};
  // mmap refuses a length of zero, so an empty file is turned away here along with pipes and
  // devices.
  if (fstat(image->file->fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    *error = "not a regular file";
    return nullptr;
  }
  void* at =
      mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, image->file->fd(), 0);
  if (at == MAP_FAILED) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // Set only once the mapping succeeded. On the earlier returns bytes is still null, and the
  // destructor has nothing to unmap.
  image->bytes = static_cast<const uint8_t*>(at);
  image->length = static_cast<size_t>(st.st_size);
  return image;
}

// The sounds of a disk image's files. False when the file is no disk image;
// one that was not asked for is refused.
bool openVolumeInput(const std::string& path, const std::string& file, const std::string* selector,
                     const VolumeRequest* request, Input& input) {
  // A return of true means the matter is settled, with either sounds or a failure in input; false
  // lets openInput go on and try the file as a resource file.
  const std::string* volumePath = request ? request->path : nullptr;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> head(40 * 1024);
  // fread may return less than asked for, so the buffer shrinks to what was read and the sniffer
  // never sees padding.
  head.resize(std::fread(head.data(), 1, head.size(), f));
  const tavplatform::ImageKind kind = tavplatform::sniffImage(head.data(), head.size());
  // Without a request only the head is looked at: a disk image is refused and settled, anything
  // else returns false. With a request, a file that is no image also leaves through here.
  if (kind == tavplatform::ImageKind::None || !request) {
    std::fclose(f);
    if (kind != tavplatform::ImageKind::None)
      input.failure =
          Failure::refused(std::string("a disk image (") + tavplatform::imageKindName(kind) +
                           "): tavsound list and info read the sounds on it, and "
                           "convert --out-dir DIR (or --path FILE) converts them");
    return kind != tavplatform::ImageKind::None;
  }
  std::fclose(f);
  std::string mapError;
  const std::shared_ptr<const ImageBytes> bytes = mapImage(file, &mapError);
  if (!bytes) {
    input.failure = Failure::plain("reading the disk image failed: " + mapError);
    return true;
  }
  auto image = std::make_shared<tavplatform::VolumeImage>();
  std::string error;
  const tavplatform::VolumeStatus status =
      tavplatform::readVolumeImage(bytes->data(), bytes->size(), image.get(), &error);
  if (status != tavplatform::VolumeStatus::Ok) {
    input.failure = Failure::refused("reading the disk image failed: " + error);
    return true;
  }
  input.volume = image;
  bool found = false;
  for (const tavplatform::Volume& volume : image->volumes) {
    for (const tavplatform::VolumeFile& vf : volume.files) {
      // The loops do not stop at the first match, since several volumes in one image can hold a
      // file with the same path.
      if (volumePath && !volumePathMatches(vf.path, *volumePath)) continue;
      found = true;
      const std::string label = path + " (" + vf.path + ")";
      // Comparing with this count later tells whether this file has given a sound yet. It decides
      // both whether the Sound Designer II reading is tried and whether the file counts as one
      // without sound.
      const size_t before = input.sounds.size();
      // The data fork: a sound by its content, or an snd body by its type.
      if (vf.data.size > 0 && selector == nullptr) {
        std::vector<uint8_t> start;
        // Only the head is needed to recognize the format. If even that cannot be read, the file
        // gets a warning and is left, its resource fork included, and the walk goes on with the
        // next file.
        if (!readFork(bytes->file, vf.data, 4096, &start)) {
          const std::string why =
              std::string("reading the data fork failed: ") + std::strerror(errno);
          input.warnings.push_back(label + ": " + why);
          input.unreadForks.emplace_back(label, why);
          continue;
        }
        tavplatform::Sniffed sniffed = tavplatform::sniffSound(start.data(), start.size());
        // Content comes first; the file's type is used only when the content was not recognized.
        if (!sniffed.ok && vf.type == tavplatform::kSndType) {
          sniffed.ok = true;
          sniffed.classId = CLSID_SNDAGENT;
          sniffed.container = "snd";
        }
        if (sniffed.ok) {
          InputSound s{label, {}, sniffed.classId, sniffed.container, nullptr, nullptr, {}};
          s.volumePath = vf.path;
          s.sound.name = label;
          s.sound.inMemory = true;
          s.sound.spans =
              std::make_shared<const tavplatform::Spans>(forkSpans(bytes->file, vf.data));
          if (vf.type == tavplatform::kSndType) s.sound.knownClass = &CLSID_SNDAGENT;
          input.sounds.push_back(std::move(s));
        }
      }
      if (vf.resource.size == 0) {
        // Such a file gets a warning instead of being added to filesWithoutSound, which counts
        // files that gave neither a sound nor a warning.
        if (vf.type == kSd2Type && selector == nullptr) {
          const std::string why =
              "a Sound Designer II file without its resource fork (which "
              "holds its rate, channels and sample size)";
          input.warnings.push_back(label + ": " + why);
          input.unreadForks.emplace_back(label, why);
          continue;
        }
        if (input.sounds.size() == before) ++input.filesWithoutSound;
        continue;
      }
      std::vector<uint8_t> resource;
      // The resource fork is read whole into memory, unlike the data fork, because its map and
      // bodies are used from there.
      if (!readFork(bytes->file, vf.resource, SIZE_MAX, &resource)) {
        const std::string why =
            std::string("reading the resource fork failed: ") + std::strerror(errno);
        input.warnings.push_back(label + ": " + why);
        input.unreadForks.emplace_back(label, why);
        continue;
      }
      std::shared_ptr<ResourceFile> fork;
      switch (ResourceFile::fromBytes(std::move(resource), label, &fork, &error)) {
        case ResourceFile::Status::Ok:
          break;
        // The continue statements in this switch belong to the loop over files, so one bad fork
        // skips its file and does not end the walk.
        case ResourceFile::Status::NotResourceFile:
          input.warnings.push_back(label + ": the resource fork holds no resource map");
          input.unreadForks.emplace_back(label, "the resource fork holds no resource map");
          continue;
        case ResourceFile::Status::Damaged:
          input.warnings.push_back(label + ": reading the resource fork failed: " + error);
          input.unreadForks.emplace_back(label, "reading the resource fork failed: " + error);
          continue;
      }
      // A data fork the fork's 'STR ' resources describe (one no other
      // class read).
      if (const Sd2Fork sd2 = readSd2Fork(*fork);
          sd2.present && selector == nullptr && input.sounds.size() == before) {
        if (!sd2.error.empty()) {
          input.warnings.push_back(label + ": " + sd2.error);
          input.unreadForks.emplace_back(label, sd2.error);
        } else {
          // The samples stay in the image file; only the header in front of them is in memory.
          input.sounds.push_back(sd2Sound(label, fork, sd2, forkSpans(bytes->file, vf.data)));
          input.sounds.back().volumePath = vf.path;
        }
      }
      // With a selector, a file that lacks the named resource is no failure by itself; only when
      // no file yields a sound does the input fail below.
      const std::vector<const tavplatform::Resource*> chosen =
          selector ? fork->findSounds(*selector) : fork->sounds();
      for (const tavplatform::Resource* r : chosen) {
        input.sounds.push_back(resourceSound(label, fork, r));
        input.sounds.back().volumePath = vf.path;
      }
      if (input.sounds.size() == before) ++input.filesWithoutSound;
    }
  }
  // A path that matched no file is reported apart from one that matched but gave no sound, which
  // the next check handles.
  if (volumePath && !found) {
    input.failure = Failure::plain("no file '" + *volumePath + "' on the disk image");
    return true;
  }
  if (input.sounds.empty()) {
    size_t files = 0;
    for (const tavplatform::Volume& volume : image->volumes) files += volume.files.size();
    input.failure = Failure::plain(volumePath ? "'" + *volumePath + "' holds no sound"
                                              : "no sound on the disk image (" +
                                                    std::to_string(files) + " files)");
    return true;
  }
  // The input is ok as soon as one sound was found, even if other files failed; those remain in
  // warnings and unreadForks.
  input.ok = true;
  return true;
}

}  // namespace

bool hasSd2Name(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  // "Song.SD2" matches, but a file named just ".sd2" has no extension for std::filesystem and does
  // not.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".sd2";
}

Input openInput(const std::string& path, const std::string* selector, const VolumeRequest* volume) {
  const std::string* volumePath = volume ? volume->path : nullptr;
  Input input;
  const OpenedFile opened = openFile(path);
  // Returns a copy of input as it stands at the call, so identity, seems, notSound and the like
  // must be set before calling it.
  auto failed = [&](Failure failure) {
    input.failure = std::move(failure);
    return input;
  };
  input.identity = opened.identity;
  if (opened.ok && volumePath)
    return failed(Failure::plain("--path needs a disk image; this is a sound file"));
  // A sound file without a selector ends here. With a selector it goes on, so that the resource
  // step can say whether it is also a resource file.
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
  // A failure that is not coded ends the attempt; a coded one only means the file was not taken as
  // a sound, and the image and resource readings still get their turn.
  if (!opened.ok && !opened.failure.coded) return failed(opened.failure);  // cannot open it
  if (opened.unread) {
    input.seems = opened.sniffed.description;
    input.notSound = true;
    return failed(opened.failure);
  }
  // Tried before the resource file reading, whose failures would otherwise be reported for a disk
  // image. The opened file's own name is used because for a pipe it is a temporary copy.
  if (!opened.ok && openVolumeInput(path, opened.sound.file(), selector, volume, input))
    return input;
  if (volumePath) return failed(Failure::plain("--path needs a disk image"));

  std::shared_ptr<ResourceFile> fork;
  std::string error;
  // A sound file's companion is not looked at: the file is the sound.
  // A pipe's copy has no companion beside it.
  switch (ResourceFile::open(opened.sound.file(), !opened.ok, &fork, &error)) {
    case ResourceFile::Status::Ok:
      break;
    case ResourceFile::Status::NotResourceFile:
      // opened.ok can be true here only with a selector, since without one the function has
      // already returned.
      if (opened.ok)
        return failed(Failure::plain("--resource needs a resource file; this is a sound file"));
      if (hasSd2Name(path))
        return failed(
            Failure::refused("a Sound Designer II data fork without its resource fork (._" +
                             std::filesystem::path(path).filename().string() +
                             " beside it, which holds its rate, channels and sample size)"));
      // Nothing could read the file, so the failure from the first opening is the one reported.
      input.seems = opened.sniffed.description;
      input.notSound = true;
      return failed(opened.failure);
    // The replacement search resumes after the inserted path, so a path that itself contains the
    // copy's name is not replaced again without end.
    case ResourceFile::Status::Damaged:
      // Named as the user named the input, never by a pipe's temporary copy.
      if (const std::string& copy = opened.sound.file(); copy != path)
        for (size_t at = error.find(copy); at != std::string::npos;
             at = error.find(copy, at + path.size()))
          error.replace(at, copy.size(), path);
      return failed(Failure::refused("reading the resource fork failed: " + error));
  }
  input.fork = fork;
  // A source other than the opened file means the fork was found in a file beside it.
  if (fork->source() != opened.sound.file()) input.companion = fork->source();
  // A wrapper whose forks hold no snd resource but whose data fork is a
  // sound (an AIFF sent through BinHex or MacBinary) gives that sound.
  const tavplatform::ByteView data = fork->dataFork();
  // Sniffed only if there is no snd resource and no selector, so snd resources take precedence
  // over the data fork.
  const tavplatform::Sniffed dataSound =
      fork->sounds().empty() && selector == nullptr && data.size > 0
          ? tavplatform::sniffSound(data.data, data.size)
          : tavplatform::Sniffed{};
  // Sound Designer II: the fork's 'STR ' resources describe the data fork,
  // the wrapper's or the data file's beside its companion.
  if (const Sd2Fork sd2 = readSd2Fork(*fork);
      sd2.present && !dataSound.ok && fork->sounds().empty() && selector == nullptr) {
    if (!sd2.error.empty())
      return failed(Failure::refused("a Sound Designer II file: " + sd2.error));
    // The bare fork on its own: the samples are the data file's.
    if (data.size == 0 && input.companion.empty() &&
        fork->wrapper() == tavplatform::Wrapper::ResourceFork) {
      input.notSound = true;
      return failed(Failure::refused(
          "the resource fork of a Sound Designer II file: its samples are in the data file"));
    }
    if (data.size > 0 || input.companion.empty()) {
      // The wrapper's data fork, in memory with the fork.
      input.sounds.push_back(sd2Sound(path, fork, sd2, {{nullptr, 0, data.data, fork, data.size}}));
    } else {
      // Here the fork came from the companion and has no data fork of its own, so the samples are
      // the whole of the opened file, from offset 0.
      const std::shared_ptr<const tavplatform::ReadFile> file =
          tavplatform::ReadFile::open(opened.sound.file(), &error);
      if (!file) return failed(Failure::plain("reading the data fork failed: " + error));
      input.sounds.push_back(
          sd2Sound(path, fork, sd2, {{file, 0, nullptr, nullptr, file->size()}}));
    }
    input.ok = true;
    return input;
  }
  if (dataSound.ok) {
    InputSound s{path, {}, dataSound.classId, dataSound.container, fork, nullptr, {}};
    s.sound.name = s.label();
    s.sound.inMemory = true;
    // Points into the resource file's memory, which s.fork keeps alive.
    s.sound.bytes = data.data;
    s.sound.size = data.size;
    input.sounds.push_back(std::move(s));
    input.ok = true;
    return input;
  }
  // Set before the return below, because failed copies input. It lets a walk over a folder skip
  // resource files without sounds.
  input.notSound = fork->sounds().empty();
  if (fork->sounds().empty())
    return failed(Failure::refused("the resource file holds no snd resource (" +
                                   std::to_string(fork->otherCount()) + " of other types)"));
  if (selector != nullptr) {
    // An id or a name may be given, and names need not be unique, so the result can hold several
    // resources.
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

Input openSingleInput(const std::string& path, const std::string* selector,
                      const VolumeRequest* volume) {
  Input input = openInput(path, selector, volume);
  // Several sounds are refused before any refusal text is looked at, so a compressed resource is
  // reported as such only when it is the sole sound.
  if (input.ok && input.sounds.size() > 1) {
    input.ok = false;
    // fork is set for resource files only; a disk image leaves it empty, and its sounds are
    // described from their own fields.
    if (input.fork) {
      input.failure = Failure::plain("the resource file holds " +
                                     std::to_string(input.sounds.size()) + " snd resources (ids " +
                                     soundIds(*input.fork) + "); pick one with --resource ID");
    } else {
      // A file on a disk image: its data fork and snd resources, or files
      // of several volumes that share the path.
      std::vector<const tavplatform::Resource*> resources;
      bool data = false;
      for (const InputSound& s : input.sounds) {
        if (s.resource)
          resources.push_back(s.resource);
        else
          data = true;
      }
      // For a file with a data fork sound and resources 128 and 129 the text reads "holds 3 sounds
      // (its data fork and snd 128 and 129)". The " and " between the two parts appears only when
      // both are there.
      input.failure = Failure::plain(
          "'" + input.sounds[0].volumePath + "' holds " + std::to_string(input.sounds.size()) +
          " sounds (" + (data ? "its data fork" : "") +
          (data && !resources.empty() ? " and " : "") +
          (resources.empty() ? "" : "snd " + idsOf(resources)) + "); pick one with --resource ID");
    }
    // Cleared last, since the message above is built from these sounds. A failed input thus
    // carries none.
    input.sounds.clear();
  } else if (input.ok && !input.sounds[0].refusal.empty()) {
    input.ok = false;
    input.failure = Failure::refused(input.sounds[0].refusal);
    input.sounds.clear();
  }
  return input;
}

}  // namespace tavcore
