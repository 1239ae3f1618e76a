// Arbitrary bytes imported and exported while one host call fails. Input:
// byte 0 picks the class (bits 0-1) and the kind of call (bits 2-5, one of
// the platform's kinds), bytes 1-2 which call of that kind fails, the rest is
// the file. Each run is made once undisturbed and once with the fault: the
// faulty one must release everything and either fail or succeed with the
// undisturbed samples; an export that succeeds passes the strict header
// reader.
#include <functional>

#include "harness.h"

namespace {

using tavplatform::Ref;
using Arm = std::function<void()>;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};

struct Run {
  ZELRESULT result = kResultFailed;
  std::vector<uint8_t> bytes;  // the samples of an import, the file of an export
};

// The decoded import into a buffer receptor; arm() runs once the reader is made.
Run importOnce(const ZELID& classId, const uint8_t* file, size_t size, const Arm& arm) {
  Run out;
  Ref<IZELREADER> reader = tavfuzz::newReader(classId, file, size);
  tavplatform::BufferReceptor::Options options;
  options.bufferSize = 4096;
  options.anchors = true;
  auto* receptor = new tavplatform::BufferReceptor(tavfuzz::host(), options);
  Ref<IZELRECEPTORSOUNDBUFFER> held = Ref<IZELRECEPTORSOUNDBUFFER>::adopt(receptor);
  arm();
  out.result = reader->READ(receptor, &IID_IZELRECEPTORSOUNDBUFFER);
  out.bytes = std::move(receptor->data);
  return out;
}

// An export with the class's writer from the class's reader of the file.
Run exportOnce(const ZELID& classId, const uint8_t* file, size_t size, const Arm& arm) {
  Run out;
  tavplatform::Host& host = tavfuzz::host();
  Ref<IZELREADER> source = tavfuzz::newReader(classId, file, size);
  Ref<IZELSTREAM> target;
  TAVFUZZ_CHECK(host.newMemoryStream(target) == kResultOk, "memory stream");
  arm();
  Ref<IZELWRITER> writer;
  out.result = host.create(classId, IID_IZELWRITER, writer);
  if (out.result != kResultOk) return out;
  out.result = writer->SETWRITERDATASOURCE(source.get());
  if (out.result != kResultOk) return out;
  out.result = writer->WRITETOZELSTREAM(target.get());
  out.bytes = *tavplatform::Host::memoryBytes(target.get());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::Bytes in(data, size);
  const uint8_t pick = in.u8();
  const ZELID& classId = *kClasses[(pick & 3) % 3];
  const uint32_t kind = 1u << ((pick >> 2) % 14);
  const uint32_t nth = 1u + in.u16() % 512;
  const uint8_t* file = in.rest();
  const size_t fileSize = in.restSize();
  tavplatform::Host& host = tavfuzz::host();
  const Arm none = [] {};
  const Arm fault = [&] { host.faults().arm(nth, kind); };

  for (const bool exporting : {false, true}) {
    const char* what = exporting ? "export" : "import";
    const auto op = exporting ? exportOnce : importOnce;
    const Run clean = op(classId, file, fileSize, none);
    tavfuzz::checkReleased(what);
    const Run faulty = op(classId, file, fileSize, fault);
    const bool fired = host.faults().fired();
    host.faults().disarm();
    tavfuzz::checkReleased(what);
    TAVFUZZ_CHECK(fired || faulty.result == clean.result,
                  "%s: a fault that never fired changed the result", what);
    // Whatever an export writes, with or without the fault, passes the
    // strict header reader.
    if (exporting && clean.result == kResultOk) tavfuzz::checkExport(classId, clean.bytes, what);
    if (faulty.result != kResultOk) continue;
    if (exporting) tavfuzz::checkExport(classId, faulty.bytes, "export with a fault");
    TAVFUZZ_CHECK(clean.result == kResultOk, "%s %s succeeds only with call %u of kind %#x failing",
                  tavfuzz::className(classId), what, nth, kind);
    if (faulty.bytes == clean.bytes) continue;
    TAVFUZZ_CHECK(fired, "%s: a fault that never fired changed the result", what);
    // A marker the AIFF parser skips leaves an export without it: an export
    // that succeeds reads back to the undisturbed samples.
    TAVFUZZ_CHECK(exporting,
                  "%s import with call %u of kind %#x failing: %zu bytes, %zu undisturbed",
                  tavfuzz::className(classId), nth, kind, faulty.bytes.size(), clean.bytes.size());
    const Run faultyBack = importOnce(classId, faulty.bytes.data(), faulty.bytes.size(), none);
    const Run cleanBack = importOnce(classId, clean.bytes.data(), clean.bytes.size(), none);
    tavfuzz::checkReleased("read back");
    TAVFUZZ_CHECK(faultyBack.result == cleanBack.result && faultyBack.bytes == cleanBack.bytes,
                  "%s export with call %u of kind %#x failing reads back to other samples",
                  tavfuzz::className(classId), nth, kind);
  }
  return 0;
}
