// `tavsound convert [--to wav|aiff|snd] [--pcm] IN OUT`: the module's reader
// of IN is the source of the module's writer for OUT. The host supplies only
// the streams. The output goes to a temporary file beside OUT that replaces
// OUT only once the export has succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "host_reader.h"
#include "platform.h"
#include "sniff.h"

namespace tavtool {
namespace {

using tavplatform::Host;
using tavplatform::Ref;

void usage() {
  std::fputs("usage: tavsound convert [--to wav|aiff|snd] [--pcm] IN OUT\n", stderr);
}

bool targetByName(std::string name, ZELID* classId) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "wav" || name == "wave") {
    *classId = CLSID_WAVE;
  } else if (name == "aif" || name == "aiff" || name == "aifc") {
    *classId = CLSID_AIFF;
  } else if (name == "snd") {
    *classId = CLSID_SNDAGENT;
  } else {
    return false;
  }
  return true;
}

bool targetByExtension(const std::string& path, ZELID* classId) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext.empty()) return false;
  return targetByName(ext.substr(1), classId);
}

// The target stream as the writer sees it; remembers whether anything was
// written and the first failure of the stream itself, so a failed export can
// say whether the file or the source was at fault.
class WatchedStream final : public tavplatform::HostObject<WatchedStream, IZELSTREAM> {
 public:
  WatchedStream(Host& host, IZELSTREAM* inner)
      : HostObject(host), inner_(Ref<IZELSTREAM>::retain(inner)) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSTREAM; }

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    return note(inner_->OPEN(mode, options));
  }
  ZELRESULT CLOSE() override { return note(inner_->CLOSE()); }
  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    return inner_->READ(buffer, count, read);
  }
  ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
    return inner_->READAHEAD(buffer, count, read);
  }
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    wrote_ = true;
    return note(inner_->WRITE(buffer, count, written));
  }
  ZELRESULT GETPOSITION(uint32_t* position) override { return note(inner_->GETPOSITION(position)); }
  ZELRESULT SETPOSITION(uint32_t position) override { return note(inner_->SETPOSITION(position)); }
  ZELRESULT GETEND(uint32_t* end) override { return note(inner_->GETEND(end)); }
  ZELRESULT FLUSH() override { return note(inner_->FLUSH()); }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    return inner_->GETMODES(mode, options);
  }

  bool wrote() const { return wrote_; }
  ZELRESULT failure() const { return failure_; }

 private:
  ZELRESULT note(ZELRESULT r) {
    if (r != kResultOk && failure_ == kResultOk) failure_ = r;
    return r;
  }

  Ref<IZELSTREAM> inner_;
  bool wrote_ = false;
  ZELRESULT failure_ = kResultOk;
};

// A new empty file beside path, for the output to replace it.
std::string makeTempBeside(const std::string& path) {
  const std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string name = ".";
  name.append(target.filename().string());
  name.append(".tavsound-XXXXXX");
  std::string pattern = (dir / name).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  // A file that is replaced keeps its permissions; a new one gets the usual.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    fchmod(fd, existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  close(fd);
  return pattern;
}

struct Failure {
  const char* step = nullptr;  // "reading the header", "decoding", "writing"
  const std::string* file = nullptr;
  ZELRESULT code = kResultOk;
};

void report(const Failure& f) {
  std::fprintf(stderr, "tavsound: convert: %s: %s failed: %s (%s)\n", f.file->c_str(), f.step,
               tavplatform::resultName(f.code), tavplatform::resultReason(f.code));
}

// Runs the export of in into the stream at temp; fills failure on error.
bool exportSound(Host& host, const ZELID& sourceClass, const ZELID& targetClass, bool pcm,
                 const std::string& in, const std::string& out, const std::string& temp,
                 Failure& failure) {
  failure.file = &in;
  failure.step = "reading the header";
  Ref<IZELREADER> reader;
  ZELRESULT r = host.create(sourceClass, IID_IZELREADER, reader);
  Ref<IZELDATAOBJECT> data;
  if (r == kResultOk) r = host.newFileDataObject(in, data);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  Ref<IZELREADER> source;
  if (r == kResultOk) {
    if (pcm) {
      r = tavplatform::newDecodingReader(host, reader.get(), source);
    } else {
      source = Ref<IZELREADER>::retain(reader.get());
    }
  }
  if (r != kResultOk) {
    failure.code = r;
    return false;
  }

  failure.file = &out;
  failure.step = "writing";
  Ref<IZELWRITER> writer;
  r = host.create(targetClass, IID_IZELWRITER, writer);
  if (r == kResultOk) r = writer->SETWRITERDATASOURCE(source.get());
  Ref<IZELSTREAM> file;
  if (r == kResultOk) r = host.newFileStream(temp, file);
  Ref<WatchedStream> watched;
  if (r == kResultOk) {
    watched = Ref<WatchedStream>::adopt(new (std::nothrow) WatchedStream(host, file.get()));
    if (!watched) r = kResultOutOfMemory;
  }
  if (r != kResultOk) {
    failure.code = r;
    return false;
  }
  r = writer->WRITETOZELSTREAM(watched.get());
  if (r == kResultOk && watched->failure() != kResultOk) r = watched->failure();
  if (r == kResultOk) return true;
  failure.code = r;
  if (watched->failure() != kResultOk) return false;  // the file's fault
  // The header is written as soon as the source has parsed its own.
  failure.file = &in;
  failure.step = watched->wrote() ? "decoding" : "reading the header";
  return false;
}

}  // namespace

int runConvert(const GlobalOptions& options, const std::vector<std::string>& args) {
  bool pcm = false;
  bool haveTarget = false;
  ZELID targetClass{};
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pcm") {
      pcm = true;
    } else if (a == "--to") {
      if (i + 1 >= args.size() || !targetByName(args[i + 1], &targetClass)) {
        std::fprintf(stderr, "tavsound: convert: --to needs wav, aiff or snd\n");
        usage();
        return 2;
      }
      haveTarget = true;
      ++i;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "tavsound: convert: unknown option '%s'\n", a.c_str());
      usage();
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    usage();
    return 2;
  }
  const std::string& in = files[0];
  const std::string& out = files[1];
  if (!haveTarget && !targetByExtension(out, &targetClass)) {
    std::fprintf(stderr,
                 "tavsound: convert: %s: cannot tell the format from the name; use --to wav, "
                 "aiff or snd\n",
                 out.c_str());
    return 2;
  }

  const tavplatform::Sniffed sniffed = tavplatform::sniffSoundFile(in);
  if (!sniffed.ok) {
    std::fprintf(stderr, "tavsound: convert: %s: not a sound this tool reads: %s\n", in.c_str(),
                 sniffed.description.c_str());
    return 1;
  }

  std::string error;
  std::unique_ptr<tavplatform::Module> module =
      tavplatform::Module::load(resolveModulePath(options), &error);
  if (!module) {
    std::fprintf(stderr, "tavsound: %s\n", error.c_str());
    return 1;
  }

  const std::string temp = makeTempBeside(out);
  if (temp.empty()) {
    std::fprintf(stderr, "tavsound: convert: %s: cannot create a file beside it: %s\n", out.c_str(),
                 std::strerror(errno));
    return 1;
  }
  bool ok = false;
  Failure failure;
  {
    Host host(*module);
    const ZELRESULT r = host.registerAll();
    if (r != kResultOk) {
      failure = {"loading the module", &in, r};
    } else {
      ok = exportSound(host, sniffed.classId, targetClass, pcm, in, out, temp, failure);
    }
  }
  if (ok && std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "tavsound: convert: %s: cannot replace it: %s\n", out.c_str(),
                 std::strerror(errno));
    std::remove(temp.c_str());
    return 1;
  }
  if (!ok) {
    std::remove(temp.c_str());
    report(failure);
    return 1;
  }
  return 0;
}

}  // namespace tavtool
