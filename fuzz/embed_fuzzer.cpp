// libtavsound on arbitrary bytes: a sound opened from memory reads the
// frames its description promises, the same in every sample format and block
// size and after a seek, and converts into a file the strict header reader accepts and that
// opens again with the channels and the frames its header claims.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "strict_header.h"
#include "tavsound/embed.h"

namespace {

// INT32_MAX has no exact float and rounds up to 2^31, so dividing by 2^31 gives exactly 1.0;
// capping at this value, 1 - 2^-24, keeps such a sample inside [-1, 1).
constexpr float kBelowOne = 0x1.fffffep-1f;  // the largest float below 1

// The host is made on the first call and shared by later inputs; no code here frees it. An empty
// TAVSOUND_MODULE counts as unset and falls back to the built-in directory.
tav_host* embedHost() {
  static tav_host* host = [] {
    const char* env = std::getenv("TAVSOUND_MODULE");
    tav_host* h = nullptr;
    const ZELRESULT r = tav_host_new(env && *env ? env : TAVSOUND_FUZZ_MODULE_DIR, &h);
    TAVFUZZ_CHECK(r == kResultOk, "tav_host_new: %s", tav_last_error());
    return h;
  }();
  return host;
}

// Every frame of the sound in one format, block by block.
template <class T>
std::vector<T> readAll(tav_sound* sound, tav_sample_format format, size_t block, size_t channels,
                       ZELRESULT* result) {
  std::vector<T> out;
  // tav_sound_read counts in frames while the vectors count in samples, hence the factor of
  // channels here and in the insert below. T has to be the type that format names, as the read
  // sees only a pointer.
  std::vector<T> buffer(block * channels);
  for (;;) {
    size_t got = 0;
    *result = tav_sound_read(sound, format, buffer.data(), block, &got);
    // This comes before the copy because got sets its length: a larger count would make the insert
    // run past the end of buffer.
    TAVFUZZ_CHECK(got <= block, "read %zu frames into %zu", got, block);
    // A block that comes with a failure is dropped, but the samples of earlier reads are returned.
    // The caller compares lengths even for sounds that fail partway, so frames ahead of the fault
    // must arrive through successful reads at any block size.
    if (*result != kResultOk || got == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got * channels);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::Bytes in(data, size);
  // Bits 0 and 1 pick the target and bit 2 the PCM flag: a choice of 6 converts to snd with pcm
  // set. The next byte gives a block of 1 to 97 frames.
  const uint8_t choice = in.u8();
  const size_t block = 1 + in.u8() % 97;
  static const char* const kTargets[] = {"wav", "aiff", "snd", "aifc"};
  const char* to = kTargets[choice & 3];
  const int pcm = (choice >> 2) & 1;

  tav_sound* sound = nullptr;
  if (tav_sound_open_memory(embedHost(), in.rest(), in.restSize(), "input", &sound) != kResultOk) {
    TAVFUZZ_CHECK(sound == nullptr, "a failed open handed out a sound");
    TAVFUZZ_CHECK(*tav_last_error() != '\0', "a failure without a message");
    return 0;
  }
  tav_info info{};
  info.size = sizeof info;
  TAVFUZZ_CHECK(tav_sound_info(sound, &info) == kResultOk, "info: %s", tav_last_error());
  char* json = nullptr;
  TAVFUZZ_CHECK(tav_sound_info_json(sound, &json) == kResultOk, "json: %s", tav_last_error());
  tav_free(json);
  for (uint32_t m = 0; m < info.marker_count; ++m) {
    tav_marker marker{};
    marker.size = sizeof marker;
    TAVFUZZ_CHECK(tav_sound_marker(sound, m, &marker) == kResultOk, "marker %u", m);
  }

  const size_t channels = static_cast<size_t>(info.channels);
  ZELRESULT r32 = kResultOk, r16 = kResultOk, rf = kResultOk;
  // This first pass needs no rewind, and its samples are the reference for the other formats and
  // for the seek.
  const std::vector<int32_t> s32 =
      readAll<int32_t>(sound, TAV_SAMPLES_INT32, block, channels, &r32);
  // Only a sound that reads to its end owes the full frame count; one that fails midway is held to
  // agreement between the formats.
  if (r32 == kResultOk)
    TAVFUZZ_CHECK(s32.size() == static_cast<size_t>(info.frames) * channels,
                  "%zu samples for %d frames of %zu channels", s32.size(), info.frames, channels);
  tav_sound_rewind(sound);
  const std::vector<int16_t> s16 = readAll<int16_t>(sound, TAV_SAMPLES_INT16, 64, channels, &r16);
  tav_sound_rewind(sound);
  const std::vector<float> f32 = readAll<float>(sound, TAV_SAMPLES_FLOAT32, 7, channels, &rf);
  tav_sound_rewind(sound);
  ZELRESULT rd = kResultOk;
  const std::vector<double> f64 = readAll<double>(sound, TAV_SAMPLES_FLOAT64, 5, channels, &rd);
  TAVFUZZ_CHECK(r16 == r32 && rf == r32 && rd == r32, "the formats disagree on failing");
  TAVFUZZ_CHECK(f64.size() == s32.size(), "float64 length %zu of %zu", f64.size(), s32.size());
  // A double holds any int32 divided by 2^31 exactly, so the comparison needs no tolerance.
  for (size_t i = 0; i < s32.size(); ++i)
    TAVFUZZ_CHECK(f64[i] == s32[i] / 2147483648.0, "float64 sample %zu", i);
  // A seek lands where reading got to, and reads on from there.
  const uint64_t frames = channels ? s32.size() / channels : 0;
  if (r32 == kResultOk && channels > 0) {
    // The target runs from 0 to frames + 1, so it can lie past the end. With a block of 10, a
    // choice of 37 and 100 frames, 407 % 102 is 101: the seek must land at 100 and nothing is left
    // to read.
    const uint64_t target = (block * 37u + choice) % (frames + 2);
    uint64_t at = 0;
    TAVFUZZ_CHECK(tav_sound_seek(sound, target, &at) == kResultOk, "seek: %s", tav_last_error());
    TAVFUZZ_CHECK(at == std::min(target, frames), "seek to %llu landed at %llu of %llu",
                  static_cast<unsigned long long>(target), static_cast<unsigned long long>(at),
                  static_cast<unsigned long long>(frames));
    const std::vector<int32_t> rest =
        readAll<int32_t>(sound, TAV_SAMPLES_INT32, block, channels, &r32);
    TAVFUZZ_CHECK(r32 == kResultOk && rest.size() == (frames - at) * channels &&
                      std::equal(rest.begin(), rest.end(), s32.begin() + at * channels),
                  "after a seek to %llu the frames differ", static_cast<unsigned long long>(at));
  }
  // The loop below indexes the three vectors with one counter, so their equal lengths must be
  // settled first.
  TAVFUZZ_CHECK(s16.size() == s32.size() && f32.size() == s32.size(),
                "lengths differ: %zu %zu %zu (%x)", s32.size(), s16.size(), f32.size(), r32);
  for (size_t i = 0; i < s32.size(); ++i) {
    // The shift drops the low half and rounds down, not toward zero: -1 gives -1, and 0x0001FFFF
    // gives 1.
    TAVFUZZ_CHECK(s16[i] == static_cast<int16_t>(s32[i] >> 16), "int16 sample %zu", i);
    // Scaled by 2^-31 and kept below 1: the top of the scale is the float below 1.
    const float scaled = std::min(static_cast<float>(s32[i]) / 2147483648.0f, kBelowOne);
    TAVFUZZ_CHECK(f32[i] == scaled, "float sample %zu", i);
    TAVFUZZ_CHECK(f32[i] >= -1.0f && f32[i] < 1.0f, "float sample %zu beyond [-1, 1)", i);
  }

  void* bytes = nullptr;
  size_t length = 0;
  tav_convert_options options{};
  options.size = sizeof options;
  options.to = to;
  options.pcm = pcm;
  // A refusal is accepted whatever its reason, as long as no bytes come with it.
  if (tav_sound_convert_memory(sound, &options, &bytes, &length) == kResultOk) {
    // What a conversion writes passes the strict header reader and opens
    // again with the channels and the frames its header claims.
    const tavstrict::Claims claims =
        tavstrict::inspect(static_cast<const uint8_t*>(bytes), length, tavstrict::kOwnOutputPads);
    TAVFUZZ_CHECK(claims.error.empty(), "converted to %s%s, %zu bytes: %s", to, pcm ? " (pcm)" : "",
                  length, claims.error.c_str());
    tav_sound* again = nullptr;
    const ZELRESULT reopened = tav_sound_open_memory(embedHost(), bytes, length, "output", &again);
    TAVFUZZ_CHECK(reopened == kResultOk, "converted to %s, the sound does not open: %s", to,
                  tav_last_error());
    tav_info out{};
    out.size = sizeof out;
    tav_sound_info(again, &out);
    TAVFUZZ_CHECK(out.channels == info.channels, "%d channels became %d", info.channels,
                  out.channels);
    // The count is held against the header's claim, not info.frames, so the written file is judged
    // by its own promise.
    TAVFUZZ_CHECK(out.frames == claims.frames, "converted to %s: %u frames open, %llu claimed", to,
                  out.frames, static_cast<unsigned long long>(claims.frames));
    // The reopened sound goes before the bytes it was opened on, so it cannot outlive them.
    tav_sound_free(again);
    tav_free(bytes);
  } else {
    TAVFUZZ_CHECK(bytes == nullptr && length == 0, "a failed conversion handed out bytes");
  }
  tav_sound_free(sound);
  return 0;
}
