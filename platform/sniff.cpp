// Telling the module's formats apart by their first bytes, and naming what a
// file seems to be when no class of the module reads it.
#include "sniff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fork.h"
#include "tavsound/ids.h"
#include "tavsound/rawgsm.h"

namespace tavplatform {

namespace {

using tavbytes::readLe16;
using tavbytes::readLe32;

bool startsWith(const uint8_t* head, size_t size, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

std::string printable(const uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// A snd resource body: format 1 (data-format entries) or 2 (a reference
// count), a few commands, then a sound header whose encoding byte is one of
// the three kinds and whose rate is not zero.
bool looksLikeSndResource(const uint8_t* head, size_t size) {
  if (size < 4) return false;
  const uint16_t format = readBe16(head);
  if (format != 1 && format != 2) return false;
  size_t at = 2;
  if (format == 1) {
    const uint16_t entries = readBe16(head + at);
    if (entries > 4) return false;
    at += 2 + 6 * size_t{entries};
  } else {
    at += 2;
  }
  if (size < at + 2) return false;
  const uint16_t commands = readBe16(head + at);
  if (commands > 16) return false;
  at += 2;
  size_t headerAt = at + 8 * size_t{commands};
  for (size_t c = 0; c < commands && size >= at + 8 * c + 8; ++c) {
    // A sound or buffer command whose second parameter is the header's offset.
    const uint8_t* command = head + at + 8 * c;
    if (readBe16(command) == 0x8050 || readBe16(command) == 0x8051) {
      headerAt = readBe32(command + 4);
      break;
    }
  }
  at = headerAt;
  if (size < at + 22 || at + 22 < at) return false;
  const uint8_t* header = head + at;
  const uint8_t encoding = header[20];
  if (encoding != 0x00 && encoding != 0xFE && encoding != 0xFF) return false;
  const uint32_t rate = readBe32(header + 8);
  if ((rate >> 16) != 0) return true;
  // Extended and compressed headers carry the rate whole in 80 bits as well
  // (rates of 65536 Hz and more leave the 16.16 field 0): a positive one.
  if (encoding == 0x00 || size < at + 36) return false;
  const uint8_t* exact = header + 26;
  return (exact[0] & 0x80) == 0 && (exact[0] | exact[1]) != 0 && (exact[2] & 0x80) != 0;
}

// Containers peers read that no class here does, by their magic.
struct Foreign {
  const char* magic;
  size_t at;
  const char* description;
};
constexpr Foreign kForeign[] = {
    {"riff\x2E\x91\xCF\x11", 0, "a Wave64 (W64) file"},
    {"Creative Voice File\x1A", 0, "a Creative Voice (VOC) file"},
    {"NIST_1A", 0, "a NIST SPHERE file"},
    {"2BIT", 0, "an Audio Visual Research (AVR) file"},
    {" paf", 0, "an Ensoniq PARIS (PAF) file"},
    {"fap ", 0, "an Ensoniq PARIS (PAF) file"},
    {"MATLAB 5.0 MAT-file", 0, "a MATLAB 5 (MAT5) file"},
    {"PVF1\n", 0, "a Portable Voice Format (PVF) file"},
    {"PVF2\n", 0, "a Portable Voice Format (PVF) file"},
    {"Extended Instrument: ", 0, "a FastTracker 2 instrument (XI)"},
    {"ALawSoundFile**", 0, "a Psion (WVE) file"},
    {"wvpk", 0, "a WavPack file"},
    {"MAC ", 0, "a Monkey's Audio (APE) file"},
    {"SOUND SAMPLE DATA ", 0, "a SampleVision (SMP) file"},
    {"\xF0\x7E", 0, "a MIDI sample dump (SDS)"},
    {"SOUND\x1A", 0, "a Sounder/Tandy (SNDT) file"},
    {"LM8953", 0, "a Yamaha TX-16W (TXW) file"},
    {"; Sample Rate ", 0, "sox's text of samples (.dat)"},
};

// The 16-bit tag, bits and name of a WAVE fmt chunk in the first bytes.
std::string waveStored(const uint8_t* head, size_t size, bool bigEndian) {
  auto u16 = [&](size_t at) { return bigEndian ? readBe16(head + at) : readLe16(head + at); };
  auto u32 = [&](size_t at) { return bigEndian ? readBe32(head + at) : readLe32(head + at); };
  for (size_t at = 12; at + 8 <= size;) {
    const uint32_t length = u32(at + 4);
    if (std::memcmp(head + at, "fmt ", 4) == 0) {
      if (length < 16 || at + 8 + 16 > size) return "";
      uint32_t tag = u16(at + 8);
      const uint32_t bits = u16(at + 8 + 14);
      if (tag == 0xFFFE && length >= 40 && at + 8 + 26 <= size) tag = u16(at + 8 + 24);
      char text[64];
      if (tag == 1)
        std::snprintf(text, sizeof text, "%u-bit integer PCM", bits);
      else if (tag == 3)
        std::snprintf(text, sizeof text, "%u-bit float", bits);
      else if (tag == 0x11)
        std::snprintf(text, sizeof text, "IMA ADPCM of %u bits", bits);
      else
        std::snprintf(text, sizeof text, "format 0x%04X of %u bits", tag, bits);
      return text;
    }
    const uint64_t next = uint64_t{at} + 8 + length + (length & 1);
    if (next > size) break;
    at = static_cast<size_t>(next);
  }
  return "";
}

// The bits and compression of an AIFF or AIFC COMM chunk in the first bytes.
std::string aiffStored(const uint8_t* head, size_t size, bool aifc) {
  for (size_t at = 12; at + 8 <= size;) {
    const uint32_t length = readBe32(head + at + 4);
    if (std::memcmp(head + at, "COMM", 4) == 0) {
      if (length < 18 || at + 8 + 18 > size) return "";
      const uint32_t bits = readBe16(head + at + 8 + 6);
      char text[64];
      if (aifc && length >= 22 && at + 8 + 22 <= size &&
          std::memcmp(head + at + 8 + 18, "NONE", 4) != 0 &&
          std::memcmp(head + at + 8 + 18, "twos", 4) != 0)
        std::snprintf(text, sizeof text, "compression '%s' of %u bits",
                      printable(head + at + 8 + 18).c_str(), bits);
      else
        std::snprintf(text, sizeof text, "%u-bit integer PCM", bits);
      return text;
    }
    const uint64_t next = uint64_t{at} + 8 + length + (length & 1);
    if (next > size) break;
    at = static_cast<size_t>(next);
  }
  return "";
}

Sniffed refused(std::string description) {
  Sniffed s;
  s.description = std::move(description);
  return s;
}

Sniffed accepted(const ZELID& id, const char* container) {
  Sniffed s;
  s.ok = true;
  s.classId = id;
  s.container = container;
  return s;
}

}  // namespace

Sniffed sniffSound(const uint8_t* head, size_t size) {
  if (size == 0) return refused("an empty file");
  if (startsWith(head, size, "RIFF")) {
    if (size < 12) return refused("a RIFF file too short to hold its form type");
    if (startsWith(head, size, "WAVE", 8)) {
      Sniffed s = accepted(CLSID_WAVE, "WAVE");
      s.stored = waveStored(head, size, false);
      return s;
    }
    return refused("a RIFF file of form '" + printable(head + 8) + "', not WAVE");
  }
  if (startsWith(head, size, "RIFX") || startsWith(head, size, "RF64") ||
      startsWith(head, size, "BW64")) {
    const std::string magic(reinterpret_cast<const char*>(head), 4);
    if (size < 12) return refused("a " + magic + " file too short to hold its form type");
    if (!startsWith(head, size, "WAVE", 8))
      return refused("a " + magic + " file of form '" + printable(head + 8) + "', not WAVE");
    Sniffed s = magic == "RIFX" ? accepted(CLSID_RIFX, "RIFX")
                                : accepted(CLSID_RF64, magic == "RF64" ? "RF64" : "BW64");
    s.stored = waveStored(head, size, magic == "RIFX");
    return s;
  }
  // A Sound Designer II data fork behind the header the host gives it.
  if (startsWith(head, size, "tSD2")) return accepted(CLSID_SD2, "SD2");
  if (startsWith(head, size, "FORM")) {
    if (size < 12) return refused("an IFF file too short to hold its form type");
    if (startsWith(head, size, "AIFF", 8) || startsWith(head, size, "AIFC", 8)) {
      const bool aifc = startsWith(head, size, "AIFC", 8);
      Sniffed s = accepted(CLSID_AIFF, aifc ? "AIFC" : "AIFF");
      s.stored = aiffStored(head, size, aifc);
      return s;
    }
    return refused("an IFF file of form '" + printable(head + 8) + "', not AIFF or AIFC");
  }
  // A Sun/NeXT file's magic, not a snd resource body (which opens with its
  // format, 1 or 2).
  if (startsWith(head, size, ".snd")) return accepted(CLSID_AU, "au");
  if (startsWith(head, size, "OggS")) return refused("an Ogg file");
  if (startsWith(head, size, "fLaC")) return accepted(CLSID_FLAC, "FLAC");
  if (startsWith(head, size, "ID3") || (size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
    return refused("an MP3 file");
  if (startsWith(head, size, "caff")) return accepted(CLSID_CAF, "CAF");
  // HCOM's data fork, bare or after the 128-byte Mac header of type FSSD
  // that peers write in front of it.
  if (startsWith(head, size, "HCOM") ||
      (startsWith(head, size, "FSSD", 65) && startsWith(head, size, "HCOM", 128)))
    return accepted(CLSID_HCOM, "HCOM");
  if (startsWith(head, size, "MThd")) return refused("a MIDI file");
  if (startsWith(head, size, "ftyp", 4)) return refused("an MP4/M4A file");
  if (looksLikeSndResource(head, size)) return accepted(CLSID_SNDAGENT, "snd");
  for (const Foreign& f : kForeign)
    if (startsWith(head, size, f.magic, f.at)) return refused(f.description);
  // IRCAM / Berkeley SF: 0x0001A364 to 0x0004A364 in either byte order.
  if (size >= 4 &&
      ((head[0] == 0x64 && head[1] == 0xA3 && head[2] >= 1 && head[2] <= 4 && head[3] == 0) ||
       (head[0] == 0 && head[1] >= 1 && head[1] <= 4 && head[2] == 0xA3 && head[3] == 0x64)))
    return refused("an IRCAM / Berkeley (SF) file");
  // Last: raw GSM 6.10 has no magic of its own, only its frames' four bits;
  // the reader checks every frame of the file.
  if (tavrawgsm::looksLikeRawGsm(head, size)) return accepted(CLSID_RAWGSM, "raw GSM");
  if (size < 12)
    return refused("too short to be a sound file (" + std::to_string(size) + " bytes)");
  return refused("unrecognised content");
}

Sniffed sniffSoundFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return refused(std::string("a file that cannot be opened (") + std::strerror(errno) + ")");
  uint8_t head[1024];
  const size_t got = std::fread(head, 1, sizeof head, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return refused("a file that cannot be read");
  return sniffSound(head, got);
}

const char* wrapperName(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::ResourceFork:
      return "resource fork";
    case Wrapper::MacBinary:
      return "MacBinary";
    case Wrapper::BinHex:
      return "BinHex 4.0";
    case Wrapper::AppleSingle:
      return "AppleSingle";
    case Wrapper::AppleDouble:
      return "AppleDouble";
    case Wrapper::None:
      break;
  }
  return "none";
}

Wrapper sniffWrapper(const uint8_t* head, size_t size, uint64_t fileSize) {
  if (size >= 26) {
    const uint32_t magic = readBe32(head);
    if (magic == 0x00051600) return Wrapper::AppleSingle;
    if (magic == 0x00051607) return Wrapper::AppleDouble;
  }
  // BinHex: its banner, or text that opens with a colon.
  static constexpr char kBanner[] = "(This file must be converted";
  const size_t bannerLength = sizeof kBanner - 1;
  for (size_t at = 0; at + bannerLength <= size; ++at)
    if (head[at] == '(' && std::memcmp(head + at, kBanner, bannerLength) == 0)
      return Wrapper::BinHex;
  // Without the banner: a colon, then a line of the 6-bit alphabet (whole
  // lines hold 64 characters; a short text is one line to its end).
  if (size >= 2 && head[0] == ':') {
    static constexpr char kAlphabet[] =
        "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    size_t n = 1;
    while (n < size && head[n] != 0 && std::strchr(kAlphabet, head[n])) ++n;
    const bool lineEnds = n < size && (head[n] == '\n' || head[n] == '\r' || head[n] == ':');
    if (n - 1 >= 63 || (lineEnds && n - 1 >= 8)) return Wrapper::BinHex;
  }
  if (size >= 128 && head[0] == 0 && head[74] == 0 && head[82] == 0 && head[1] >= 1 &&
      head[1] <= 63) {
    // MacBinary II and III say so in their version byte (their CRC is checked
    // when read); MacBinary I has zeros where the later versions add fields.
    if (head[122] >= 129 || (readBe16(head + 124) != 0 && crc16(head, 124) == readBe16(head + 124)))
      return Wrapper::MacBinary;
    bool zeros = true;
    for (size_t i = 99; i < 126; ++i) zeros = zeros && head[i] == 0;
    const uint64_t forks = uint64_t{readBe32(head + 83)} + readBe32(head + 87);
    if (zeros && forks > 0 && forks < (1ull << 31)) return Wrapper::MacBinary;
  }
  // A bare fork: its data and map after the header, side by side; one laid
  // out as usual (data at 256, the map right after it) is taken even when it
  // is cut, so that the reader can say so.
  if (size >= 16) {
    const uint64_t dataOffset = readBe32(head), mapOffset = readBe32(head + 4);
    const uint64_t dataLength = readBe32(head + 8), mapLength = readBe32(head + 12);
    const bool plausible =
        dataOffset >= 16 && mapLength >= 30 && dataOffset + dataLength <= mapOffset;
    if (plausible && (mapOffset + mapLength <= fileSize ||
                      (dataOffset == 256 && dataOffset + dataLength == mapOffset)))
      return Wrapper::ResourceFork;
  }
  return Wrapper::None;
}

bool readForks(Wrapper wrapper, const uint8_t* bytes, size_t size, Forks* out, std::string* error) {
  switch (wrapper) {
    case Wrapper::MacBinary:
      return readMacBinary(bytes, size, out, error);
    case Wrapper::BinHex:
      return readBinHex(bytes, size, out, error);
    case Wrapper::AppleSingle:
    case Wrapper::AppleDouble:
      return readAppleSingle(bytes, size, out, error);
    case Wrapper::ResourceFork:
      *out = Forks{};
      out->resource = {bytes, size};
      out->hasResourceFork = true;
      return true;
    case Wrapper::None:
      break;
  }
  *error = "not a resource file";
  return false;
}

}  // namespace tavplatform
