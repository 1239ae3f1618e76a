// tavsound info: describes sound files as the module reads them — container,
// encoding, rate, channels, frames, where the data lies, loop and markers.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "describe.h"
#include "platform.h"
#include "sources.h"
#include "text.h"

namespace tavtool {

using tavplatform::Host;

int runInfo(const GlobalOptions& options, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
  bool endOfOptions = false;
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& a = args[n];
    if (!endOfOptions && a == "--json") {
      json = true;
    } else if (!endOfOptions && (a == "--resource" || a.rfind("--resource=", 0) == 0)) {
      if (!resourceOption(args, n, &selector))
        return usageError("info", "--resource needs an id or a name");
      haveSelector = true;
    } else if (!endOfOptions && (a == "--help" || a == "-h")) {
      printCommandHelp("info", stdout);
      return 0;
    } else if (!endOfOptions && a == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
      return usageError("info", "unknown option '%s'", a.c_str());
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return usageError("info", "needs a sound file");

  std::unique_ptr<tavplatform::Module> module = loadModule(options);
  if (!module) return 1;
  int status = 0;
  std::vector<SoundInfo> infos;
  {
    Host host(*module);
    const ZELRESULT r = host.registerAll();
    if (r != kResultOk) {
      std::fprintf(stderr, "tavsound: registering the module's classes failed: %s (%s)\n",
                   tavplatform::resultName(r), tavplatform::resultReason(r));
      return 1;
    }
    // A resource file shows each of its snd resources.
    for (const std::string& file : files) {
      const Sources sources = openSources(file, haveSelector ? &selector : nullptr);
      if (!sources.ok)
        infos.push_back(describeFailure(file, sources.code,
                                        sources.seems.empty() ? sources.reason : sources.seems));
      for (const Source& source : sources.sounds) infos.push_back(describe(host, source));
    }
    for (const SoundInfo& i : infos) {
      if (i.ok) continue;
      status = 1;
      std::fprintf(
          stderr, "tavsound: info: %s: reading the header failed: %s\n",
          (i.isResource ? i.path + " (snd " + std::to_string(i.resourceId) + ")" : i.path).c_str(),
          i.error.c_str());
    }
  }

  if (json) {
    const bool array = infos.size() > 1;
    if (array) std::fputs("[\n", stdout);
    for (size_t n = 0; n < infos.size(); ++n) {
      if (array) std::fputs("  ", stdout);
      std::fprintf(stdout, "{\"file\": %s, ", jsonString(infos[n].path).c_str());
      printJsonMembers(infos[n], stdout);
      std::fputc('}', stdout);
      std::fputs(array && n + 1 < infos.size() ? ",\n" : "\n", stdout);
    }
    if (array) std::fputs("]\n", stdout);
  } else {
    bool first = true;
    for (const SoundInfo& i : infos) {
      if (!i.ok) continue;
      if (!first) std::fputc('\n', stdout);
      first = false;
      printBlock(i, stdout);
    }
  }
  return status;
}

}  // namespace tavtool
