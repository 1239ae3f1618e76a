// tavsound list: the snd resources of resource files, each as `info` shows
// it; resources of other types are counted.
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
  size_t others = 0;
  std::vector<FileInfo> sounds;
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
  const std::string id = "  " + padRight(std::to_string(i.resourceId), 6) + " " +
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
  std::fprintf(
      out, "%s: %zu snd resource%s, %zu of other types (%s)\n", terminalText(l.path).c_str(),
      l.sounds.size(), l.sounds.size() == 1 ? "" : "s", l.others,
      terminalText(l.wrapperText + (l.companion.empty() ? "" : " beside it: " + l.companion))
          .c_str());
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
  std::string inner;
  for (const tavplatform::Wrapper w : l.inner)
    inner += (inner.empty() ? "\"" : ", \"") + std::string(wrapperKind(w)) + "\"";
  std::fprintf(out,
               "\"wrapper\": {\"kind\": \"%s\", \"inner\": [%s], \"companion\": %s}, "
               "\"other_resources\": %zu, \"resources\": ",
               wrapperKind(l.wrapper), inner.c_str(),
               l.companion.empty() ? "null" : jsonString(l.companion).c_str(), l.others);
  printJsonResources(l.sounds, out);
  std::fputc('}', out);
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
      const Input input = walked.error.empty() ? openInput(file, nullptr) : Input{};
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
