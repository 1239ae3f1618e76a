// The sound stream as the reader hands it out: bounds, conversions, position
// dictionaries and the open state.
#include <gtest/gtest.h>

#include <cstring>

#include "import_support.h"

namespace {

using namespace importtest;

// Each test builds a small sound file in memory or from a fixture, imports it through keep, and
// then drives the stream the receptor kept. What crosses that stream is compared with bytes worked
// out by hand, since reading turns the file's sample layout into the host's and writing does the
// reverse. Positions count from the first sample byte, unless the stream was asked for as stored,
// when they count from the start of the file. The fixture shares one piece of state, format_,
// which keep overwrites on every import, so it describes only the latest stream.
class SoundStream : public tavtest::Session {
 protected:
  // Imports bytes with a stream receptor that keeps the sound stream.
  Ref<IZELSOUNDSTREAM> keep(const ZELID& classId, const Bytes& bytes, bool asStored = false) {
    auto receptor = streamReceptor(host(), streamOpts(StreamReceptor::Mode::Keep, asStored));
    // EXPECT is needed here because gtest's ASSERT macros return void and this method returns a
    // value. A failed import therefore still gets to the return, so callers check the reference
    // before they use it.
    EXPECT_EQ(readBytes(host(), classId, bytes, receptor.get(), IID_IZELRECEPTORSOUNDSTREAM),
              kResultOk);
    // Copied out because the receptor is gone once this method returns.
    format_ = receptor->offer.format;
    return std::move(receptor->kept);
  }
  ZELSOUNDFORMAT format_{};
};

// The factor 13 is odd, so the values repeat only after 256 bytes and a read from a slightly wrong
// offset shows up as different data.
Bytes ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 1);
  return b;
}

TEST_F(SoundStream, ReadsStopAtTheEndOfTheSampleData) {
  const Bytes data = ramp(1000);
  Ref<IZELSOUNDSTREAM> s = keep(CLSID_WAVE, waveFile({}, data));
  ASSERT_TRUE(s);
  // Starting at 99 proves that GETPOSITION really stores the 0 expected below.
  uint32_t position = 99, end = 0;
  EXPECT_EQ(s->GETPOSITION(&position), kResultOk);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, 1000u);
  // Wrapped stream at 1040 (dataStart 44): 100 asked, 4 read.
  ASSERT_EQ(s->SETPOSITION(996), kResultOk);
  uint8_t buffer[100];
  uint32_t got = 0;
  EXPECT_EQ(s->READ(buffer, 100, &got), kResultOk);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(0, std::memcmp(buffer, data.data() + 996, 4));
  // The last read stopped at 1000, the end. The marker value shows that a read there leaves the
  // count alone instead of setting it to 0.
  got = 12345;
  EXPECT_EQ(s->READ(buffer, 100, &got), kResultEndOfStream);
  EXPECT_EQ(got, 12345u);
  // 16-bit: an odd count loses its last byte, a single byte is read as is.
  ASSERT_EQ(s->SETPOSITION(0), kResultOk);
  EXPECT_EQ(s->READ(buffer, 7, &got), kResultOk);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(s->READ(buffer, 1, &got), kResultOk);
  EXPECT_EQ(got, 1u);
  // Only 6 of the 7 bytes asked for were consumed, so the single byte comes from offset 6. Had the
  // position moved by 7, this would be data[7].
  EXPECT_EQ(buffer[0], data[6]);
  uint32_t chunk = 0;
  EXPECT_EQ(s->BESTCHUNKSIZE(&chunk), kResultOk);
  EXPECT_EQ(chunk, 65536u);
}

TEST_F(SoundStream, AsStoredIsTheWrappedStream) {
  const Bytes file = waveFile({}, ramp(1000));
  Ref<IZELSOUNDSTREAM> s = keep(CLSID_WAVE, file, true);
  ASSERT_TRUE(s);
  uint32_t end = 0, position = 1;
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, file.size());
  EXPECT_EQ(s->GETPOSITION(&position), kResultOk);
  EXPECT_EQ(position, 0u);
  uint8_t buffer[64];
  uint32_t got = 0;
  // With no sample layout applied, an odd count is not cut down to 6 as it is for the converted
  // 16-bit stream.
  EXPECT_EQ(s->READ(buffer, 7, &got), kResultOk);
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(0, std::memcmp(buffer, "RIFF", 4));
}

TEST_F(SoundStream, BigEndianSamplesAreSwappedPerWidth) {
  // Twelve bytes make whole frames in each case below: six 16-bit samples, four of 24 bits or
  // three of 32, and two stereo frames of 3-byte samples.
  const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44};
  Bytes snd16 = tavtest::readFile(tavtest::fixture("snd/extended_16bit_stereo.snd"));
  // Keeps only what comes before the samples: 20 bytes up to the sound header, then the 64 bytes
  // of an extended header.
  snd16.resize(84);
  append(snd16, bytes);
  Bytes snd24 = snd16;
  // The sample width is a big-endian 16-bit field 48 bytes into the sound header, so its low byte
  // is at 20 + 49. Changing that byte alone turns 16 bits into 24.
  snd24[20 + 49] = 24;
  struct Case {
    const char* what;
    const ZELID* classId;
    Bytes file;
    Bytes expected;
  } cases[] = {
      {"AIFF 16",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 16}, bytes),
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x22, 0x11, 0x44, 0x33}},
      {"AIFF 24",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 24}, bytes),
       {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78, 0x11, 0xF0, 0xDE, 0x44, 0x33, 0x22}},
      {"AIFF 32",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 32}, bytes),
       {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0x44, 0x33, 0x22, 0x11}},
      {"AIFF 20 in 3 bytes",
       &CLSID_AIFF,
       aiffFile({.channels = 2, .bits = 20}, bytes),
       {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78, 0x11, 0xF0, 0xDE, 0x44, 0x33, 0x22}},
      {"snd 16",
       &CLSID_SNDAGENT,
       snd16,
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x22, 0x11, 0x44, 0x33}},
      {"snd 24 stereo",
       &CLSID_SNDAGENT,
       snd24,
       {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78, 0x11, 0xF0, 0xDE, 0x44, 0x33, 0x22}},
      {"WAVE 24 unchanged", &CLSID_WAVE, waveFile({.bits = 24}, bytes), bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<IZELSOUNDSTREAM> s = keep(*c.classId, c.file);
    ASSERT_TRUE(s);
    Bytes got;
    ASSERT_EQ(tavplatform::drainSoundStream(s.get(), got), kResultOk);
    EXPECT_EQ(got, c.expected);
    // A count that splits a sample reads the whole samples only.
    ASSERT_EQ(s->SETPOSITION(0), kResultOk);
    uint8_t buffer[16];
    uint32_t n = 0;
    EXPECT_EQ(s->READ(buffer, 7, &n), kResultOk);
    // format_ was filled by the keep call of this same round, so the width belongs to the stream
    // being read.
    const uint32_t width = static_cast<uint32_t>(format_.iBytesPerSample);
    // For the swapped formats 7 is cut to whole samples: 6 for widths 2 and 3, 4 for width 4.
    EXPECT_EQ(n, c.classId == &CLSID_WAVE ? 6u : 7u - 7u % width);
  }
}

TEST_F(SoundStream, AiffEightBitBecomesUnsigned) {
  // Signed to offset binary flips the top bit: 0x00 becomes 0x80 and 0x7F becomes 0xFF. The four
  // values are the middle and the extremes of the range.
  const Bytes stored = {0x00, 0x7F, 0x80, 0xFF};
  const Bytes file = aiffFile({.channels = 1, .bits = 8}, stored);
  Ref<IZELSOUNDSTREAM> s = keep(CLSID_AIFF, file);
  Bytes got;
  ASSERT_EQ(tavplatform::drainSoundStream(s.get(), got), kResultOk);
  EXPECT_EQ(got, (Bytes{0x80, 0xFF, 0x00, 0x7F}));
  // As stored, the bytes are the file's.
  Ref<IZELSOUNDSTREAM> raw = keep(CLSID_AIFF, file, true);
  // The samples are the last four bytes of the file; an even count needs no pad byte after them.
  ASSERT_EQ(raw->SETPOSITION(static_cast<uint32_t>(file.size() - 4)), kResultOk);
  uint8_t buffer[4];
  uint32_t n = 0;
  EXPECT_EQ(raw->READ(buffer, 4, &n), kResultOk);
  EXPECT_EQ(Bytes(buffer, buffer + 4), stored);
}

TEST_F(SoundStream, WritesLeaveTheHostLayout) {
  // Thirteen bytes leave one over for widths 2, 3 and 4, so those cases must write 12 bytes, while
  // the 8-bit cases write all 13.
  const Bytes samples = {0x80, 0xFF, 0x00, 0x7F, 0x12, 0x34, 0x56,
                         0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  struct Case {
    const char* what;
    const ZELID* classId;
    Bytes file;
    Bytes expected;
  } cases[] = {
      {"AIFF 8",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 8}, Bytes(4)),
       {0x00, 0x7F, 0x80, 0xFF, 0x92, 0xB4, 0xD6, 0xF8, 0x1A, 0x3C, 0x5E, 0x70, 0x91}},
      {"AIFF 16",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 16}, Bytes(4)),
       {0xFF, 0x80, 0x7F, 0x00, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}},
      {"AIFF 24",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 24}, Bytes(6)),
       {0x00, 0xFF, 0x80, 0x34, 0x12, 0x7F, 0x9A, 0x78, 0x56, 0xF0, 0xDE, 0xBC}},
      {"AIFF 32",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 32}, Bytes(8)),
       {0x7F, 0x00, 0xFF, 0x80, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}},
      {"AIFF 4",
       &CLSID_AIFF,
       aiffFile({.channels = 1, .bits = 4}, Bytes(4)),
       {0x00, 0x7F, 0x80, 0xFF, 0x92, 0xB4, 0xD6, 0xF8, 0x1A, 0x3C, 0x5E, 0x70, 0x91}},
      // snd's 8-bit samples are offset binary like the host's.
      {"snd 8", &CLSID_SNDAGENT, tavtest::readFile(tavtest::fixture("snd/standard_8bit_mono.snd")),
       samples},
      {"WAVE 8", &CLSID_WAVE, waveFile({.bits = 8}, Bytes(4)), samples},
      {"WAVE 16", &CLSID_WAVE, waveFile({.bits = 16}, Bytes(4)),
       Bytes(samples.begin(), samples.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<IZELSOUNDSTREAM> s = keep(*c.classId, c.file);
    ASSERT_TRUE(s);
    Ref<IZELSTREAM> target;
    ASSERT_EQ(host().newMemoryStream(target), kResultOk);
    ASSERT_EQ(target->OPEN(kStreamOpenWrite, 0), kResultOk);
    // Swapping the wrapped stream keeps the format learned from the import, so the samples are
    // converted for that file type but land in the memory stream. The target was opened for
    // writing beforehand.
    ASSERT_EQ(s->SETSTREAM(target.get()), kResultOk);
    Bytes source = samples;
    uint32_t written = 0;
    EXPECT_EQ(s->WRITE(source.data(), static_cast<uint32_t>(source.size()), &written), kResultOk);
    // The count is of bytes really written, so a dropped partial sample shows as 12, not 13.
    EXPECT_EQ(written, c.expected.size());
    // The conversion must not be done in place, as the buffer belongs to the caller.
    EXPECT_EQ(source, samples);
    EXPECT_EQ(*tavplatform::Host::memoryBytes(target.get()), c.expected);
  }
}

TEST_F(SoundStream, PositionDictionaries) {
  WaveShape shape;
  shape.rate = 22050;
  // Two bytes per frame at 22050 frames a second. The expected positions follow from this: 1.5 x
  // 44100 = 66150 and 10 frames x 2 = 20.
  shape.byteRate = 44100;
  Ref<IZELSOUNDSTREAM> s = keep(CLSID_WAVE, waveFile(shape, Bytes(100000, 0)));
  ASSERT_TRUE(s);
  Ref<IZELDICT> where;
  ASSERT_EQ(host().newDict(where), kResultOk);
  const double seconds = 1.5;
  ASSERT_EQ(where->PUTVALUE(kValueDouble, &seconds, 8, "Anchor_TimeStart"), kResultOk);
  const int32_t frame = 10;
  ASSERT_EQ(where->PUTVALUE(kValueLong, &frame, 4, "Anchor_FrameStart"), kResultOk);
  ASSERT_EQ(s->SETPOSITIONFROMDICT(where.get()), kResultOk);
  uint32_t position = 0;
  ASSERT_EQ(s->GETPOSITION(&position), kResultOk);
  EXPECT_EQ(position, 66150u);  // the seconds win over the frame
  ASSERT_EQ(where->REMOVEKEY("Anchor_TimeStart"), kResultOk);
  ASSERT_EQ(s->SETPOSITIONFROMDICT(where.get()), kResultOk);
  ASSERT_EQ(s->GETPOSITION(&position), kResultOk);
  EXPECT_EQ(position, 20u);
  ASSERT_EQ(where->REMOVEKEY("Anchor_FrameStart"), kResultOk);
  // With both keys removed there is nothing to position by, and the call fails.
  EXPECT_EQ(s->SETPOSITIONFROMDICT(where.get()), kResultFailed);

  // Whole seconds of the raw position.
  ASSERT_EQ(s->SETPOSITION(100000 - 44), kResultOk);
  Ref<IZELDICT> out;
  ASSERT_EQ(s->GETPOSITIONTODICT(out.put()), kResultOk);
  double got = 0;
  ASSERT_EQ(out->GETVALUE(kValueDouble, &got, 8, "Anchor_TimeStart"), kResultOk);
  // 100000 / 44100 is about 2.27, reported as 2.0.
  EXPECT_EQ(got, 2.0);

  // No byte rate: no seconds to tell.
  shape.byteRate = 0;
  Ref<IZELSOUNDSTREAM> zero = keep(CLSID_WAVE, waveFile(shape, Bytes(100, 0)));
  // A non-null start value, never dereferenced, proves that the failing call clears the out
  // pointer.
  IZELDICT* none = reinterpret_cast<IZELDICT*>(&got);
  EXPECT_EQ(zero->GETPOSITIONTODICT(&none), kResultFailed);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SoundStream, OpenStateAndMissingStream) {
  Ref<IZELSOUNDSTREAM> s;
  // Created directly rather than by an import, so it wraps no stream yet.
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELSOUNDSTREAM, s), kResultOk);
  uint8_t buffer[4];
  uint32_t n = 0, chunk = 0;
  EXPECT_EQ(s->READ(buffer, 4, &n), kResultNotInitialized);
  EXPECT_EQ(s->OPEN(0, 2), kResultNotInitialized);
  IZELDICT* dict = reinterpret_cast<IZELDICT*>(buffer);
  EXPECT_EQ(s->GETPOSITIONTODICT(&dict), kResultNotInitialized);
  EXPECT_EQ(dict, nullptr);
  // The chunk size does not depend on a wrapped stream, unlike the calls above.
  EXPECT_EQ(s->BESTCHUNKSIZE(&chunk), kResultOk);
  EXPECT_EQ(chunk, 65536u);

  const Bytes bytes = ramp(16);
  Ref<IZELSTREAM> inner;
  ASSERT_EQ(host().newMemoryStream(bytes.data(), 16, inner), kResultOk);
  ASSERT_EQ(s->SETSTREAM(inner.get()), kResultOk);
  // SETSTREAM attaches the stream without opening it.
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
  EXPECT_EQ(s->OPEN(0, 2), kResultOk);
  EXPECT_EQ(s->OPEN(0, 2), kResultAlreadyOpen);
  // A new wrapped stream starts closed: it opens, and the old one's state
  // does not carry over.
  Ref<IZELSTREAM> other;
  ASSERT_EQ(host().newMemoryStream(bytes.data(), 16, other), kResultOk);
  ASSERT_EQ(s->SETSTREAM(other.get()), kResultOk);
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
  EXPECT_EQ(s->OPEN(0, 2), kResultOk);
  // Success here shows that replacing the wrapped stream left the old one open, so the test closes
  // it itself.
  ASSERT_EQ(inner->CLOSE(), kResultOk);
  // Released while open: the wrapped stream is closed, then released.
}

// READAHEAD reads the wrapped stream as it is: no bounds, no conversion.
TEST_F(SoundStream, ReadAheadForwardsToTheWrappedStream) {
  const Bytes stored = {0x12, 0x34, 0x56, 0x78};
  const Bytes file = aiffFile({.channels = 1, .bits = 16}, stored);
  Ref<IZELSOUNDSTREAM> s = keep(CLSID_AIFF, file);
  ASSERT_TRUE(s);
  // Puts the wrapped stream at the first sample byte, past the file's header, which is where
  // READAHEAD then starts.
  ASSERT_EQ(s->SETPOSITION(0), kResultOk);
  uint8_t buffer[16];
  uint32_t got = 0;
  EXPECT_EQ(s->READAHEAD(buffer, 16, &got), kResultOk);
  // Only 4 of 16 bytes arrive because the file ends with the samples.
  EXPECT_EQ(got, 4u);
  // Still big-endian: a READ would hand these out as 34 12 78 56.
  EXPECT_EQ(Bytes(buffer, buffer + 4), stored);
}

}  // namespace
