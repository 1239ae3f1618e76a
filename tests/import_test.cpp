// Import end to end through our host: the three readers on fixtures, the
// receptor choices, AIFF markers, and the bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "import_support.h"
#include "sniff.h"

namespace {

using namespace importtest;
using tavplatform::AnchorRecorder;
using tavtest::fixture;

// The import tests take their host from the session base and run a reader against a receptor that
// records the offer, the buffer requests and the bytes it was given. They then compare that record
// with literal values, with the samples of another fixture, with a stored ".raw" file or with
// libsndfile's output. Valid files come first, then the receptor's choices, markers, cut and
// malformed files, and injected host failures. The last tests leave the readers and check the
// sniffer and the info command.
class Import : public tavtest::Session {};

// Comparing names instead of numeric codes makes a failed expectation readable: the bad-input
// table then prints which result came and which was wanted.
std::string resultText(ZELRESULT r) {
  return tavplatform::resultName(r);
}

// ---- Each reader on PCM fixtures, samples equal libsndfile's -------------

struct PcmCase {
  const char* file;
  const ZELID* classId;
  // The frame count is per channel, so 200 frames of stereo 24-bit sound are 200 x 2 x 3 = 1200
  // bytes.
  int channels, bits, frames;
};

// One table serves little-endian WAVE and big-endian AIFF, because both must arrive in the same
// layout. A case added here needs a fixture at 8000 frames per second, as the rate is a literal in
// the loop.
TEST_F(Import, PcmFixturesDeliverLibsndfileSamplesInHostLayout) {
  const PcmCase cases[] = {
      {"pcm/wave_u8_mono.wav", &CLSID_WAVE, 1, 8, 200},
      {"pcm/wave_s16_stereo.wav", &CLSID_WAVE, 2, 16, 200},
      {"pcm/wave_s24_stereo.wav", &CLSID_WAVE, 2, 24, 200},
      {"pcm/wave_s32_mono.wav", &CLSID_WAVE, 1, 32, 200},
      {"pcm/wave_ext_s24_stereo.wav", &CLSID_WAVE, 2, 24, 200},
      {"pcm/aiff_s8_mono.aiff", &CLSID_AIFF, 1, 8, 200},
      {"pcm/aiff_s16_stereo.aiff", &CLSID_AIFF, 2, 16, 200},
      {"pcm/aiff_s24_stereo.aiff", &CLSID_AIFF, 2, 24, 200},
      {"pcm/aiff_s32_mono.aiff", &CLSID_AIFF, 1, 32, 200},
      {"pcm/aifc_none_s16_stereo.aifc", &CLSID_AIFF, 2, 16, 200},
      {"aiff/ssnd_offset.aiff", &CLSID_AIFF, 1, 16, 200},
  };
  for (const PcmCase& c : cases) {
    SCOPED_TRACE(c.file);
    // 333 bytes is no multiple of the 2-, 4- and 6-byte frames in the table, so buffer borders do
    // not fall on frame borders. The joined bytes must still come out right, including the byte
    // swapping for AIFF.
    auto receptor = bufferReceptor(host(), opts(false, true, 333));
    ASSERT_EQ(readBuffered(host(), *c.classId, fixture(c.file), receptor.get()), kResultOk);
    const ZELSOUNDFORMAT& f = receptor->offer.format;
    EXPECT_EQ(f.iNumChannels, c.channels);
    EXPECT_EQ(f.iBitsPerSample, c.bits);
    EXPECT_EQ(f.iNumFrames, c.frames);
    EXPECT_EQ(f.iFrameRate, 8000);
    // Bits round up to whole bytes for each sample before the channels multiply: stereo 24-bit
    // gives 2 x ((24 + 7) / 8) = 6.
    EXPECT_EQ(f.iBytesPerFrame, c.channels * ((c.bits + 7) / 8));
    EXPECT_EQ(f.iOffset, 0);  // host layout: counted from the first sample byte
    // Null ids for compression and sample type mark plain samples in host layout. Delivery as
    // stored sets SampleType instead, as the AIFF and snd tests below check.
    EXPECT_TRUE(isNullId(f.iCompressionType));
    EXPECT_TRUE(isNullId(f.SampleType));
    EXPECT_EQ(receptor->data.size(), static_cast<size_t>(c.frames * f.iBytesPerFrame));
#if defined(TAVSOUND_HAVE_SNDFILE)
    Bytes expected;
    // sf_readf_int scales samples to the top of 32 bits and the helper keeps the top bytes, lowest
    // first: a 16-bit 0x1234 is read as 0x12340000 and becomes 34 12. Without libsndfile the loop
    // checks only the format and the byte count.
    ASSERT_TRUE(sndfileHostLayout(fixture(c.file), &expected));
    EXPECT_EQ(receptor->data, expected);
#endif
  }
}

// The two fixtures hold the same samples, one labelled with an AIFC compression type and one a
// plain AIFF. Equal data shows that the label changes nothing in the byte order or the frame
// count.
TEST_F(Import, AifcTwosIsPlainBigEndianPcm) {
  auto twos = bufferReceptor(host());
  auto plain = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/twos_s16_stereo.aifc"), twos.get()),
            kResultOk);
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("pcm/aiff_s16_stereo.aiff"), plain.get()),
            kResultOk);
  // A null offered compression shows that "twos" is handled as raw samples, not as a codec that
  // needs decoding.
  EXPECT_TRUE(isNullId(twos->offer.offeredCompression));
  EXPECT_EQ(twos->data, plain->data);
}

// ---- snd resources ------------------------------------------------------

TEST_F(Import, SndHeaderKinds) {
  struct Case {
    const char* file;
    // These are the values offered when the file is delivered as stored, so the offset counts from
    // the start of the file. The size follows from the others: 200 frames x 2 channels x 2 bytes =
    // 800.
    int32_t offset, frames, rate, bits, channels, size;
    const char* samplesLike;  // a fixture with the same samples
  } cases[] = {
      {"snd/standard_8bit_mono.snd", 42, 200, 22254, 8, 1, 200, "pcm/wave_u8_mono.wav"},
      {"snd/format2_standard.snd", 36, 200, 22254, 8, 1, 200, "pcm/wave_u8_mono.wav"},
      {"snd/extended_16bit_stereo.snd", 84, 200, 8000, 16, 2, 800, "pcm/wave_s16_stereo.wav"},
      // Declares 300 frames; the body holds 200 and a stray byte.
      {"snd/truncated_extended.snd", 84, 200, 8000, 16, 2, 800, "pcm/wave_s16_stereo.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Reading as stored exposes what the parser found in the header, above all the offset, which a
    // delivery in host layout reports as 0.
    auto stored = bufferReceptor(host(), opts(true));
    ASSERT_EQ(readBuffered(host(), CLSID_SNDAGENT, fixture(c.file), stored.get()), kResultOk);
    const ZELSOUNDFORMAT& f = stored->offer.format;
    EXPECT_EQ(f.iOffset, c.offset);
    // The truncated file claims 300 x 4 = 1200 bytes but has 801. Whole frames decide: 801 / 4 =
    // 200, so both the frame count and the size follow the body and the stray byte is dropped.
    EXPECT_EQ(f.iNumFrames, c.frames);
    EXPECT_EQ(f.iFrameRate, c.rate);
    EXPECT_EQ(f.iBitsPerSample, c.bits);
    EXPECT_EQ(f.iNumChannels, c.channels);
    EXPECT_EQ(f.iSize, c.size);
    EXPECT_EQ(f.SampleType, SAMPLETYPE_SND);

    auto receptor = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), CLSID_SNDAGENT, fixture(c.file), receptor.get()), kResultOk);
    auto wave = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), CLSID_WAVE, fixture(c.samplesLike), wave.get()), kResultOk);
    // Only the sample bytes are compared. The formats differ on purpose: the 8-bit snd files run
    // at 22254 frames per second, while the WAVE fixture with the same samples runs at 8000.
    EXPECT_EQ(receptor->data, wave->data);
  }
}

// ---- IMA ADPCM WAVE and IMA4 AIFC/snd, decoded ----------------------------

TEST_F(Import, ImaFixturesDecodeLikeLibsndfile) {
  // Each fixture has a neighbour with ".raw" added to its name that holds the expected decoded
  // samples. The test therefore runs in builds without libsndfile too.
  const char* files[] = {
      "ima/sox_mono22050.wav", "ima/sox_mono11025.wav", "ima/sox_stereo44100.wav",
      "ima/ffmpeg_mono22050.wav", "ima/ffmpeg_stereo44100.wav", "ima/ffmpeg_stereo22050.wav",
      "ima/sndfile_mono22050.wav", "ima/sndfile_stereo44100.wav", "ima/ffmpeg_mono22050.aifc",
      "ima/ffmpeg_stereo44100.aifc", "ima/sndfile_mono22050.aifc", "ima/sndfile_stereo44100.aifc",
      // Six channels: libsndfile takes none, the expected samples are sox's.
      "ima/sox_six11025.wav"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = fixture(file);
    // The file's extension picks the reader class and, with it, the codec id expected in the
    // offer.
    const bool wave = path.ends_with(".wav");
    // An odd buffer size: decoded samples still arrive as whole words.
    auto receptor = bufferReceptor(host(), opts(false, true, 4001));
    ASSERT_EQ(readBuffered(host(), wave ? CLSID_WAVE : CLSID_AIFF, path, receptor.get()),
              kResultOk);
    EXPECT_EQ(receptor->offer.offeredCompression, wave ? CLSID_ADPCM : CLSID_IMA4);
    // The format describes the decoded sound, with 16 bits per sample, yet its compression type
    // still names the codec the samples came from.
    EXPECT_EQ(receptor->offer.format.iCompressionType, wave ? CLSID_ADPCM : CLSID_IMA4);
    EXPECT_EQ(receptor->offer.format.iBitsPerSample, 16);
    // libsndfile decodes every block present; the declared frame count ("fact"
    // or "COMM") may end the sound sooner.
    const Bytes raw = tavtest::readFile(path + ".raw");
    const ZELSOUNDFORMAT& f = receptor->offer.format;
    ASSERT_EQ(receptor->data.size(), static_cast<size_t>(f.iNumFrames) * f.iBytesPerFrame);
    // std::mismatch below gets no end for the second range, so the expected data must be at least
    // as long as the delivered data or the comparison would run past it.
    ASSERT_LE(receptor->data.size(), raw.size());
    // With 4001 bytes on offer, a decoder that filled the buffer to the brim would split a 16-bit
    // sample. An even count in every fill rules that out.
    for (int32_t n : receptor->filled) EXPECT_EQ(n % 2, 0);
    // Finding the first difference by hand reports one byte position, where EXPECT_EQ on the
    // vectors would print the sound's contents.
    const auto diff = std::mismatch(receptor->data.begin(), receptor->data.end(), raw.begin());
    EXPECT_TRUE(diff.first == receptor->data.end())
        << "first difference at byte " << (diff.first - receptor->data.begin());
  }
}

TEST_F(Import, WaveParserCarriesTheBlockAlign) {
  const Bytes file = tavtest::readFile(fixture("ima/ffmpeg_mono22050.wav"));
  auto receptor = bufferReceptor(host(), opts(false, false));
  ASSERT_EQ(readBuffered(host(), CLSID_WAVE, fixture("ima/ffmpeg_mono22050.wav"), receptor.get()),
            kResultOk);
  // The two bytes are the little-endian block align field: 12 bytes of RIFF header, 8 of chunk
  // header and 12 into the "fmt " body make offset 32. This holds only while "fmt " is the first
  // chunk of the fixture.
  EXPECT_EQ(receptor->offer.format.iBlockAlign, file[32] | file[33] << 8);
  EXPECT_EQ(receptor->offer.format.iBlockAlign, 1024);
}

// A "fact" count is honoured when it ends the sound inside the last block and ignored when it is
// shorter than that. In the second file 4082 frames are two blocks of 2041, so the four blocks
// present win and 4 x 2041 = 8164 frames are offered.
TEST_F(Import, FactCountTrimsOnlyTheLastBlock) {
  struct Case {
    const char* file;
    int32_t frames;  // "fact" says 6615 (inside the last block), 4082 (two blocks short)
  } cases[] = {{"ima/sox_stereo44100.wav", 6615}, {"ima/sndfile_stereo44100.wav", 8164}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto receptor = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), CLSID_WAVE, fixture(c.file), receptor.get()), kResultOk);
    EXPECT_EQ(receptor->offer.format.iNumFrames, c.frames);
    // Both files are stereo and decode to 16 bits, hence 4 bytes a frame.
    EXPECT_EQ(receptor->data.size(), static_cast<size_t>(c.frames) * 4);
  }
  // The whole sound of the second, as libsndfile decodes it.
  auto whole = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_WAVE, fixture("ima/sndfile_stereo44100.wav"), whole.get()),
            kResultOk);
  EXPECT_EQ(whole->data, tavtest::readFile(fixture("ima/sndfile_stereo44100.wav.raw")));
}

// The snd resource and the AIFC hold the same IMA4 packets, so decoding has to give the same
// samples whichever container parser found them.
TEST_F(Import, CompressedSndDecodesLikeTheAifcItCameFrom) {
  auto snd = bufferReceptor(host());
  ASSERT_EQ(
      readBuffered(host(), CLSID_SNDAGENT, fixture("snd/compressed_ima4_stereo.snd"), snd.get()),
      kResultOk);
  EXPECT_EQ(snd->offer.format.iCompressionType, CLSID_IMA4);
  // An IMA4 packet decodes to 64 frames for its channel, so four stereo packet pairs make 256
  // frames.
  EXPECT_EQ(snd->offer.format.iNumFrames, 4 * 64);
  auto aifc = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("snd/ima4_source.aifc"), aifc.get()),
            kResultOk);
  EXPECT_EQ(snd->data, aifc->data);
#if defined(TAVSOUND_HAVE_SNDFILE)
  Bytes expected;
  ASSERT_TRUE(sndfileHostLayout(fixture("snd/ima4_source.aifc"), &expected));
  EXPECT_EQ(snd->data, expected);
#endif
}

// ---- Receptor choices ---------------------------------------------------

TEST_F(Import, AsStoredDeliversTheWholeFileWithItsOffset) {
  const std::string path = fixture("pcm/aiff_s16_stereo.aiff");
  // The 100-byte buffer forces many small copies, so equality with the file also checks that the
  // pieces are joined without gaps or overlaps.
  auto receptor = bufferReceptor(host(), opts(true, true, 100));
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, path, receptor.get()), kResultOk);
  EXPECT_EQ(receptor->data, tavtest::readFile(path));
  EXPECT_EQ(receptor->offer.format.SampleType, SAMPLETYPE_AIFF);
  // As stored, the headers are delivered along with the samples, and the receptor needs the offset
  // to find where the samples start.
  EXPECT_GT(receptor->offer.format.iOffset, 0);
  // The first request names the full amount still to come, not the size of a buffer. The receptor
  // is free to answer with less, here 100 bytes.
  EXPECT_EQ(receptor->requests.front(), static_cast<int32_t>(receptor->data.size()));
}

// Two reads of one file check each other. The first, as stored, tells where the compressed data
// lies in the file; the second declines both storing and decoding, and must deliver exactly that
// slice.
TEST_F(Import, CompressedBytesAsStoredAreTheDataChunk) {
  const std::string path = fixture("ima/sox_mono22050.wav");
  auto stored = bufferReceptor(host(), opts(true, false));
  ASSERT_EQ(readBuffered(host(), CLSID_WAVE, path, stored.get()), kResultOk);
  const ZELSOUNDFORMAT f = stored->offer.format;
  auto raw = bufferReceptor(host(), opts(false, false));
  ASSERT_EQ(readBuffered(host(), CLSID_WAVE, path, raw.get()), kResultOk);
  const Bytes file = tavtest::readFile(path);
  // Undecoded bytes come with a null compression type and offset 0, so this format alone does not
  // tell the receptor that the data is compressed. The codec has to be learnt elsewhere in the
  // offer.
  EXPECT_TRUE(isNullId(raw->offer.format.iCompressionType));
  EXPECT_EQ(raw->offer.format.iOffset, 0);
  EXPECT_EQ(raw->data, Bytes(file.begin() + f.iOffset, file.begin() + f.iOffset + f.iSize));
}

// Three ways to consume a sound stream: the receptor drains it, a callback pulls from it during
// READ, or the receptor keeps it for later. The first two read the same file and must agree on the
// byte count.
TEST_F(Import, StreamReceptorsDrainKeepOrPull) {
  const std::string path = fixture("ima/ffmpeg_stereo44100.aifc");
  auto drain = streamReceptor(host());
  ASSERT_EQ(readFile(host(), CLSID_AIFF, path, drain.get(), IID_IZELRECEPTORSOUNDSTREAM),
            kResultOk);
  EXPECT_EQ(drain->data, tavtest::readFile(path + ".raw"));

  // The callback captures this counter by reference, so it has to be declared outside the options
  // and live as long as the receptor that holds the callback.
  uint64_t pulled = 0;
  StreamReceptor::Options pull;
  pull.mode = StreamReceptor::Mode::Callback;
  pull.pull = [&](IZELSOUNDSTREAM* s, const ZELSOUNDFORMAT& f) {
    uint8_t chunk[1000];
    uint32_t got = 0;
    ZELRESULT r;
    while ((r = s->READ(chunk, sizeof chunk, &got)) == kResultOk && got > 0) pulled += got;
    // Checked inside the callback, while the format is at hand: the stream must yield exactly the
    // bytes the offer promised before it ends.
    EXPECT_EQ(pulled, static_cast<uint64_t>(f.iNumFrames) * f.iBytesPerFrame);
    // The end of the stream is the normal way out of the loop, so it is turned into success. Other
    // codes go back unchanged and would show in the result of READ.
    return r == kResultEndOfStream ? kResultOk : r;
  };
  auto puller = streamReceptor(host(), pull);
  ASSERT_EQ(readFile(host(), CLSID_AIFF, path, puller.get(), IID_IZELRECEPTORSOUNDSTREAM),
            kResultOk);
  EXPECT_EQ(pulled, drain->data.size());

  // A kept stream outlives READ and still reads the samples.
  auto keep = streamReceptor(host(), streamOpts(StreamReceptor::Mode::Keep));
  ASSERT_EQ(readFile(host(), CLSID_WAVE, fixture("pcm/wave_s16_stereo.wav"), keep.get(),
                     IID_IZELRECEPTORSOUNDSTREAM),
            kResultOk);
  ASSERT_TRUE(keep->kept);
  Bytes later;
  // The helper has already released its reader and data object by now, so the kept stream must
  // itself hold on to whatever it reads from. The 200 stereo 16-bit frames give 800 bytes.
  ASSERT_EQ(tavplatform::drainSoundStream(keep->kept.get(), later), kResultOk);
  EXPECT_EQ(later.size(), 800u);
  keep->kept.reset();
}

TEST_F(Import, FourHundredByteBuffers) {
  WaveShape shape;
  shape.channels = 1;
  Bytes data(1000);
  // Multiplying by 7 makes the pattern repeat only after 256 bytes. Since 400 is no multiple of
  // 256, a buffer that was repeated, skipped or swapped would show in the data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  auto receptor = bufferReceptor(host(), opts(false, true, 400));
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, waveFile(shape, data), receptor.get(),
                      IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  // Each request names what is left after the previous fill: 1000, then 1000 - 400 = 600, then 600
  // - 400 = 200. The last fill is limited by the data, not by the buffer.
  EXPECT_EQ(receptor->requests, (std::vector<int32_t>{1000, 600, 200}));
  EXPECT_EQ(receptor->filled, (std::vector<int32_t>{400, 400, 200}));
  EXPECT_EQ(receptor->data, data);
}

// A "data" chunk of size 0 is a valid sound with no frames. The receptor still learns the format,
// but it must not be asked for a buffer that nothing would fill.
TEST_F(Import, EmptyDataChunkAsksForNoBuffer) {
  auto receptor = bufferReceptor(host());
  ASSERT_EQ(
      readBytes(host(), CLSID_WAVE, waveFile({}, {}), receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
      kResultOk);
  EXPECT_EQ(receptor->offer.calls, (std::vector<std::string>{"INQUIREFORMAT", "SETFORMAT"}));
}

// The receptor object is valid, but the id passed to READ names neither the buffer nor the stream
// interface. The call list pins the order: the format is offered and set before the id is found
// unusable.
TEST_F(Import, UnknownReceptorIdFailsAfterTheOffer) {
  auto receptor = bufferReceptor(host());
  EXPECT_EQ(readFile(host(), CLSID_WAVE, fixture("pcm/wave_s16_stereo.wav"), receptor.get(),
                     IID_IZELRECEPTORANCHOR),
            kResultFailed);
  EXPECT_EQ(receptor->offer.calls, (std::vector<std::string>{"INQUIREFORMAT", "SETFORMAT"}));
}

// A receptor that hands out buffers of 0 bytes makes no progress, so repeating the request would
// loop forever. The import gives up after a single request and reports the end of the stream.
TEST_F(Import, ZeroByteBufferEndsTheLoop) {
  auto receptor = bufferReceptor(host(), opts(false, true, 0));
  EXPECT_EQ(readBuffered(host(), CLSID_WAVE, fixture("pcm/wave_s16_stereo.wav"), receptor.get()),
            kResultEndOfStream);
  EXPECT_EQ(receptor->requests.size(), 1u);
  EXPECT_TRUE(receptor->filled.empty());
}

// ---- AIFF markers and the sustain loop ----------------------------------

// Asked for the description, every marker comes, the loop's marked; the
// plain view is in minimal_host_test.cpp.
TEST_F(Import, LoopMarkersBecomeLoopPointsAndStayMarkers) {
  auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/markers_loop.aiff"), receptor.get()),
            kResultOk);
  EXPECT_EQ(receptor->offer.format.iLoopStartFrame, 20);
  EXPECT_EQ(receptor->offer.format.iLoopEndFrame, 180);
  // The frame fields count frames and this one counts bytes: the sound is mono 16-bit, so frame 20
  // starts at byte 40.
  EXPECT_EQ(receptor->offer.format.iLoopStart, 40);
  ASSERT_NE(receptor->anchorRecorder, nullptr);
  const AnchorRecorder& anchors = *receptor->anchorRecorder;
  EXPECT_EQ(anchors.begins, 1);
  EXPECT_EQ(anchors.ends, 1);
  // The count is asserted before the loop, because indexing three entries of a shorter list would
  // read past its end.
  ASSERT_EQ(anchors.anchors.size(), 3u);
  const struct {
    int32_t id, frame;
    const char* label;
    int32_t loop;
  } expected[] = {
      {1, 20, "start", kSustainLoopBegin}, {2, 100, "middle", 0}, {3, 180, "", kSustainLoopEnd}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(anchors.anchors[i].id, expected[i].id);
    EXPECT_EQ(anchors.anchors[i].frame, expected[i].frame);
    EXPECT_EQ(anchors.anchors[i].label, expected[i].label);
    EXPECT_EQ(anchors.anchors[i].values.number(kAnchorSustainLoop), expected[i].loop);
  }
  // The info holds the ids of the markers that bound the loop, not their frames: ids 1 and 3 stand
  // for frames 20 and 180.
  EXPECT_EQ(anchors.info.number(kLoopBeginId), 1);
  EXPECT_EQ(anchors.info.number(kLoopEndId), 3);
  EXPECT_EQ(receptor->data.size(), 400u);
}

// A marker's length byte and name together take an even number of bytes. "start" uses 6 and needs
// no pad, while "middle" uses 7 and the empty name 1, so each gets a pad byte. A wrong step over
// one record would garble the frame and label of the next.
TEST_F(Import, MarkerRecordsOddEvenAndEmptyNames) {
  auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/markers_only.aiff"), receptor.get()),
            kResultOk);
  const auto& got = receptor->anchorRecorder->anchors;
  ASSERT_EQ(got.size(), 4u);
  const std::pair<int, const char*> expected[] = {
      {20, "start"}, {100, "middle"}, {180, ""}, {7, "x"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].frame, expected[i].first);
    EXPECT_EQ(got[i].label, expected[i].second);
  }
  // Marker ids are signed 16-bit values and must be widened with their sign: the bytes FF FE are
  // -2, not 65534.
  EXPECT_EQ(got[3].id, -2);
  EXPECT_EQ(receptor->offer.format.iLoopStartFrame, 0);
  EXPECT_EQ(receptor->offer.format.iLoopEndFrame, 0);
}

TEST_F(Import, AnchorInterfaceIsAskedOnlyWhenThereAreMarkers) {
  auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
  // A file with neither markers nor text (sox's files carry a COMT comment).
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/ssnd_offset.aiff"), receptor.get()),
            kResultOk);
  EXPECT_EQ(std::count(receptor->offer.calls.begin(), receptor->offer.calls.end(),
                       "QUERYINTERFACE anchor"),
            0);
  // Markers after the sound data are found too.
  auto after = bufferReceptor(host(), opts(false, true, 65536, true));
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/mark_after_ssnd.aiff"), after.get()),
            kResultOk);
  // The recorder is created only when the anchor interface is queried, so a non-null pointer
  // proves that the reader asked for it. Here that means the chunk walk went on past SSND before
  // the sound was offered.
  ASSERT_NE(after->anchorRecorder, nullptr);
  EXPECT_FALSE(after->anchorRecorder->anchors.empty());
  // Without the anchor interface the import goes on with the loop points.
  auto plain = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/markers_loop.aiff"), plain.get()),
            kResultOk);
  // The anchor query comes before the format offer. This receptor does not supply the interface,
  // and its refusal must cost only the markers, not the loop points or the samples.
  EXPECT_EQ(plain->offer.calls.front(), "QUERYINTERFACE anchor");
  EXPECT_EQ(plain->offer.format.iLoopEndFrame, 180);
  EXPECT_EQ(plain->data.size(), 400u);
}

// Builds a MARK chunk from id, frame and name triples. The name's length is stored in one byte, so
// names must stay within 255 characters.
Bytes markChunk(const std::vector<std::tuple<int16_t, uint32_t, std::string>>& markers) {
  Bytes body;
  be16(body, static_cast<uint32_t>(markers.size()));
  for (const auto& [id, frame, name] : markers) {
    be16(body, static_cast<uint16_t>(id));
    be32(body, frame);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    // The pad goes in when the name's length is even, because the length byte in front makes the
    // pair odd: an empty name takes 1 byte and gets 1 pad.
    if (name.size() % 2 == 0) body.push_back(0);
  }
  return iffChunk("MARK", body);
}
Bytes instChunk(int16_t playMode, int16_t begin, int16_t end) {
  Bytes body = {60, 0, 0, 127, 1, 127, 0, 0};
  be16(body, static_cast<uint16_t>(playMode));
  be16(body, static_cast<uint16_t>(begin));
  be16(body, static_cast<uint16_t>(end));
  // The bytes so far are 8 + 3 x 2 = 14. The six zeros fill the chunk to its fixed 20 bytes and
  // leave the release loop empty.
  body.resize(20, 0);
  return iffChunk("INST", body);
}

// The chunks under test go in front of COMM, in a file of 40 data bytes, which is 20 mono 16-bit
// frames. Markers at frames 5 and 9 therefore lie inside the sound.
TEST_F(Import, SustainLoopEdgeCases) {
  struct Case {
    const char* what;
    Bytes before;
    int32_t loopStart, loopEnd;
    size_t anchors;
  } cases[] = {
      // A zero-length loop on one marker: every marker stays one.
      {"loop on one marker", cat(markChunk({{1, 5, "a"}, {2, 9, "b"}}), instChunk(1, 1, 1)), 5, 5,
       2},
      {"play mode 0", cat(markChunk({{1, 5, "a"}, {2, 9, "b"}}), instChunk(0, 1, 2)), 0, 0, 2},
      {"no markers at all", markChunk({}), 0, 0, 0},
      {"loop without MARK", instChunk(1, 1, 2), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
    ASSERT_EQ(readBytes(host(), CLSID_AIFF, aiffFile({}, Bytes(40, 3), c.before), receptor.get(),
                        IID_IZELRECEPTORSOUNDBUFFER),
              kResultOk);
    EXPECT_EQ(receptor->offer.format.iLoopStartFrame, c.loopStart);
    EXPECT_EQ(receptor->offer.format.iLoopEndFrame, c.loopEnd);
    // Markers, or the instrument data of INST, reach the anchor receptor.
    const bool hasMark = c.before.size() > 4 && std::memcmp(c.before.data(), "MARK", 4) == 0;
    const std::string before(c.before.begin(), c.before.end());
    // A byte search is enough here because the chunks are built above and no marker name contains
    // "INST". Going through std::string keeps the zero bytes, since the length comes from the
    // iterators.
    const bool hasInst = before.find("INST") != std::string::npos;
    // A MARK chunk with a count of 0 still leads to the anchor query: begin and end each come
    // once, with no marker in between.
    ASSERT_EQ(receptor->anchorRecorder != nullptr, hasMark || hasInst);
    if (receptor->anchorRecorder != nullptr) {
      EXPECT_EQ(receptor->anchorRecorder->begins, 1);
      EXPECT_EQ(receptor->anchorRecorder->ends, 1);
      EXPECT_EQ(receptor->anchorRecorder->anchors.size(), c.anchors);
    }
  }
}

// A damaged MARK chunk does not fail the import. The one marker that could be read whole is
// delivered, later bytes are not taken for markers, and the sound arrives in full.
TEST_F(Import, BrokenMarkChunkStaysInsideIt) {
  auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/broken_mark.aiff"), receptor.get()),
            kResultOk);
  const auto& got = receptor->anchorRecorder->anchors;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "abc");
  EXPECT_EQ(got[0].frame, 10);
  EXPECT_EQ(receptor->data.size(), 400u);
}

TEST_F(Import, FailingAnchorBeginStillEnds) {
  // The anchor recorder is made on the first query; make it fail BEGIN by
  // asking for it before the import.
  auto receptor = bufferReceptor(host(), opts(false, true, 65536, true));
  Ref<IZELRECEPTORANCHOR> anchor;
  ASSERT_EQ(receptor->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, anchor.putVoid()), kResultOk);
  receptor->anchorRecorder->beginResult = kResultOutOfMemory;
  // The test's own query was logged as well. Clearing the list lets the last expectation show that
  // the import made one query and stopped there.
  receptor->offer.calls.clear();
  EXPECT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/markers_loop.aiff"), receptor.get()),
            kResultOutOfMemory);
  // END must follow BEGIN even when BEGIN fails, so a receptor can rely on the pair. The error
  // then ends the import before a format is offered, as the call list below confirms.
  EXPECT_EQ(receptor->anchorRecorder->ends, 1);
  EXPECT_TRUE(receptor->anchorRecorder->anchors.empty());
  EXPECT_EQ(receptor->offer.calls, (std::vector<std::string>{"QUERYINTERFACE anchor"}));
}

// ---- Data that the file does not hold -----------------------------------

TEST_F(Import, TruncatedDataIsCutToWholeFrames) {
  // AIFF: 200 frames claimed, 174.5 present.
  auto aiff = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("aiff/truncated.aiff"), aiff.get()),
            kResultOk);
  EXPECT_EQ(aiff->offer.format.iNumFrames, 174);
  EXPECT_EQ(aiff->data.size(), 174u * 4);
  auto whole = bufferReceptor(host());
  ASSERT_EQ(readBuffered(host(), CLSID_AIFF, fixture("pcm/aiff_s16_stereo.aiff"), whole.get()),
            kResultOk);
  // The cut file must be a prefix of the whole one. The second range is given without an end,
  // which works because 200 frames are longer than the 174 compared.
  EXPECT_TRUE(std::equal(aiff->data.begin(), aiff->data.end(), whole->data.begin()));

  // WAVE PCM: the last 3 bytes of a stereo 16-bit file cut away.
  Bytes wave = tavtest::readFile(fixture("pcm/wave_s16_stereo.wav"));
  wave.resize(wave.size() - 3);
  auto cut = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, wave, cut.get(), IID_IZELRECEPTORSOUNDBUFFER), kResultOk);
  // Of the 800 data bytes 797 remain, and 797 / 4 gives 199 whole frames. The last byte present
  // belongs to a frame that is dropped.
  EXPECT_EQ(cut->offer.format.iNumFrames, 199);
  EXPECT_EQ(cut->data.size(), 199u * 4);

  // IMA: whole packet groups (AIFC); a cut WAVE block keeps its header and
  // its whole groups of codes.
  struct Ima {
    const char* file;
    const ZELID* classId;
  } imas[] = {{"ima/sndfile_stereo44100.wav", &CLSID_WAVE},
              {"ima/sndfile_stereo44100.aifc", &CLSID_AIFF}};
  for (const Ima& c : imas) {
    SCOPED_TRACE(c.file);
    Bytes file = tavtest::readFile(fixture(c.file));
    // The intact file is read as stored first, only to learn where its data starts and how large a
    // block is. The cut position is computed from these.
    auto stored = bufferReceptor(host(), opts(true, false));
    ASSERT_EQ(readBuffered(host(), *c.classId, fixture(c.file), stored.get()), kResultOk);
    const ZELSOUNDFORMAT full = stored->offer.format;
    // Cut in the middle of the data, 30 bytes into a block or packet group.
    const uint32_t unit = c.classId == &CLSID_WAVE ? full.iBlockAlign : 68;
    const uint32_t keep = full.iOffset + 2 * unit + 30;
    ASSERT_LT(keep, file.size());
    file.resize(keep);
    auto decoded = bufferReceptor(host());
    ASSERT_EQ(readBytes(host(), *c.classId, file, decoded.get(), IID_IZELRECEPTORSOUNDBUFFER),
              kResultOk);
    const Bytes raw = tavtest::readFile(fixture(std::string(c.file) + ".raw"));
    // A stereo WAVE block starts with 8 header bytes that already hold one frame, and each byte
    // after them carries one more. A 2048-byte block gives 2040 + 1 = 2041 frames; an IMA4 packet
    // pair gives 64.
    const uint32_t perUnit = c.classId == &CLSID_WAVE ? (unit - 8) + 1 : 64;  // stereo frames
    // Of the 30 bytes kept, 22 follow the block header. Codes come in groups of 8 bytes for 8
    // stereo frames, so 22 / 8 = 2 groups give 16 frames, and the header's own makes 17. A partial
    // IMA4 packet yields none.
    const uint32_t cutFrames = c.classId == &CLSID_WAVE ? 1 + (30 - 8) / 8 * 8 : 0;
    EXPECT_EQ(decoded->offer.format.iNumFrames, static_cast<int32_t>(2 * perUnit + cutFrames));
    ASSERT_EQ(decoded->data.size(), (2u * perUnit + cutFrames) * 4);
    EXPECT_TRUE(std::equal(decoded->data.begin(), decoded->data.end(), raw.begin()));
  }

  // Cut inside the bytes the SSND offset skips: no frames, which every path
  // reads without seeking past the end of the file.
  for (const char* compression : {static_cast<const char*>(nullptr), "ima4"}) {
    SCOPED_TRACE(compression ? compression : "PCM");
    AiffShape shape;
    shape.compression = compression;
    shape.frames = 2;
    shape.ssndOffset = 30;
    Bytes file = aiffFile(shape, Bytes(68, 0x22));
    // Removes the 68 data bytes and 20 of the 30 bytes that the offset skips. The file ends 10
    // bytes into the skipped part, so the declared start of the samples lies beyond its end.
    file.resize(file.size() - 68 - 20);
    for (const bool asStored : {false, true}) {
      auto receptor = bufferReceptor(host(), opts(asStored, !asStored));
      EXPECT_EQ(readBytes(host(), CLSID_AIFF, file, receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
                kResultOk)
          << "as stored " << asStored;
      EXPECT_EQ(receptor->offer.format.iNumFrames, 0);
      // As stored, the remaining file is still delivered whole, headers included. Only the
      // host-layout delivery has nothing to give.
      EXPECT_EQ(receptor->data.size(), asStored ? file.size() : 0u);
    }
  }
}

// ---- Bad inputs: each fails with its code and leaves the receptor alone ---

Bytes withCommRate(double rate) {
  // All but the rate stays at valid defaults, so a failure of such a file can be put down to the
  // rate.
  AiffShape s;
  s.rate = rate;
  return aiffFile(s, Bytes(40, 1));
}

// Each case damages one thing in an input that is otherwise well formed, or hands a reader bytes
// of another kind. The expected code separates malformed data from a codec that cannot be decoded,
// an unsupported snd encoding and a header that ends too early.
TEST_F(Import, BadInputsFailCleanly) {
  const Bytes pcm(40, 0x11);
  WaveShape zeroChannels;
  zeroChannels.channels = 0;
  WaveShape zeroBits;
  zeroBits.bits = 0;
  WaveShape mp3;
  mp3.tag = 0x55;
  WaveShape imaAlignBelowHeaders;  // stereo IMA blocks need 8 header bytes
  imaAlignBelowHeaders.tag = 0x11;
  imaAlignBelowHeaders.channels = 2;
  imaAlignBelowHeaders.bits = 4;
  imaAlignBelowHeaders.blockAlign = 6;
  WaveShape msAdpcmAlign0;  // no room for a block header: undecodable, not to be copied
  msAdpcmAlign0.tag = 2;
  msAdpcmAlign0.bits = 4;
  msAdpcmAlign0.blockAlign = 0;
  Bytes riffNotWave = waveFile({}, pcm);
  // Bytes 8 to 11 hold the form type, after "RIFF" and the size. Changing only these leaves every
  // chunk valid.
  std::memcpy(riffNotWave.data() + 8, "AVI ", 4);
  Bytes wrapping;  // a chunk whose size lands the walk on its own header
  {
    Bytes body;
    tag(body, "WAVE");
    tag(body, "LIST");
    // In 32-bit arithmetic 8 header bytes + 0xFFFFFFF8 wraps to 0, so a walk that adds without
    // checking would visit this chunk forever.
    le32(body, 0xFFFFFFF8);
    append(body, riffChunk("fmt ", fmtBody({})));
    append(body, riffChunk("data", pcm));
    tag(wrapping, "RIFF");
    le32(wrapping, static_cast<uint32_t>(body.size()));
    append(wrapping, body);
  }
  Bytes fmtPastEnd = waveFile({}, pcm);  // "fmt " claims 4000 bytes
  // The size of "fmt " follows 12 bytes of RIFF header and the 4-byte id, at offset 16.
  // Little-endian A0 0F is 0x0FA0 = 4000.
  fmtPastEnd[16] = 0xA0;
  fmtPastEnd[17] = 0x0F;
  AiffShape badOffset;
  badOffset.ssndOffset = 0;
  Bytes ssndOffsetBeyond = aiffFile(badOffset, pcm);
  // SSND offset field: body of SSND starts after FORM(12) + COMM(8+18) + 8.
  ssndOffsetBeyond[12 + 26 + 8 + 3] = 60;
  AiffShape unknownCodec;
  unknownCodec.compression = "ABCD";
  AiffShape zeroAiffChannels;
  zeroAiffChannels.channels = 0;
  Bytes sndEncoding1 = tavtest::readFile(fixture("snd/standard_8bit_mono.snd"));
  // The sound header starts at byte 20 in this fixture and its encoding byte is 20 bytes further
  // on. The samples begin at 42, right after that header.
  sndEncoding1[20 + 20] = 1;
  Bytes sndShort = tavtest::readFile(fixture("snd/extended_16bit_stereo.snd"));
  // The samples of this file start at byte 84, so 60 bytes end inside the header.
  sndShort.resize(60);
  Bytes sndNoChannels = tavtest::readFile(fixture("snd/extended_16bit_stereo.snd"));
  // The channel count is a big-endian 32-bit field at bytes 4 to 7 of the header. Clearing its
  // lowest byte turns 2 into 0.
  sndNoChannels[20 + 7] = 0;
  Bytes sndImaNoChannels = tavtest::readFile(fixture("snd/compressed_ima4_stereo.snd"));
  sndImaNoChannels[20 + 7] = 0;

  struct Case {
    const char* what;
    const ZELID* classId;
    Bytes bytes;
    ZELRESULT expected;
  } cases[] = {
      {"empty file", &CLSID_WAVE, {}, kResultFailed},
      {"text as WAVE", &CLSID_WAVE, Bytes(100, 'a'), kResultFailed},
      {"RIFF but not WAVE", &CLSID_WAVE, riffNotWave, kResultFailed},
      {"chunk size 0xFFFFFFF8", &CLSID_WAVE, wrapping, kResultFailed},
      {"fmt past the end", &CLSID_WAVE, fmtPastEnd, kResultFailed},
      {"fmt 0 channels", &CLSID_WAVE, waveFile(zeroChannels, pcm), kResultFailed},
      {"fmt 0 bits", &CLSID_WAVE, waveFile(zeroBits, pcm), kResultFailed},
      {"WAVE MP3 tag", &CLSID_WAVE, waveFile(mp3, pcm), kResultCannotInflate},
      {"IMA block align below the headers", &CLSID_WAVE, waveFile(imaAlignBelowHeaders, pcm),
       kResultFailed},
      {"MS ADPCM block align 0", &CLSID_WAVE, waveFile(msAdpcmAlign0, pcm), kResultFailed},
      {"AIFF as WAVE", &CLSID_WAVE, aiffFile({}, pcm), kResultFailed},
      {"AIFF rate NaN", &CLSID_AIFF, withCommRate(NAN), kResultFailed},
      {"AIFF rate infinite", &CLSID_AIFF, withCommRate(INFINITY), kResultFailed},
      {"AIFF rate 0", &CLSID_AIFF, withCommRate(0), kResultFailed},
      {"AIFF rate 0.5", &CLSID_AIFF, withCommRate(0.5), kResultFailed},
      {"AIFF rate negative", &CLSID_AIFF, withCommRate(-8000), kResultFailed},
      {"AIFF rate 2^31", &CLSID_AIFF, withCommRate(2147483648.0), kResultFailed},
      {"AIFF 0 channels", &CLSID_AIFF, aiffFile(zeroAiffChannels, pcm), kResultFailed},
      {"SSND offset beyond chunk", &CLSID_AIFF, ssndOffsetBeyond, kResultFailed},
      {"AIFC unknown codec", &CLSID_AIFF, aiffFile(unknownCodec, pcm), kResultCannotInflate},
      {"WAVE as AIFF", &CLSID_AIFF, waveFile({}, pcm), kResultFailed},
      {"snd encoding 1", &CLSID_SNDAGENT, sndEncoding1, kResultUnsupportedEncoding},
      {"snd header cut short", &CLSID_SNDAGENT, sndShort, kResultEndOfStream},
      {"snd extended 0 channels", &CLSID_SNDAGENT, sndNoChannels, kResultFailed},
      {"snd IMA4 0 channels", &CLSID_SNDAGENT, sndImaNoChannels, kResultFailed},
      {"snd empty", &CLSID_SNDAGENT, {}, kResultEndOfStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Anchors are switched on so that the path that looks for markers meets the damaged files too.
    auto buffer = bufferReceptor(host(), opts(false, true, 65536, true));
    EXPECT_EQ(resultText(readBytes(host(), *c.classId, c.bytes, buffer.get(),
                                   IID_IZELRECEPTORSOUNDBUFFER)),
              resultText(c.expected));
    // The file must be judged before the receptor hears of it. A receptor told of a format that
    // then fails would be left with half an import.
    EXPECT_FALSE(buffer->offer.inquired);
    EXPECT_TRUE(buffer->requests.empty());
    // The same bytes go through the stream interface as well, because the error must not depend on
    // how the samples were to be delivered.
    auto stream = streamReceptor(host());
    EXPECT_EQ(resultText(readBytes(host(), *c.classId, c.bytes, stream.get(),
                                   IID_IZELRECEPTORSOUNDSTREAM)),
              resultText(c.expected));
    EXPECT_TRUE(stream->offer.calls.empty());
  }
}

}  // namespace

namespace {

// Every host call of an import made to fail in turn: each ends cleanly, with
// nothing left alive, or succeeds with the same samples.
TEST_F(Import, EveryHostFailureLeavesNothingBehind) {
  const char* files[] = {"ima/sox_mono11025.wav", "aiff/markers_loop.aiff",
                         "snd/compressed_ima4_stereo.snd", "ima/ffmpeg_mono22050.aifc"};
  // Matches the file list index by index; a file added above needs its class at the same position
  // here.
  const ZELID* classes[] = {&CLSID_WAVE, &CLSID_AIFF, &CLSID_SNDAGENT, &CLSID_AIFF};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(files[k]);
    Bytes reference;
    // Round 0 runs without a fault and records the reference samples. Round n makes the nth host
    // call fail, and the loop has no bound of its own: it ends with the first round in which the
    // import finished before its fault was reached.
    for (uint64_t nth = 0;; ++nth) {
      {
        auto receptor = bufferReceptor(host(), opts(false, true, 4000, true));
        // Armed after the receptor exists, so the count starts with the calls of the import
        // itself.
        if (nth != 0) host().faults().arm(nth);
        const ZELRESULT r = readBuffered(host(), *classes[k], fixture(files[k]), receptor.get());
        // Whether the fault struck is read before disarming, and disarming comes before the checks
        // so that they do not meet a pending fault.
        const bool fired = host().faults().fired();
        host().faults().disarm();
        if (nth == 0) {
          ASSERT_EQ(r, kResultOk);
          reference = receptor->data;
          continue;
        }
        // Some failures can be absorbed, such as a refused optional interface. Success is then
        // allowed, but only with the same samples as the clean run.
        if (r == kResultOk) {
          EXPECT_EQ(receptor->data, reference) << "fault " << nth;
        }
        if (!fired) break;
      }
      // The inner braces end before this line so that the receptor is already destroyed. Checked
      // inside them, the counters would still include the receptor and what it holds.
      ASSERT_TRUE(host().counters().allZero())
          << "fault " << nth << ": " << host().counters().describe();
      // A cap in case faults keep firing, so a broken import ends the test instead of hanging it.
      ASSERT_LT(nth, 1000u);
    }
  }
}

}  // namespace

namespace {

// ---- Sniffing and the info command --------------------------------------

TEST(Sniff, PicksTheClassOrSaysWhatTheFileIs) {
  struct Case {
    const char* file;
    bool ok;
    // Holds the container's name when the file is recognised and the description of the refusal
    // when it is not; the ok flag decides which field the loop compares.
    const char* containerOrDescription;
  } cases[] = {
      {"pcm/wave_s16_stereo.wav", true, "WAVE"},
      {"pcm/aiff_s16_stereo.aiff", true, "AIFF"},
      {"pcm/aifc_none_s16_stereo.aifc", true, "AIFC"},
      {"snd/standard_8bit_mono.snd", true, "snd"},
      {"snd/format2_standard.snd", true, "snd"},
      {"snd/extended_16bit_stereo.snd", true, "snd"},
      {"snd/compressed_ima4_stereo.snd", true, "snd"},
      {"bad/sun.au", true, "au"},
      {"bad/empty.wav", false, "an empty file"},
      {"bad/not_sound.txt", false, "unrecognised content"},
      {"no/such/file.wav", false, "a file that cannot be opened (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const tavplatform::Sniffed s = tavplatform::sniffSoundFile(fixture(c.file));
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(c.ok ? s.container : s.description, c.containerOrDescription);
  }
  const tavplatform::Sniffed snd =
      tavplatform::sniffSoundFile(fixture("snd/standard_8bit_mono.snd"));
  EXPECT_EQ(snd.classId, CLSID_SNDAGENT);
  // These are file beginnings without a usable sound behind them, and the sniffer must refuse all
  // of them by name. Some are shorter than the 12 bytes that a RIFF or IFF form type needs.
  struct Head {
    Bytes bytes;
    const char* description;
  } heads[] = {
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
       "a RIFF file of form 'AVI ', not WAVE"},
      {{'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X'},
       "an IFF file of form '8SVX', not AIFF or AIFC"},
      {{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0}, "an Ogg file"},
      {{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0}, "an MP3 file"},
      {{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}, "an MP3 file"},
      {{'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB}, "a Wave64 (W64) file"},
      {{'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ',  'V',  'o',
        'i', 'c', 'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0},
       "a Creative Voice (VOC) file"},
      {{0x64, 0xA3, 0x03, 0x00, 0, 0x44, 0x2C, 0x47, 2, 0, 0, 0}, "an IRCAM / Berkeley (SF) file"},
      {{0x00, 0x02, 0xA3, 0x64, 0x47, 0x2C, 0x44, 0, 0, 0, 0, 2}, "an IRCAM / Berkeley (SF) file"},
      {{'N', 'I', 'S', 'T', '_', '1', 'A', '\n', ' ', ' ', ' ', '1'}, "a NIST SPHERE file"},
      {{'R', 'I', 'F', 'F'}, "a RIFF file too short to hold its form type"},
      {{1, 2, 3}, "too short to be a sound file (3 bytes)"},
  };
  for (const Head& h : heads) {
    // The exact size is passed along, so the 3- and 4-byte heads also check that the length is
    // tested before later bytes are looked at.
    const tavplatform::Sniffed s = tavplatform::sniffSound(h.bytes.data(), h.bytes.size());
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.description, h.description);
  }
}

TEST(InfoTool, DescribesEachFileLikeSoxi) {
  const tavtest::ToolRun run = tavtest::runTool(
      {"info", fixture("aiff/markers_loop.aiff"), fixture("ima/sox_mono22050.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Both files are described in one run and each line is searched for anywhere in the output, so
  // order is not checked. The newline at the end of each text keeps "200" from matching "2000".
  // The duration is 200 / 8000 = 0.025 s.
  for (const char* line :
       {"Container       : AIFF\n", "Encoding        : PCM 16-bit\n", "Sample rate     : 8000\n",
        "Frames          : 200\n", "Duration        : 0.025000 s\n", "Data offset     : 126\n",
        "Data size       : 400\n", "Loop            : frames 20 to 180, markers 1 to 3, forward\n",
        "Markers         : 3\n", "  id 1      frame 20         \"start\" (sustain loop start)\n",
        "  id 2      frame 100        \"middle\"\n",
        "  id 3      frame 180        \"\" (sustain loop end)\n", "Container       : WAVE\n",
        "Encoding        : IMA ADPCM\n", "Block align     : 256\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "in\n" << run.out;
  }
}

TEST(InfoTool, JsonForProgramsAndFailuresNamed) {
  const tavtest::ToolRun one =
      tavtest::runTool({"info", "--json", fixture("snd/compressed_ima4_stereo.snd")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // The output is an array even for one file, so a program can parse it the same way for any
  // number of files.
  EXPECT_EQ(one.out.front(), '[');
  // The numbers hang together: four packet pairs of 68 bytes make 272 bytes and decode to 4 x 64 =
  // 256 frames. A missing loop is null, while missing markers are an empty list.
  for (const char* field :
       {"\"container\": \"snd\"", "\"encoding\": \"IMA4\"", "\"sample_rate\": 8000",
        "\"channels\": 2", "\"bits_per_sample\": 16", "\"frames\": 256", "\"data_offset\": 84",
        "\"data_size\": 272", "\"block_align\": 68", "\"loop\": null", "\"markers\": []"}) {
    EXPECT_NE(one.out.find(field), std::string::npos) << field << " in " << one.out;
  }

  const tavtest::ToolRun several = tavtest::runTool(
      {"info", "--json", fixture("aiff/markers_only.aiff"), fixture("bad/not_sound.txt")});
  // One unreadable file makes the exit code 1 but does not suppress the others: the good file's
  // entry is still printed, and the failure goes to the error output with the file's name.
  EXPECT_EQ(several.exitCode, 1);
  EXPECT_EQ(several.out.front(), '[');
  EXPECT_NE(several.out.find("{\"id\": -2, \"frame\": 7, \"label\": \"x\"}"), std::string::npos)
      << several.out;
  EXPECT_NE(
      several.err.find("not_sound.txt: reading the header failed: kResultSourceRefused (not a "
                       "sound this tool reads: unrecognised content"),
      std::string::npos)
      << several.err;

  const tavtest::ToolRun broken = tavtest::runTool({"info", fixture("bad/zero_channels.wav")});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("zero_channels.wav: reading the header failed: kResultFailed"),
            std::string::npos)
      << broken.err;

  // Exit code 2 means wrong usage and 1 means that a file failed. The text file would fail by
  // itself, so getting 2 in the second call shows that the unknown option takes precedence.
  EXPECT_EQ(tavtest::runTool({"info"}).exitCode, 2);
  EXPECT_EQ(tavtest::runTool({"info", "--bogus", fixture("bad/not_sound.txt")}).exitCode, 2);
}

}  // namespace
