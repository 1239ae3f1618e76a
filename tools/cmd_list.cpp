// tavsound list: the snd resources of resource files, each as `info` shows
// it; resources of other types are counted. A disk image lists each file
// with sounds: its data fork when that is a sound, and its snd resources.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "columns.h"
#include "commands.h"
#include "describe.h"
#include "input.h"
#include "json.h"
#include "options.h"
#include "platform.h"
#include "text.h"
#include "walk.h"

namespace tavtool {

using namespace tavcore;

namespace {

struct Listing {
  std::string path;
  bool ok = false;
  Failure failure;  // when not ok
  // The file's wrapper, those inside it (outermost first) and the
  // companion the fork came from, if any.
  tavplatform::Wrapper wrapper = tavplatform::Wrapper::None;
  std::vector<tavplatform::Wrapper> inner;
  std::string wrapperText;  // "MacBinary inside BinHex 4.0"
  std::string companion;
  // A file of a disk image: the image's kind and its volume's, as programs
  // match them ("diskcopy42", "hfs"), in place of the wrapper's.
  std::vector<std::string> imageKinds;
  size_t others = 0;
  std::vector<FileInfo> sounds;
  std::string volumePath;          // a file of a disk image: its path on the volume
  std::vector<FileInfo> dataFork;  // and its data fork, when that is a sound
};

// The wrapper as programs match it.
const char* wrapperKind(tavplatform::Wrapper w) {
  switch (w) {
    case tavplatform::Wrapper::ResourceFork:
      return "raw";
    case tavplatform::Wrapper::MacBinary:
      return "macbinary";
    case tavplatform::Wrapper::BinHex:
      return "binhex";
    case tavplatform::Wrapper::AppleSingle:
      return "applesingle";
    case tavplatform::Wrapper::AppleDouble:
      return "appledouble";
    case tavplatform::Wrapper::None:
      break;
  }
  return "none";
}

// "  body shared with 129, 130": references that point at one body.
std::string sharing(const FileInfo& i) {
  std::string text;
  for (const int32_t id : i.sharesBodyWith)
    text += (text.empty() ? "  body shared with " : ", ") + std::to_string(id);
  return text;
}

std::string row(const FileInfo& i) {
  const std::string number = i.isResource ? std::to_string(i.resourceId) : "data";
  const std::string id = "  " + padRight(number, 6) + " " +
                         padRight(i.hasName ? terminalString(i.resourceName) : "-", 20) + " ";
  if (!i.ok) return id + i.failure.text() + sharing(i);
  std::string loop = "none";
  if (i.hasLoop) loop = std::to_string(i.loopStart) + "-" + std::to_string(i.loopEnd);
  char text[96];
  std::snprintf(text, sizeof text, " Hz %2d ch %9u frames %9.3f s  loop ", i.channels, i.frames,
                i.duration);
  return id + padRight(i.encoding, 12) + " " + padLeft(rateText(i), 6) + text + loop + sharing(i);
}

void printText(const Listing& l, FILE* out) {
  if (!l.ok) return;
  const std::string shown = l.volumePath.empty() ? l.path : l.path + " (" + l.volumePath + ")";
  std::fprintf(
      out, "%s: %s%zu snd resource%s, %zu of other types (%s)\n", terminalText(shown).c_str(),
      l.dataFork.empty() ? "" : "a sound in its data fork, ", l.sounds.size(),
      l.sounds.size() == 1 ? "" : "s", l.others,
      terminalText(l.wrapperText + (l.companion.empty() ? "" : " beside it: " + l.companion))
          .c_str());
  for (const FileInfo& i : l.dataFork) std::fprintf(out, "%s\n", row(i).c_str());
  for (const FileInfo& i : l.sounds) std::fprintf(out, "%s\n", row(i).c_str());
}

void printJson(const Listing& l, FILE* out) {
  std::fprintf(out, "{\"file\": %s, ", jsonString(l.path).c_str());
  if (!l.volumePath.empty())
    std::fprintf(out, "\"volume_path\": %s, ", jsonUtf8(l.volumePath).c_str());
  if (!l.ok) {
    std::fprintf(out,
                 "\"error\": {\"step\": \"reading the resources\", \"code\": %s, \"reason\": %s}}",
                 l.failure.coded ? jsonString(l.failure.name()).c_str() : "null",
                 jsonUtf8(l.failure.reason).c_str());
    return;
  }
  std::string kind = wrapperKind(l.wrapper);
  std::vector<std::string> kinds;
  for (const tavplatform::Wrapper w : l.inner) kinds.push_back(wrapperKind(w));
  if (!l.imageKinds.empty()) {
    kind = l.imageKinds.front();
    kinds.assign(l.imageKinds.begin() + 1, l.imageKinds.end());
  }
  std::string inner;
  for (const std::string& k : kinds) inner += (inner.empty() ? "\"" : ", \"") + k + "\"";
  std::fprintf(out,
               "\"wrapper\": {\"kind\": \"%s\", \"inner\": [%s], \"companion\": %s}, "
               "\"other_resources\": %zu, \"resources\": ",
               kind.c_str(), inner.c_str(),
               l.companion.empty() ? "null" : jsonString(l.companion).c_str(), l.others);
  printJsonResources(l.sounds, out);
  if (!l.volumePath.empty()) {
    std::fputs(", \"data_fork\": ", out);
    if (l.dataFork.empty()) {
      std::fputs("null", out);
    } else {
      std::fputc('{', out);
      printJsonFields(l.dataFork[0], out);
      std::fputc('}', out);
    }
  }
  std::fputc('}', out);
}

// A disk image: one listing for each file with sounds, in catalog order.
bool listVolume(tavplatform::Host& host, const std::string& file, const Input& input,
                std::vector<Listing>& listings) {
  bool ok = input.warnings.empty();
  for (const std::string& w : input.warnings)
    std::fprintf(stderr, "tavsound: list: %s\n", terminalText(w).c_str());
  // The image's kind, then its volume's: "partitioned", "hfsplus".
  auto kindsOf = [&](const std::string& path) {
    std::vector<std::string> kinds;
    switch (input.volume->kind) {
      case tavplatform::ImageKind::DiskCopy42:
        kinds.push_back("diskcopy42");
        break;
      case tavplatform::ImageKind::PartitionMap:
        kinds.push_back("partitioned");
        break;
      case tavplatform::ImageKind::HybridCd:
        kinds.push_back("hybridcd");
        break;
      default:
        break;
    }
    for (const tavplatform::Volume& v : input.volume->volumes)
      if (path.compare(0, v.name.size() + 1, v.name + ":") == 0) {
        kinds.push_back(v.plus ? "hfsplus" : "hfs");
        break;
      }
    return kinds;
  };
  auto kindOf = [&](const std::string& path) {
    std::string kind = tavplatform::imageKindName(input.volume->kind);
    for (const tavplatform::Volume& v : input.volume->volumes)
      if (path.compare(0, v.name.size() + 1, v.name + ":") == 0)
        return (input.volume->kind == tavplatform::ImageKind::Volume ? "" : kind + ", ") +
               (v.plus ? "HFS+ volume" : "HFS volume");
    return kind;
  };
  for (const InputSound& source : input.sounds) {
    if (listings.empty() || listings.back().path != file ||
        listings.back().volumePath != source.volumePath) {
      Listing l;
      l.path = file;
      l.ok = true;
      l.volumePath = source.volumePath;
      l.wrapperText = kindOf(source.volumePath);
      l.imageKinds = kindsOf(source.volumePath);
      if (source.fork) l.others = source.fork->otherCount();
      listings.push_back(std::move(l));
    }
    Listing& l = listings.back();
    if (source.fork) l.others = source.fork->otherCount();
    std::vector<FileInfo>& into = source.resource ? l.sounds : l.dataFork;
    into.push_back(describe(host, source));
    const FileInfo& i = into.back();
    if (!i.ok && source.refusal.empty() && i.failure.code != kResultNoSampledSound) ok = false;
  }
  // An image without sounds lists none, as a resource file without snd
  // resources does.
  if (input.sounds.empty()) {
    std::fprintf(stderr, "tavsound: list: %s: %s\n", terminalText(file).c_str(),
                 terminalText(input.failure.reason).c_str());
    return ok;
  }
  if (!input.ok) {
    std::fprintf(stderr, "tavsound: list: %s: %s\n", file.c_str(), input.failure.reason.c_str());
    Listing l;
    l.path = file;
    l.failure = input.failure;
    listings.push_back(std::move(l));
    return false;
  }
  return ok;
}

}  // namespace

int runList(const GlobalOptions& options, const std::vector<std::string>& args) {
  bool json = false;
  bool recursive = false;
  std::vector<std::string> files;
  const Option table[] = {
      {nullptr, "--json", Option::Value::None, [&](auto&, auto*) { return json = true, 0; }},
      {"-R", "--recursive", Option::Value::None, [&](auto&, auto*) { return recursive = true, 0; }},
  };
  if (const int status = parseOptions("list", args, table, files); status != kParsed) return status;
  if (files.empty()) return usageError("list", "needs a resource file");

  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  int status = 0;
  std::vector<Listing> listings;
  const Walk walk = walkInputs(files, recursive);
  size_t skipped = 0;
  {
    tavplatform::Host host(*module);
    if (!registerClasses(host)) return 1;
    for (const WalkedFile& walked : walk.files) {
      const std::string& file = walked.path;
      Listing l;
      l.path = file;
      const VolumeRequest volume;
      const Input input = walked.error.empty() ? openInput(file, nullptr, &volume) : Input{};
      if (input.volume) {
        if (!listVolume(host, file, input, listings)) status = 1;
        continue;
      }
      // A folder's files that are no resource files are skipped.
      if (walked.inFolder && walked.error.empty() && !input.fork && (input.ok || input.notSound)) {
        ++skipped;
        continue;
      }
      if (!walked.error.empty()) {
        l.failure = Failure::plain("cannot read the folder: " + walked.error);
      } else if (input.ok && !input.fork) {
        l.failure = Failure::refused("a sound file, not a resource file (see tavsound info)");
      } else if (!input.ok && !input.fork) {
        l.failure = input.failure;
      } else {
        // A file without snd resources still lists: none, and its others.
        l.ok = true;
        l.wrapper = input.fork->wrapper();
        l.inner = input.fork->innerWrappers();
        l.wrapperText = input.fork->wrapperDescription();
        l.companion = input.companion;
        l.others = input.fork->otherCount();
        for (const InputSound& source : input.sounds) {
          if (!source.resource) continue;  // a wrapper's data fork is no resource
          l.sounds.push_back(describe(host, source));
          // References that point at one body: the first names the rest,
          // the rest name the first.
          const tavplatform::Resource* owner = input.fork->bodyOwner(*source.resource);
          if (owner != source.resource) l.sounds.back().sharesBodyWith = {owner->id};
          for (const tavplatform::Resource* r : input.fork->bodySharers(*source.resource))
            l.sounds.back().sharesBodyWith.push_back(r->id);
          // A resource with no sampled sound, or stored compressed, is listed
          // as such, not a failure.
          const FileInfo& i = l.sounds.back();
          if (!i.ok && source.refusal.empty() && i.failure.code != kResultNoSampledSound)
            status = 1;
        }
      }
      if (!l.ok) {
        status = 1;
        std::fprintf(stderr, "tavsound: list: %s: %s\n", file.c_str(), l.failure.reason.c_str());
      }
      listings.push_back(std::move(l));
    }
  }
  for (const std::string& note : walkNotes(walk))
    std::fprintf(stderr, "tavsound: list: %s\n", note.c_str());
  if (skipped)
    std::fprintf(stderr, "tavsound: list: %zu file%s skipped: not resource files\n", skipped,
                 skipped == 1 ? "" : "s");
  if (json) {
    std::fputs("[\n", stdout);
    for (size_t n = 0; n < listings.size(); ++n) {
      std::fputs("  ", stdout);
      printJson(listings[n], stdout);
      std::fputs(n + 1 < listings.size() ? ",\n" : "\n", stdout);
    }
    std::fputs("]\n", stdout);
  } else {
    for (size_t n = 0; n < listings.size(); ++n) {
      if (n && listings[n].ok) std::fputc('\n', stdout);
      printText(listings[n], stdout);
    }
  }
  return status;
}

}  // namespace tavtool
