// libtavsound's reading through its C API: the frames a sound delivers do
// not depend on how many are asked for at a time, frames decoded before a
// failure come out before the failure is reported, and a sound that ends
// short of its declared frames fails.
#include "tavsound/embed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/convert_options.h"
#include "support/session.h"
#include "support/text.h"

namespace {

// What one run of reads delivered, with the channels interleaved.
struct Frames {
  std::vector<int32_t> samples;
  ZELRESULT end = kResultOk;  // the result of the last read
};

// Reads from the current position until a read fails or brings no frames, so the caller opens or
// rewinds the sound first. The buffer is sized from channels, which must be the sound's own count
// or a read could write past its end.
Frames readAll(tav_sound* sound, size_t block, size_t channels) {
  Frames frames;
  std::vector<int32_t> buffer(block * channels);
  for (;;) {
    size_t got = 0;
    frames.end = tav_sound_read(sound, TAV_SAMPLES_INT32, buffer.data(), block, &got);
    // Frames counted by a failing read are dropped here, so those decoded before a failure only
    // show up if an earlier read returned them with kResultOk.
    if (frames.end != kResultOk || got == 0) return frames;
    // got counts frames, hence the factor. A short read does not end the loop; only zero frames or
    // a failure does.
    frames.samples.insert(frames.samples.end(), buffer.begin(), buffer.begin() + got * channels);
  }
}

// Reads each file once in very large blocks as the reference, then rewinds and reads it again in
// several small sizes. Both the samples and the final result have to match.
TEST(Embed, ReadsDeliverTheSameFramesInAnyBlockSize) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  struct Case {
    const char* file;
    ZELRESULT end;
  } cases[] = {
      {"pcm/aiff_s24_stereo.aiff", kResultOk},
      {"ima/sox_stereo44100.wav", kResultOk},
      {"snd/compressed_ima4_stereo.snd", kResultOk},
      // A bad block after 4082 good frames: those come first, then the failure.
      {"fuzz/embed_bad_ima_block.wav", kResultFailed},
      // "fact" says 8164 frames, the data holds 2325 (blocks by the rate rule,
      // as the fmt chunk gives no block align): the sound is the 2325.
      {"fuzz/embed_ima_short_of_fact.wav", kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    tav_sound* sound = nullptr;
    ASSERT_EQ(tav_sound_open_file(host, tavtest::fixture(c.file).c_str(), nullptr, &sound),
              kResultOk)
        << tav_last_error();
    tav_info info{};
    // The caller states the record's size before the call; a record that is too small is refused.
    info.size = sizeof info;
    ASSERT_EQ(tav_sound_info(sound, &info), kResultOk);
    const size_t channels = static_cast<size_t>(info.channels);
    const Frames whole = readAll(sound, 1 << 20, channels);
    EXPECT_EQ(whole.end, c.end);
    if (c.end == kResultOk) {
      // info.frames counts a frame once for all channels. For the file with the overlong "fact"
      // this also makes the info report the 2325 frames that are there, not the declared 8164.
      EXPECT_EQ(whole.samples.size(), static_cast<size_t>(info.frames) * channels);
    } else {
      // This counts samples, and equals the 4082 frames only because the file is mono. The
      // one-sample buffer below relies on that too.
      EXPECT_EQ(whole.samples.size(), 4082u);
      EXPECT_NE(std::string(tav_last_error()).find("decoding failed"), std::string::npos);
      // Starting at 1 shows that the failing call itself sets the count to 0. Reading on after a
      // failure repeats the failure instead of skipping past it.
      size_t got = 1;
      int32_t sample = 0;
      EXPECT_EQ(tav_sound_read(sound, TAV_SAMPLES_INT32, &sample, 1, &got), c.end) << "kept";
      EXPECT_EQ(got, 0u);
    }
    // In blocks of 1000 the failing file's last 82 good frames do not fill a block. They must
    // still come from a successful read, with the failure left to the next one.
    for (const size_t block : {1, 7, 64, 1000}) {
      // Rewinding also has to clear a kept failure, or the failing file would deliver nothing in
      // these runs.
      ASSERT_EQ(tav_sound_rewind(sound), kResultOk);
      const Frames run = readAll(sound, block, channels);
      EXPECT_EQ(run.end, c.end) << block;
      EXPECT_EQ(run.samples, whole.samples) << block;
    }
    tav_sound_free(sound);
  }
  tav_host_free(host);
}

// A seek lands where reading from the start would have got to, forward,
// back and past the end; 64-bit floats are the integers scaled by 2^-31.
TEST(Embed, SeeksLandWhereReadingWould) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  for (const char* file : {"pcm/aiff_s24_stereo.aiff", "ima/sox_stereo44100.wav"}) {
    SCOPED_TRACE(file);
    tav_sound* sound = nullptr;
    ASSERT_EQ(tav_sound_open_file(host, tavtest::fixture(file).c_str(), nullptr, &sound), kResultOk)
        << tav_last_error();
    // The channel count is fixed at 2 here and in the arithmetic below, so a file added to the
    // list has to be stereo.
    const Frames whole = readAll(sound, 1 << 20, 2);
    ASSERT_EQ(whole.end, kResultOk);
    const uint64_t frames = whole.samples.size() / 2;
    // The order matters, as each seek starts where the last read stopped: to the middle, back,
    // near the end, to the start, to the end, past it, and back from there. frames is unsigned, so
    // frames - 3 needs at least three frames.
    for (const uint64_t target :
         {frames / 2, uint64_t{1}, frames - 3, uint64_t{0}, frames, frames + 5, uint64_t{1000}}) {
      // An arbitrary start value, so that a call that left the position unset would show.
      uint64_t at = 12345;
      ASSERT_EQ(tav_sound_seek(sound, target, &at), kResultOk) << tav_last_error();
      // A target past the end is no error: frames + 5 succeeds and lands on frames.
      EXPECT_EQ(at, std::min(target, frames));
      double part[2 * 50];
      size_t got = 0;
      ASSERT_EQ(tav_sound_read(sound, TAV_SAMPLES_FLOAT64, part, 50, &got), kResultOk);
      // Near the end a read is short: from frames - 3 it brings 3 frames, from the end 0, both
      // with kResultOk.
      EXPECT_EQ(got, std::min<uint64_t>(50, frames - at)) << target;
      // Exact comparison is sound: a double holds every 32-bit integer, and dividing by a power of
      // two does not round.
      for (size_t i = 0; i < got * 2; ++i)
        ASSERT_EQ(part[i], whole.samples[at * 2 + i] / 2147483648.0) << target << " " << i;
    }
    tav_sound_free(sound);
  }
  tav_host_free(host);
}

// Samples in memory are a sound to read and convert; values that cannot be
// are refused as the caller's.
TEST(Embed, SamplesInMemoryAreASound) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  // Three stereo frames, interleaved: (0, -1), (32767, -32768) and (1234, -4321), with both ends
  // of the 16-bit range among them.
  const int16_t samples[] = {0, -1, 32767, -32768, 1234, -4321};
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_samples(host, TAV_SAMPLES_INT16, samples, 3, 2, 11025, nullptr, &sound),
            kResultOk)
      << tav_last_error();
  tav_info info{};
  info.size = sizeof info;
  ASSERT_EQ(tav_sound_info(sound, &info), kResultOk);
  // Samples that never were a file are still described as one, by container and encoding.
  EXPECT_EQ(std::string(info.container) + " " + info.encoding, "WAVE PCM 16-bit");
  EXPECT_EQ(info.frames, 3u);
  EXPECT_EQ(info.sample_rate, 11025);
  const tav_convert_options wide = tavtest::convertOptions("aiff", "signed", 24);
  void* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(tav_sound_convert_memory(sound, &wide, &bytes, &size), kResultOk) << tav_last_error();
  tav_sound* aiff = nullptr;
  ASSERT_EQ(tav_sound_open_memory(host, bytes, size, "aiff", &aiff), kResultOk) << tav_last_error();
  // The bytes are released before aiff is read, so the test relies on the opened sound no longer
  // needing the caller's buffer.
  tav_free(bytes);
  // info still has the size set above, so it can be filled again.
  ASSERT_EQ(tav_sound_info(aiff, &info), kResultOk);
  EXPECT_EQ(std::string(info.container) + " " + info.encoding, "AIFF PCM 24-bit");
  const Frames back = readAll(aiff, 2, 2);
  ASSERT_EQ(back.samples.size(), 6u);
  // 32-bit samples are left-justified, so 16 bits move up by 65536: 32767 becomes 2147418112 and
  // -32768 becomes -2147483648. The 24 bits in between lose nothing.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(back.samples[i], samples[i] * 65536) << i;
  tav_sound_free(aiff);

  const tav_convert_options odd = tavtest::convertOptions("aiff", nullptr, 12);
  EXPECT_EQ(tav_sound_convert_memory(sound, &odd, &bytes, &size), kResultFailed);
  EXPECT_EQ(tav_last_error_kind(), TAV_ERROR_ARGUMENT);
  EXPECT_TRUE(tavtest::contains(tav_last_error(), "-b 12")) << tav_last_error();
  // Sound Designer II's fork has no place in the bytes: refused, not cut off.
  const tav_convert_options sd2 = tavtest::convertOptions("sd2", nullptr, 0);
  // A different code from the 12-bit case: those options are valid in themselves, but the result
  // cannot be held in memory.
  EXPECT_EQ(tav_sound_convert_memory(sound, &sd2, &bytes, &size), kResultUnsupportedEncoding);
  EXPECT_TRUE(tavtest::contains(tav_last_error(), "resource fork beside it")) << tav_last_error();
  tav_sound_free(sound);
  // Not null at first, to show that a refused open clears the caller's pointer.
  tav_sound* none = reinterpret_cast<tav_sound*>(1);
  // Each tuple spoils one argument: an unknown sample format, no channels, a rate of zero.
  for (const auto& [format, channels, rate] :
       {std::tuple{9, 2, 8000}, std::tuple{1, 0, 8000}, std::tuple{1, 2, 0}}) {
    EXPECT_EQ(tav_sound_open_samples(host, format, samples, 3, channels, rate, "x", &none),
              kResultFailed);
    EXPECT_EQ(tav_last_error_kind(), TAV_ERROR_ARGUMENT) << tav_last_error();
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_NE(tav_sound_open_file(host, "/no/such.wav", nullptr, &none), kResultOk);
  // A file that cannot be opened is not counted as a wrong argument, so callers can tell the two
  // kinds apart.
  EXPECT_EQ(tav_last_error_kind(), TAV_ERROR_OTHER);
  tav_host_free(host);
}

// A conversion's warnings are the tool's lines; each conversion starts
// without the last one's.
TEST(Embed, WarningsOfTheLastConversion) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  // 1.5 and -3.0 lie beyond full scale and account for the 2 in the expected warning; 0.5 and 0.25
  // fit.
  const float loud[] = {0.5f, 1.5f, -3.0f, 0.25f};
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_samples(host, TAV_SAMPLES_FLOAT32, loud, 4, 1, 8000, "loud", &sound),
            kResultOk)
      << tav_last_error();
  // Copies the text and frees it, as the caller owns it. "(none)" keeps a null pointer apart from
  // an empty text, so comparing with "" demands a real, empty string.
  auto warned = [&] {
    char* text = nullptr;
    EXPECT_EQ(tav_sound_warnings(sound, &text), kResultOk) << tav_last_error();
    const std::string said = text ? text : "(none)";
    tav_free(text);
    return said;
  };
  EXPECT_EQ(warned(), "");
  // toPcm forces the floats into integers, where they clip; keep leaves them as floats; odd asks
  // for a width that is refused.
  const tav_convert_options toPcm = tavtest::convertOptions("wav", nullptr, 0, 1),
                            keep = tavtest::convertOptions("wav"),
                            odd = tavtest::convertOptions("aiff", nullptr, 12);
  void* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(tav_sound_convert_memory(sound, &toPcm, &bytes, &size), kResultOk) << tav_last_error();
  tav_free(bytes);
  EXPECT_EQ(warned(),
            "loud: warning: 2 float samples reached full scale (values at and beyond 1.0 are "
            "clipped)\n");
  // A conversion refused for its options also drops the warnings of the one before.
  EXPECT_EQ(tav_sound_convert_memory(sound, &odd, &bytes, &size), kResultFailed);
  EXPECT_EQ(warned(), "");
  // Repeated only to have a warning in place again, so that the next conversion has something to
  // clear.
  ASSERT_EQ(tav_sound_convert_memory(sound, &toPcm, &bytes, &size), kResultOk);
  tav_free(bytes);
  ASSERT_EQ(tav_sound_convert_memory(sound, &keep, &bytes, &size), kResultOk) << tav_last_error();
  tav_free(bytes);
  EXPECT_EQ(warned(), "") << "kept as float, nothing is clipped";
  // Even without a sound the call has to set the text to null instead of leaving the old value.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(tav_sound_warnings(nullptr, &text), kResultFailed);
  EXPECT_EQ(text, nullptr);
  tav_sound_free(sound);
  tav_host_free(host);
}

// The conversion options beyond the encoding are convert's: the same bytes
// as the tool's for the same options, and the same refusals.
TEST(Embed, ProcessingOptionsAreConvertsOptions) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  const std::string hello = std::string(TAVSOUND_EXAMPLES) + "/hello.wav";
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_file(host, hello.c_str(), nullptr, &sound), kResultOk)
      << tav_last_error();
  // Several steps at once, so the library has to apply them in the tool's order to get the same
  // bytes.
  tav_convert_options processed = tavtest::convertOptions("aiff", nullptr, 24);
  processed.dither = 1;
  processed.rate = 44100;
  processed.quality = "very-high";
  processed.channels = 2;
  processed.gain = 1;
  processed.gain_db = -3;
  tav_convert_options normed = tavtest::convertOptions("wav");
  normed.norm = 1;
  normed.norm_dbfs = -1;
  normed.dither = 1;  // processing narrows to the source's width: dither applies there
  // Raw GSM: GSM 6.10 without asking, the 22050 Hz sound resampled to 8000 Hz.
  tav_convert_options gsm = tavtest::convertOptions("gsm");
  gsm.gain = 1;
  gsm.gain_db = -1;
  tav_convert_options fastest = tavtest::convertOptions("flac");
  // Level 0 is a real level, so the separate compression flag is what asks for it.
  fastest.compression = 1;
  fastest.compression_level = 0;
  tav_convert_options smallest = fastest;
  smallest.compression_level = 8;
  // Pairs each set of options with the tool arguments that mean the same. The target format is not
  // repeated in args, as the loop passes it from options->to.
  const struct {
    const tav_convert_options* options;
    std::vector<std::string> args;
  } cases[] = {
      {&fastest, {"--compression", "0"}},
      {&smallest, {"--compression=8"}},
      {&processed,
       {"-b", "24", "--dither", "--rate", "44100", "--quality", "very-high", "--channels", "2",
        "--gain", "-3"}},
      {&normed, {"--norm=-1", "--dither"}},
      {&gsm, {"--gain", "-1"}},
  };
  tavtest::TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert", "--to", c.options->to};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(hello);
    // The name's ending stands for no format, which leaves the choice to --to. Each round writes
    // over the file of the one before.
    args.push_back(dir.file("tool.out"));
    const tavtest::ToolRun run = tavtest::runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    void* bytes = nullptr;
    size_t size = 0;
    // The one sound serves every case without a rewind, so each conversion has to start from its
    // first frame, as the tool does in a fresh process.
    ASSERT_EQ(tav_sound_convert_memory(sound, c.options, &bytes, &size), kResultOk)
        << tav_last_error();
    // Byte for byte, dithered cases included, so the dither noise has to be repeatable between the
    // library and the tool.
    EXPECT_EQ(
        std::vector<uint8_t>(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size),
        tavtest::readFile(dir.file("tool.out")))
        << c.args[0];
    tav_free(bytes);
  }
  // One refusal: set turns acceptable options into ones to be refused, and message is a part of
  // the expected error. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct Refused {
    void (*set)(tav_convert_options&);
    const char* message;
  };
  const Refused refused[] = {
      {[](tav_convert_options& o) { o.rate = 0.5; }, "rate: a rate in Hz"},
      {[](tav_convert_options& o) { o.quality = "best"; }, "quality: quick"},
      {[](tav_convert_options& o) { o.quality = "high"; }, "quality goes with rate"},
      {[](tav_convert_options& o) { o.channels = 3; }, "channels: 1 or 2"},
      {[](tav_convert_options& o) { o.gain = 1, o.gain_db = 300; }, "gain_db"},
      {[](tav_convert_options& o) { o.norm = 1, o.norm_dbfs = 1; }, "norm_dbfs"},
      {[](tav_convert_options& o) { o.fast = 1; }, "dither and fast go with"},
      {[](tav_convert_options& o) { o.compression = 1, o.compression_level = 3; },
       "compression goes with flac"},
      {[](tav_convert_options& o) { o.to = "flac", o.compression = 1, o.compression_level = 9; },
       "compression_level: a level from 0 to 8"},
      {[](tav_convert_options& o) { o.to = "flac", o.compression = 1, o.compression_level = -1; },
       "compression_level: a level from 0 to 8"},
      {[](tav_convert_options& o) { o.to = "gsm", o.rate = 16000; },
       "rate: raw GSM holds 8000 Hz only"},
      {[](tav_convert_options& o) { o.to = "gsm", o.pcm = 1; },
       "pcm asks for PCM; raw GSM holds GSM 6.10 only"},
  };
  for (const Refused& r : refused) {
    // Made anew for each case, so that no change carries over and each refusal comes from its own
    // fields.
    tav_convert_options o = tavtest::convertOptions("wav");
    r.set(o);
    // Not null, so that the check below proves the refused call cleared it.
    void* bytes = reinterpret_cast<void*>(1);
    size_t size = 1;
    EXPECT_EQ(tav_sound_convert_memory(sound, &o, &bytes, &size), kResultFailed) << r.message;
    EXPECT_EQ(tav_last_error_kind(), TAV_ERROR_ARGUMENT) << r.message;
    EXPECT_TRUE(tavtest::contains(tav_last_error(), r.message)) << tav_last_error();
    EXPECT_EQ(bytes, nullptr);
  }
  tav_sound_free(sound);
  tav_host_free(host);
}

// Every call refuses what it cannot use with a code and a message, and hands
// out nothing.
TEST(Embed, BadArgumentsFailWithAMessage) {
  // Starts as a non-null value to show that a failed creation hands back null.
  tav_host* host = reinterpret_cast<tav_host*>(1);
  EXPECT_EQ(tav_host_new("/no/such/module/folder", &host), kResultFailed);
  EXPECT_EQ(host, nullptr);
  EXPECT_NE(std::string(tav_last_error()).find("/no/such/module/folder"), std::string::npos);

  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_file(host, tavtest::fixture("pcm/wave_s16_stereo.wav").c_str(), nullptr,
                                &sound),
            kResultOk);
  // Not null either, so the two refused opens have to clear it.
  tav_sound* other = reinterpret_cast<tav_sound*>(1);
  tav_info info{};
  info.size = sizeof info;
  tav_marker marker{};
  marker.size = sizeof marker;
  char* json = nullptr;
  void* bytes = nullptr;
  size_t size = 0, got = 0;
  int16_t frame[2];
  // mp3 names a format that cannot be written. none names no format at all, and a conversion into
  // memory has no file name to take one from.
  const tav_convert_options mp3 = tavtest::convertOptions("mp3"),
                            none = tavtest::convertOptions(nullptr);
  // The calls run in order while this list is built, before any result is checked. The output
  // checks after the loop therefore see what all of them left behind. The file has no markers, so
  // marker 0 is already past the end.
  const std::pair<const char*, ZELRESULT> calls[] = {
      {"open without a path", tav_sound_open_file(host, nullptr, nullptr, &other)},
      {"open memory without bytes", tav_sound_open_memory(host, nullptr, 4, "x", &other)},
      {"info of no sound", tav_sound_info(nullptr, &info)},
      {"marker past the end", tav_sound_marker(sound, 0, &marker)},
      {"json of no sound", tav_sound_info_json(nullptr, &json)},
      {"read of no format", tav_sound_read(sound, 9, frame, 1, &got)},
      {"read without a buffer", tav_sound_read(sound, TAV_SAMPLES_INT16, nullptr, 1, &got)},
      {"convert to no format", tav_sound_convert_memory(sound, &mp3, &bytes, &size)},
      {"convert into memory without one", tav_sound_convert_memory(sound, &none, &bytes, &size)},
      {"convert to an unknown name", tav_sound_convert_file(sound, "/tmp/x.mp3", nullptr)},
      {"resources of a sound file",
       tav_resources_json(host, tavtest::fixture("pcm/wave_s16_stereo.wav").c_str(), &json)},
  };
  for (const auto& [what, result] : calls) EXPECT_NE(result, kResultOk) << what;
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(json, nullptr);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
  // The successes are long past by now, so the last failure's message has to be still there.
  EXPECT_STRNE(tav_last_error(), "");
  tav_sound_free(sound);
  tav_host_free(host);
}

// Records start with their size: one below the first version is refused with
// a message naming the record, a longer one (a newer caller's) gets the fields
// the library knows and keeps the rest.
TEST(Embed, RecordsAreReadAndFilledUpToTheirSize) {
  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  tav_sound* sound = nullptr;
  ASSERT_EQ(tav_sound_open_file(host, tavtest::fixture("aiff/markers_loop.aiff").c_str(), nullptr,
                                &sound),
            kResultOk);
  void* bytes = nullptr;
  size_t size = 0;

  tav_info small{};
  // Ends the record just before marker_count, which is shorter than the first version.
  small.size = offsetof(tav_info, marker_count);
  EXPECT_EQ(tav_sound_info(sound, &small), kResultFailed);
  EXPECT_TRUE(tavtest::contains(tav_last_error(), "sizeof(tav_info)")) << tav_last_error();
  // Still null as initialised: a refused record is not filled in part.
  EXPECT_EQ(small.container, nullptr);
  // A size of 0 is what a caller who forgot to set it would pass.
  tav_marker noSize{};
  EXPECT_EQ(tav_sound_marker(sound, 0, &noSize), kResultFailed);
  EXPECT_TRUE(tavtest::contains(tav_last_error(), "sizeof(tav_marker)")) << tav_last_error();
  tav_convert_options options = tavtest::convertOptions("aiff");
  options.size = 0;
  EXPECT_EQ(tav_sound_convert_memory(sound, &options, &bytes, &size), kResultFailed);
  EXPECT_TRUE(tavtest::contains(tav_last_error(), "sizeof(tav_convert_options)"))
      << tav_last_error();
  EXPECT_EQ(bytes, nullptr);

  // Stands for a newer caller's record: the known fields first, then one the library has not heard
  // of.
  struct {
    tav_info info;
    uint32_t added;
  } later{};
  later.info.size = sizeof later;
  // A recognisable pattern, so that a library clearing or filling all the stated size would be
  // caught.
  later.added = 0xA5A5A5A5;
  ASSERT_EQ(tav_sound_info(sound, &later.info), kResultOk) << tav_last_error();
  // The size stays the caller's and is not replaced by that of the library's own record.
  EXPECT_EQ(later.info.size, sizeof later);
  EXPECT_STREQ(later.info.container, "AIFF");
  EXPECT_EQ(later.info.marker_count, 3u);
  EXPECT_EQ(later.added, 0xA5A5A5A5u);
  struct {
    tav_marker marker;
    uint32_t added;
  } laterMarker{{sizeof laterMarker, 0, 0, nullptr, 0}, 0xA5A5A5A5};
  ASSERT_EQ(tav_sound_marker(sound, 0, &laterMarker.marker), kResultOk) << tav_last_error();
  EXPECT_EQ(laterMarker.marker.frame, 20u);
  EXPECT_EQ(laterMarker.added, 0xA5A5A5A5u);
  // A record of the version before "outside" keeps what lies past it.
  tav_marker firstMarker{};
  // The stated size stops right before outside, so the 7 set below must survive the call.
  firstMarker.size = offsetof(tav_marker, outside);
  firstMarker.outside = 7;
  ASSERT_EQ(tav_sound_marker(sound, 0, &firstMarker), kResultOk) << tav_last_error();
  EXPECT_EQ(firstMarker.frame, 20u);
  EXPECT_EQ(firstMarker.outside, 7);
  struct {
    tav_convert_options options;
    uint32_t added;
  } laterOptions{tavtest::convertOptions("aiff"), 1};
  // Raised from the plain record's size to take in the added field. That field is 1, so an unknown
  // field that is not zero does not get the options refused.
  laterOptions.options.size = sizeof laterOptions;
  ASSERT_EQ(tav_sound_convert_memory(sound, &laterOptions.options, &bytes, &size), kResultOk)
      << tav_last_error();
  EXPECT_GT(size, 0u);
  // Copied before the buffer is freed; the reference for the two conversions below.
  const std::vector<uint8_t> plain(static_cast<uint8_t*>(bytes),
                                   static_cast<uint8_t*>(bytes) + size);
  tav_free(bytes);
  // A caller of the first version: what lies past its size is never read.
  tav_convert_options first = tavtest::convertOptions("aiff", "u-law", 8);
  // Encoding and everything after it fall outside this size. Were u-law with 8 bits read all the
  // same, the output would differ from plain.
  first.size = offsetof(tav_convert_options, encoding);
  ASSERT_EQ(tav_sound_convert_memory(sound, &first, &bytes, &size), kResultOk) << tav_last_error();
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size),
            plain);
  tav_free(bytes);
  // Nor by a caller of the version before the compression level.
  tav_convert_options beforeCompression = tavtest::convertOptions("aiff");
  // Compression is refused for anything but flac, and 99 is out of range besides, so success here
  // shows that neither field was read.
  beforeCompression.compression = 1;
  beforeCompression.compression_level = 99;
  beforeCompression.size = offsetof(tav_convert_options, compression);
  ASSERT_EQ(tav_sound_convert_memory(sound, &beforeCompression, &bytes, &size), kResultOk)
      << tav_last_error();
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size),
            plain);
  tav_free(bytes);
  tav_sound_free(sound);
  tav_host_free(host);
}

}  // namespace
