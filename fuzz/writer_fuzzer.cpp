// Exports the sound of arbitrary bytes through each writer into a memory
// stream. Byte 0 picks the source: the module reader of a class (bits 0-1)
// or, with bit 2, our host's decoding reader over it; the rest is the file.
// A successful export must parse with the writer's own reader and hold the
// sample bytes its header names.
#include "harness.h"
#include "host_reader.h"

namespace {

using tavplatform::Ref;

const ZELID* const kClasses[3] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::Bytes in(data, size);
  const uint8_t pick = in.u8();
  const ZELID& sourceClass = *kClasses[(pick & 3) % 3];
  const bool decoding = (pick & 4) != 0;
  const uint8_t* file = in.rest();
  const size_t fileSize = in.restSize();
  tavplatform::Host& host = tavfuzz::host();
  // The source's own description, for the read-back rule below.
  tavfuzz::ImportMode peek;
  peek.choices.decoded = false;
  const tavfuzz::ImportResult sourceImport =
      tavfuzz::importBytes(sourceClass, file, fileSize, peek);
  // Sounds the readers take but no AIFF header can hold (no frame rate, 16-bit
  // fields that read back negative) may be exported; a plausible one must
  // read back.
  const ZELSOUNDFORMAT& f = sourceImport.format;
  const bool readBack = sourceImport.formatSet && f.iFrameRate >= 1 && f.iNumChannels >= 1 &&
                        f.iNumChannels <= 32767 && f.iBitsPerSample >= 1 && f.iBitsPerSample <= 32;

  for (const ZELID* target : kClasses) {
    std::vector<uint8_t> written;
    ZELRESULT r;
    {
      Ref<IZELREADER> source = tavfuzz::newReader(sourceClass, file, fileSize);
      if (decoding) {
        Ref<IZELREADER> wrapped;
        r = tavplatform::newDecodingReader(host, source.get(), wrapped);
        TAVFUZZ_CHECK(r == kResultOk, "decoding reader: %s", tavplatform::resultName(r));
        source = std::move(wrapped);
      }
      Ref<IZELWRITER> writer;
      r = host.create(*target, IID_IZELWRITER, writer);
      TAVFUZZ_CHECK(r == kResultOk, "%s writer: %s", tavfuzz::className(*target),
                    tavplatform::resultName(r));
      r = writer->SETWRITERDATASOURCE(source.get());
      TAVFUZZ_CHECK(r == kResultOk, "SETWRITERDATASOURCE: %s", tavplatform::resultName(r));
      Ref<IZELSTREAM> out;
      r = host.newMemoryStream(out);
      TAVFUZZ_CHECK(r == kResultOk, "memory stream: %s", tavplatform::resultName(r));
      r = writer->WRITETOZELSTREAM(out.get());
      if (r == kResultOk) written = *tavplatform::Host::memoryBytes(out.get());
    }
    tavfuzz::checkReleased("export");
    if (r != kResultOk || !readBack) continue;

    // Read back as stored: kept compressed data may hold blocks that do not
    // decode, but the file must parse and hold every sample byte it names.
    tavfuzz::ImportMode mode;
    mode.choices.decoded = false;
    tavfuzz::dumpOnRequest(written);
    const tavfuzz::ImportResult back =
        tavfuzz::importBytes(*target, written.data(), written.size(), mode);
    TAVFUZZ_CHECK(back.result == kResultOk, "%s from %s%s: the exported %zu bytes read back with %s",
                  tavfuzz::className(*target), tavfuzz::className(sourceClass),
                  decoding ? " (decoded by the host)" : "", written.size(),
                  tavplatform::resultName(back.result));
  }
  return 0;
}
