// tavsound list: the snd resources of resource files, each as `info` shows
// it; resources of other types are counted.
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
  if (!i.ok) {
    std::snprintf(text, sizeof text, "  %-6d %-20s ", i.resourceId, name.c_str());
    return text + i.failure.text() + sharing(i);
  }
  std::string loop = "none";
  if (i.hasLoop) loop = std::to_string(i.loopStart) + "-" + std::to_string(i.loopEnd);
  std::snprintf(text, sizeof text, "  %-6d %-20s %-12s %6s Hz %2d ch %9u frames %9.3f s  loop %s",
                i.resourceId, name.c_str(), i.encoding.c_str(), rateText(i).c_str(), i.channels,
                i.frames, i.duration, loop.c_str());
  return text + sharing(i);
}

void printText(const Listing& l, FILE* out) {
  if (!l.ok) return;
  std::fprintf(out, "%s: %zu snd resource%s, %zu of other types (%s)\n",
               terminalText(l.path).c_str(), l.sounds.size(), l.sounds.size() == 1 ? "" : "s",
               l.others, terminalText(l.wrapper).c_str());
  for (const FileInfo& i : l.sounds) std::fprintf(out, "%s\n", row(i).c_str());
}

void printJson(const Listing& l, FILE* out) {
  std::fprintf(out, "{\"file\": %s, ", jsonString(l.path).c_str());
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
  std::fputc('}', out);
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
      const Input input = openInput(file, nullptr);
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
