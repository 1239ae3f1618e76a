// `tavsound convert`: the module's reader of each input is the source of the
// module's writer for its output. The host supplies only the streams. Every
// output goes to a temporary file that is put in place only once the export
// has succeeded (output.h). Batch conversions run on worker threads, each
// conversion on its own host over the one loaded set of modules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "describe.h"
#include "export.h"
#include "holds.h"
#include "host_reader.h"
#include "input.h"
#include "open_file.h"
#include "options.h"
#include "output.h"
#include "plan.h"
#include "platform.h"
#include "receptors.h"
#include "text.h"
#include "walk.h"

namespace tavtool {

using namespace tavcore;

using tavplatform::Host;
using tavplatform::Ref;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "convert";

// Shared by the workers: files done, bytes written, and stderr, which the
// progress line and failure messages take turns on.
class Progress {
 public:
  Progress(bool live, size_t total)
      : live_(live), total_(total), start_(std::chrono::steady_clock::now()) {}

  // Handed to exportToOutput by the workers, so it is atomic and stays outside mutex_. Relaxed
  // reads are enough, because the number is only displayed and orders no other data.
  std::atomic<uint64_t>* counter() { return &bytes_; }
  uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // Called once for every job, including the refused ones that never reach a worker; otherwise
  // done_ would not arrive at total_.
  void fileDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    drawLocked();
  }
  // A whole line on stderr, above the progress line.
  void say(const std::string& line) {
    // One lock covers clearing, printing and redrawing, so that lines from two workers cannot mix
    // with each other or with the progress line.
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
    drawLocked(true);
  }
  void redraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    drawLocked();
  }
  // Once live_ is false, later calls draw nothing, so the summary that follows starts on a clean
  // line.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    live_ = false;
  }

 private:
  void clearLocked() {
    // The carriage return goes back to the first column and the escape sequence erases to the end
    // of the line. Resetting drawn_ also lets the next draw pass the time limit.
    if (live_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
  void drawLocked(bool force = false) {
    if (!live_) return;
    // Redrawn at most ten times a second, and for the last file.
    const auto now = std::chrono::steady_clock::now();
    if (!force && done_ != total_ && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))
      return;
    lastDraw_ = now;
    const double s = seconds();
    const uint64_t b = bytes();
    // No rate is shown in the first 0.2 seconds, when dividing by so short a time would give a
    // wild figure. Later, 3000000 bytes in 1.5 seconds are shown as 2000000 bytes a second.
    const std::string rate = s > 0.2 ? ", " + humanBytes(static_cast<uint64_t>(b / s)) + "/s" : "";
    std::fprintf(stderr, "\r\033[Kconverting: %zu/%zu files, %s written%s", done_, total_,
                 humanBytes(b).c_str(), rate.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  // Guards live_, drawn_, done_ and lastDraw_ as well as the turns on stderr. The methods ending
  // in Locked expect the caller to hold it; it is not recursive, so they must not take it
  // themselves.
  std::mutex mutex_;
  bool live_;
  bool drawn_ = false;
  size_t done_ = 0;
  const size_t total_;
  std::atomic<uint64_t> bytes_{0};
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Everything convertOne needs for one output. The selector and the volume path are pointers to
// strings in Options, which therefore has to outlive the job.
struct Job {
  std::string in;  // as named in messages
  std::string out;
  Target target;
  bool pcm = false;
  const std::string* selector = nullptr;  // --resource
  VolumeRequest volume;                   // --path, of a single conversion
  // Used together with identity when planned is set. Otherwise convertOne opens the input itself
  // and takes both from there.
  InputSound source;                      // when planned already (batch), else found from in
  bool planned = false;
  FileIdentity identity{};  // of the planned input
  // Single outputs follow a link to its target; outputs in a folder replace it.
  Output::Links links = Output::Links::Follow;
  OutputEncoding output;
  Processing process{};
  // In a batch: the snd resources whose references point at this one's body,
  // written once by this job.
  std::vector<int16_t> sameBody;
};

// "snd 129, 130 and 131" of the ids sharing a job's body.
std::string sameBodyIds(const Job& job) {
  std::string text = "snd ";
  for (size_t i = 0; i < job.sameBody.size(); ++i) {
    if (i > 0) text += i + 1 == job.sameBody.size() ? " and " : ", ";
    text += std::to_string(job.sameBody[i]);
  }
  return text;
}

// One conversion on a host of its own; nothing is left at job.out unless it
// succeeded. Warnings of a success go to warnings; usage is set when the
// encoding asked for cannot hold the input.
bool convertOne(const tavplatform::ModuleSet& module, const Job& job, Progress* progress,
                StepFailure& failure, std::vector<std::string>& warnings, bool* usage = nullptr) {
  // Local copies, because the job is const and an unplanned one gets its sound and identity
  // further down.
  InputSound sound = job.source;
  FileIdentity identity = job.identity;
  if (!job.planned) {
    const Input input =
        openSingleInput(job.in, job.selector, job.volume.path ? &job.volume : nullptr);
    if (!input.ok) {
      failure = {job.in, Step::ReadingHeader, input.failure};
      return false;
    }
    // Just the first sound is converted, so an ok input has to hold at least one.
    sound = input.sounds[0];
    identity = input.identity;
  }
  // An input can open well and still carry a reason for not converting it. Asking before the
  // output is opened means that no temporary file is made for it.
  if (!sound.refusal.empty()) {
    failure = {sound.label(), Step::ReadingHeader, Failure::refused(sound.refusal)};
    return false;
  }
  Output output;
  std::string error;
  if (!output.open(job.out, job.links, identity, &error)) {
    failure = {job.out, Step::Writing, Failure::plain(error)};
    return false;
  }
  Host host(module);
  const ZELRESULT r = host.registerAll();
  if (r != kResultOk) {
    failure = StepFailure::ofCode(job.in, Step::LoadingModule, r);
    return false;
  }
  // The description serves twice: its channel count is checked against the encoding before the
  // export, and exportWarnings compares against it afterwards.
  const FileInfo source = describe(host, sound);
  if (std::string why;
      source.ok && !encodingTakesChannels(host, job.output, job.target, source.channels, &why)) {
    failure = {job.in, Step::ChoosingEncoding, Failure::plain(why)};
    // Lets convertSingle report a mistake in the command line instead of a failed file. A batch
    // passes no pointer and treats this like its other failures.
    if (usage) *usage = true;
    return false;
  }
  Conversion c{sound.sound, sound.classId, job.target, job.pcm, job.output};
  c.in.name = sound.label();
  // c keeps pointers to watch and processed, so both have to live until exportWarnings has run,
  // not just until the export is done.
  tavplatform::DecodeWatch watch;
  c.watch = &watch;
  c.process = job.process;
  ProcessWatch processed;
  c.processWatch = &processed;
  // The fork is passed on only from SD2 to SD2; for other pairs keepFork is left at its default.
  if (sound.classId == CLSID_SD2 && job.target.classId == CLSID_SD2) c.keepFork = sound.fork;
  // A single conversion has no Progress, and the export then gets a null counter.
  if (!exportToOutput(host, c, output, job.out, progress ? progress->counter() : nullptr, failure))
    return false;
  warnings = exportWarnings(host, job.in, job.out, c, source);
  return true;
}

// The have fields record that an option was given, which its value alone may not tell. Parsing
// checks each option by itself; whether they fit together is checked later by checkEncoding,
// convertSingle and convertBatch.
struct Options {
  Target target;
  bool haveTarget = false;
  bool pcm = false;
  EncodingChoice encoding;
  Processing process{};
  bool haveQuality = false;
  bool quiet = false;
  std::string outDir;
  bool haveOutDir = false;
  unsigned jobs = 1;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
  std::string volumePath;  // --path: one file of a disk image
  bool haveVolumePath = false;
  bool recursive = false;
  bool nameById = false;  // --name-by id: a resource's output named by its id alone
  bool haveNameBy = false;
  // Level 0 is a valid choice, so -1 stands for an option that was not given.
  int32_t compression = -1;  // --compression: FLAC's level
};

// A number of decimal notation, whole and nothing else.
bool parseNumber(const std::string& text, double* value) {
  if (text.empty() || text.size() > 32) return false;
  char* end = nullptr;
  // strtod reports a number out of range through errno but does not clear it on success, so a
  // value left by an earlier call would refuse a good number.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v)) return false;
  // strtod also takes leading spaces, exponents, hexadecimal, inf and nan. This loop keeps the
  // notation plain: -3.5 passes, while 1e3 and 0x10 are refused.
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+')
      return false;
  *value = v;
  return true;
}

// kParsed, else the exit code to end with.
int parse(const std::vector<std::string>& args, Options& o) {
  using V = Option::Value;
  // Makes a handler for an option without a value: the comma expression sets the field and returns
  // 0 for success. It holds a reference into o, which outlives the table.
  auto flag = [](bool& field) {
    return [&field](const std::string&, const std::string*) { return field = true, 0; };
  };
  // A missing value becomes an empty string, so the handlers need one test for both.
  auto text = [](const std::string* value) { return value ? *value : std::string(); };
  const Option options[] = {
      {nullptr, "--pcm", V::None, flag(o.pcm)},
      {"-e", "--encoding", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         o.encoding.name = text(value);
         return o.encoding.name.empty() ? usageError(kCommand, "-e needs an encoding") : 0;
       }},
      {"-b", "--bits", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         const std::string given = text(value);
         // At most two characters reach atoi, which therefore cannot overflow; longer text becomes
         // 0, and the list below refuses that.
         const int32_t bits = given.size() <= 2 ? std::atoi(given.c_str()) : 0;
         if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
           return usageError(kCommand, "-b needs 4, 8, 16, 24, 32 or 64");
         o.encoding.bits = bits;
         return 0;
       }},
      {nullptr, "--dither", V::None, flag(o.encoding.dither)},
      {nullptr, "--compression", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         const std::string given = text(value);
         if (given.size() != 1 || given[0] < '0' || given[0] > '8')
           return usageError(kCommand, "--compression needs a level from 0 to 8");
         o.compression = given[0] - '0';
         return 0;
       }},
      {nullptr, "--fast", V::None, flag(o.encoding.fast)},
      {nullptr, "--rate", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         // Fractions are accepted, as in 22254.5. The lower limit of 1 keeps 0 free, which
         // checkEncoding reads as no rate given.
         double rate = 0;
         if (!parseNumber(text(value), &rate) || rate < 1 || rate > 2147483647)
           return usageError(kCommand, "--rate needs a rate in Hz from 1 to 2147483647");
         o.process.rate = rate;
         return 0;
       }},
      {nullptr, "--quality", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         o.haveQuality = true;
         return qualityByName(text(value), &o.process.quality)
                    ? 0
                    : usageError(kCommand, "--quality needs quick, low, medium, high or very-high");
       }},
      {nullptr, "--channels", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         const std::string given = text(value);
         if (given != "1" && given != "2") return usageError(kCommand, "--channels needs 1 or 2");
         o.process.channels = given[0] - '0';
         return 0;
       }},
      {nullptr, "--gain", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         double db = 0;
         if (!parseNumber(text(value), &db) || db < -200 || db > 200)
           return usageError(kCommand, "--gain needs a number of dB from -200 to 200");
         o.process.gain = true;
         o.process.gainDb = db;
         return 0;
       }},
      {nullptr, "--norm", V::JoinedOrNone,
       [&](const std::string&, const std::string* value) {
         // Plain --norm comes without a value and keeps 0 dBFS, the top of the allowed range.
         double db = 0;
         if (value != nullptr && (!parseNumber(*value, &db) || db < -200 || db > 0))
           return usageError(kCommand, "--norm=DB needs a level from -200 to 0 dBFS");
         o.process.norm = true;
         o.process.normDb = db;
         return 0;
       }},
      resourceOption(kCommand, o.selector, o.haveSelector),
      {"-q", "--quiet", V::None, flag(o.quiet)},
      {nullptr, "--to", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         // The last three parts of the message quote an unknown name, as in (not 'mp3'); without a
         // name they are all empty.
         const std::string name = text(value);
         if (!targetByName(name, &o.target))
           return usageError(kCommand,
                             "--to needs wav, aiff, aifc, snd, au, caf, rifx, sd2, flac or gsm%s%s%s",
                             name.empty() ? "" : " (not '", name.c_str(), name.empty() ? "" : "')");
         o.haveTarget = true;
         return 0;
       }},
      {nullptr, "--out-dir", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         o.outDir = text(value);
         if (o.outDir.empty()) return usageError(kCommand, "--out-dir needs a folder");
         o.haveOutDir = true;
         return 0;
       }},
      {"-R", "--recursive", V::None, flag(o.recursive)},
      {nullptr, "--path", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         o.volumePath = text(value);
         if (o.volumePath.empty())
           return usageError(kCommand, "--path needs a file's path on the disk image");
         o.haveVolumePath = true;
         return 0;
       }},
      {nullptr, "--name-by", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         const std::string by = text(value);
         if (by != "name" && by != "id") return usageError(kCommand, "--name-by needs name or id");
         o.nameById = by == "id";
         // Set for the default value too, so that convertSingle can refuse the option whichever
         // value it was given.
         o.haveNameBy = true;
         return 0;
       }},
      {"-j", "--jobs", V::NextJoinedOrAttached,
       [&](const std::string&, const std::string* value) {
         return parseJobs(text(value), &o.jobs)
                    ? 0
                    : usageError(kCommand, "-j needs a number of conversions from 1 to 256");
       }},
  };
  return parseOptions(kCommand, args, options, o.files);
}

// The asked encoding for the target as its module says it holds, or the exit
// code of a usage error.
int checkEncoding(const tavplatform::ModuleSet& modules, const Options& o, Target& target,
                  OutputEncoding* out) {
  if (o.compression >= 0 && target.classId != CLSID_FLAC)
    return usageError(kCommand, "--compression goes with --to flac (or a .flac output)");
  // Stored before resolveEncoding, which is given the target. A level that was not asked for goes
  // in as -1.
  target.compression = o.compression;
  std::string why;
  Host host(modules);
  if (!resolveEncoding(host, o.encoding, target, out, &why))
    return usageError(kCommand, "%s", why.c_str());
  // A processed sound narrows to the source's width: dither may apply there.
  if (o.process.active() && o.encoding.dither && !o.encoding.fast && !out->asked)
    *out = OutputEncoding{true, kNullId, 0, true, false};
  // Dither with active processing was given its own encoding just above and passes without -e or
  // -b. With --fast that step does not apply, so it is refused unless an encoding was asked.
  if ((o.encoding.dither || o.encoding.fast) && !out->asked)
    return usageError(kCommand, "--dither and --fast go with -e or -b");
  if (o.haveQuality && o.process.rate == 0)
    return usageError(kCommand, "--quality goes with --rate");
  if (!targetTakesRate(target, o.process.rate, &why))
    return usageError(kCommand, "--rate: %s", why.c_str());
  // A null encoding id counts as PCM here. When -e named nothing, the other encoding is not the
  // user's wording, so the message speaks of what the target holds; the next check quotes the -e
  // name.
  if (o.pcm && out->asked && !isNullId(out->encoding) && o.encoding.name.empty())
    return usageError(kCommand, "--pcm asks for PCM; %s holds %s only",
                      holdsOf(host, target.classId).name.c_str(),
                      encodingName(out->encoding, out->bits).c_str());
  if (o.pcm && out->asked && !isNullId(out->encoding))
    return usageError(kCommand, "--pcm asks for PCM; -e %s asks for another encoding",
                      o.encoding.name.c_str());
  return 0;
}

// Usage mistakes that show in the arguments alone are found before the modules are loaded.
int convertSingle(const GlobalOptions& global, Options& o) {
  if (o.recursive || o.haveNameBy)
    return usageError(kCommand, "%s goes with --out-dir DIR", o.recursive ? "-R" : "--name-by");
  if (o.files.size() != 2)
    return usageError(kCommand, o.files.size() < 2 ? "needs an input and an output"
                                                   : "takes one input and one output; for many "
                                                     "files use --out-dir DIR");
  Job job;
  job.in = o.files[0];
  job.out = o.files[1];
  job.target = o.target;
  job.pcm = o.pcm;
  job.process = o.process;
  job.selector = o.haveSelector ? &o.selector : nullptr;
  job.volume.path = o.haveVolumePath ? &o.volumePath : nullptr;
  // --to wins over the name: with --to aiff, an output called x.wav is written as AIFF. The
  // extension is looked at only without it.
  if (!o.haveTarget && !targetByExtension(job.out, &job.target))
    return usageError(kCommand,
                      "%s: cannot tell the format from the name; use --to wav, aiff, aifc, snd, "
                      "au, caf, rifx, sd2, flac or gsm",
                      job.out.c_str());
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(global);
  if (!module) return 1;
  // The target has to be settled by now, because this call checks the encoding against it and
  // stores the compression level in it.
  if (const int status = checkEncoding(*module, o, job.target, &job.output); status != 0)
    return status;
  StepFailure failure;
  std::vector<std::string> warnings;
  bool usage = false;
  const bool ok = convertOne(*module, job, nullptr, failure, warnings, &usage);
  // convertOne fills the warnings only on success, so a failed conversion prints none here.
  for (const std::string& w : warnings) std::fprintf(stderr, "tavsound: convert: %s\n", w.c_str());
  if (ok) return 0;
  // An encoding the target implies (raw GSM's) was not asked with -e.
  if (usage && o.encoding.name.empty() && o.encoding.bits == 0)
    return usageError(kCommand, "%s: %s", job.in.c_str(), failure.why.reason.c_str());
  // With -b alone the message names signed-integer as the encoding: -b 8 is reported as -e
  // signed-integer -b 8.
  if (usage)
    return usageError(kCommand, "%s: -e %s%s: %s", job.in.c_str(),
                      o.encoding.name.empty() ? "signed-integer" : o.encoding.name.c_str(),
                      o.encoding.bits ? (" -b " + std::to_string(o.encoding.bits)).c_str() : "",
                      failure.why.reason.c_str());
  std::fprintf(stderr, "tavsound: convert: %s\n", failure.line().c_str());
  return 1;
}

// Every output planned before anything is written (planOutputs), and for
// each job that does not run, why.
struct Batch {
  // The four vectors run in parallel: element n of each belongs to job n, so entries must be added
  // to all of them together.
  std::vector<Job> jobs;
  std::vector<StepFailure> refused;
  // Starts as the plan's decision. makeMirroredFolders and refuseInputsAsOutputs may still clear
  // it, and both finish before the workers read it. Whoever clears it fills refused[n] too, which
  // runJobs reports.
  std::vector<uint8_t> runs;
  // Empty for a job that does not run, so no folder is made on its account.
  std::vector<std::string> folders;  // of each job, relative to the output folder
  size_t skipped = 0;
};

// Turns each planned output into a job that carries its sound and identity, so convertOne does not
// look for the input again. The plan's strings are moved out, which leaves plan of no further use.
Batch planBatch(const Options& o, const OutputEncoding& output, const Walk& walk) {
  PlanOptions naming;
  naming.outDir = o.outDir;
  naming.extension = o.target.extension;
  naming.selector = o.haveSelector ? &o.selector : nullptr;
  naming.nameById = o.nameById;
  naming.images = true;
  naming.volumePath = o.haveVolumePath ? &o.volumePath : nullptr;
  Plan plan = planOutputs(walk, naming);
  Batch batch;
  batch.skipped = plan.skipped;
  for (PlannedOutput& planned : plan.outputs) {
    Job job;
    job.in = std::move(planned.in);
    job.out = std::move(planned.out);
    job.target = o.target;
    job.pcm = o.pcm;
    job.selector = naming.selector;
    job.planned = true;
    // The output name was made by the plan, so a link found there is replaced and its target stays
    // untouched.
    job.links = Output::Links::Replace;
    job.output = output;
    job.process = o.process;
    job.source = std::move(planned.source);
    job.identity = planned.identity;
    job.sameBody = std::move(planned.sameBody);
    batch.jobs.push_back(std::move(job));
    batch.refused.push_back(std::move(planned.refused));
    batch.runs.push_back(planned.runs ? 1 : 0);
    batch.folders.push_back(planned.runs ? std::move(planned.folder) : std::string());
  }
  return batch;
}

// Refuses the jobs whose output is their own input.
void refuseInputsAsOutputs(Batch& batch) {
  std::error_code ec;
  for (size_t n = 0; n < batch.jobs.size(); ++n) {
    // equivalent compares the files themselves, not the spelling of their paths, so an output that
    // is a link to the input is caught too. Asking exists first covers the usual case of an output
    // that is not there yet. An error counts as no match and the job stays.
    if (batch.runs[n] && fs::exists(batch.jobs[n].out, ec) &&
        fs::equivalent(batch.jobs[n].source.path, batch.jobs[n].out, ec)) {
      batch.refused[n] = {
          batch.jobs[n].in, Step::NamingOutput,
          Failure::plain("the output " + batch.jobs[n].out + " is this input itself")};
      batch.runs[n] = 0;
    }
  }
}

// Runs the jobs on up to workerLimit threads, the refused ones told first;
// ok[n] of each.
std::vector<uint8_t> runJobs(const tavplatform::ModuleSet& module, const Batch& batch,
                             unsigned workerLimit, Progress& progress,
                             std::vector<StepFailure>& failures) {
  // Sized before the threads start and not resized afterwards, so workers can write their own
  // elements without a lock.
  failures.assign(batch.jobs.size(), {});
  std::vector<uint8_t> ok(batch.jobs.size(), 0);  // not vector<bool>: workers set their own element
  for (size_t n = 0; n < batch.jobs.size(); ++n) {
    if (batch.runs[n]) continue;
    failures[n] = batch.refused[n];
    progress.say("tavsound: convert: " + failures[n].line());
    progress.fileDone();
  }

  std::atomic<size_t> next{0};
  std::atomic<unsigned> running{0};
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  auto work = [&] {
    for (;;) {
      // fetch_add returns the value before the addition, so no two workers get the same job. A
      // number past the end tells the worker to stop.
      const size_t n = next.fetch_add(1);
      if (n >= batch.jobs.size()) break;
      if (!batch.runs[n]) continue;
      std::vector<std::string> warnings;
      ok[n] = convertOne(module, batch.jobs[n], &progress, failures[n], warnings);
      for (const std::string& w : warnings) progress.say("tavsound: convert: " + w);
      if (!ok[n]) progress.say("tavsound: convert: " + failures[n].line());
      progress.fileDone();
    }
    // The count changes under the mutex the main thread waits with. Otherwise the last signal
    // could fall between its test and its wait, and be missed until the timeout.
    std::lock_guard<std::mutex> lock(doneMutex);
    running.fetch_sub(1);
    doneSignal.notify_all();
  };
  // No more threads than jobs: -j 8 with 3 jobs starts 3. With no jobs, none start and the wait
  // below ends at once.
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(workerLimit, batch.jobs.size()));
  std::vector<std::thread> threads;
  // Set before the first thread starts; a worker that finished earlier would otherwise take the
  // unsigned count below zero.
  running = workers;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    while (running.load() != 0) {
      // The timeout keeps bytes and rate moving during a long file. The loop tests running again
      // after each wake, so a wake without cause does no harm.
      doneSignal.wait_for(lock, std::chrono::milliseconds(200));
      progress.redraw();
    }
  }
  // A count of zero means that the jobs are done, not that the threads have ended; destroying an
  // unjoined thread would terminate the program.
  for (std::thread& t : threads) t.join();
  progress.finish();
  return ok;
}

// What a batch tells at its end: bodies written once, and the failures or
// (on a terminal) the total; the exit code.
int printSummary(const Options& o, const Walk& walk, const Batch& batch,
                 const std::vector<uint8_t>& ok, const std::vector<StepFailure>& failures,
                 const Progress& progress) {
  size_t failed = 0;
  // Refused jobs keep ok at 0 and count as failed. Of 10 jobs with 2 refused and 1 failed export,
  // the counts are 7 converted and 3 failed.
  for (size_t n = 0; n < batch.jobs.size(); ++n) failed += !ok[n];
  // What a folder's walk skipped, and the counts of the whole batch.
  const std::string counts = std::to_string(batch.jobs.size() - failed) + " converted, " +
                             std::to_string(failed) + " failed, " + std::to_string(batch.skipped) +
                             " skipped: not sounds";
  // Called from both branches below, after the list when there are failures, so that the counts
  // come last.
  auto notes = [&] {
    if (o.quiet) return;
    for (const std::string& note : walkNotes(walk))
      std::fprintf(stderr, "tavsound: convert: %s\n", note.c_str());
    // After a folder's walk the counts end the messages (on success only when
    // something was skipped, so that a clean run stays quiet in pipelines).
    const bool walked = std::any_of(walk.files.begin(), walk.files.end(),
                                    [](const WalkedFile& f) { return f.inFolder; });
    if (batch.skipped || (walked && failed))
      std::fprintf(stderr, "tavsound: convert: %s\n", counts.c_str());
  };
  if (!o.quiet)
    for (size_t n = 0; n < batch.jobs.size(); ++n)
      if (ok[n] && !batch.jobs[n].sameBody.empty())
        std::fprintf(stderr, "tavsound: convert: %s: %s share%s its body; written once as %s\n",
                     batch.jobs[n].in.c_str(), sameBodyIds(batch.jobs[n]).c_str(),
                     batch.jobs[n].sameBody.size() == 1 ? "s" : "", batch.jobs[n].out.c_str());
  if (failed == 0) {
    notes();
    // When something was skipped, notes has just printed the counts, so the total is left out.
    if (!o.quiet && isatty(STDERR_FILENO) == 1 && batch.skipped == 0)
      std::fprintf(stderr, "tavsound: convert: %zu file%s converted into %s (%s in %.1f s)\n",
                   batch.jobs.size(), batch.jobs.size() == 1 ? "" : "s", o.outDir.c_str(),
                   humanBytes(progress.bytes()).c_str(), progress.seconds());
    return 0;
  }
  std::fprintf(stderr, "tavsound: convert: %zu of %zu files failed:\n", failed, batch.jobs.size());
  for (size_t n = 0; n < batch.jobs.size(); ++n) {
    if (ok[n]) continue;
    // The ids that share the job's body are listed with it, because they have no job of their own
    // to report the loss.
    const StepFailure& f = failures[n];
    std::fprintf(stderr, "  %s: %s%s%s%s%s\n", batch.jobs[n].in.c_str(), stepText(f.step),
                 f.why.coded ? ": " : "", f.why.name().c_str(),
                 batch.jobs[n].sameBody.empty() ? "" : "; its body is also ",
                 batch.jobs[n].sameBody.empty() ? "" : sameBodyIds(batch.jobs[n]).c_str());
  }
  notes();
  return 1;
}

// The folders inside the output folder that mirror the inputs' folders; a job
// whose folder cannot be made fails with the system's reason. Returns the
// folders that were made, to be taken away again if they stay empty.
std::vector<std::string> makeMirroredFolders(const Options& o, Batch& batch) {
  std::map<std::string, std::string> made;  // folder -> why it cannot be, "" when made
  // Sorted by length at the end: a child's path is longer than its parent's, so this puts children
  // first.
  std::vector<std::string> fresh;
  for (size_t n = 0; n < batch.jobs.size(); ++n) {
    if (!batch.runs[n] || batch.folders[n].empty()) continue;
    // emplace inserts only for the first job of a folder. Later jobs find the stored outcome, so a
    // folder is tried once and its failure applies to all its jobs.
    const auto [it, first] = made.emplace(batch.folders[n], "");
    const std::string path = (fs::path(o.outDir) / batch.folders[n]).string();
    if (first) {
      std::error_code ec;
      // Has to run before makeOutputFolder, while missing folders can still be told from old ones.
      // For a/b under a new out folder it notes out/a/b and out/a; a later a/c adds just out/a/c.
      for (fs::path p = path; p != fs::path(o.outDir) && !p.empty() && !fs::exists(p, ec);
           p = p.parent_path())
        fresh.push_back(p.string());
      it->second = makeOutputFolder(path);
    }
    if (it->second.empty()) continue;
    batch.refused[n] = {path, Step::Writing,
                        Failure::plain("cannot put the outputs there: " + it->second)};
    batch.runs[n] = 0;
  }
  // Deepest first, so that a parent is empty once its children are gone.
  std::sort(fresh.begin(), fresh.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return fresh;
}

int convertBatch(const GlobalOptions& global, Options& o) {
  if (!o.haveTarget)
    return usageError(
        kCommand,
        "--out-dir needs --to wav, aiff, aifc, snd, au, caf, rifx, sd2, flac or gsm for the outputs");
  if (o.files.empty()) return usageError(kCommand, "no input files");
  if (o.haveVolumePath && (o.files.size() != 1 || o.recursive))
    return usageError(kCommand, "--path takes one disk image, without -R");

  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(global);
  if (!module) return 1;
  OutputEncoding output;
  // Comes before planBatch, because it stores the compression level in o.target, which is copied
  // into the jobs.
  if (const int status = checkEncoding(*module, o, o.target, &output); status != 0) return status;
  const Walk walk = walkInputs(o.files, o.recursive, o.outDir);
  Batch batch = planBatch(o, output, walk);
  std::error_code ec;
  // Asked before makeOutputFolder, after which the folder would be there in either case.
  const bool outDirWasThere = fs::exists(o.outDir, ec);
  if (const std::string why = makeOutputFolder(o.outDir); !why.empty()) {
    std::fprintf(stderr, "tavsound: convert: %s: cannot put the outputs there: %s\n",
                 o.outDir.c_str(), why.c_str());
    return 1;
  }
  const std::vector<std::string> madeFolders = makeMirroredFolders(o, batch);
  refuseInputsAsOutputs(batch);

  // Without a terminal, or with -q, no progress line is drawn, but say still prints warnings and
  // failures.
  Progress progress(!o.quiet && isatty(STDERR_FILENO) == 1, batch.jobs.size());
  std::vector<StepFailure> failures;
  const std::vector<uint8_t> ok = runJobs(*module, batch, o.jobs, progress, failures);
  for (const std::string& folder : madeFolders) ::rmdir(folder.c_str());  // only when empty
  // Comes after the mirrored folders, since the output folder cannot be empty while they are in
  // it. rmdir refuses a folder with files, so outputs stay.
  if (!outDirWasThere) ::rmdir(o.outDir.c_str());  // nothing written: nothing left
  return printSummary(o, walk, batch, ok, failures, progress);
}

}  // namespace

int runConvert(const GlobalOptions& options, const std::vector<std::string>& args) {
  Options o;
  if (const int status = parse(args, o); status != kParsed) return status;
  // Comes before any temporary file is made and before the workers start, since they must inherit
  // the blocked signals.
  removeTempsOnInterrupt();
  return o.haveOutDir ? convertBatch(options, o) : convertSingle(options, o);
}

}  // namespace tavtool
