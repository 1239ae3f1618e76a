// tavsound list: the snd resources of resource files, each as `info` shows
// it; resources of other types are counted. A disk image lists each file
// with sounds: its data fork when that is a sound, and its snd resources.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "describe.h"
#include "input.h"
#include "json.h"
#include "options.h"
#include "platform.h"
#include "text.h"

namespace tavtool {

using namespace tavcore;

namespace {

struct Listing {
  std::string path;
  bool ok = false;
  Failure failure;  // when not ok
  std::string wrapper;
  size_t others = 0;
  std::vector<FileInfo> sounds;
  std::string volumePath;          // a file of a disk image: its path on the volume
  std::vector<FileInfo> dataFork;  // and its data fork, when that is a sound
};

// "  body shared with 129, 130": references that point at one body.
std::string sharing(const FileInfo& i) {
  std::string text;
  for (const int32_t id : i.sharesBodyWith)
    text += (text.empty() ? "  body shared with " : ", ") + std::to_string(id);
  return text;
}

std::string row(const FileInfo& i) {
  char text[160];
  std::string name = i.hasName ? terminalString(i.resourceName) : "-";
  const std::string id = i.isResource ? std::to_string(i.resourceId) : "data";
  if (!i.ok) {
    std::snprintf(text, sizeof text, "  %-6s %-20s ", id.c_str(), name.c_str());
    return text + i.failure.text() + sharing(i);
  }
  std::string loop = "none";
  if (i.hasLoop) loop = std::to_string(i.loopStart) + "-" + std::to_string(i.loopEnd);
  std::snprintf(text, sizeof text, "  %-6s %-20s %-12s %6s Hz %2d ch %9u frames %9.3f s  loop %s",
                id.c_str(), name.c_str(), i.encoding.c_str(), rateText(i).c_str(), i.channels,
                i.frames, i.duration, loop.c_str());
  return text + sharing(i);
}

void printText(const Listing& l, FILE* out) {
  if (!l.ok) return;
  const std::string shown = l.volumePath.empty() ? l.path : l.path + " (" + l.volumePath + ")";
  std::fprintf(out, "%s: %s%zu snd resource%s, %zu of other types (%s)\n",
               terminalText(shown).c_str(), l.dataFork.empty() ? "" : "a sound in its data fork, ",
               l.sounds.size(), l.sounds.size() == 1 ? "" : "s", l.others,
               terminalText(l.wrapper).c_str());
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
  std::fprintf(out, "\"wrapper\": %s, \"other_resources\": %zu, \"resources\": ",
               jsonString(l.wrapper).c_str(), l.others);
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
      l.wrapper = kindOf(source.volumePath);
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
  std::vector<std::string> files;
  const Option table[] = {
      {nullptr, "--json", Option::Value::None, [&](auto&, auto*) { return json = true, 0; }},
  };
  if (const int status = parseOptions("list", args, table, files); status != kParsed) return status;
  if (files.empty()) return usageError("list", "needs a resource file");

  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  int status = 0;
  std::vector<Listing> listings;
  {
    tavplatform::Host host(*module);
    if (!registerClasses(host)) return 1;
    for (const std::string& file : files) {
      Listing l;
      l.path = file;
      const VolumeRequest volume;
      const Input input = openInput(file, nullptr, &volume);
      if (input.volume) {
        if (!listVolume(host, file, input, listings)) status = 1;
        continue;
      }
      if (input.ok && !input.fork) {
        l.failure = Failure::refused("a sound file, not a resource file (see tavsound info)");
      } else if (!input.ok && !input.fork) {
        l.failure = input.failure;
      } else {
        // A file without snd resources still lists: none, and its others.
        l.ok = true;
        l.wrapper = input.fork->wrapperDescription();
        if (input.fork->source() != file) l.wrapper += " beside it: " + input.fork->source();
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
