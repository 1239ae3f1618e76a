/*
 * Runs imports and exports for the fuzz targets against one module and one host shared by the
 * whole process, and traps as soon as a result breaks a rule. An import puts a reader over the
 * bytes, lets it feed a receptor and holds what arrived against the format announced. An export
 * joins a reader to a writer over a memory stream; its output then goes through the strict header
 * reader and back through the target's own reader. Object counts are checked between such steps,
 * which works only once the references of the step before are gone.
 */
#include "harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_reader.h"
#include "strict_header.h"

namespace tavfuzz {

namespace {

// Large enough for every buffer a 64 KiB input needs, small enough that a
// size field of the input cannot exhaust memory: bigger requests fail and
// the module falls back to smaller blocks.
constexpr uint32_t kBlockLimit = 4u << 20;

// The order of the members matters: the host is built from the modules and is declared after them,
// so it is destroyed first. Moving a Session moves only the pointers, so both objects stay at
// their addresses.
struct Session {
  std::unique_ptr<tavplatform::ModuleSet> modules;
  std::unique_ptr<tavplatform::Host> host;
};

// The static is initialized once, on the first call. Without a module nothing can be tested, so a
// failed load or registration aborts with its reason instead of returning an empty session.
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
    // The limit is set before registerAll, so registration already runs under it.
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

// The host outlives a single input, so a limit changed for one run would carry over to the next
// unless it is put back here.
void restoreBlockLimit() {
  host().setBlockLimit(kBlockLimit);
}

// Does not return. The trap ends the process without flushing stdio, so the message is flushed
// first.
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

// Looks at both sides: the host's counters cover the objects it handed out, canUnloadNow those the
// module still has alive. A caller must have dropped its own Refs by now, or they are reported as
// leaks; that is why the import helpers work in an inner block.
void checkReleased(const char* what) {
  tavplatform::Host& h = host();
  const tavplatform::Counters counters = h.counters();
  TAVFUZZ_CHECK(counters.allZero(), "%s: host objects alive: %s", what,
                counters.describe().c_str());
  const ZELRESULT live = h.canUnloadNow();
  TAVFUZZ_CHECK(live == kResultOk, "%s: module objects alive: %s", what,
                tavplatform::resultName(live));
}

// Runs ahead of the checks on an export, so the file is there even when one of them traps. Each
// dump replaces the one before, which leaves the last export looked at. A path that cannot be
// opened is ignored.
void dumpOnRequest(const std::vector<uint8_t>& bytes) {
  const char* path = std::getenv("TAVFUZZ_DUMP");
  if (path == nullptr || *path == 0) return;
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Serves the messages only; a class not listed still gets a printable name.
const char* className(const ZELID& classId) {
  if (classId == CLSID_WAVE) return "WAVE";
  if (classId == CLSID_AIFF) return "AIFF";
  if (classId == CLSID_SNDAGENT) return "SNDAGENT";
  if (classId == CLSID_AU) return "AU";
  if (classId == CLSID_CAF) return "CAF";
  if (classId == CLSID_RIFX) return "RIFX";
  if (classId == CLSID_RF64) return "RF64";
  if (classId == CLSID_HCOM) return "HCOM";
  if (classId == CLSID_FLAC) return "FLAC";
  if (classId == CLSID_RAWGSM) return "RAWGSM";
  if (classId == CLSID_SD2) return "SD2";
  return "?";
}

// Returns a reader that has its source but has not run READ. These steps must succeed for any
// bytes, so a malformed file may be refused only later, by READ. The local reference to the data
// object ends on return, so the reader has to hold its own. The size must fit in 32 bits.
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

// Gives the byte count a successful import must deliver. The compression type is tested first, so
// a record that has both it and a sample type counts as decoded.
uint64_t expectedBytes(const ZELSOUNDFORMAT& format, const ImportMode&, size_t fileSize) {
  // Decoded: the decompressed length; as stored: the whole file; otherwise
  // the sample data the header named.
  if (!isNullId(format.iCompressionType)) {
    // For example, 1000 frames of 2 channels at 2 bytes a sample make 4000 bytes.
    return static_cast<uint32_t>(format.iNumFrames) *
           static_cast<uint32_t>(format.iBytesPerSample) *
           static_cast<uint32_t>(format.iNumChannels);
  }
  if (!isNullId(format.SampleType)) return fileSize;
  // The field is signed; the cast keeps a size above INT32_MAX from turning into a huge 64-bit
  // count.
  return static_cast<uint32_t>(format.iSize);
}

ImportResult importBytes(const ZELID& classId, const uint8_t* data, size_t size,
                         const ImportMode& mode) {
  ImportResult out;
  {
    // The reader and the receptor live only in this block, so both are released before
    // checkReleased runs below it.
    Ref<IZELREADER> reader = newReader(classId, data, size);
    // The description has to be asked for before READ, while the reader can still act on it.
    if (mode.describe) {
      const ZELRESULT asked = tavplatform::askForDescription(host(), reader.get());
      TAVFUZZ_CHECK(asked == kResultOk, "asking for the description: %s",
                    tavplatform::resultName(asked));
    }
    tavplatform::BufferReceptor::Options options;
    options.choices = mode.choices;
    options.bufferSize = mode.bufferSize;
    options.keepSamples = mode.keepSamples;
    options.anchors = true;
    auto* receptor = new tavplatform::BufferReceptor(host(), options);
    // adopt takes over the reference the new receptor starts with. The raw pointer stays usable
    // while held lives, so the results are taken out before the block ends.
    Ref<IZELRECEPTORSOUNDBUFFER> held = Ref<IZELRECEPTORSOUNDBUFFER>::adopt(receptor);
    out.result = reader->READ(receptor, &IID_IZELRECEPTORSOUNDBUFFER);
    out.formatSet = receptor->offer.formatSet;
    out.format = receptor->offer.format;
    // The length comes from the receptor's own counter, not from the samples, because the mode may
    // tell it not to keep them.
    out.bytes = receptor->bytes;
    out.samples = std::move(receptor->data);
    // Without a recorder the markers and the text simply stay empty.
    if (const tavplatform::AnchorRecorder* a = receptor->anchorRecorder) {
      for (const auto& m : a->anchors) out.markers.emplace_back(m.frame, m.label);
      out.text = a->info.text;
    }
    // The data ending early after SETFORMAT: the header named more than it holds.
    TAVFUZZ_CHECK(!out.formatSet || out.result != kResultEndOfStream,
                  "%s import (stored %d, decoded %d): the data ends before the %d frames its "
                  "format names",
                  className(classId), mode.choices.asStored, mode.choices.decoded,
                  out.format.iNumFrames);
    // A failed import is accepted with whatever it delivered, apart from the early end ruled out
    // above; only a success owes the exact length.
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

// The same import through a stream that the receptor drains. The length is that of the drained
// data, and it is not compared with the format here.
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
    TAVFUZZ_CHECK(!out.formatSet || out.result != kResultEndOfStream,
                  "%s import into a stream receptor: the data ends before the %d frames its "
                  "format names",
                  className(classId), out.format.iNumFrames);
  }
  checkReleased(className(classId));
  return out;
}

// Returns the writer's result for the caller to judge, while a failing setup step traps. On
// failure written is left as it was, so pass an empty vector. The references end on return, so the
// caller can check for leaks right after.
ZELRESULT exportBytes(const ZELID& target, const ZELID& sourceClass, bool decoding,
                      const uint8_t* file, size_t fileSize, std::vector<uint8_t>& written) {
  tavplatform::Host& h = host();
  Ref<IZELREADER> source = newReader(sourceClass, file, fileSize);
  ZELRESULT r;
  if (decoding) {
    Ref<IZELREADER> wrapped;
    r = tavplatform::newDecodingReader(h, source.get(), wrapped);
    TAVFUZZ_CHECK(r == kResultOk, "decoding reader: %s", tavplatform::resultName(r));
    // The move drops this function's reference to the plain reader; the decoding reader has to
    // keep its own.
    source = std::move(wrapped);
  }
  Ref<IZELWRITER> writer;
  r = h.create(target, IID_IZELWRITER, writer);
  TAVFUZZ_CHECK(r == kResultOk, "%s writer: %s", className(target), tavplatform::resultName(r));
  r = writer->SETWRITERDATASOURCE(source.get());
  TAVFUZZ_CHECK(r == kResultOk, "SETWRITERDATASOURCE: %s", tavplatform::resultName(r));
  Ref<IZELSTREAM> out;
  r = h.newMemoryStream(out);
  TAVFUZZ_CHECK(r == kResultOk, "memory stream: %s", tavplatform::resultName(r));
  r = writer->WRITETOZELSTREAM(out.get());
  // The bytes are copied because the stream that owns them goes away on return.
  if (r == kResultOk) written = *tavplatform::Host::memoryBytes(out.get());
  return r;
}

uint64_t checkExport(const ZELID& target, const std::vector<uint8_t>& written, const char* what) {
  dumpOnRequest(written);
  const tavstrict::Claims claims = tavstrict::inspect(written, tavstrict::kOwnOutputPads);
  TAVFUZZ_CHECK(claims.error.empty(), "%s (%s, %zu bytes written): %s", what, className(target),
                written.size(), claims.error.c_str());
  // RIFX shares the WAVE container, and a target not named here is expected to write a snd
  // resource.
  const tavstrict::Container container = target == CLSID_WAVE || target == CLSID_RIFX
                                             ? tavstrict::Container::Wave
                                         : target == CLSID_AIFF ? tavstrict::Container::Aiff
                                         : target == CLSID_AU   ? tavstrict::Container::Au
                                         : target == CLSID_CAF  ? tavstrict::Container::Caf
                                                                : tavstrict::Container::Snd;
  TAVFUZZ_CHECK(claims.container == container, "%s: the %s writer wrote another container", what,
                className(target));
  // Read back without asking for decoded data, so the frame count compared below comes from the
  // data as the writer stored it.
  ImportMode stored;
  stored.choices.decoded = false;
  const ImportResult back = importBytes(target, written.data(), written.size(), stored);
  TAVFUZZ_CHECK(back.result == kResultOk, "%s (%s): the %zu bytes written read back with %s", what,
                className(target), written.size(), tavplatform::resultName(back.result));
  TAVFUZZ_CHECK(static_cast<uint32_t>(back.format.iNumFrames) == claims.frames,
                "%s (%s): the header claims %llu frames, its reader reads %d", what,
                className(target), static_cast<unsigned long long>(claims.frames),
                back.format.iNumFrames);
  return claims.frames;
}

// Tells how many frames an export should claim: the imported count, except for GSM going into a
// snd resource, which holds whole packets of 160 frames.
uint64_t framesWritten(const ZELID& target, const ZELID& sourceClass, const uint8_t* file,
                       size_t fileSize, const ZELSOUNDFORMAT& format) {
  const uint64_t frames = static_cast<uint32_t>(format.iNumFrames);
  if (target != CLSID_SNDAGENT || format.iCompressionType != CLSID_GSM) return frames;
  // The packing is the stored data's: a decoded record no longer tells it.
  ImportMode stored;
  stored.choices = {true, false};
  const ImportResult asStored = importBytes(sourceClass, file, fileSize, stored);
  // If the stored form cannot be read, or already has the WAVE packing, the count is left
  // unrounded.
  if (asStored.result != kResultOk || asStored.format.SampleType == SAMPLETYPE_WAVE) return frames;
  // Rounds up to a whole packet: 1000 frames become 1159 / 160 = 7 packets, or 1120 frames, while
  // 960 stay 960.
  return (frames + 159) / 160 * 160;
}

// Expects bytes that have already imported, with the format that import gave: a failure to export
// is then tolerated only when the target cannot hold the encoding or the size.
void checkReRead(const ZELID& classId, const uint8_t* data, size_t size,
                 const ZELSOUNDFORMAT& imported) {
  for (const ZELID* target : {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT, &CLSID_AU, &CLSID_CAF}) {
    std::vector<uint8_t> written;
    const ZELRESULT r = exportBytes(*target, classId, false, data, size, written);
    // Checked before the output is read back, so a leak is blamed on the export and not on the
    // import that follows.
    checkReleased("export");
    TAVFUZZ_CHECK(r == kResultOk || r == kResultTooLarge || r == kResultUnsupportedEncoding,
                  "a %s sound that imports fails to export to %s: %s", className(classId),
                  className(*target), tavplatform::resultName(r));
    if (r != kResultOk) continue;
    const uint64_t frames = checkExport(*target, written, "re-read");
    TAVFUZZ_CHECK(frames == framesWritten(*target, classId, data, size, imported),
                  "%d frames imported from %s, %llu written to %s", imported.iNumFrames,
                  className(classId), static_cast<unsigned long long>(frames), className(*target));
  }
}

}  // namespace tavfuzz

// Load the module before fuzzing starts, so its coverage counters are known
// from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the side effect counts: a module that cannot be loaded stops the process here, before any
  // input runs.
  tavfuzz::host();
  return 0;
}
