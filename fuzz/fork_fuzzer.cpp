// A resource fork in one wrapper (TAVSOUND_FUZZ_WRAPPER): the forks found
// lie inside the input (or the wrapper's own decoded storage), the map's
// resources inside the fork, and the first snd resources import through the
// module with every object released; one that imports re-reads through every
// writer. A fork whose 'STR ' 1000 to 1002 describe a Sound Designer II data
// fork gives a rate, channels and width in range, or says why not, and the
// data fork behind the header the host makes imports through the SD2 class.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fork.h"
#include "harness.h"
#include "input.h"
#include "resources.h"
#include "tavsound/sd2.h"

namespace {

using tavplatform::ByteView;
using tavplatform::Wrapper;

#ifdef TAVSOUND_FUZZ_BINHEX_PLAIN
// The input is a decoded BinHex stream (header, data fork, resource fork):
// forks running past its end are cut to what it holds, the three CRCs are
// set, and it is encoded as BinHex text, so that mutations reach the forks.
std::vector<uint8_t> binHexOfPlain(const uint8_t* data, size_t size) {
  std::vector<uint8_t> plain(data, data + size);
  const size_t header = plain.empty() ? 0 : 1 + size_t{plain[0]} + 1 + 4 + 4 + 2 + 4 + 4;
  if (!plain.empty() && header + 2 <= plain.size()) {
    uint8_t* lengths = plain.data() + header - 8;
    const size_t dataAt = header + 2;
    const size_t room = plain.size() - dataAt;  // both forks and their CRCs
    uint64_t dataLength = tavplatform::readBe32(lengths);
    uint64_t resourceLength = tavplatform::readBe32(lengths + 4);
    if (dataLength + 2 > room) dataLength = room >= 4 ? room - 4 : 0;
    if (dataLength + 4 + resourceLength > room)
      resourceLength = room >= dataLength + 4 ? room - dataLength - 4 : 0;
    tavplatform::putBe32(lengths, static_cast<uint32_t>(dataLength));
    tavplatform::putBe32(lengths + 4, static_cast<uint32_t>(resourceLength));
    auto setCrc = [&](size_t from, size_t length) {
      if (from + length + 2 > plain.size()) return;
      tavplatform::putBe16(plain.data() + from + length,
                           tavplatform::crc16(plain.data() + from, length));
    };
    setCrc(0, header);
    setCrc(dataAt, dataLength);
    setCrc(dataAt + dataLength + 2, resourceLength);
  }
  // 0x90 marks a run; a literal one is 0x90 0x00.
  std::vector<uint8_t> escaped;
  for (const uint8_t b : plain) {
    escaped.push_back(b);
    if (b == 0x90) escaped.push_back(0);
  }
  static constexpr char kAlphabet[] =
      "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  static constexpr char kBanner[] = "(This file must be converted with BinHex 4.0)\r\r:";
  std::vector<uint8_t> text(kBanner, kBanner + sizeof kBanner - 1);
  uint32_t bits = 0;
  int count = 0;
  size_t column = 1;
  auto put = [&](uint32_t v) {
    text.push_back(static_cast<uint8_t>(kAlphabet[v & 63]));
    if (++column == 64) {
      text.push_back('\r');
      column = 0;
    }
  };
  for (const uint8_t b : escaped) {
    bits = bits << 8 | b;
    count += 8;
    while (count >= 6) put(bits >> (count -= 6));
    bits &= (1u << count) - 1;
  }
  if (count > 0) put(bits << (6 - count));
  text.push_back(':');
  text.push_back('\r');
  return text;
}
#endif

bool inside(const ByteView& v, const uint8_t* data, size_t size) {
  if (v.size == 0) return true;
  return v.data >= data && v.data <= data + size &&
         v.size <= static_cast<size_t>(data + size - v.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  constexpr Wrapper kWrapper = TAVSOUND_FUZZ_WRAPPER;
#ifdef TAVSOUND_FUZZ_BINHEX_PLAIN
  const std::vector<uint8_t> text = binHexOfPlain(input, inputSize);
  const uint8_t* data = text.data();
  const size_t size = text.size();
  std::string error;
  tavplatform::Forks forks;
  // What it encoded decodes, CRCs and all.
  TAVFUZZ_CHECK(inputSize < 22 || tavplatform::readForks(kWrapper, data, size, &forks, &error) ||
                    error.find("CRC") == std::string::npos,
                "BinHex with its CRCs set refused: %s", error.c_str());
  forks = {};
  error.clear();
#else
  const uint8_t* data = input;
  const size_t size = inputSize;
  tavplatform::Forks forks;
  std::string error;
#endif
  if (!tavplatform::readForks(kWrapper, data, size, &forks, &error)) {
    TAVFUZZ_CHECK(!error.empty(), "%s refused without a reason",
                  tavplatform::wrapperName(kWrapper));
    return 0;
  }
  const uint8_t* base = forks.storage.empty() ? data : forks.storage.data();
  const size_t extent = forks.storage.empty() ? size : forks.storage.size();
  TAVFUZZ_CHECK(inside(forks.resource, base, extent) && inside(forks.data, base, extent),
                "a fork outside the %s bytes", tavplatform::wrapperName(kWrapper));

  tavplatform::ResourceMap map;
  if (!tavplatform::readResourceMap(forks.resource.data, forks.resource.size, &map, &error)) {
    TAVFUZZ_CHECK(!error.empty(), "a map refused without a reason");
    return 0;
  }
  size_t imported = 0;
  for (const tavplatform::Resource& r : map.resources) {
    TAVFUZZ_CHECK(uint64_t{r.offset} + r.size <= forks.resource.size,
                  "resource %d lies outside the fork", r.id);
    if (r.type != tavplatform::kSndType || imported == 4) continue;
    ++imported;
    const uint8_t* body = forks.resource.data + r.offset;
    const tavfuzz::ImportResult sound =
        tavfuzz::importBytes(CLSID_SNDAGENT, body, r.size, tavfuzz::ImportMode{});
    if (sound.result == kResultOk) tavfuzz::checkReRead(CLSID_SNDAGENT, body, r.size, sound.format);
  }

  // The same bytes as a file the tool opens: sniffed, unwrapped, listed.
  std::shared_ptr<tavplatform::ResourceFile> file;
  const auto status = tavplatform::ResourceFile::fromBytes(std::vector<uint8_t>(data, data + size),
                                                           "input", &file, &error);
  // A data fork that is itself a wrapper is unwrapped: its resources are
  // listed, not the outer map's.
  if (status == tavplatform::ResourceFile::Status::Ok && file->wrapper() == kWrapper &&
      file->innerWrappers().empty()) {
    TAVFUZZ_CHECK(file->resources().size() == map.resources.size(),
                  "the file lists %zu resources, the map %zu", file->resources().size(),
                  map.resources.size());
  }
  if (status != tavplatform::ResourceFile::Status::Ok) return 0;
  const tavcore::Sd2Fork sd2 = tavcore::readSd2Fork(*file);
  if (!sd2.present || !sd2.error.empty()) {
    TAVFUZZ_CHECK(sd2.present || sd2.error.empty(), "an error of a fork that is no SD2 fork");
    return 0;
  }
  TAVFUZZ_CHECK(sd2.rate >= 1 && sd2.rate <= INT32_MAX && sd2.channels >= 1 &&
                    sd2.channels <= 0xFFFF && sd2.bytesPerSample >= 1 && sd2.bytesPerSample <= 4,
                "an SD2 fork read as %u Hz, %u channels, %u bytes", sd2.rate, sd2.channels,
                sd2.bytesPerSample);
  const tavplatform::ByteView dataFork = file->dataFork();
  const size_t samples = dataFork.size < 4096 ? dataFork.size : 4096;
  std::vector<uint8_t> sound(tavsd2::kHeaderSize + samples);
  std::memcpy(sound.data(), tavsd2::kMagic, 4);
  tavplatform::putBe32(sound.data() + tavsd2::kRateAt, sd2.rate);
  tavplatform::putBe16(sound.data() + tavsd2::kChannelsAt, static_cast<uint16_t>(sd2.channels));
  tavplatform::putBe16(sound.data() + tavsd2::kBytesAt, static_cast<uint16_t>(sd2.bytesPerSample));
  if (samples != 0) std::memcpy(sound.data() + tavsd2::kHeaderSize, dataFork.data, samples);
  const tavfuzz::ImportResult sd2Sound =
      tavfuzz::importBytes(CLSID_SD2, sound.data(), sound.size(), tavfuzz::ImportMode{});
  TAVFUZZ_CHECK(sd2Sound.result == kResultOk, "an SD2 data fork refused: %d",
                static_cast<int>(sd2Sound.result));
  return 0;
}
