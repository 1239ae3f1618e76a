// tavsound pack: a resource file holding each input sound as an snd
// resource, written through the module's snd writer, bare or wrapped.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "describe.h"
#include "export.h"
#include "fork.h"
#include "input.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "text.h"

namespace tavtool {

using namespace tavcore;

namespace {

using tavplatform::Host;
using tavplatform::Ref;
namespace fs = std::filesystem;

constexpr const char* kCommand = "pack";

enum class Wrap { Raw, AppleDouble, MacBinary };

// The snd body of one source, as the module's snd writer makes it.
ZELRESULT sndBody(Host& host, const InputSound& source, std::vector<uint8_t>* body) {
  Ref<IZELREADER> reader;
  Ref<IZELDATAOBJECT> data;
  Ref<IZELWRITER> writer;
  Ref<IZELSTREAM> stream;
  ZELRESULT r = host.create(source.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = source.open(host, data);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = host.create(CLSID_SNDAGENT, IID_IZELWRITER, writer);
  if (r == kResultOk) r = writer->SETWRITERDATASOURCE(reader.get());
  if (r == kResultOk) r = host.newMemoryStream(stream);
  if (r == kResultOk) r = writer->WRITETOZELSTREAM(stream.get());
  if (r != kResultOk) return r;
  const std::vector<uint8_t>* bytes = Host::memoryBytes(stream.get());
  if (bytes == nullptr) return kResultFailed;
  *body = *bytes;
  return kResultOk;
}

// A name Mac Roman holds, at most limit characters: each character it lacks
// becomes '_'.
std::string macName(const std::string& utf8, size_t limit) {
  std::string out, mac;
  size_t kept = 0;
  for (size_t i = 0; i < utf8.size() && kept < limit; ++kept) {
    size_t n = 1;
    while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
    const std::string character = utf8.substr(i, n);
    out += tavplatform::utf8ToMacRoman(character, &mac) ? character : "_";
    i += n;
  }
  return out;
}

bool parseId(const std::string& text, long* id) {
  char* end = nullptr;
  *id = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && *id >= INT16_MIN && *id <= INT16_MAX;
}

struct PackOptions {
  std::string out;
  Wrap wrap = Wrap::Raw;
  long firstId = 128;
  std::vector<std::string> files;
};

// kParsed, else the exit code to end with.
int parsePack(const std::vector<std::string>& args, PackOptions& o) {
  using V = Option::Value;
  const Option table[] = {
      {"-o", "--output", V::Next,
       [&](const std::string& spelled, const std::string* value) {
         if (!value) return usageError(kCommand, "%s needs a file name", spelled.c_str());
         o.out = *value;
         return 0;
       }},
      {nullptr, "--wrap", V::Next,
       [&](const std::string&, const std::string* value) {
         if (!value) return usageError(kCommand, "--wrap needs raw, appledouble or macbinary");
         if (*value == "raw")
           o.wrap = Wrap::Raw;
         else if (*value == "appledouble")
           o.wrap = Wrap::AppleDouble;
         else if (*value == "macbinary")
           o.wrap = Wrap::MacBinary;
         else
           return usageError(kCommand, "--wrap needs raw, appledouble or macbinary (not '%s')",
                             value->c_str());
         return 0;
       }},
      {nullptr, "--first-id", V::Next,
       [&](const std::string&, const std::string* value) {
         return value && parseId(*value, &o.firstId)
                    ? 0
                    : usageError(kCommand, "--first-id needs a resource id from -32768 to 32767");
       }},
  };
  const int status = parseOptions(kCommand, args, table, o.files, /*dashIsOption=*/true);
  if (status != kParsed) return status;
  if (o.out.empty()) return usageError(kCommand, "needs -o OUT");
  if (o.files.empty()) return usageError(kCommand, "needs at least one sound");
  return kParsed;
}

// What a resource drops of its source, as convert warns of it: "OUT (snd
// 128)" names the resource. Its name is the title, when it is the source's.
void packWarnings(Host& host, const PackOptions& o, const InputSound& source,
                  const tavplatform::NewResource& resource, std::vector<std::string>& warnings) {
  FileInfo described = describe(host, source);
  std::erase_if(described.metadata, [&](const std::pair<std::string, std::string>& field) {
    return field.first == "title" && field.second == resource.name;
  });
  described.textItems =
      described.metadata.size() + described.tags.size() + described.comments.size();
  const std::string out = o.out + " (snd " + std::to_string(resource.id) + ")";
  for (std::string& w : conversionWarnings(host, source.label(), out, CLSID_SNDAGENT, described))
    warnings.push_back(std::move(w));
}

// Every sound of the inputs as an snd resource, ids counted from firstId,
// and what each drops; false, with the reason on stderr, when one cannot be.
bool collectSounds(Host& host, const PackOptions& o,
                   std::vector<tavplatform::NewResource>& resources,
                   std::vector<std::string>& warnings) {
  for (const std::string& file : o.files) {
    const Input input = openInput(file, nullptr);
    if (!input.ok) {
      std::fprintf(stderr, "tavsound: pack: %s: %s\n", file.c_str(),
                   headerFailure(input.failure).c_str());
      return false;
    }
    for (const InputSound& source : input.sounds) {
      tavplatform::NewResource resource;
      const long id = o.firstId + static_cast<long>(resources.size());
      if (id > INT16_MAX) {
        std::fprintf(stderr, "tavsound: pack: too many sounds for ids from %ld\n", o.firstId);
        return false;
      }
      resource.id = static_cast<int16_t>(id);
      // A resource keeps its own name; a sound file gives its base name.
      resource.name =
          macName(source.resource && source.resource->hasName ? source.resource->name
                                                              : fs::path(file).stem().string(),
                  255);
      if (!source.refusal.empty()) {
        std::fprintf(stderr, "tavsound: pack: %s: reading the header failed: %s\n",
                     source.label().c_str(), source.refusal.c_str());
        return false;
      }
      const ZELRESULT e = sndBody(host, source, &resource.body);
      if (e != kResultOk) {
        std::fprintf(stderr, "tavsound: pack: %s: converting to an snd resource failed: %s\n",
                     source.label().c_str(),
                     Failure::of(e, stepReason(Step::ReadingHeader, e)).text().c_str());
        return false;
      }
      packWarnings(host, o, source, resource, warnings);
      resources.push_back(std::move(resource));
    }
  }
  return true;
}

// The resource fork of the resources, bare or wrapped, written to o.out;
// false, with the reason on stderr, when it cannot be.
bool writeFork(const PackOptions& o, const std::vector<tavplatform::NewResource>& resources) {
  std::vector<uint8_t> fork, bytes;
  std::string error;
  bool ok = tavplatform::writeResourceFork(resources, &fork, &error);
  if (ok && o.wrap == Wrap::Raw) bytes.swap(fork);
  if (ok && o.wrap == Wrap::AppleDouble)
    bytes = tavplatform::writeAppleDouble({fork.data(), fork.size()});
  if (ok && o.wrap == Wrap::MacBinary) {
    // The Mac file's name: OUT's, without ".bin", within MacBinary's 63.
    fs::path name = fs::path(o.out).filename();
    if (name.extension() == ".bin") name = name.stem();
    const std::string text = macName(name.string(), 63);
    constexpr uint32_t kMacEpoch = 2082844800;  // 1904 to 1970, in seconds
    const auto now = static_cast<uint32_t>(std::time(nullptr) + kMacEpoch);
    ok = tavplatform::writeMacBinary(text, tavplatform::fourCC("rsrc"), tavplatform::fourCC("????"),
                                     now, {}, {fork.data(), fork.size()}, &bytes, &error);
  }
  if (!ok) {
    std::fprintf(stderr, "tavsound: pack: %s: %s\n", o.out.c_str(), error.c_str());
    return false;
  }
  removeTempsOnInterrupt();
  if (!writeReplacing(o.out, bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "tavsound: pack: %s: writing failed: %s\n", o.out.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int runPack(const GlobalOptions& options, const std::vector<std::string>& args) {
  PackOptions o;
  if (const int status = parsePack(args, o); status != kParsed) return status;
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  std::vector<tavplatform::NewResource> resources;
  std::vector<std::string> warnings;
  {
    Host host(*module);
    if (!registerClasses(host) || !collectSounds(host, o, resources, warnings)) return 1;
  }
  if (!writeFork(o, resources)) return 1;
  for (const std::string& w : warnings) std::fprintf(stderr, "tavsound: pack: %s\n", w.c_str());
  return 0;
}

}  // namespace tavtool
