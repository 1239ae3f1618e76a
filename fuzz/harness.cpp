#include "harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tavfuzz {

namespace {

// Large enough for every buffer a 64 KiB input needs, small enough that a
// size field of the input cannot exhaust memory: bigger requests fail and
// the module falls back to smaller blocks.
constexpr uint32_t kBlockLimit = 4u << 20;

struct Session {
  std::unique_ptr<tavplatform::ModuleSet> modules;
  std::unique_ptr<tavplatform::Host> host;
};

Session& session() {
  static Session s = [] {
    Session made;
    const char* env = std::getenv("TAVSOUND_MODULE");
    const std::string path = env && *env ? env : TAVSOUND_FUZZ_MODULE_DIR;
    std::string error;
    made.modules = tavplatform::ModuleSet::load(path, &error);
    if (!made.modules) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
    made.host = std::make_unique<tavplatform::Host>(*made.modules);
    made.host->setBlockLimit(kBlockLimit);
    const ZELRESULT r = made.host->registerAll();
    if (r != kResultOk) {
      std::fprintf(stderr, "registerAll: %s\n", tavplatform::resultName(r));
      std::abort();
    }
    return made;
  }();
  return s;
}

}  // namespace

tavplatform::Host& host() {
  return *session().host;
}

void restoreBlockLimit() {
  host().setBlockLimit(kBlockLimit);
}

void fail(const char* file, int line, const char* cond, const char* format, ...) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  ", file, line, cond);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  __builtin_trap();
}

void checkReleased(const char* what) {
  tavplatform::Host& h = host();
  const tavplatform::Counters counters = h.counters();
  TAVFUZZ_CHECK(counters.allZero(), "%s: host objects alive: %s", what,
                counters.describe().c_str());
  const ZELRESULT live = h.canUnloadNow();
  TAVFUZZ_CHECK(live == kResultOk, "%s: module objects alive: %s", what,
                tavplatform::resultName(live));
}

void dumpOnRequest(const std::vector<uint8_t>& bytes) {
  const char* path = std::getenv("TAVFUZZ_DUMP");
  if (path == nullptr || *path == 0) return;
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

const char* className(const ZELID& classId) {
  if (classId == CLSID_WAVE) return "WAVE";
  if (classId == CLSID_AIFF) return "AIFF";
  if (classId == CLSID_SNDAGENT) return "SNDAGENT";
  return "?";
}

Ref<IZELREADER> newReader(const ZELID& classId, const uint8_t* data, size_t size) {
  tavplatform::Host& h = host();
  Ref<IZELDATAOBJECT> object;
  ZELRESULT r = h.newMemoryDataObject(data, static_cast<uint32_t>(size), object);
  TAVFUZZ_CHECK(r == kResultOk, "memory data object: %s", tavplatform::resultName(r));
  Ref<IZELREADER> reader;
  r = h.create(classId, IID_IZELREADER, reader);
  TAVFUZZ_CHECK(r == kResultOk, "%s reader: %s", className(classId), tavplatform::resultName(r));
  r = reader->SETREADERDATASOURCE(object.get());
  TAVFUZZ_CHECK(r == kResultOk, "SETREADERDATASOURCE: %s", tavplatform::resultName(r));
  return reader;
}

uint64_t expectedBytes(const ZELSOUNDFORMAT& format, const ImportMode&, size_t fileSize) {
  // Decoded: the decompressed length; as stored: the whole file; otherwise
  // the sample data the header named.
  if (!isNullId(format.iCompressionType)) {
    return static_cast<uint32_t>(format.iNumFrames) *
           static_cast<uint32_t>(format.iBytesPerSample) *
           static_cast<uint32_t>(format.iNumChannels);
  }
  if (!isNullId(format.SampleType)) return fileSize;
  return static_cast<uint32_t>(format.iSize);
}

ImportResult importBytes(const ZELID& classId, const uint8_t* data, size_t size,
                         const ImportMode& mode) {
  ImportResult out;
  {
    Ref<IZELREADER> reader = newReader(classId, data, size);
    tavplatform::BufferReceptor::Options options;
    options.choices = mode.choices;
    options.bufferSize = mode.bufferSize;
    options.keepSamples = mode.keepSamples;
    options.anchors = true;
    auto* receptor = new tavplatform::BufferReceptor(host(), options);
    Ref<IZELRECEPTORSOUNDBUFFER> held = Ref<IZELRECEPTORSOUNDBUFFER>::adopt(receptor);
    out.result = reader->READ(receptor, &IID_IZELRECEPTORSOUNDBUFFER);
    out.formatSet = receptor->offer.formatSet;
    out.format = receptor->offer.format;
    out.bytes = receptor->bytes;
    out.samples = std::move(receptor->data);
    if (const tavplatform::AnchorRecorder* a = receptor->anchorRecorder) {
      for (const auto& m : a->anchors) out.markers.emplace_back(m.frame, m.label);
      out.text = a->info.text;
    }
    if (out.result == kResultOk) {
      TAVFUZZ_CHECK(out.formatSet, "%s: READ succeeded without SETFORMAT", className(classId));
      const uint64_t expected = expectedBytes(out.format, mode, size);
      TAVFUZZ_CHECK(out.bytes == expected,
                    "%s import (stored %d, decoded %d, buffer %u): %llu bytes delivered, the "
                    "format says %llu",
                    className(classId), mode.choices.asStored, mode.choices.decoded,
                    mode.bufferSize, static_cast<unsigned long long>(out.bytes),
                    static_cast<unsigned long long>(expected));
    }
  }
  checkReleased(className(classId));
  return out;
}

ImportResult importToStream(const ZELID& classId, const uint8_t* data, size_t size,
                            const tavplatform::ReceptorChoices& choices) {
  ImportResult out;
  {
    Ref<IZELREADER> reader = newReader(classId, data, size);
    tavplatform::StreamReceptor::Options options;
    options.choices = choices;
    options.mode = tavplatform::StreamReceptor::Mode::Drain;
    options.anchors = true;
    auto* receptor = new tavplatform::StreamReceptor(host(), options);
    Ref<IZELRECEPTORSOUNDSTREAM> held = Ref<IZELRECEPTORSOUNDSTREAM>::adopt(receptor);
    out.result = reader->READ(receptor, &IID_IZELRECEPTORSOUNDSTREAM);
    out.formatSet = receptor->offer.formatSet;
    out.format = receptor->offer.format;
    out.samples = std::move(receptor->data);
    out.bytes = out.samples.size();
  }
  checkReleased(className(classId));
  return out;
}

}  // namespace tavfuzz

// Load the module before fuzzing starts, so its coverage counters are known
// from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavfuzz::host();
  return 0;
}
