// `tavsound catalog SOURCE... -o DIR`: a page to browse a collection in a
// browser. DIR/index.html lists every sound of the sources with what info
// tells of it, its waveform as plot draws it (NNNN.svg) and a player of its
// 16-bit PCM WAVE copy (NNNN.wav), numbered in listing order so no name in
// DIR comes from a file. Every file is written as convert writes its
// outputs: into a temporary file put in place once complete.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "catalog.h"
#include "cleanup.h"
#include "commands.h"
#include "describe.h"
#include "export.h"
#include "open_file.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "plot.h"

namespace tavtool {

using namespace tavcore;
using tavplatform::Host;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "catalog";
constexpr Size kPicture{720, 260};  // as plot draws it; the page shows it smaller

struct CatalogOptions {
  std::string dir;
  unsigned jobs = 1;
  std::vector<std::string> files;
};

bool writeFile(const std::string& path, const std::string& bytes, const FileIdentity& avoid,
               std::string* error) {
  Output output;
  return output.open(path, Output::Links::Replace, avoid, error) &&
         output.write(bytes.data(), bytes.size(), error) && output.commit(error);
}

// What one sound needs: its description, its WAVE copy, its picture. The
// row says what failed; the failure's line goes to stderr.
struct Work {
  const tavplatform::ModuleSet& module;
  const Target& target;
  const OutputEncoding& encoding;
  const std::string& dir;
  size_t count;
};

void catalogOne(const Work& w, const CatalogSound& sound, size_t n, CatalogRow& row,
                std::string& message) {
  row.where = sound.where;
  // The row names the step and why; its path is in the row already.
  auto fail = [&](const StepFailure& f) {
    row.error = std::string(stepText(f.step)) + " failed: " + f.why.text();
    if (f.file != sound.where && f.file != sound.source.label()) row.error = f.line();
    message = f.line();
  };
  if (!sound.ok) {
    row.info = describeFailure(sound.where, sound.failure);
    return fail({sound.where, Step::ReadingHeader, sound.failure});
  }
  Host host(w.module);
  if (const ZELRESULT r = host.registerAll(); r != kResultOk)
    return fail(StepFailure::ofCode(sound.where, Step::LoadingModule, r));
  row.info = describe(host, sound.source);
  if (!row.info.ok) return fail({sound.source.label(), Step::ReadingHeader, row.info.failure});
  if (!sound.source.refusal.empty())
    return fail(
        {sound.source.label(), Step::ReadingHeader, Failure::refused(sound.source.refusal)});

  const std::string wav = catalogFileName(n, w.count, ".wav");
  const std::string wavPath = (fs::path(w.dir) / wav).string();
  Conversion c{sound.source.sound, sound.source.classId, w.target, /*pcm=*/true, w.encoding};
  c.in.name = sound.source.label();
  StepFailure failure;
  Output output;
  std::string error;
  if (!output.open(wavPath, Output::Links::Replace, sound.identity, &error))
    return fail({wavPath, Step::Writing, Failure::plain(error)});
  if (!exportToOutput(host, c, output, wavPath, nullptr, failure)) return fail(failure);
  row.wav = wav;

  const std::string svg = catalogFileName(n, w.count, ".svg");
  const std::string svgPath = (fs::path(w.dir) / svg).string();
  std::string picture;
  Size drawn;
  if (!waveformSvg(w.module, sound.source, kPicture, &picture, &drawn, &failure))
    return fail(failure);
  if (!writeFile(svgPath, picture, sound.identity, &error))
    return fail({svgPath, Step::Writing, Failure::plain(error)});
  row.svg = svg;
  row.svgWidth = drawn.width;
  row.svgHeight = drawn.height;
}

int makeCatalog(const GlobalOptions& global, const CatalogOptions& o) {
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(global);
  if (!module) return 1;
  Target target;
  targetByName("wav", &target);
  OutputEncoding encoding;
  {
    Host host(*module);
    std::string why;
    if (!resolveEncoding(host, {"", 16, false, false}, target, &encoding, &why)) {
      std::fprintf(stderr, "tavsound: catalog: %s\n", why.c_str());
      return 1;
    }
  }
  const std::vector<CatalogSound> sounds = catalogSounds(o.files);
  if (const std::string why = makeOutputFolder(o.dir); !why.empty()) {
    std::fprintf(stderr, "tavsound: catalog: %s: cannot put the catalogue there: %s\n",
                 o.dir.c_str(), why.c_str());
    return 1;
  }

  std::vector<CatalogRow> rows(sounds.size());
  std::vector<std::string> messages(sounds.size());
  const Work work{*module, target, encoding, o.dir, sounds.size()};
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t n; (n = next.fetch_add(1)) < sounds.size();)
      catalogOne(work, sounds[n], n, rows[n], messages[n]);
  };
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(o.jobs, sounds.size()));
  if (workers <= 1) {
    worker();
  } else {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
  }

  size_t failed = 0;
  for (const std::string& m : messages)
    if (!m.empty()) {
      ++failed;
      std::fprintf(stderr, "tavsound: catalog: %s\n", m.c_str());
    }
  const std::string index = (fs::path(o.dir) / "index.html").string();
  std::string error;
  if (!writeFile(index, catalogPage(rows), {}, &error)) {
    std::fprintf(stderr, "tavsound: catalog: %s: writing failed: %s\n", index.c_str(),
                 error.c_str());
    return 1;
  }
  if (failed == 0) return 0;
  std::fprintf(stderr, "tavsound: catalog: %zu of %zu sounds failed (listed with their reason)\n",
               failed, sounds.size());
  return 1;
}

}  // namespace

int runCatalog(const GlobalOptions& options, const std::vector<std::string>& args) {
  CatalogOptions o;
  using V = Option::Value;
  const Option table[] = {
      {"-o", "--output", V::NextOrJoined,
       [&](const std::string& spelled, const std::string* value) {
         o.dir = value ? *value : std::string();
         return o.dir.empty() ? usageError(kCommand, "%s needs a folder", spelled.c_str()) : 0;
       }},
      {"-j", "--jobs", V::NextJoinedOrAttached,
       [&](const std::string&, const std::string* value) {
         return value && parseJobs(*value, &o.jobs)
                    ? 0
                    : usageError(kCommand, "-j needs a number of sounds from 1 to 256");
       }},
  };
  if (const int status = parseOptions(kCommand, args, table, o.files); status != kParsed)
    return status;
  if (o.files.empty()) return usageError(kCommand, "needs a sound file or a resource file");
  if (o.dir.empty()) return usageError(kCommand, "needs -o DIR, the folder to write it into");
  removeTempsOnInterrupt();
  return makeCatalog(options, o);
}

}  // namespace tavtool
