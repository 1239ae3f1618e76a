// Shared pieces of the fuzz targets: one host over the module loaded once,
// the checks every input must pass, and an import into a buffer receptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "receptors.h"

namespace tavfuzz {

using tavplatform::Ref;

// The host every input runs through: the modules of TAVSOUND_FUZZ_MODULE_DIR
// (or $TAVSOUND_MODULE), every class registered, NEWBLOCK capped so a size
// read from the input cannot ask for gigabytes.
tavplatform::Host& host();
// Sets the host's NEWBLOCK cap back to the fuzzing default.
void restoreBlockLimit();

// Ends the run with a message when a property fails (the fuzzer records the
// input as a crash).
#define TAVFUZZ_CHECK(cond, ...)                                          \
  do {                                                                    \
    if (!(cond)) ::tavfuzz::fail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
  } while (0)
[[noreturn]] void fail(const char* file, int line, const char* cond, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Everything released: the host's counters are zero and no module has a
// live object.
void checkReleased(const char* what);

// Reads from input bytes: a cursor that yields zeros once the bytes run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  const uint8_t* rest() const { return data_ + (at_ < size_ ? at_ : size_); }
  size_t restSize() const { return at_ < size_ ? size_ - at_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// How an import is run.
struct ImportMode {
  tavplatform::ReceptorChoices choices;
  uint32_t bufferSize = 65536;
  bool keepSamples = false;
  bool describe = false;  // the reader asked for the whole description
};

struct ImportResult {
  ZELRESULT result = kResultFailed;
  ZELSOUNDFORMAT format{};  // as SETFORMAT gave it
  bool formatSet = false;
  uint64_t bytes = 0;
  std::vector<uint8_t> samples;  // when keepSamples
  // What reached the anchor receptor: markers (frame, label) and the text.
  std::vector<std::pair<int32_t, std::string>> markers;
  std::map<std::string, std::string> text;
};

// Imports the bytes with a reader of the class from a memory data object into
// a buffer receptor (answering anchors), and checks what a finished import
// must hold: the receptor got exactly the bytes the format promised.
ImportResult importBytes(const ZELID& classId, const uint8_t* data, size_t size,
                         const ImportMode& mode);

// The same import into a stream receptor that drains the sound stream it is
// handed (result, format and the drained bytes).
ImportResult importToStream(const ZELID& classId, const uint8_t* data, size_t size,
                            const tavplatform::ReceptorChoices& choices);

// The bytes an import in this mode must deliver, from the format SETFORMAT gave.
uint64_t expectedBytes(const ZELSOUNDFORMAT& format, const ImportMode& mode, size_t fileSize);

// A fresh reader of the class over a memory copy of the bytes.
Ref<IZELREADER> newReader(const ZELID& classId, const uint8_t* data, size_t size);

const char* className(const ZELID& classId);

// Exports the sound a reader of the class reads from the bytes (through our
// host's decoding reader when decoding) with the target's writer into a
// memory stream; what it wrote when it succeeds.
ZELRESULT exportBytes(const ZELID& target, const ZELID& sourceClass, bool decoding,
                      const uint8_t* file, size_t fileSize, std::vector<uint8_t>& written);

// An export that succeeded: the strict header reader finds every field of
// the file consistent with its bytes (rate above 0, counts within their
// fields), and the file reads back as stored with the frames its header
// claims. Returns those frames.
uint64_t checkExport(const ZELID& target, const std::vector<uint8_t>& written, const char* what);
// The frames an export into target of the sound that file imports to (with
// this format) holds: the sound's, but snd counts GSM 6.10 kept as stored
// from AIFC in whole 160-sample packets (AIFC counts samples), so its last
// packet is held whole there; WAVE's two-frame blocks it decodes.
uint64_t framesWritten(const ZELID& target, const ZELID& sourceClass, const uint8_t* file,
                       size_t fileSize, const ZELSOUNDFORMAT& format);

// A sound that imported (with this decoded format) re-reads: each writer
// refuses it as more than its container holds, or writes a file that passes
// checkExport with the frames imported.
void checkReRead(const ZELID& classId, const uint8_t* data, size_t size,
                 const ZELSOUNDFORMAT& imported);

// Writes the bytes to $TAVFUZZ_DUMP when it is set (for looking at one input).
void dumpOnRequest(const std::vector<uint8_t>& bytes);

}  // namespace tavfuzz
