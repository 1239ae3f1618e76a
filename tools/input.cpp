/*
 * Decides whether an input is a sound some class reads, and wraps its bytes for the reader.
 * recogniseInput sniffs the content, unless the source already names its class, and explains a
 * refusal in code and reason. newSourceData makes the data object from the same kind of source, a
 * file's name or bytes in memory.
 */
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavtool {

Input recogniseInput(const std::string& path) {
  return recogniseInput(SoundSource::file(path));
}

Input recogniseInput(const SoundSource& source) {
  Input input;
  // Only a file is opened first, to get the system's reason when that fails; the other sources
  // have nothing to open here.
  if (source.knownClass != nullptr || source.inMemory) {
    input.sniffed = sniffSource(source);
  } else if (FILE* file = std::fopen(source.name.c_str(), "rb")) {
    std::fclose(file);
    input.sniffed = tavplatform::sniffSoundFile(source.name);
  } else {
    input.reason = std::string("cannot open it: ") + std::strerror(errno);
    return input;
  }
  input.ok = input.sniffed.ok;
  if (!input.ok) {
    input.code = tavplatform::resultName(kResultSourceRefused);
    input.reason = "not a sound this tool reads: " + input.sniffed.description;
  }
  return input;
}

tavplatform::Sniffed sniffSource(const SoundSource& source) {
  if (source.knownClass != nullptr) {
    tavplatform::Sniffed sniffed;
    sniffed.ok = true;
    sniffed.classId = *source.knownClass;
    sniffed.container = "snd";
    return sniffed;
  }
  return source.inMemory ? tavplatform::sniffSound(source.bytes, source.size)
                         : tavplatform::sniffSoundFile(source.name);
}

ZELRESULT newSourceData(tavplatform::Host& host, const SoundSource& source,
                        tavplatform::Ref<IZELDATAOBJECT>& out) {
  if (!source.inMemory) return host.newFileDataObject(source.name, out);
  // The memory object takes a 32-bit size; without this test the cast below would wrap, 4294967297
  // bytes becoming 1.
  if (source.size > UINT32_MAX) return kResultFailed;
  return host.newMemoryDataObject(source.bytes, static_cast<uint32_t>(source.size), out);
}

}  // namespace tavtool
