// The ADPCM and IMA4 decompressors through the host: bit-exact decoding of
// files made by other programs, block and packet rules, the output stream's
// appetite, and bad or cut data.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/session.h"

namespace {

using tavplatform::Host;
using tavplatform::HostObject;
using tavplatform::Ref;

// ---- An independent decoder for synthetic data ----------------------------

const int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a code, since the sign bit has no say in the step size.
// Magnitudes 0 to 3 move one step down the table; 4 to 7 move up by 2 to 8.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The running state of one channel, seeded from a block or packet header and carried from code to
// code. The index must be 0..88 on entry, because decode() looks up the step before it clamps
// anything.
struct RefChannel {
  int predictor, index;
  // Each set bit adds its own truncated shift of the step. At index 0 the step is 7, so code 7
  // gives 0 + 7 + 3 + 1 = 11, whereas the single product 15 x 7 / 8 would give 13. Bit-exact
  // output depends on keeping the shifts separate.
  int16_t decode(unsigned code) {
    const int step = kSteps[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    // The clamped value is what the next code builds on, so saturation alters the later samples as
    // well as this one.
    predictor = std::min(32767, std::max(-32768, predictor));
    // Keeps the next lookup in kSteps within its 89 entries. With index 0 and code 7 the new index
    // is 8; code 0 would give -1 and is held at 0.
    index = std::min(88, std::max(0, index + kIndexAdjust[code & 7]));
    return static_cast<int16_t>(predictor);
  }
};

// WAVE IMA ADPCM blocks of `block` bytes (the last may be shorter).
std::vector<int16_t> refWave(const std::vector<uint8_t>& data, size_t block, int channels) {
  std::vector<int16_t> out;
  // Four header bytes per channel. The state array below has two entries, so this reference serves
  // mono and stereo only.
  const size_t header = 4 * channels;
  // A remainder too short for all the headers yields nothing: 771 bytes of mono in blocks of 256
  // stop at offset 768, as 768 + 4 is past the end.
  for (size_t at = 0; at + header <= data.size(); at += block) {
    const size_t len = std::min(block, data.size() - at);
    const uint8_t* b = data.data() + at;
    RefChannel ch[2];
    for (int c = 0; c < channels; ++c) {
      // The predictor is stored low byte first and the cast restores its sign. The step index is
      // taken as it stands, so the data must hold 0..88 there; the fourth header byte is skipped.
      ch[c] = {int16_t(b[4 * c] | b[4 * c + 1] << 8), b[4 * c + 2]};
      // The header's predictor is itself the first sample of the block. A full mono block of 256
      // bytes therefore gives 1 + 2 x 252 = 505 samples.
      out.push_back(int16_t(ch[c].predictor));
    }
    if (channels == 1) {
      for (size_t i = 4; i < len; ++i) {
        // The low half of a byte is the earlier sample. Swapping these two lines would change
        // every later value too, because the state runs on from one to the next.
        out.push_back(ch[0].decode(b[i] & 15));
        out.push_back(ch[0].decode(b[i] >> 4));
      }
    } else {
      // Stereo codes come in groups of eight bytes, four for the first channel and then four for
      // the second, which make eight frames. An incomplete group is dropped: a block of 36 bytes
      // has 28 after its headers, so three groups are decoded and 4 bytes ignored.
      for (size_t g = 8; g + 8 <= len; g += 8) {
        for (int k = 0; k < 8; ++k) {
          // Finds the k-th code within a channel's four bytes, low half first. For k = 5 that is
          // byte 2, shifted by 4.
          const int byte = k / 2, shift = (k % 2) * 4;
          out.push_back(ch[0].decode((b[g + byte] >> shift) & 15));
          out.push_back(ch[1].decode((b[g + 4 + byte] >> shift) & 15));
        }
      }
    }
  }
  return out;
}

// A packet is 34 bytes per channel: a two-byte header and 32 bytes of codes, which make 64
// samples. Only whole units of one packet per channel are decoded, so a stereo file ending after a
// first-channel packet loses that packet.
std::vector<int16_t> refIma4(const std::vector<uint8_t>& data, int channels) {
  std::vector<int16_t> out;
  const size_t unit = 34 * channels;
  for (size_t at = 0; at + unit <= data.size(); at += unit) {
    // The channels are decoded one after the other but must come out interleaved, so a unit is
    // filled in by position before it is appended.
    std::vector<int16_t> frames(64 * channels);
    for (int c = 0; c < channels; ++c) {
      const uint8_t* p = data.data() + at + 34 * c;
      // The header is big-endian, with the predictor in the upper nine bits and the step index in
      // the lower seven. 0x8A05 gives 0x8A00, which is -30208 as a signed value, and index 5.
      const unsigned header = p[0] << 8 | p[1];
      // Seven bits can hold up to 127, so the index is capped to stay inside kSteps. Unlike the
      // WAVE blocks, a large index here is accepted and not an error.
      RefChannel ch{int16_t(header & 0xFF80), std::min(88, int(header & 0x7F))};
      for (int i = 0; i < 32; ++i) {
        // For the second channel of a stereo unit and i = 3, the two samples land in slots 6 x 2 +
        // 1 = 13 and 7 x 2 + 1 = 15.
        frames[(2 * i) * channels + c] = ch.decode(p[2 + i] & 15);
        frames[(2 * i + 1) * channels + c] = ch.decode(p[2 + i] >> 4);
      }
    }
    out.insert(out.end(), frames.begin(), frames.end());
  }
  return out;
}

// Blocks with valid headers (step index 0..88) and random codes; header
// bytes 3 and 7 hold junk, which nothing may look at.
std::vector<uint8_t> randomWave(size_t bytes, size_t block, int channels, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(bytes);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t at = 0; at < bytes; at += block) {
    // A header is patched only if all four of its bytes fit. A shorter remainder keeps its random
    // bytes, which is harmless as no sample is decoded from it.
    for (int c = 0; c < channels && at + 4 * c + 3 < bytes; ++c) {
      // Without this a random byte above 88 would send refWave() past the end of kSteps, and the
      // decompressor would refuse the block.
      data[at + 4 * c + 2] = static_cast<uint8_t>(rng() % 89);
      data[at + 4 * c + 3] = 0xFF;
    }
  }
  return data;
}

std::vector<uint8_t> randomBytes(size_t bytes, uint32_t seed) {
  // Raw bytes are enough for IMA4, because refIma4() caps the step index and so accepts every
  // possible header.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(bytes);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// ---- An output stream that takes a limited number of bytes ----------------

class Sink : public HostObject<Sink, IZELSTREAM> {
 public:
  explicit Sink(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSTREAM; }

  ZELRESULT OPEN(uint32_t, uint32_t) override { return kResultOk; }
  ZELRESULT CLOSE() override { return kResultOk; }
  ZELRESULT READ(void*, uint32_t, uint32_t* read) override {
    if (read) *read = 0;
    return kResultFailed;
  }
  // Reading ahead fails just as READ does, with a count of zero.
  ZELRESULT READAHEAD(void*, uint32_t, uint32_t* read) override { return READ(nullptr, 0, read); }
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    // Recorded before the room is checked, so refused offers are listed too. Comparing these lists
    // shows whether two decodes made the same writes, not only the same samples.
    offers.push_back(count);
    // Only a write that finds no room at all reports a full output. A partly taken write succeeds
    // with a short count, so the writer must look at that count to know what is left over.
    if (room == 0) {
      if (written) *written = 0;
      return kResultReadFull;
    }
    // With room for 7 bytes and 10 offered, 7 are taken and the result is kResultOk; the next
    // offer meets no room and gets kResultReadFull.
    const uint32_t n = std::min(count, room);
    room -= n;
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    if (written) *written = n;
    return kResultOk;
  }
  ZELRESULT GETPOSITION(uint32_t*) override { return kResultOk; }
  ZELRESULT SETPOSITION(uint32_t) override { return kResultOk; }
  ZELRESULT GETEND(uint32_t*) override { return kResultOk; }
  ZELRESULT FLUSH() override { return kResultOk; }
  ZELRESULT GETMODES(uint32_t*, uint32_t*) override { return kResultOk; }

  // Copies the bytes as native 16-bit samples. A trailing odd byte, half of a split sample, is
  // left out, and an empty sink skips the copy because its data pointers may be null.
  std::vector<int16_t> samples() const {
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }

  // Counted down by WRITE and never refilled by the sink. A test that limits the output must set
  // it again before each call that should make progress.
  uint32_t room = UINT32_MAX;
  std::vector<uint8_t> bytes;
  // The size of every offer in order, whatever part of it was taken.
  std::vector<uint32_t> offers;
};

// A value no test uses as an alignment, so that 0 and negative alignments can still be put into
// the dictionary as real entries.
constexpr int32_t kNoKey = INT32_MIN;  // header(): no "SoundHeader_iBlockAlign"

class DecompressTest : public tavtest::Session {
 protected:
  // Hands back a stream that is already open for reading at its start. A stream serves one decode,
  // so each run asks for a new one.
  Ref<IZELSTREAM> source(const std::vector<uint8_t>& data) {
    Ref<IZELSTREAM> s;
    EXPECT_EQ(host().newMemoryStream(data.data(), static_cast<uint32_t>(data.size()), s),
              kResultOk);
    EXPECT_EQ(s->OPEN(kStreamOpenRead, 2), kResultOk);
    return s;
  }
  // The size is what the header declares and need not match the source; the cut-data tests rely on
  // that difference.
  Ref<IZELDICT> header(int32_t size, int32_t channels, int32_t rate, int32_t blockAlign = kNoKey) {
    Ref<IZELDICT> d;
    EXPECT_EQ(host().newDict(d), kResultOk);
    d->PUTVALUE(kValueLong, &size, 4, "SoundHeader_iSize");
    d->PUTVALUE(kValueLong, &channels, 4, "SoundHeader_iNumChannels");
    d->PUTVALUE(kValueLong, &rate, 4, "SoundHeader_iFrameRate");
    if (blockAlign != kNoKey) d->PUTVALUE(kValueLong, &blockAlign, 4, "SoundHeader_iBlockAlign");
    return d;
  }
  Ref<IZELSOUNDDECOMPRESS> decompressor(const ZELID& clsid) {
    Ref<IZELSOUNDDECOMPRESS> d;
    EXPECT_EQ(host().create(clsid, IID_IZELSOUNDDECOMPRESS, d), kResultOk);
    return d;
  }
  Ref<Sink> sink() { return Ref<Sink>::adopt(new Sink(host())); }

  // DOINFLATE until the end; the results of every call in order.
  std::vector<ZELRESULT> drain(IZELSOUNDDECOMPRESS* d, IZELSTREAM* in, Sink* out,
                               std::vector<size_t>* perCall = nullptr) {
    std::vector<ZELRESULT> results;
    // The cap turns a decompressor that never reports an end into a failed expectation instead of
    // a hang.
    for (int i = 0; i < 100000; ++i) {
      const size_t before = out->bytes.size();
      const ZELRESULT r = d->DOINFLATE(in, out);
      results.push_back(r);
      // Counts samples, not bytes, and includes the final call, which often adds a zero to the
      // list.
      if (perCall) perCall->push_back((out->bytes.size() - before) / 2);
      // Everything other than these two results ends the loop, kResultReadFull included. Tests
      // that limit the sink's room therefore run their own loop.
      if (r != kResultOk && r != kResultInflateMore) break;
    }
    return results;
  }
};

// ---- Bit-exact decoding of other programs' files --------------------------

using tavtest::be16;
using tavtest::be32;
using tavtest::le16;
using tavtest::le32;

// The stored description of a fixture as a parser would make it, the format
// code and the compressed bytes.
struct Compressed {
  // Describes the compressed data until FINDDECOMPRESSORCLSID or CANINFLATE rewrites a description
  // for decoded samples.
  ZELSOUNDFORMAT format{};
  uint32_t code = 0;
  std::vector<uint8_t> data;
};

Compressed parseFixture(const std::vector<uint8_t>& file) {
  Compressed c;
  ZELSOUNDFORMAT& f = c.format;
  // The first four bytes decide both the byte order and which chunk names count; anything but RIFF
  // is read as AIFF.
  const bool wave = std::memcmp(file.data(), "RIFF", 4) == 0;
  // Skips the container's name, its size and the form type, four bytes each.
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* h = file.data() + at;
    const uint32_t size = wave ? le32(h + 4) : be32(h + 4);
    const uint8_t* body = h + 8;
    if (wave && std::memcmp(h, "fmt ", 4) == 0) {
      c.code = le16(body);
      f.iNumChannels = le16(body + 2);
      f.iFrameRate = static_cast<int32_t>(le32(body + 4));
      f.iByteRate = static_cast<int32_t>(le32(body + 8));
      f.iBlockAlign = le16(body + 12);
      f.iBitsPerSample = le16(body + 14);
      f.SampleType = SAMPLETYPE_WAVE;
    } else if (wave && std::memcmp(h, "data", 4) == 0) {
      // The declared size is cut to what the file really holds, so a wrong chunk size cannot make
      // the copy run past the end.
      c.data.assign(body, body + std::min<size_t>(size, file.size() - at - 8));
    } else if (!wave && std::memcmp(h, "COMM", 4) == 0) {
      f.iNumChannels = be16(body);
      f.iNumFrames = static_cast<int32_t>(be32(body + 2));
      f.iBitsPerSample = be16(body + 6);
      // 80-bit rate: exponent, then the top of the mantissa.
      const int exponent = (be16(body + 8) & 0x7FFF) - 16383;
      // The mantissa's top bit stands for 2 to the exponent, so the shift leaves whole hertz. For
      // 22050 Hz the exponent is 14 and the upper mantissa is 0xAC440000; shifted right by 31 - 14
      // = 17 that is 22050.
      f.iFrameRate = static_cast<int32_t>(be32(body + 10) >> (31 - exponent));
      // The compression type follows the 18 bytes that every COMM chunk has: channels, frames,
      // sample size and the ten-byte rate.
      c.code = be32(body + 18);
      f.SampleType = SAMPLETYPE_AIFF;
    } else if (!wave && std::memcmp(h, "SSND", 4) == 0) {
      const uint32_t offset = be32(body);
      // The samples start after two four-byte fields and the offset given in the first of them.
      // The end is measured from the chunk body, so it does not move with the offset.
      c.data.assign(body + 8 + offset, body + std::min<size_t>(size, file.size() - at - 8));
    }
    // Chunks start at even positions, and the padding byte is not part of the size: a chunk of 5
    // bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  f.iSize = static_cast<int32_t>(c.data.size());
  // For 4-bit ADPCM this division gives 0, and so does the frame size below. Usable values appear
  // only once a decompressor has rewritten the description.
  f.iBytesPerSample = f.iBitsPerSample / 8;
  f.iBytesPerFrame = f.iBytesPerSample * f.iNumChannels;
  return c;
}

// The expected layout of a fixture. The alignment also tells the test which of the two
// decompressors must be found.
struct FixtureCase {
  const char* name;
  int channels;
  int blockAlign;  // 0 for IMA4
};

const FixtureCase kFixtures[] = {
    {"sox_mono11025.wav", 1, 256},       {"sox_mono22050.wav", 1, 256},
    {"sox_stereo44100.wav", 2, 512},     {"ffmpeg_mono22050.wav", 1, 1024},
    {"ffmpeg_stereo22050.wav", 2, 1024}, {"ffmpeg_stereo44100.wav", 2, 1024},
    {"sndfile_mono22050.wav", 1, 512},   {"sndfile_stereo44100.wav", 2, 2048},
    {"ffmpeg_mono22050.aifc", 1, 0},     {"ffmpeg_stereo44100.aifc", 2, 0},
    {"sndfile_mono22050.aifc", 1, 0},    {"sndfile_stereo44100.aifc", 2, 0},
};

// Compares whole files with the stored .raw samples beside them, going through the services'
// stream and not through DOINFLATE directly. That covers the choice of decompressor, the rewritten
// description and the buffering together.
TEST_F(DecompressTest, FixturesDecodeLikeLibsndfile) {
  Ref<IDECOMPSERVICES> services;
  ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.name);
    const std::vector<uint8_t> file =
        tavtest::readFile(tavtest::fixture(std::string("ima/") + fc.name));
    const std::vector<uint8_t> raw =
        tavtest::readFile(tavtest::fixture(std::string("ima/") + fc.name + ".raw"));
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(raw.empty());
    Compressed c = parseFixture(file);
    ASSERT_EQ(c.format.iNumChannels, fc.channels);
    ASSERT_EQ(c.format.iBlockAlign, fc.blockAlign);
    // Sets the frame count to whole packets per channel taken from the data: 6800 bytes of stereo
    // are 6800 / 34 / 2 = 100. The lookup must turn that into decoded frames, 64 for each, which
    // is checked against the size of the raw file.
    if (fc.blockAlign == 0)
      c.format.iNumFrames = static_cast<int32_t>(c.data.size() / 34 / fc.channels);

    ZELID found{};
    // The lookup rewrites the description it is given, so it gets a copy.
    ZELSOUNDFORMAT decoded = c.format;
    ASSERT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, c.code, &decoded, &found), kResultOk);
    EXPECT_EQ(found, fc.blockAlign ? CLSID_ADPCM : CLSID_IMA4);
    EXPECT_EQ(decoded.iBitsPerSample, 16);
    EXPECT_EQ(decoded.iBytesPerFrame, 2 * fc.channels);
    EXPECT_EQ(decoded.iBlockAlign, fc.blockAlign);
    if (fc.blockAlign == 0) {
      EXPECT_EQ(static_cast<size_t>(decoded.iNumFrames) * 2 * fc.channels, raw.size());
      EXPECT_EQ(decoded.iByteRate, decoded.iFrameRate * 2 * fc.channels);
    }

    // Odd and even read sizes: nothing may be lost or repeated at the seams.
    for (uint32_t chunk : {65536u, 4096u, 1001u, 3u}) {
      SCOPED_TRACE(chunk);
      // Each read size needs a fresh source, because the run before has consumed its own.
      Ref<IZELSTREAM> src = source(c.data);
      Ref<IZELSTREAM> stream;
      ASSERT_EQ(services->CREATEDECOMPRESSEDSTREAM(&decoded, src.get(), stream.put()), kResultOk);
      ASSERT_EQ(stream->OPEN(kStreamOpenRead, 2), kResultOk);
      std::vector<uint8_t> out;
      std::vector<uint8_t> buf(chunk);
      ZELRESULT r = kResultOk;
      for (int guard = 0; guard < 1000000; ++guard) {
        uint32_t got = 0;
        r = stream->READ(buf.data(), chunk, &got);
        // The bytes are kept before the result is examined, so data delivered together with the
        // end of the stream still counts.
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        if (r != kResultOk) break;
      }
      EXPECT_EQ(r, kResultEndOfStream);
      EXPECT_EQ(stream->CLOSE(), kResultOk);
      // The sizes are compared first, so a mismatch shows both lengths and not just that the
      // contents differ.
      ASSERT_EQ(out.size(), raw.size());
      EXPECT_TRUE(out == raw);
    }
  }
}

// ---- ADPCM ------------------------------------------------------------------

TEST_F(DecompressTest, AdpcmBlocksOfTheRateRule) {
  // 1000 bytes of 11025 Hz mono: blocks of 256, 256, 256 and 232 bytes, so
  // 505, 505, 505 and 1 + 2 x 228 = 457 samples.
  std::vector<uint8_t> data(1000, 0);
  // Writes only the low byte of each predictor: 10, 20, 30 and 40. The high byte and the step
  // index stay zero, which keeps the expected samples constant within a block.
  for (int b = 0; b < 4; ++b) {
    data[256 * b] = static_cast<uint8_t>(10 * (b + 1));
    data[256 * b + 3] = 0xEE;  // never looked at
  }
  Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_ADPCM);
  Ref<IZELSTREAM> src = source(data);
  Ref<Sink> out = sink();
  Ref<IZELDICT> dict = header(1000, 1, 11025);
  ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
  const std::vector<ZELRESULT> results = drain(d.get(), src.get(), out.get());
  EXPECT_EQ(results.back(), kResultEndOfCompressedData);
  const std::vector<int16_t> s = out->samples();
  ASSERT_EQ(s.size(), 3u * 505 + 457);
  // Code 0 at step index 0 adds nothing, so each block repeats its header.
  for (size_t i = 0; i < s.size(); ++i)
    ASSERT_EQ(s[i], 10 * (1 + std::min<size_t>(i / 505, 3))) << i;
  // Asking again after the end must give the same answer and not start over or fail.
  EXPECT_EQ(d->DOINFLATE(src.get(), out.get()), kResultEndOfCompressedData);
  EXPECT_EQ(d->ENDINFLATE(src.get(), out.get()), kResultOk);
}

// The last field is the block size handed to the reference decoder. It is written out by hand so
// that the decompressor's own choice is checked against it.
struct AdpcmCase {
  const char* what;
  int channels, rate, blockAlign;
  size_t bytes;
  size_t block;  // what the blocks must be
};

// Without a usable alignment the expected sizes follow 256 x channels x the whole part of rate /
// 11025, with that factor at least 1. So 33075 Hz mono gives 256 x 3 = 768, 96000 Hz stereo gives
// 256 x 2 x 8 = 4096, and 8000 Hz stays at 256.
TEST_F(DecompressTest, AdpcmBlockSizes) {
  const AdpcmCase cases[] = {
      {"rule, 8000 Hz mono", 1, 8000, kNoKey, 3000, 256},
      {"rule, 11026 Hz mono", 1, 11026, kNoKey, 3000, 256},
      {"rule, 22050 Hz stereo", 2, 22050, kNoKey, 5000, 1024},
      {"rule, 44100 Hz mono", 1, 44100, kNoKey, 5000, 1024},
      {"rule, 33075 Hz mono", 1, 33075, 0, 5000, 768},  // 0: unknown, the rule
      {"align 1024 at 22050 Hz mono", 1, 22050, 1024, 5000, 1024},
      {"align 256 at 44100 Hz stereo", 2, 44100, 256, 5000, 256},
      {"align 36 stereo, tail of 4 code bytes", 2, 44100, 36, 1000, 36},
      {"align 4 mono: headers only", 1, 22050, 4, 403, 4},
      // Blocks far larger than the output buffer, and the rule at high rates.
      {"align 40000 mono", 1, 22050, 40000, 100001, 40000},
      {"align 65535 stereo", 2, 22050, 65535, 140000, 65535},
      {"rule, 96000 Hz stereo", 2, 96000, kNoKey, 30000, 4096},
      {"remainder of 3 bytes", 1, 11025, 256, 256 * 3 + 3, 256},
      {"remainder of 7 bytes", 2, 11025, 512, 512 * 2 + 7, 512},
  };
  for (const AdpcmCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Headers are made valid only at the expected block starts. A decompressor using another block
    // size would take random codes for headers and either fail or produce different samples.
    const std::vector<uint8_t> data = randomWave(c.bytes, c.block, c.channels, 7);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_ADPCM);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(static_cast<int32_t>(c.bytes), c.channels, c.rate, c.blockAlign);
    ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    EXPECT_EQ(drain(d.get(), src.get(), out.get()).back(), kResultEndOfCompressedData);
    EXPECT_TRUE(out->samples() == refWave(data, c.block, c.channels));
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
  }
}

// A block must at least hold its headers, four bytes per channel: for three channels 11 is refused
// and 12 accepted. The channel count itself must be 1 to 256; 257 fails even though alignment 0
// leaves the block size to the rule.
TEST_F(DecompressTest, AdpcmRefusesBadBlockAlignAndChannels) {
  struct Case {
    int channels, blockAlign;
    ZELRESULT want;
  } cases[] = {{1, 3, kResultFailed},  {1, 4, kResultOk},      {2, 7, kResultFailed},
               {2, 8, kResultOk},      {2, -5, kResultFailed}, {0, 0, kResultFailed},
               {3, 11, kResultFailed}, {3, 12, kResultOk},     {256, 1024, kResultOk},
               {257, 0, kResultFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, align " << c.blockAlign);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_ADPCM);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(1000, c.channels, 22050, c.blockAlign);
    EXPECT_EQ(d->BEGININFLATE(nullptr, out.get(), dict.get()), c.want);
    // Ending must succeed after a refused beginning as well, so a caller can clean up the same way
    // in both cases.
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
  }
}

TEST_F(DecompressTest, AdpcmStepIndexAbove88Fails) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::vector<uint8_t> data = randomWave(4 * 256, 256, channels, 3);
    // For mono this is byte 514, for stereo byte 518. Spoiling the last header checks that all of
    // them are examined before a sample of the block is delivered.
    data[2 * 256 + 4 * (channels - 1) + 2] = 89;  // third block, last channel's header
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_ADPCM);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(4 * 256, channels, 11025, 256);
    ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    EXPECT_EQ(drain(d.get(), src.get(), out.get()).back(), kResultFailed);
    // The two good blocks before it were delivered; the decode stays failed.
    std::vector<int16_t> want =
        refWave(std::vector<uint8_t>(data.begin(), data.begin() + 512), 256, channels);
    EXPECT_TRUE(out->samples() == want);
    // A further call must report the failure again and not resume with the fourth block.
    EXPECT_EQ(d->DOINFLATE(src.get(), out.get()), kResultFailed);
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
  }
}

TEST_F(DecompressTest, UntakenSamplesGoFirstNextCall) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<uint8_t> data = randomWave(6000, 1024, channels, 11);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_ADPCM);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(6000, channels, 22050, 1024);
    ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    // The output takes 100 bytes and then is full: the call ends after one
    // more attempt, with the output's answer.
    out->room = 100;
    // The first write is taken in part or whole until 100 bytes are used up; the sink then refuses
    // the next one, and that refusal is the result of the call.
    EXPECT_EQ(d->DOINFLATE(src.get(), out.get()), kResultReadFull);
    EXPECT_EQ(out->bytes.size(), 100u);
    // Next time the untaken samples come first, then the rest; 7 bytes at a
    // time, so samples are split between two writes.
    std::vector<ZELRESULT> results;
    for (int i = 0; i < 100000; ++i) {
      // Refilled for each call, since WRITE uses it up. After the first 100 bytes, seven more end
      // at byte 107, halfway through a sample, so the next call must go on with the other half.
      out->room = 7;
      const ZELRESULT r = d->DOINFLATE(src.get(), out.get());
      if (r == kResultEndOfCompressedData) break;
      ASSERT_TRUE(r == kResultOk || r == kResultReadFull) << std::hex << r;
    }
    EXPECT_TRUE(out->samples() == refWave(data, 1024, channels));
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
  }
}

// The header declares the full size while the source may hold less, so the decoder has to believe
// the stream's end and not the dictionary. The small block limits make units straddle refills of
// the input buffer.
TEST_F(DecompressTest, CutDataIsNeverReadPast) {
  struct Case {
    const char* what;
    const ZELID& clsid;
    int channels;
    uint32_t blockLimit;  // the host's largest block: the input buffer is halved below it
    size_t stored;        // bytes the source really holds
  } cases[] = {
      {"ADPCM mono, halved buffer", CLSID_ADPCM, 1, 1000, 6000},
      {"ADPCM stereo, halved buffer", CLSID_ADPCM, 2, 700, 6000},
      {"ADPCM mono, data ends inside a block", CLSID_ADPCM, 1, 0, 2500},
      {"ADPCM stereo, data ends inside a group", CLSID_ADPCM, 2, 0, 2500 + 3},
      {"IMA4 mono, halved buffer", CLSID_IMA4, 1, 100, 34 * 40},
      {"IMA4 stereo, halved buffer", CLSID_IMA4, 2, 200, 34 * 40},
      {"IMA4 mono, data ends inside a packet", CLSID_IMA4, 1, 0, 34 * 10 + 20},
      {"IMA4 stereo, data ends inside a pair", CLSID_IMA4, 2, 0, 34 * 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool adpcm = c.clsid == CLSID_ADPCM;
    const size_t declared = adpcm ? 6000 : 34 * 40;
    std::vector<uint8_t> data =
        adpcm ? randomWave(declared, 1024, c.channels, 5) : randomBytes(declared, 5);
    // Cuts the source only where the case stores less than it declares. ADPCM mono cut to 2500
    // bytes leaves blocks of 1024, 1024 and 452 bytes, the last giving 1 + 2 x 448 = 897 samples.
    data.resize(c.stored);
    // Must be set before BEGININFLATE, which is where the input buffer is obtained. Zero in the
    // table means that the limit is left alone.
    if (c.blockLimit) host().setBlockLimit(c.blockLimit);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(c.clsid);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(static_cast<int32_t>(declared), c.channels, 22050, 1024);
    ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    EXPECT_EQ(drain(d.get(), src.get(), out.get()).back(), kResultEndOfCompressedData);
    // A halved buffer still decodes everything; cut data yields what whole
    // units it holds (a cut ADPCM block is decoded as far as it goes).
    std::vector<int16_t> want = adpcm ? refWave(data, 1024, c.channels) : refIma4(data, c.channels);
    EXPECT_TRUE(out->samples() == want) << out->samples().size() << " vs " << want.size();
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
    // The limit belongs to the host, which all the cases share, so it would otherwise carry over
    // into the next one.
    host().setBlockLimit(UINT32_MAX);
  }
}

// ---- IMA4 -------------------------------------------------------------------

TEST_F(DecompressTest, Ima4BudgetPerCall) {
  struct Case {
    int channels;
    size_t bytes;
    // The trailing zero is the call that only reports the end. With no whole packet the very first
    // call does so, and the list is a single zero.
    std::vector<size_t> perCall;  // samples written by each DOINFLATE
  } cases[] = {
      {1, 340, {640, 0}},       // 10 packets: 640 samples a call
      {1, 100, {128, 0}},       // 2 whole packets; 32 stray bytes
      {1, 34 * 20, {1280, 0}},  // flushed at 1024 samples on the way
      {2, 34 * 4, {256, 0}},    // two pairs
      {1, 20, {0}},             // no whole packet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> data = randomBytes(c.bytes, 9);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_IMA4);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(static_cast<int32_t>(c.bytes), c.channels, 22050);
    ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    std::vector<size_t> perCall;
    const std::vector<ZELRESULT> results = drain(d.get(), src.get(), out.get(), &perCall);
    EXPECT_EQ(results.back(), kResultEndOfCompressedData);
    EXPECT_EQ(perCall, c.perCall);
    EXPECT_TRUE(out->samples() == refIma4(data, c.channels));
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
  }
}

TEST_F(DecompressTest, Ima4StereoPairsInterleave) {
  // L0, R0, L1, R1: 128 frames of (left i, right i).
  std::vector<uint8_t> data = randomBytes(34 * 4, 21);
  data[0] = 0x12, data[1] = 0x34;    // predictor 4608, index 52
  data[34] = 0xFF, data[35] = 0x80;  // predictor -128, index 0
  data[68] = 0x00, data[69] = 0x59;  // index 89: clamped to 88
  Ref<IZELSOUNDDECOMPRESS> d = decompressor(CLSID_IMA4);
  Ref<IZELSTREAM> src = source(data);
  Ref<Sink> out = sink();
  Ref<IZELDICT> dict = header(34 * 4, 2, 44100);
  ASSERT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
  EXPECT_EQ(drain(d.get(), src.get(), out.get()).back(), kResultEndOfCompressedData);
  const std::vector<int16_t> s = out->samples();
  ASSERT_EQ(s.size(), 256u);
  EXPECT_TRUE(s == refIma4(data, 2));
  // The first packet decoded alone as mono must reappear in the even slots, which shows that
  // neither channel's state leaks into the other.
  std::vector<uint8_t> left(data.begin(), data.begin() + 34);
  const std::vector<int16_t> l0 = refIma4(left, 1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s[2 * i], l0[i]) << i;
  // An all-zero packet stays at 0.
  std::vector<uint8_t> zero(34, 0);
  // Checks the reference itself: at index 0 the step is 7, code 0 adds 7 >> 3 = 0, and the index
  // is held at 0.
  EXPECT_TRUE(refIma4(zero, 1) == std::vector<int16_t>(64, 0));
  EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
}

// ---- Decoding ahead on several threads --------------------------------------

// TAVSOUND_DECODE_THREADS for the life of the object.
class DecodeThreads {
 public:
  explicit DecodeThreads(int threads) {
    // The old value is copied because the pointer from getenv may no longer be valid after setenv.
    // The flag tells a variable that was unset from one that was set but empty.
    if (const char* old = std::getenv(kName)) old_ = old, had_ = true;
    setenv(kName, std::to_string(threads).c_str(), 1);
  }
  // Restores exactly the earlier state, removing the variable if it was not there before. The
  // environment belongs to the whole process, so a leftover value would reach later tests.
  ~DecodeThreads() {
    if (had_) {
      setenv(kName, old_.c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "TAVSOUND_DECODE_THREADS";
  std::string old_;
  bool had_ = false;
};

// What one decode did, as seen from the output. Two runs count as the same only if both the
// samples and the write sizes agree.
struct Decoded {
  std::vector<int16_t> samples;
  std::vector<uint32_t> offers;  // every WRITE's byte count, in order
  ZELRESULT last = kResultOk;
};

class AheadTest : public DecompressTest {
 protected:
  // Decodes on `threads` threads into an output taking `room` bytes a call.
  Decoded decode(const ZELID& clsid, const std::vector<uint8_t>& data, int channels,
                 int32_t blockAlign, int threads, uint32_t room = UINT32_MAX,
                 uint32_t blockLimit = UINT32_MAX) {
    // Declared first so that it is destroyed last, after the decompressor, and the thread count
    // holds for the whole decode.
    DecodeThreads scope(threads);
    host().setBlockLimit(blockLimit);
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(clsid);
    Ref<IZELSTREAM> src = source(data);
    Ref<Sink> out = sink();
    Ref<IZELDICT> dict = header(static_cast<int32_t>(data.size()), channels, 44100, blockAlign);
    Decoded r;
    EXPECT_EQ(d->BEGININFLATE(src.get(), out.get(), dict.get()), kResultOk);
    for (int i = 0; i < 1000000; ++i) {
      // Every call gets the same room, whatever the last one left. A full output is therefore no
      // reason to stop, and the loop goes on until another result comes.
      out->room = room;
      r.last = d->DOINFLATE(src.get(), out.get());
      if (r.last != kResultOk && r.last != kResultReadFull) break;
    }
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
    host().setBlockLimit(UINT32_MAX);
    r.samples = out->samples();
    r.offers = out->offers;
    return r;
  }
};

// Long sounds decode ahead on worker threads: the same samples, and the same
// writes in the same sizes, as on the caller's thread alone, for every block
// size, with short last blocks, stray bytes and refills inside a batch.
TEST_F(AheadTest, AdpcmSameOnOneThreadAndMany) {
  struct Case {
    int channels;
    uint32_t block;
    // A rest shorter than the headers adds no samples, such as 3 bytes in mono or 7 in stereo; 8
    // bytes in stereo give exactly one frame.
    size_t blocks, rest;  // whole blocks, then a short one of `rest` bytes
    uint32_t room = UINT32_MAX;
    uint32_t blockLimit = UINT32_MAX;
  } cases[] = {
      {1, 256, 1300, 0},
      {1, 512, 700, 300},
      {1, 1024, 400, 3},
      {1, 2048, 200, 5},
      {1, 4096, 90, 4000},
      {1, 77, 5000, 40},
      {1, 16384, 30, 9000},
      {2, 256, 1300, 100},
      {2, 512, 700, 7},
      {2, 1024, 400, 1023},
      {2, 2048, 200, 0},
      {2, 4096, 90, 13},
      {2, 36, 9000, 20},
      {2, 2052, 200, 2051},
      {2, 8192, 40, 8},
      {2, 2048, 150, 999, 4099},               // outputs that take part
      {1, 1024, 300, 517, UINT32_MAX, 70000},  // smaller input blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, blocks of " << c.block << ", "
                                    << c.blocks << " and " << c.rest << " bytes");
    const size_t bytes = c.block * c.blocks + c.rest;
    // The seed varies with the sizes, so the cases do not all decode the same codes.
    const std::vector<uint8_t> data = randomWave(bytes, c.block, c.channels, c.block + c.rest);
    const Decoded one =
        decode(CLSID_ADPCM, data, c.channels, int32_t(c.block), 1, c.room, c.blockLimit);
    const Decoded many =
        decode(CLSID_ADPCM, data, c.channels, int32_t(c.block), 4, c.room, c.blockLimit);
    EXPECT_EQ(one.last, kResultEndOfCompressedData);
    EXPECT_EQ(many.last, kResultEndOfCompressedData);
    // The single-threaded result is held against the independent decoder, so that agreement
    // between the two runs cannot hide an error they share.
    EXPECT_TRUE(one.samples == refWave(data, c.block, c.channels));
    EXPECT_TRUE(many.samples == one.samples);
    // Batches must not show in the output: the writes have the same sizes in the same order,
    // including those a full sink refused.
    EXPECT_TRUE(many.offers == one.offers);
  }
}

TEST_F(AheadTest, Ima4SameOnOneThreadAndMany) {
  struct Case {
    int channels;
    // Stray bytes must be dropped, also when they contain a whole packet: in stereo a unit is 68
    // bytes, so neither 67 nor 34 stray bytes add a frame.
    size_t units, stray;  // whole units (a packet per channel), then stray bytes
    uint32_t room = UINT32_MAX;
  } cases[] = {
      {1, 9000, 0}, {1, 9001, 33}, {2, 4500, 0}, {2, 4501, 67}, {2, 4000, 34}, {2, 3000, 5, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.units << " units");
    const std::vector<uint8_t> data = randomBytes(34 * c.channels * c.units + c.stray, 31);
    const Decoded one = decode(CLSID_IMA4, data, c.channels, kNoKey, 1, c.room);
    const Decoded many = decode(CLSID_IMA4, data, c.channels, kNoKey, 4, c.room);
    EXPECT_EQ(many.last, kResultEndOfCompressedData);
    EXPECT_TRUE(one.samples == refIma4(data, c.channels));
    EXPECT_TRUE(many.samples == one.samples);
    EXPECT_TRUE(many.offers == one.offers);
  }
}

// A bad block header inside a batch decoded ahead fails where it did on
// one thread: the blocks before it delivered, nothing after.
TEST_F(AheadTest, AdpcmBadHeaderInsideABatch) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // Block 170 of 300 has good blocks on both sides, so the test would notice samples from later
    // blocks, decoded ahead, slipping out.
    const size_t block = 2048, bad = 170;
    std::vector<uint8_t> data = randomWave(block * 300, block, channels, 13);
    // Byte 170 x 2048 + 2 = 348162 for mono, and four more for stereo, is the last channel's step
    // index.
    data[bad * block + 4 * (channels - 1) + 2] = 89;
    const Decoded one = decode(CLSID_ADPCM, data, channels, int32_t(block), 1);
    const Decoded many = decode(CLSID_ADPCM, data, channels, int32_t(block), 4);
    EXPECT_EQ(many.last, kResultFailed);
    const std::vector<uint8_t> good(data.begin(), data.begin() + bad * block);
    EXPECT_TRUE(many.samples == refWave(good, block, channels));
    EXPECT_TRUE(many.offers == one.offers);
  }
}

// ---- CANINFLATE and the calls' order ---------------------------------------

TEST_F(DecompressTest, CanInflateRewritesTheDescription) {
  Ref<IDECOMPSERVICES> services;
  ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
  struct Case {
    const char* what;
    const ZELID& clsid;
    const ZELID& type;
    uint32_t code;
    int bits;
    ZELRESULT want;
  } cases[] = {
      {"ADPCM takes WAVE 17", CLSID_ADPCM, SAMPLETYPE_WAVE, 17, 4, kResultOk},
      {"ADPCM refuses WAVE 1", CLSID_ADPCM, SAMPLETYPE_WAVE, 1, 4, kResultCannotInflate},
      {"ADPCM refuses AIFF", CLSID_ADPCM, SAMPLETYPE_AIFF, 17, 4, kResultCannotInflate},
      {"IMA4 takes AIFC ima4 of 4 bits", CLSID_IMA4, SAMPLETYPE_AIFF, 0x696D6134, 4, kResultOk},
      {"IMA4 takes AIFC ima4 of 16 bits", CLSID_IMA4, SAMPLETYPE_AIFF, 0x696D6134, 16, kResultOk},
      {"IMA4 takes snd ima4", CLSID_IMA4, SAMPLETYPE_SND, 0x696D6134, 16, kResultOk},
      {"IMA4 takes snd identifier -1 alone", CLSID_IMA4, SAMPLETYPE_SND, 65535, 16, kResultOk},
      {"IMA4 refuses WAVE", CLSID_IMA4, SAMPLETYPE_WAVE, 0x696D6134, 16, kResultCannotInflate},
      {"IMA4 refuses AIFF 17", CLSID_IMA4, SAMPLETYPE_AIFF, 17, 16, kResultCannotInflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZELSOUNDFORMAT f{};
    f.iOffset = 54;
    f.iSize = 3400;
    f.iNumFrames = 50;
    f.iFrameRate = 22050;
    f.iByteRate = 11100;
    f.iBitsPerSample = c.bits;
    f.iNumChannels = 2;
    f.iBytesPerSample = c.bits / 8;
    // Two channels of c.bits / 8 bytes, written as one division so that 4 bits give 1 and not 2 x
    // 0.
    f.iBytesPerFrame = c.bits / 4;
    f.SampleType = c.type;
    f.iBlockAlign = 1024;
    Ref<IZELDICT> dict;
    ASSERT_EQ(services->SOUNDHEADERTODICT(&f, dict.put()), kResultOk);
    const int32_t code = static_cast<int32_t>(c.code);
    // The format code goes into the dictionary as an entry of its own, next to those made from the
    // sound header, and CANINFLATE judges by both.
    dict->PUTVALUE(kValueLong, &code, 4, "SoundHeader_OutputFormatID");
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(c.clsid);
    ASSERT_EQ(d->CANINFLATE(dict.get()), c.want);
    ZELSOUNDFORMAT g{};
    ASSERT_EQ(services->DICTTOSOUNDHEADER(dict.get(), &g), kResultOk);
    if (c.want != kResultOk) {
      // A refusal must leave the description as it was, so that the same dictionary can be offered
      // to another decompressor.
      EXPECT_EQ(std::memcmp(&f, &g, 100), 0);
      continue;
    }
    EXPECT_EQ(g.iCompressionType, c.clsid);
    EXPECT_EQ(g.iBitsPerSample, 16);
    EXPECT_EQ(g.iBytesPerSample, 2);
    EXPECT_EQ(g.iBytesPerFrame, 4);
    EXPECT_EQ(g.iSize, 3400);
    EXPECT_EQ(g.iBlockAlign, 1024);
    if (c.clsid == CLSID_ADPCM) {
      EXPECT_EQ(g.iNumFrames, 50);
    } else {
      // The frame count is taken as packets per channel and becomes 50 x 64 = 3200 frames. The
      // playback end is a byte position: 3200 frames of 4 bytes plus the offset of 54 make 12854.
      EXPECT_EQ(g.iNumFrames, 50 * 64);
      EXPECT_EQ(g.iPlaybackEndFrame, 50 * 64);
      EXPECT_EQ(g.iPlaybackEnd, 50 * 64 * 4 + 54);
    }
    // Both describe the decoded byte rate, not the compressed one.
    EXPECT_EQ(g.iByteRate, 22050 * 4);
  }
}

TEST_F(DecompressTest, CallsOutOfOrder) {
  for (const ZELID* clsid : {&CLSID_ADPCM, &CLSID_IMA4}) {
    Ref<IZELSOUNDDECOMPRESS> d = decompressor(*clsid);
    Ref<Sink> out = sink();
    // Before a successful BEGININFLATE there is no input buffer, and that is reported as out of
    // memory. Aborting and ending are still accepted in this state.
    EXPECT_EQ(d->DOINFLATE(nullptr, out.get()), kResultOutOfMemory);
    EXPECT_EQ(d->ABORTINFLATE(), kResultOk);
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
    EXPECT_EQ(d->CANINFLATE(nullptr), kResultFailed);
    EXPECT_EQ(d->BEGININFLATE(nullptr, out.get(), nullptr), kResultFailed);
    // A missing key is the dictionary's code.
    Ref<IZELDICT> empty;
    ASSERT_EQ(host().newDict(empty), kResultOk);
    // Only success is ruled out here, because the exact code comes from the dictionary and not
    // from the decompressor.
    EXPECT_NE(d->BEGININFLATE(nullptr, out.get(), empty.get()), kResultOk);
    EXPECT_NE(d->CANINFLATE(empty.get()), kResultOk);
    Ref<IZELDICT> negative = header(-1, 1, 22050);
    EXPECT_EQ(d->BEGININFLATE(nullptr, out.get(), negative.get()), kResultFailed);
    // No input buffer of any size.
    host().setBlockLimit(0);
    Ref<IZELDICT> dict = header(1000, 1, 22050);
    EXPECT_EQ(d->BEGININFLATE(nullptr, out.get(), dict.get()), kResultOutOfMemory);
    host().setBlockLimit(UINT32_MAX);
    // A beginning that failed for lack of a buffer must leave the object as if it had never begun.
    EXPECT_EQ(d->DOINFLATE(nullptr, out.get()), kResultOutOfMemory);
    EXPECT_EQ(d->ENDINFLATE(nullptr, nullptr), kResultOk);
    // A decompressor dropped while decoding frees its buffer and output.
    ASSERT_EQ(d->BEGININFLATE(nullptr, out.get(), dict.get()), kResultOk);
  }
}

}  // namespace
