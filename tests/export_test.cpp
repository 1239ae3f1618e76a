// Export through the host: the receptor sound buffer of each class, the
// header bytes it writes, the sample conversions, the writer's operations and
// failures, and the AIFF anchor collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_reader.h"
#include "platform.h"
#include "support/bytes.h"
#include "support/session.h"
#include "support/stub_reader.h"

namespace {

using tavplatform::Host;
using tavplatform::MemorySound;
using tavplatform::pcmFormat;
using tavplatform::Ref;

// Runs an export once undisturbed, then with every host call failed in turn
// (prepare makes a fresh writer with its source each time): each run fails,
// or writes the undisturbed bytes; the session checks that nothing leaks.
// Returns the undisturbed bytes.
std::vector<uint8_t> sweepExport(Host& host, uint64_t limit,
                                 const std::function<void(Ref<IZELWRITER>&)>& prepare) {
  // Filled by the first pass and returned on every path; it stays empty if that pass cannot set up
  // its writer and stream.
  std::vector<uint8_t> reference;
  // Pass 0 runs with no fault armed; from 1 on, pass nth arms fault nth. If the export made 12
  // host calls that can fail, passes 1 to 12 would fire and pass 13, whose fault is never reached,
  // would end the loop.
  for (uint64_t nth = 0;; ++nth) {
    // Writer and stream live inside the loop body, so each pass releases its own before the next
    // starts and no state carries over between faults.
    Ref<IZELWRITER> writer;
    prepare(writer);
    Ref<IZELSTREAM> stream;
    EXPECT_TRUE(writer && host.newMemoryStream(stream) == kResultOk);
    if (!writer || !stream) return reference;
    // Armed only after prepare and newMemoryStream, so the count starts with the export itself and
    // the setup cannot use up a fault.
    if (nth != 0) host.faults().arm(nth);
    const ZELRESULT r = writer->WRITETOZELSTREAM(stream.get());
    const bool fired = host.faults().fired();
    host.faults().disarm();
    if (nth == 0) {
      EXPECT_EQ(r, kResultOk);
      // Copied, not pointed to, because the stream that owns these bytes goes away at the end of
      // the pass.
      reference = *Host::memoryBytes(stream.get());
      continue;
    }
    // The fault number lies past the last host call of the export, so this run was undisturbed
    // too: it must succeed, and the sweep is complete.
    if (!fired) {
      EXPECT_EQ(r, kResultOk);
      return reference;
    }
    // A run may get over its fault, for instance by settling for a smaller block, but then its
    // output must not differ in a single byte. After a failure the stream's partial content is not
    // looked at.
    if (r == kResultOk) {
      EXPECT_EQ(*Host::memoryBytes(stream.get()), reference) << "fault " << nth;
    }
    // Keeps the loop finite if faults go on firing; reaching the limit counts as a test failure,
    // so it has to exceed the number of host calls of the export being swept.
    if (nth >= limit) {
      ADD_FAILURE() << "still failing after " << limit << " faults";
      return reference;
    }
  }
}

// A stream that records every call; the Nth WRITE can be made to fail.
class SpyStream final : public tavplatform::HostObject<SpyStream, IZELSTREAM> {
 public:
  explicit SpyStream(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSTREAM; }

  // Opening is only counted. WRITE does not ask for it, which lets the receptor tests hand over a
  // spy that was never opened.
  ZELRESULT OPEN(uint32_t mode, uint32_t) override {
    ++opens;
    openMode = mode;
    return kResultOk;
  }
  ZELRESULT CLOSE() override {
    ++closes;
    return kResultOk;
  }
  // There is never anything to read: zero bytes and the end-of-stream code, with a null count
  // pointer allowed.
  ZELRESULT READ(void*, uint32_t, uint32_t* read) override {
    if (read) *read = 0;
    return kResultEndOfStream;
  }
  ZELRESULT READAHEAD(void*, uint32_t, uint32_t* read) override { return READ(nullptr, 0, read); }
  // The count is zeroed first and set again only on success, so a refused write reports nothing
  // written. The bytes are copied out at once, so the caller may reuse its buffer afterwards.
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written) *written = 0;
    ++writeCalls;
    // Calls are numbered from 1 and 0 means no failure. The comparison is for equality, so only
    // that one call is refused and later ones succeed again. A refused call adds nothing to writes
    // or bytes.
    if (failWriteAt != 0 && writeCalls == failWriteAt) return kResultFailed;
    writes.push_back(count);
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    if (written) *written = count;
    return kResultOk;
  }
  // The position is the number of bytes held, so it goes back to 0 when a test clears bytes after
  // the header.
  ZELRESULT GETPOSITION(uint32_t* position) override {
    *position = static_cast<uint32_t>(bytes.size());
    return kResultOk;
  }
  // Seeking is refused, so a receptor cannot go back to patch sizes into its header: they have to
  // be right when first written.
  ZELRESULT SETPOSITION(uint32_t) override { return kResultFailed; }
  ZELRESULT GETEND(uint32_t* end) override { return GETPOSITION(end); }
  ZELRESULT FLUSH() override {
    ++flushes;
    return kResultOk;
  }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    *mode = openMode;
    *options = 0;
    return kResultOk;
  }

  std::vector<uint8_t> bytes;
  // The size of each accepted write, in order, which shows how a buffer was cut into pieces.
  std::vector<uint32_t> writes;
  // Counts refused calls as well and is never reset, so failWriteAt is measured over the whole
  // life of the spy, header writes included.
  uint32_t writeCalls = 0;
  uint32_t failWriteAt = 0;
  int opens = 0, closes = 0, flushes = 0;
  uint32_t openMode = 0;
};

using tavtest::be16;
using tavtest::be32;
using tavtest::le16;
using tavtest::le32;
using tavtest::StubReader;

// Nothing checks the range: at + n must not pass the end of b. The explicit length keeps zero
// bytes, so pad bytes can be compared too.
std::string text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
// The same precondition as text: the n bytes from at must exist.
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

class Export : public tavtest::Session {
 protected:
  Ref<SpyStream> spy() { return Ref<SpyStream>::adopt(new SpyStream(host())); }

  // Each call makes a new instance, so an accepted compression or an anchor collection from an
  // earlier receptor has no effect. EXPECT is used because gtest's ASSERT macros need a function
  // that returns void.
  Ref<IZELRECEPTORSOUNDBUFFER> receptor(const ZELID& classId) {
    Ref<IZELRECEPTORSOUNDBUFFER> r;
    EXPECT_EQ(host().create(classId, IID_IZELRECEPTORSOUNDBUFFER, r), kResultOk);
    return r;
  }

  // Offers the compression to the receptor the way a reader does.
  static void offer(IZELRECEPTORSOUNDBUFFER* r, const ZELID& compression) {
    int32_t rate = 0, bits = 0;
    // The arrays are both input and output: the receptor leaves its choice in element 0, so they
    // have to be writable locals.
    ZELID types[2] = {kNullId, SAMPLETYPE_WAVE};
    ZELID comps[2] = {kNullId, compression};
    ASSERT_EQ(r->INQUIREFORMAT(1, &rate, 0, 1, &bits, 2, types, 2, comps), kResultOk);
  }

  // The header a receptor of the class writes for the format.
  std::vector<uint8_t> header(const ZELID& classId, const ZELSOUNDFORMAT& format,
                              const ZELID& offered = kNullId) {
    Ref<SpyStream> stream = spy();
    Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(classId);
    // The offer has to come before SETFORMAT, since what the receptor agreed to keep decides which
    // kind of header SETFORMAT writes.
    if (!isNullId(offered)) offer(r.get(), offered);
    // The refcon is the stream to write to. SETFORMAT writes the header straight into it and fails
    // if none has been set.
    EXPECT_EQ(r->SETREFCON(stream.get()), kResultOk);
    // SETFORMAT takes a pointer to a non-const format, so it gets a copy and the caller's case
    // stays as it was.
    ZELSOUNDFORMAT f = format;
    EXPECT_EQ(r->SETFORMAT(&f), kResultOk);
    return stream->bytes;
  }

  // Delivers the bytes as one BUFFERFILLED after a header for the format.
  Ref<SpyStream> fill(const ZELID& classId, const ZELSOUNDFORMAT& format,
                      const std::vector<std::vector<uint8_t>>& buffers,
                      const ZELID& offered = kNullId) {
    Ref<SpyStream> stream = spy();
    Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(classId);
    if (!isNullId(offered)) offer(r.get(), offered);
    EXPECT_EQ(r->SETREFCON(stream.get()), kResultOk);
    ZELSOUNDFORMAT f = format;
    EXPECT_EQ(r->SETFORMAT(&f), kResultOk);
    // Drops the header from the record only; the receptor has still seen it and keeps its state.
    // What remains in the spy afterwards is sample data and any pad byte.
    stream->bytes.clear();
    stream->writes.clear();
    // Each buffer is taken by value, because BUFFERFILLED gets a writable pointer and may convert
    // the samples where they lie.
    for (std::vector<uint8_t> b : buffers) {
      EXPECT_EQ(r->BUFFERFILLED(b.data(), static_cast<int32_t>(b.size())), kResultOk);
    }
    return stream;
  }

  // Builds the dictionary a reader would deliver for one marker. The frame goes in with its size
  // of 4 bytes; the string goes in with size 0 whatever its length, an empty label included.
  Ref<IZELDICT> anchor(int32_t frame, const char* label) {
    Ref<IZELDICT> d;
    EXPECT_EQ(host().newDict(d), kResultOk);
    EXPECT_EQ(d->PUTVALUE(kValueLong, &frame, 4, "Anchor_FrameStart"), kResultOk);
    EXPECT_EQ(d->PUTVALUE(kValueString, label, 0, "Anchor_Label"), kResultOk);
    return d;
  }
};

// ---- WAVE header ------------------------------------------------------------

TEST_F(Export, WavePcmHeader) {
  ZELSOUNDFORMAT f = pcmFormat(44100, 2, 16, 44100);
  const std::vector<uint8_t> h = header(CLSID_WAVE, f);
  // 44100 frames of 2 channels and 2 bytes make 176400 data bytes, which for one second is also
  // the byte rate. RIFF counts all but its own first 8 bytes: 46 - 8 + 176400 = 176438. The fmt
  // chunk is 18 bytes long because it ends with an extension size of 0.
  const std::vector<uint8_t> expected = {
      'R', 'I', 'F', 'F', 0x36, 0xB1, 0x02, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',
      18,  0,   0,   0,   1,    0,    2,    0,    0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0x00,
      4,   0,   16,  0,   0,    0,    'd',  'a',  't',  'a',  0x10, 0xB1, 0x02, 0x00};
  EXPECT_EQ(h, expected);  // RIFF 176438, data 176400, 46 bytes

  struct Case {
    const char* name;
    ZELSOUNDFORMAT format;
    uint32_t riff, data;
  };
  // 1001 one-byte frames: the data chunk says 1001, while RIFF is 38 + 1001 + 1 = 1040 with the
  // pad byte.
  ZELSOUNDFORMAT odd = pcmFormat(8000, 1, 8, 1001);
  ZELSOUNDFORMAT decoded = pcmFormat(22050, 1, 16, 500);
  // The format names a codec, but none was offered through INQUIREFORMAT, so the receptor must
  // expect PCM: 500 frames of 2 bytes give data 1000 and RIFF 1038, and the 260 is ignored.
  decoded.iCompressionType = CLSID_ADPCM;
  decoded.iSize = 260;  // the stored size; 1000 decoded bytes follow
  for (const Case& c : {Case{"8-bit odd size, its pad byte counted", odd, 1040, 1001},
                        Case{"decoded on the way", decoded, 1038, 1000}}) {
    const std::vector<uint8_t> b = header(CLSID_WAVE, c.format);
    // ASSERT, not EXPECT: the reads below go up to byte 45 and must not run on a shorter header.
    ASSERT_EQ(b.size(), 46u) << c.name;
    EXPECT_EQ(le32(b, 4), c.riff) << c.name;
    EXPECT_EQ(le16(b, 20), 1u) << c.name;
    EXPECT_EQ(le32(b, 42), c.data) << c.name;
  }
}

TEST_F(Export, WaveImaAdpcmHeaderWhenBlocksAreKept) {
  struct Case {
    int32_t rate, channels, blockAlign;
    uint32_t align, perBlock, avg;
  };
  // Samples per block are (align - 4 * channels) * 8 / (4 * channels) + 1: for 2048 stereo, 2040 +
  // 1 = 2041. The byte rate is rate * align / perBlock rounded down: 44100 * 2048 / 2041 = 44251.
  // A block align of 0 asks for the default, here 512 at 22050 Hz and 256 at 11025 Hz.
  for (const Case& c : {Case{44100, 2, 2048, 2048, 2041, 44251},
                        Case{22050, 1, 0, 512, 1017, 11100}, Case{11025, 1, 0, 256, 505, 5588}}) {
    ZELSOUNDFORMAT f = pcmFormat(c.rate, c.channels, 16, 4000);
    // The stored size and the frame count differ on purpose, so a mix-up shows: 3000 has to appear
    // in the data chunk and 4000 in the fact chunk.
    f.iSize = 3000;
    f.iBlockAlign = c.blockAlign;
    const std::vector<uint8_t> h = header(CLSID_WAVE, f, CLSID_ADPCM);
    ASSERT_EQ(h.size(), 60u);
    EXPECT_EQ(text(h, 0, 4), "RIFF");
    // 52 is the 60-byte header without the 8 bytes that the RIFF size leaves out.
    EXPECT_EQ(le32(h, 4), 3000u + 52);
    EXPECT_EQ(text(h, 12, 4), "fmt ");
    EXPECT_EQ(le32(h, 16), 20u);
    EXPECT_EQ(le16(h, 20), 0x11u);
    EXPECT_EQ(le16(h, 22), uint32_t(c.channels));
    EXPECT_EQ(le32(h, 24), uint32_t(c.rate));
    EXPECT_EQ(le32(h, 28), c.avg) << c.rate;
    EXPECT_EQ(le16(h, 32), c.align) << c.rate;
    EXPECT_EQ(le16(h, 34), 4u);
    // The extension is 2 bytes and holds the samples per block that follow, which makes the fmt
    // chunk 16 + 2 + 2 = 20 bytes.
    EXPECT_EQ(le16(h, 36), 2u);
    EXPECT_EQ(le16(h, 38), c.perBlock) << c.rate;
    EXPECT_EQ(text(h, 40, 4), "fact");
    EXPECT_EQ(le32(h, 44), 4u);
    EXPECT_EQ(le32(h, 48), 4000u);
    EXPECT_EQ(text(h, 52, 4), "data");
    EXPECT_EQ(le32(h, 56), 3000u);
  }
}

// ---- AIFF header ------------------------------------------------------------

TEST_F(Export, AiffHeaders) {
  // 1000 frames of 4 bytes are 4000 data bytes; FORM is 54 - 8 + 4000 = 4046. A loop adds a MARK
  // chunk of 42 bytes and an INST chunk of 28, giving a 124-byte header and FORM 4116.
  ZELSOUNDFORMAT plain = pcmFormat(44100, 2, 16, 1000);
  ZELSOUNDFORMAT looped = plain;
  // The loop is given twice, in bytes and in frames: 400 bytes are frame 100 at 4 bytes a frame,
  // and 2000 are frame 500. The byte fields decide whether there is a loop; the frame fields
  // supply the marker positions.
  looped.iLoopStart = 400;
  looped.iLoopStartFrame = 100;
  looped.iLoopEnd = 2000;
  looped.iLoopEndFrame = 500;
  ZELSOUNDFORMAT zeroStart = plain;  // starts at 0, so only the end says it is there
  zeroStart.iLoopEnd = 2000;
  zeroStart.iLoopEndFrame = 500;
  ZELSOUNDFORMAT framesOnly = plain;  // byte fields 0: no loop
  framesOnly.iLoopStartFrame = 5;
  framesOnly.iLoopEndFrame = 50;
  struct Case {
    const char* name;
    ZELSOUNDFORMAT format;
    uint32_t form, headerSize;
    bool loop;
  };
  for (const Case& c :
       {Case{"plain", plain, 4046, 54, false}, Case{"loop", looped, 4116, 124, true},
        Case{"loop from 0", zeroStart, 4116, 124, true},
        Case{"frames only", framesOnly, 4046, 54, false}}) {
    const std::vector<uint8_t> h = header(CLSID_AIFF, c.format);
    ASSERT_EQ(h.size(), c.headerSize) << c.name;
    EXPECT_EQ(text(h, 0, 4), "FORM");
    EXPECT_EQ(be32(h, 4), c.form) << c.name;
    EXPECT_EQ(text(h, 8, 8), "AIFFCOMM");
    EXPECT_EQ(be32(h, 16), 18u);
    EXPECT_EQ(be16(h, 20), 2u);
    EXPECT_EQ(be32(h, 22), 1000u);
    EXPECT_EQ(be16(h, 26), 16u);
    // The rate as an 80-bit float: the exponent 0x400E is 16383 + 15, since 44100 lies between
    // 2^15 and 2^16, so the top 16 bits of the mantissa are 44100 itself, 0xAC44.
    EXPECT_EQ(slice(h, 28, 10), (std::vector<uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    size_t at = 38;
    if (c.loop) {
      EXPECT_EQ(text(h, at, 4), "MARK");
      // Two bytes of marker count and two records of 16: id 2, position 4, length byte 1, name 8
      // and pad 1. The pad is there because length byte and name together are 9, an odd number.
      EXPECT_EQ(be32(h, at + 4), 34u);
      EXPECT_EQ(be16(h, at + 8), 2u);
      EXPECT_EQ(be16(h, at + 10), 1u);
      EXPECT_EQ(be32(h, at + 12), uint32_t(c.format.iLoopStartFrame));
      EXPECT_EQ(h[at + 16], 8u);
      // The length 9 takes in the pad byte; without it the string would end at the zero and the
      // comparison would miss it.
      EXPECT_EQ(text(h, at + 17, 9), std::string("beg loop\0", 9));
      EXPECT_EQ(be16(h, at + 26), 2u);
      EXPECT_EQ(be32(h, at + 28), 500u);
      EXPECT_EQ(text(h, at + 33, 9), std::string("end loop\0", 9));
      at += 42;
      EXPECT_EQ(text(h, at, 4), "INST");
      EXPECT_EQ(be32(h, at + 4), 20u);
      // The sustain loop has play mode 1 and runs from marker 1 to marker 2, the ids in the MARK
      // chunk above; the release loop is all zero.
      EXPECT_EQ(slice(h, at + 8, 20), (std::vector<uint8_t>{60, 0, 0, 127, 0, 127, 0, 0, 0, 1,
                                                            0,  1, 0, 2,   0, 0,   0, 0, 0, 0}));
      at += 28;
    }
    EXPECT_EQ(text(h, at, 4), "SSND");
    // The chunk size counts the two 4-byte fields, offset and block size, ahead of the 4000 sample
    // bytes.
    EXPECT_EQ(be32(h, at + 4), 4008u);
    EXPECT_EQ(be32(h, at + 8), 0u);
    EXPECT_EQ(be32(h, at + 12), 0u);
  }
}

TEST_F(Export, AifcHeaderWhenIma4IsKept) {
  // 1000 decoded frames are 16 packets per channel (the last one partial).
  ZELSOUNDFORMAT f = pcmFormat(22050, 1, 16, 1000);
  // A packet is 34 bytes and holds 64 frames of one channel, so 1000 / 64 = 15.6 rounds up to 16
  // packets, or 544 bytes.
  f.iSize = 16 * 34;
  const std::vector<uint8_t> h = header(CLSID_AIFF, f, CLSID_IMA4);
  ASSERT_EQ(h.size(), 88u);
  EXPECT_EQ(be32(h, 4), 88u - 8 + 16 * 34);
  EXPECT_EQ(text(h, 8, 4), "AIFC");
  EXPECT_EQ(text(h, 12, 4), "FVER");
  EXPECT_EQ(be32(h, 16), 4u);
  EXPECT_EQ(be32(h, 20), 0xA2805140u);
  EXPECT_EQ(text(h, 24, 4), "COMM");
  // The 18 bytes of a plain COMM, 4 for the codec id, and 18 for the name with its length byte. 1
  // + 17 is even, so no pad byte follows.
  EXPECT_EQ(be32(h, 28), 40u);
  EXPECT_EQ(be16(h, 32), 1u);
  EXPECT_EQ(be32(h, 34), 16u);  // packets per channel
  EXPECT_EQ(be16(h, 38), 16u);
  // 22050 is half of 44100, so the mantissa stays 0xAC44 and only the exponent drops by one, to
  // 0x400D.
  EXPECT_EQ(slice(h, 40, 10), (std::vector<uint8_t>{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(text(h, 50, 4), "ima4");
  EXPECT_EQ(h[54], 17u);
  EXPECT_EQ(text(h, 55, 17), "IMA 16 bit 4-to-1");
  EXPECT_EQ(text(h, 72, 4), "SSND");
  EXPECT_EQ(be32(h, 76), 16u * 34 + 8);

  // A source whose frame count says fewer packets than its data holds: the
  // header counts the packets that follow it.
  ZELSOUNDFORMAT stereo = pcmFormat(44100, 2, 16, 64);
  // 64 frames would be a single packet per channel, but 340 bytes shared by 2 channels at 34 bytes
  // a packet are 5.
  stereo.iSize = 5 * 2 * 34;
  EXPECT_EQ(be32(header(CLSID_AIFF, stereo, CLSID_IMA4), 34), 5u);
  EXPECT_EQ(be32(header(CLSID_SNDAGENT, stereo, CLSID_IMA4), 36), 5u);
}

TEST_F(Export, AiffMarkersFromCollectedAnchorsAndLoop) {
  Ref<SpyStream> stream = spy();
  Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(CLSID_AIFF);
  Ref<IZELRECEPTORANCHOR> anchors;
  // Anchors and samples go through two interfaces of one object, and the markers collected through
  // this one end up in the header written through the other. The collection therefore has to be
  // filled before SETFORMAT.
  ASSERT_EQ(r->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, anchors.putVoid()), kResultOk);
  TAVANCHORBOUNDS bounds{};
  ASSERT_EQ(anchors->BEGIN(&bounds, &bounds), kResultOk);
  for (auto [frame, label] : {std::pair{10, "a"}, std::pair{20, "fives"}, std::pair{30, ""}}) {
    ASSERT_EQ(anchors->RECEIVEANCHOR(anchor(frame, label).get()), kResultOk);
  }
  ASSERT_EQ(anchors->END(), kResultOk);
  // At 8-bit mono a frame is one byte, so the loop's byte and frame fields hold the same numbers.
  ZELSOUNDFORMAT f = pcmFormat(8000, 1, 8, 100);
  f.iLoopStart = 10;
  f.iLoopStartFrame = 10;
  f.iLoopEnd = 90;
  f.iLoopEndFrame = 90;
  ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
  ASSERT_EQ(r->SETFORMAT(&f), kResultOk);
  const std::vector<uint8_t>& h = stream->bytes;
  const size_t mark = 38;
  ASSERT_EQ(text(h, mark, 4), "MARK");
  // 28 bytes for the three anchors, 32 for the two loop markers and 2 for the count. An anchor
  // takes 7 bytes plus its label, rounded up to even: "a" 8, "fives" 12, the empty one 8.
  EXPECT_EQ(be32(h, mark + 4), 28u + 32 + 2);
  EXPECT_EQ(be16(h, mark + 8), 5u);
  const std::vector<uint8_t> records = slice(h, mark + 10, 28);
  const std::vector<uint8_t> expected = {0, 1, 0, 0, 0, 10, 1, 'a',                      // odd
                                         0, 2, 0, 0, 0, 20, 5, 'f', 'i', 'v', 'e', 's',  // odd
                                         0, 3, 0, 0, 0, 30, 0, 0};  // empty: a pad byte
  EXPECT_EQ(records, expected);
  // The loop markers take the ids after the last anchor, 4 and 5, and the INST chunk has to name
  // those same ids and not 1 and 2.
  EXPECT_EQ(be16(h, mark + 38), 4u);
  EXPECT_EQ(text(h, mark + 45, 8), "beg loop");
  EXPECT_EQ(be16(h, mark + 54), 5u);
  const size_t inst = mark + 8 + 62;
  ASSERT_EQ(text(h, inst, 4), "INST");
  EXPECT_EQ(be16(h, inst + 18), 4u);
  EXPECT_EQ(be16(h, inst + 20), 5u);
  // In order: the form type, the COMM chunk (8 + 18), the SSND header with its two fields, the
  // samples, the INST chunk, the 60 bytes of marker records, and 10 for the MARK chunk header with
  // its count.
  EXPECT_EQ(be32(h, 4), 4 + 8 + 18 + 16 + 100 + 28 + 60 + 10u);
  // The header spent the collection.
  EXPECT_EQ(anchors->RECEIVEANCHOR(anchor(1, "late").get()), kResultNoAnchorCollection);
}

// ---- snd header -------------------------------------------------------------

TEST_F(Export, SndHeaders) {
  ZELSOUNDFORMAT standard = pcmFormat(22050, 1, 8, 5000);
  const std::vector<uint8_t> s = header(CLSID_SNDAGENT, standard);
  // 14 leading bytes, then a 22-byte sound header. The 0x0E at the end of the lead is the offset
  // of that header, 0x1388 is 5000 samples, and 0x56220000 is 22050 in 16.16 fixed point.
  const std::vector<uint8_t> expected = {0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x80, 0x51, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x13, 0x88, 0x56, 0x22, 0x00, 0x00, 0,
                                         0,    0,    0,    0,    0,    0,    0,    0x00, 0x3C};
  EXPECT_EQ(s, expected);

  struct Case {
    const char* name;
    ZELSOUNDFORMAT format;
    uint32_t channels;
  };
  // Either a second channel or 16-bit samples is enough to need the extended kind, 14 + 64 = 78
  // bytes in place of 36.
  for (const Case& c : {Case{"16-bit stereo", pcmFormat(44100, 2, 16, 1000), 2},
                        Case{"8-bit stereo", pcmFormat(44100, 2, 8, 1000), 2},
                        Case{"16-bit mono", pcmFormat(44100, 1, 16, 1000), 1}}) {
    const std::vector<uint8_t> h = header(CLSID_SNDAGENT, c.format);
    ASSERT_EQ(h.size(), 78u) << c.name;
    EXPECT_EQ(be32(h, 18), c.channels) << c.name;
    EXPECT_EQ(slice(h, 22, 4), (std::vector<uint8_t>{0xAC, 0x44, 0, 0})) << c.name;
    EXPECT_EQ(h[34], 0xFFu) << c.name;
    EXPECT_EQ(be32(h, 36), 1000u) << c.name;
    EXPECT_EQ(slice(h, 40, 10), (std::vector<uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(be16(h, 62), uint32_t(c.format.iBitsPerSample)) << c.name;
  }

  // Every byte of the extended and compressed kinds, their constant fields
  // included; 96 kHz 8-bit mono needs the extended kind for its 80-bit rate.
  const std::vector<uint8_t> head = {0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x80,
                                     0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E};
  // 6400 frames are 100 packets of 64, so here frame count and stored size agree on the packet
  // count.
  ZELSOUNDFORMAT packed = pcmFormat(22050, 1, 16, 6400);
  packed.iSize = 100 * 34;
  const std::vector<uint8_t> compressed = {
      0,    0,    0,    0,    0,   0,   0,    1,    0x56, 0x22, 0, 0,   0, 0,
      0,    0,    0,    0,    0,   0,   0xFE, 0x3C, 0,    0,    0, 100,  // packets per channel
      0x40, 0x0D, 0xAC, 0x44, 0,   0,   0,    0,    0,    0,             // 22050 as 80 bits
      0,    0,    0,    0,    'i', 'm', 'a',  '4',  0,    0,    0, 0,   0, 0,
      0,    0,    0,    0,    0,   0,   0xFF, 0xFF, 0,    0,    0, 0,   0, 2};
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(header(CLSID_SNDAGENT, packed, CLSID_IMA4), cat(head, compressed));
  // 96000 does not fit the 16 integer bits of the fixed-point rate, which is therefore held at
  // 0xFFFF0000. The 80-bit field has the true rate: mantissa 0xBB80 is 48000 and exponent 0x400F
  // doubles it.
  const std::vector<uint8_t> extended = {
      0,    0,    0,    0,    0, 0, 0,    1,    0xFF, 0xFF, 0,    0,    0, 0,
      0,    0,    0,    0,    0, 0, 0xFF, 0x3C, 0,    0,    0x13, 0x88,  // frames
      0x40, 0x0F, 0xBB, 0x80, 0, 0, 0,    0,    0,    0,                 // 96000 as 80 bits
      0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0, 8,
      0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0, 0};
  EXPECT_EQ(header(CLSID_SNDAGENT, pcmFormat(96000, 1, 8, 5000)), cat(head, extended));
}

TEST_F(Export, SndHeaderOffsetIsRelativeToWhereItStarts) {
  Ref<IZELSTREAM> stream;
  ASSERT_EQ(host().newMemoryStream(stream), kResultOk);
  ASSERT_EQ(stream->OPEN(kStreamOpenWrite, 0), kResultOk);
  // Puts the header at byte 100 of the stream, as when sound is written behind something else.
  const std::vector<uint8_t> lead(100, 0xEE);
  ASSERT_EQ(stream->WRITE(lead.data(), 100, nullptr), kResultOk);
  Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(CLSID_SNDAGENT);
  ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
  ZELSOUNDFORMAT f = pcmFormat(22050, 2, 16, 10);
  ASSERT_EQ(r->SETFORMAT(&f), kResultOk);
  const std::vector<uint8_t>& bytes = *Host::memoryBytes(stream.get());
  ASSERT_EQ(bytes.size(), 178u);
  // The offset field is at byte 10 of the header, so 110 here. It stays 14; counted from the start
  // of the stream it would be 114.
  EXPECT_EQ(be32(bytes, 110), 14u);
  ASSERT_EQ(stream->CLOSE(), kResultOk);
}

// ---- INQUIREFORMAT ----------------------------------------------------------

TEST_F(Export, InquireFormatChoices) {
  struct Case {
    const char* name;
    ZELID classId;
    std::vector<ZELID> types, compressions;
    // type0 and compression0 are what element 0 of each array must hold after the call.
    ZELID type0, compression0;
    // A kept codec and plain PCM both leave null in element 0, so the arrays cannot tell them
    // apart. Only the AIFF cases have this flag checked, through the form type of the header.
    bool keep;
  };
  const std::vector<Case> cases = {
      {"host layout offered",
       CLSID_WAVE,
       {SAMPLETYPE_WAVE, kNullId},
       {kNullId},
       kNullId,
       kNullId,
       false},
      {"no host layout", CLSID_AIFF, {SAMPLETYPE_AIFF}, {kNullId}, SAMPLETYPE_AIFF, kNullId, false},
      {"WAVE keeps ADPCM", CLSID_WAVE, {kNullId}, {kNullId, CLSID_ADPCM}, kNullId, kNullId, true},
      {"AIFF decodes ADPCM",
       CLSID_AIFF,
       {kNullId},
       {kNullId, CLSID_ADPCM},
       kNullId,
       CLSID_ADPCM,
       false},
      {"AIFF keeps IMA4", CLSID_AIFF, {kNullId}, {kNullId, CLSID_IMA4}, kNullId, kNullId, true},
      {"snd keeps IMA4", CLSID_SNDAGENT, {kNullId}, {CLSID_IMA4}, kNullId, kNullId, true},
      {"WAVE decodes IMA4",
       CLSID_WAVE,
       {kNullId},
       {kNullId, CLSID_IMA4},
       kNullId,
       CLSID_IMA4,
       false},
      {"last decoder wins",
       CLSID_WAVE,
       {kNullId},
       {CLSID_IMA4, kNullId, CLSID_CSOUNDSERVICES},
       kNullId,
       CLSID_CSOUNDSERVICES,
       false},
  };
  for (const Case& c : cases) {
    Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(c.classId);
    // The call overwrites element 0, and the cases are const, so each receptor gets its own
    // copies.
    std::vector<ZELID> types = c.types, comps = c.compressions;
    int32_t rate = 22050, bits = 16;
    ASSERT_EQ(r->INQUIREFORMAT(1, &rate, 0, 1, &bits, uint32_t(types.size()), types.data(),
                               uint32_t(comps.size()), comps.data()),
              kResultOk);
    EXPECT_TRUE(types[0] == c.type0) << c.name;
    EXPECT_TRUE(comps[0] == c.compression0) << c.name;
    // Whether the codec was kept shows in the header: AIFC or AIFF.
    if (c.classId == CLSID_AIFF) {
      Ref<SpyStream> stream = spy();
      // This format says nothing of a codec, so an AIFC header can only come from what
      // INQUIREFORMAT settled before.
      ZELSOUNDFORMAT f = pcmFormat(22050, 1, 16, 64);
      ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
      ASSERT_EQ(r->SETFORMAT(&f), kResultOk);
      EXPECT_EQ(text(stream->bytes, 8, 4), c.keep ? "AIFC" : "AIFF") << c.name;
    }
  }
}

// ---- GETBUFFER --------------------------------------------------------------

TEST_F(Export, GetBufferHalvesReusesAndAlwaysSetsTheSize) {
  // With 20000 bytes allowed per block, the request below is halved until the host grants it:
  // 65536, 32768, 16384.
  host().setBlockLimit(20000);
  Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(CLSID_WAVE);
  void* first = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(r->GETBUFFER(65536, &first, &size), kResultOk);
  EXPECT_EQ(size, 16384u);
  EXPECT_EQ(host().counters().blocks, 1);
  void* again = nullptr;
  size = 0;
  // A smaller request gets the same block, but the size reported is the one asked for, 8000, not
  // the 16384 available. The next request shows that the full block can still be had.
  ASSERT_EQ(r->GETBUFFER(8000, &again, &size), kResultOk);
  EXPECT_EQ(again, first);
  EXPECT_EQ(size, 8000u);
  size = 0;
  ASSERT_EQ(r->GETBUFFER(16384, &again, &size), kResultOk);
  EXPECT_EQ(size, 16384u);
  // Larger than the block: a new one, again within the host's limit.
  ASSERT_EQ(r->GETBUFFER(30000, &again, &size), kResultOk);
  EXPECT_EQ(size, 15000u);
  EXPECT_EQ(host().counters().blocks, 1);
  // Nothing at all: out of memory, and the old block is gone.
  host().setBlockLimit(0);
  // Halving has to end in an error when no size is granted. The old block was given up before the
  // new one was asked for, hence the count of 0 below.
  EXPECT_EQ(r->GETBUFFER(20000, &again, &size), kResultOutOfMemory);
  EXPECT_EQ(host().counters().blocks, 0);
  host().setBlockLimit(UINT32_MAX);
  // The failure is not permanent: the same receptor can allocate again once the host has memory.
  ASSERT_EQ(r->GETBUFFER(100, &again, &size), kResultOk);
  EXPECT_EQ(size, 100u);
  // A request for a whole long sound gets a bounded block.
  ASSERT_EQ(r->GETBUFFER(50 << 20, &again, &size), kResultOk);
  EXPECT_EQ(size, 256u << 10);
  r.reset();  // the block goes back with the receptor
  EXPECT_EQ(host().counters().blocks, 0);
}

// ---- BUFFERFILLED -----------------------------------------------------------

// The receptor's own blocks, filled and handed back as a reader does: each
// but the last ends the file on a multiple of 64 KiB where whole samples
// reach one, and the bytes are those of the file's layout.
TEST_F(Export, OwnBlocksEndOnWholeFileStepsAndConvertInPlace) {
  struct Case {
    const ZELID* classId;
    int32_t bits;
    // A step is reached if the bytes from the header's end to some multiple of 65536 divide by the
    // sample width. AIFF starts at 54: 65536 - 54 = 65482 is even but never a multiple of 4 at any
    // step, so 32-bit cannot align. 24-bit aligns at the third step: 196608 - 54 = 3 * 65518.
    bool aligns;  // whole samples reach a 64 KiB step from the header's end
  };
  for (const Case& c :
       {Case{&CLSID_AIFF, 16, true}, Case{&CLSID_AIFF, 24, true}, Case{&CLSID_AIFF, 32, false},
        Case{&CLSID_AIFF, 8, true}, Case{&CLSID_WAVE, 24, true}, Case{&CLSID_WAVE, 16, true}}) {
    SCOPED_TRACE(std::to_string(c.bits) + (*c.classId == CLSID_AIFF ? " AIFF" : " WAVE"));
    const uint32_t width = static_cast<uint32_t>(c.bits) / 8;
    // Even at one byte a sample this is 600002 bytes, more than two blocks of 256 KiB, so there
    // are blocks before the last one to test.
    const uint32_t frames = 300001;
    Ref<SpyStream> stream = spy();
    Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(*c.classId);
    ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
    ZELSOUNDFORMAT f = pcmFormat(44100, 2, c.bits, frames);
    ASSERT_EQ(r->SETFORMAT(&f), kResultOk);
    const size_t headerEnd = stream->bytes.size();
    std::vector<uint8_t> sent;
    uint32_t due = frames * 2 * width, aligned = 0;
    while (due != 0) {
      void* buffer = nullptr;
      uint32_t size = 0;
      // Asks for all that is left each time and lets the receptor choose how much to take.
      ASSERT_EQ(r->GETBUFFER(static_cast<int32_t>(due), &buffer, &size), kResultOk);
      // A block holds whole samples, not necessarily whole frames: one channel of a stereo frame
      // may end one block and the other begin the next.
      ASSERT_EQ(size % width, 0u);
      // Hands over no more than is left, so the total matches the size already written in the
      // header.
      if (size > due) size = due;
      auto* b = static_cast<uint8_t*>(buffer);
      // Neighbouring bytes differ, so a swapped, shifted or repeated byte shows in the comparison.
      for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(sent.size() + i * 7);
      // Saved before BUFFERFILLED, which may convert the samples inside this very buffer.
      sent.insert(sent.end(), b, b + size);
      ASSERT_EQ(r->BUFFERFILLED(buffer, static_cast<int32_t>(size)), kResultOk);
      due -= size;
      // The last block is left out, since it ends wherever the sound does.
      if (due != 0 && stream->bytes.size() % 65536 == 0) ++aligned;
    }
    EXPECT_EQ(aligned != 0, c.aligns);
    std::vector<uint8_t> want = sent;
    // AIFF stores 8-bit samples signed: adding 0x80 modulo 256 turns the unsigned middle 0x80 into
    // 0.
    if (*c.classId == CLSID_AIFF && width == 1) {
      for (auto& x : want) x = static_cast<uint8_t>(x + 0x80);
    } else if (*c.classId == CLSID_AIFF) {
      for (size_t i = 0; i + width <= want.size(); i += width)
        std::reverse(want.begin() + static_cast<ptrdiff_t>(i),
                     want.begin() + static_cast<ptrdiff_t>(i + width));
    }
    // std::equal with three iterators does not check the end of the second range, so the stream
    // must be known to be long enough first.
    ASSERT_GE(stream->bytes.size(), headerEnd + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), stream->bytes.begin() + headerEnd));
  }
}

TEST_F(Export, BufferFilledConvertsToTheFileLayout) {
  // Odd data: WAVE and AIFF end it with a pad byte, snd does not.
  const ZELSOUNDFORMAT f8 = pcmFormat(8000, 1, 8, 3);
  // The shift to signed gives 0x00 to 0x80, 0x80 to 0x00 and 0xFF to 0x7F; the fourth byte is the
  // pad, a plain 0 that is not shifted.
  EXPECT_EQ(fill(CLSID_AIFF, f8, {{0x00, 0x80, 0xFF}})->bytes,
            (std::vector<uint8_t>{0x80, 0x00, 0x7F, 0}));
  EXPECT_EQ(fill(CLSID_SNDAGENT, f8, {{0x00, 0x80, 0xFF}})->bytes,
            (std::vector<uint8_t>{0x00, 0x80, 0xFF}));
  // A buffer that did not come from GETBUFFER is converted in pieces of at most 1024 bytes: 2500 =
  // 1024 + 1024 + 452.
  EXPECT_EQ(fill(CLSID_AIFF, pcmFormat(8000, 1, 8, 2500), {std::vector<uint8_t>(2500, 1)})->writes,
            (std::vector<uint32_t>{1024, 1024, 452}));

  const ZELSOUNDFORMAT f16 = pcmFormat(8000, 1, 16, 4);
  // Three and a half samples. Where bytes are swapped the seventh has no partner yet and is not
  // written; WAVE needs no swap and passes all seven on.
  const std::vector<uint8_t> seven = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(fill(CLSID_AIFF, f16, {seven})->bytes, (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));
  EXPECT_EQ(fill(CLSID_SNDAGENT, f16, {seven})->bytes, (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));
  EXPECT_EQ(fill(CLSID_WAVE, f16, {seven})->bytes, seven);
  EXPECT_EQ(fill(CLSID_WAVE, f8, {{0x00, 0x80, 0xFF}})->bytes,
            (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0}));

  // Wider samples are reversed per sample, also when a sample is split
  // between two buffers.
  const ZELSOUNDFORMAT f24 = pcmFormat(8000, 1, 24, 3);
  // Byte 4 starts the second sample and has to wait for 5 and 6 from the next buffer before it can
  // go out as 6, 5, 4. The 9 data bytes are odd, so a pad byte follows.
  EXPECT_EQ(fill(CLSID_AIFF, f24, {{1, 2, 3, 4}, {5, 6, 7, 8, 9}})->bytes,
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0}));
  const ZELSOUNDFORMAT f32 = pcmFormat(8000, 1, 32, 2);
  EXPECT_EQ(fill(CLSID_SNDAGENT, f32, {{1, 2, 3, 4, 5, 6}, {7, 8}})->bytes,
            (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  // 15000 bytes far exceed one 1024-byte piece, which is not a multiple of 3, so this guards
  // samples at the seams between pieces. The total is even and needs no pad.
  std::vector<uint8_t> many(3 * 5000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> out = fill(CLSID_AIFF, pcmFormat(8000, 1, 24, 5000), {many})->bytes;
  ASSERT_EQ(out.size(), many.size());
  for (size_t i = 0; i < many.size(); i += 3) {
    ASSERT_EQ(out[i], many[i + 2]);
    ASSERT_EQ(out[i + 2], many[i]);
  }

  // Stored IMA4 packets reach the receptor through the readers' 16-bit
  // conversion, and leave through its mirror.
  EXPECT_EQ(fill(CLSID_AIFF, f16, {{1, 2, 3, 4}}, CLSID_IMA4)->bytes,
            (std::vector<uint8_t>{2, 1, 4, 3}));
  // ADPCM blocks kept in a WAVE file get no swap at all.
  EXPECT_EQ(fill(CLSID_WAVE, f16, {{1, 2, 3, 4}}, CLSID_ADPCM)->bytes,
            (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(Export, ReceptorRefusesMissingPointers) {
  Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(CLSID_AIFF);
  EXPECT_EQ(r->SETREFCON(nullptr), kResultFailed);
  ZELSOUNDFORMAT f = pcmFormat(8000, 1, 16, 1);
  EXPECT_EQ(r->SETFORMAT(&f), kResultFailed);  // no stream yet
  uint8_t b[2] = {};
  EXPECT_EQ(r->BUFFERFILLED(b, 2), kResultFailed);
  EXPECT_EQ(r->SETFORMAT(nullptr), kResultFailed);
  void* p = nullptr;
  // The size is how the caller learns what it was granted, so GETBUFFER refuses to work without a
  // place for it.
  EXPECT_EQ(r->GETBUFFER(10, &p, nullptr), kResultFailed);
  // A missing status object, unlike the pointers above, is accepted.
  EXPECT_EQ(r->SETSTATUS(nullptr), kResultOk);
}

TEST_F(Export, FailingWriteEndsTheHeaderAndTheBuffer) {
  Ref<SpyStream> stream = spy();
  // The very first header write is refused, and SETFORMAT must give up there.
  stream->failWriteAt = 1;
  Ref<IZELRECEPTORSOUNDBUFFER> r = receptor(CLSID_AIFF);
  ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
  ZELSOUNDFORMAT f = pcmFormat(8000, 1, 8, 3000);
  EXPECT_EQ(r->SETFORMAT(&f), kResultFailed);
  // The refused header write was call 1, so the buffer's pieces are calls 2 and 3: the first 1024
  // bytes go through and the second piece fails. Had the header gone on after its failure, the
  // numbers would shift and the recorded sizes would not match.
  stream->failWriteAt = 3;
  std::vector<uint8_t> b(3000);
  EXPECT_EQ(r->BUFFERFILLED(b.data(), 3000), kResultFailed);
  EXPECT_EQ(stream->writes, (std::vector<uint32_t>{1024}));
}

// ---- Anchors ----------------------------------------------------------------

TEST_F(Export, AnchorCollection) {
  Ref<IZELRECEPTORANCHOR> anchors;
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELRECEPTORANCHOR, anchors), kResultOk);
  EXPECT_EQ(anchors->RECEIVEANCHOR(anchor(1, "x").get()), kResultNoAnchorCollection);
  TAVANCHORBOUNDS bounds{};
  ASSERT_EQ(anchors->BEGIN(&bounds, &bounds), kResultOk);
  // A null anchor is an error but does not end the collection: the next one is accepted.
  EXPECT_EQ(anchors->RECEIVEANCHOR(nullptr), kResultFailed);
  ASSERT_EQ(anchors->RECEIVEANCHOR(anchor(1, "dropped").get()), kResultOk);
  // A second BEGIN starts over.
  ASSERT_EQ(anchors->BEGIN(&bounds, &bounds), kResultOk);
  for (const char* label : {"a", "fives", ""}) {
    ASSERT_EQ(anchors->RECEIVEANCHOR(anchor(5, label).get()), kResultOk);
  }
  EXPECT_EQ(anchors->END(), kResultOk);
  EXPECT_EQ(anchors->SETREFCON(nullptr), kResultOk);
  // The instance's collection, as the header writer will see it.
  Ref<IZELRECEPTORSOUNDBUFFER> r;
  // Asks the same object for its other interface; a new receptor would have an empty collection.
  ASSERT_EQ(anchors->QUERYINTERFACE(&IID_IZELRECEPTORSOUNDBUFFER, r.putVoid()), kResultOk);
  Ref<SpyStream> stream = spy();
  ASSERT_EQ(r->SETREFCON(stream.get()), kResultOk);
  // Long enough for the markers at frame 5: those past the end are dropped.
  ZELSOUNDFORMAT f = pcmFormat(8000, 1, 16, 5);
  ASSERT_EQ(r->SETFORMAT(&f), kResultOk);
  const std::vector<uint8_t>& h = stream->bytes;
  ASSERT_EQ(text(h, 38, 4), "MARK");
  EXPECT_EQ(be32(h, 42), 28u + 2);  // markerBytes 8 + 12 + 8
  // Three, not four: the anchor taken before the second BEGIN is gone, and the ids start again
  // from 1. The records of 8, 12 and 8 bytes put the ids at 48, 56 and 68.
  EXPECT_EQ(be16(h, 46), 3u);
  EXPECT_EQ(be16(h, 48), 1u);
  EXPECT_EQ(be16(h, 56), 2u);
  EXPECT_EQ(be16(h, 68), 3u);
}

// ---- Writer -----------------------------------------------------------------

TEST_F(Export, WriterBuildFailsWithoutItsOptions) {
  // Creation is repeated with a later fault each time until one is not reached. Each failed
  // attempt has to report an error and leave the output reference empty.
  for (uint64_t nth = 1;; ++nth) {
    host().faults().arm(nth);
    Ref<IZELWRITER> w;
    const ZELRESULT r = host().create(CLSID_WAVE, IID_IZELWRITER, w);
    const bool fired = host().faults().fired();
    host().faults().disarm();
    if (!fired) {
      EXPECT_EQ(r, kResultOk);
      break;
    }
    EXPECT_NE(r, kResultOk) << nth;
    EXPECT_FALSE(w) << nth;
    // Ends the loop if faults keep firing without end.
    ASSERT_LT(nth, 50u);
  }
}

TEST_F(Export, WriteToStreamFlushesAndClosesWhateverHappens) {
  Ref<IZELWRITER> w;
  ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELWRITER, w), kResultOk);
  Ref<SpyStream> stream = spy();
  // No source: refused before the stream is touched.
  EXPECT_EQ(w->WRITETOZELSTREAM(stream.get()), kResultFailed);
  EXPECT_EQ(stream->opens + stream->flushes + stream->closes, 0);
  EXPECT_EQ(w->WRITETOZELSTREAM(nullptr), kResultFailed);

  // The stub's result differs from kResultFailed, so the test can tell that the writer passes on
  // the source's own code and does not replace it.
  Ref<StubReader> failing = Ref<StubReader>::adopt(
      new StubReader(host(), {IID_IZELRECEPTORSOUNDBUFFER}, kResultEndOfStream));
  ASSERT_EQ(w->SETWRITERDATASOURCE(failing.get()), kResultOk);
  EXPECT_EQ(w->WRITETOZELSTREAM(stream.get()), kResultEndOfStream);
  EXPECT_EQ(failing->reads, 1);
  EXPECT_EQ(stream->opens, 1);
  EXPECT_EQ(stream->openMode, kStreamOpenWrite);
  // Once the stream has been opened, flush and close each happen exactly once, also when the
  // source fails.
  EXPECT_EQ(stream->flushes, 1);
  EXPECT_EQ(stream->closes, 1);

  // A stream whose WRITE fails mid-way: the code comes back, stream closed.
  MemorySound sound;
  sound.format = pcmFormat(8000, 2, 16, 50000);
  sound.samples.assign(200000, 0x11);
  Ref<IZELREADER> source;
  ASSERT_EQ(tavplatform::newMemorySoundReader(host(), sound, source), kResultOk);
  ASSERT_EQ(w->SETWRITERDATASOURCE(source.get()), kResultOk);
  // A new spy for each pass, because the write counter is never reset. Writer and source stay the
  // same, so each export must be able to start over after one that broke off.
  for (uint32_t nth : {1u, 2u}) {
    Ref<SpyStream> broken = spy();
    broken->failWriteAt = nth;
    EXPECT_EQ(w->WRITETOZELSTREAM(broken.get()), kResultFailed) << nth;
    EXPECT_EQ(broken->flushes, 1);
    EXPECT_EQ(broken->closes, 1);
  }
  // And whole: header then samples.
  Ref<SpyStream> whole = spy();
  ASSERT_EQ(w->WRITETOZELSTREAM(whole.get()), kResultOk);
  // 50000 frames of 4 bytes behind the 46-byte header: after two broken runs the source still
  // delivers the sound from its beginning.
  EXPECT_EQ(whole->bytes.size(), 46u + 200000);
  EXPECT_EQ(le32(whole->bytes, 42), 200000u);
}

TEST_F(Export, WriteToStorageMediumAndHostFailures) {
  MemorySound sound;
  sound.format = pcmFormat(11025, 1, 16, 3000);
  sound.samples.resize(6000);
  for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = uint8_t(i);
  tavtest::TempDir dir;
  const std::string path = dir.file("out.aiff");
  {
    Ref<IZELWRITER> w;
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELWRITER, w), kResultOk);
    Ref<IZELREADER> source;
    ASSERT_EQ(tavplatform::newMemorySoundReader(host(), sound, source), kResultOk);
    ASSERT_EQ(w->SETWRITERDATASOURCE(source.get()), kResultOk);
    // The medium only borrows the path's characters, so the string has to outlive the call.
    ZELSTORAGEMEDIUM medium{kMediumFile, path.c_str(), nullptr};
    ASSERT_EQ(w->WRITETOZELSTORAGEMEDIUM(&medium), kResultOk);
    EXPECT_EQ(w->WRITETOZELSTORAGEMEDIUM(nullptr), kResultFailed);
  }
  const std::vector<uint8_t> file = tavtest::readFile(path);
  ASSERT_EQ(file.size(), 54u + 6000);
  // The first two source bytes are 0 and 1, so the swapped sample begins with 1, right behind the
  // 54-byte header.
  EXPECT_EQ(file[54], 1u);  // swapped to big-endian
  EXPECT_EQ(file[55], 0u);

  // Every host call the export makes, failed in turn: the export ends with a
  // failure, or (a smaller block after a refused one) still writes the same
  // bytes; nothing leaks either way.
  sweepExport(host(), 200, [&](Ref<IZELWRITER>& w) {
    // This reference ends with the lambda, so the writer has to keep the source alive by itself
    // during the export.
    Ref<IZELREADER> source;
    // A failed ASSERT leaves only the lambda; sweepExport then finds the writer empty and stops.
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELWRITER, w), kResultOk);
    ASSERT_EQ(tavplatform::newMemorySoundReader(host(), sound, source), kResultOk);
    ASSERT_EQ(w->SETWRITERDATASOURCE(source.get()), kResultOk);
  });
}

TEST_F(Export, InMemorySoundWithAnchorsThroughTheAiffWriter) {
  MemorySound sound;
  sound.format = pcmFormat(8000, 1, 8, 4);
  sound.samples = {0x80, 0x81, 0x7F, 0x00};
  // Both markers lie within the 4 frames, so neither is dropped. They travel from the source
  // through the receptor's collection into the MARK chunk.
  sound.anchors = {{1, "one"}, {3, "three!"}};
  Ref<IZELWRITER> w;
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELWRITER, w), kResultOk);
  Ref<IZELREADER> source;
  ASSERT_EQ(tavplatform::newMemorySoundReader(host(), sound, source), kResultOk);
  ASSERT_EQ(w->SETWRITERDATASOURCE(source.get()), kResultOk);
  Ref<IZELSTREAM> stream;
  ASSERT_EQ(host().newMemoryStream(stream), kResultOk);
  ASSERT_EQ(w->WRITETOZELSTREAM(stream.get()), kResultOk);
  const std::vector<uint8_t> b = *Host::memoryBytes(stream.get());
  ASSERT_EQ(text(b, 38, 4), "MARK");
  // "one": 2 + 4 + 1 + 3; "three!": 2 + 4 + 1 + 6 + pad
  EXPECT_EQ(be32(b, 42), 10u + 14 + 2);
  EXPECT_EQ(be16(b, 46), 2u);
  EXPECT_EQ(text(b, 55, 3), "one");
  // The records start at 48, after the chunk header and the count. "one" takes 10 bytes, so the
  // second has its id at 58, its position at 60 and its name at 65.
  EXPECT_EQ(be32(b, 60), 3u);
  EXPECT_EQ(text(b, 65, 7), std::string("three!\0", 7));
  ASSERT_EQ(text(b, 72, 4), "SSND");
  // The unsigned samples made signed: 0x80 to 0x00, 0x81 to 0x01, 0x7F to 0xFF and 0x00 to 0x80.
  // Four bytes are even, so the file ends here at 92.
  EXPECT_EQ(slice(b, 88, 4), (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x80}));
  EXPECT_EQ(b.size(), 92u);
}

// The host's decoding reader between a module reader and a module writer,
// with every host call failed in turn: a failure or the same bytes, no leak.
TEST_F(Export, DecodingReaderUnderHostFailures) {
  const std::string source = tavtest::fixture("ima/sox_mono11025.wav");
  const std::vector<uint8_t> reference = sweepExport(host(), 500, [&](Ref<IZELWRITER>& writer) {
    // The chain runs from the file's data object through the WAVE reader and the decoding reader
    // to the writer. The local references go away when the lambda returns, so each link has to
    // hold on to the one before it.
    Ref<IZELREADER> reader;
    Ref<IZELDATAOBJECT> data;
    Ref<IZELREADER> decoding;
    ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELREADER, reader), kResultOk);
    ASSERT_EQ(host().newFileDataObject(source, data), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    ASSERT_EQ(tavplatform::newDecodingReader(host(), reader.get(), decoding), kResultOk);
    ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELWRITER, writer), kResultOk);
    ASSERT_EQ(writer->SETWRITERDATASOURCE(decoding.get()), kResultOk);
  });
  // The fields below are read from bytes 20 and 42, so a complete header has to be there first.
  ASSERT_GE(reference.size(), 46u);
  EXPECT_EQ(le16(reference, 20), 1u);  // PCM
  // The header's data size was written before the samples were decoded; this checks that exactly
  // that many bytes followed.
  EXPECT_EQ(reference.size(), 46u + le32(reference, 42));
}

}  // namespace
