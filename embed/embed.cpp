// libtavsound: the C face of our host platform. What a sound is and how it
// converts come from core/ (describe.h, export.h), as for the tool; this file
// only keeps handles, converts samples and turns failures into codes and
// messages.
#include "tavsound/embed.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "describe.h"
#include "export.h"
#include "holds.h"
#include "input.h"
#include "json.h"
#include "open_file.h"
#include "plan.h"
#include "platform.h"
#include "receptors.h"
#include "tavsound/bytes.h"
#include "text.h"
#include "walk.h"

#ifndef TAVSOUND_VERSION
// Used only when the build defines no version; tav_version then returns "0".
#define TAVSOUND_VERSION "0"
#endif

using tavplatform::Host;
using tavplatform::ModuleSet;
using tavplatform::Ref;
using tavplatform::StreamReceptor;

// Host is built from the loaded modules. Members are destroyed in reverse order, so declaring
// modules first keeps them until the host is gone.
struct tav_host {
  std::unique_ptr<ModuleSet> modules;
  std::unique_ptr<Host> host;
};

// For a sound in memory, input.sound points into bytes, so that vector must not change once
// openBytes has run. The receptor and the reader are declared after both and are therefore
// destroyed before the data they read. owner is a plain pointer: the host has to outlive its
// sounds.
struct tav_sound {
  tav_host* owner = nullptr;
  std::string name;
  tavcore::InputSound input;   // a file, a resource of one (its fork held), or bytes
  std::vector<uint8_t> bytes;  // bytes in memory
  tavcore::FileInfo info;
  tavcore::FileIdentity identity;  // of the file opened, which no conversion may replace

  // The decoded samples, once read.
  Ref<IZELREADER> reader;
  Ref<StreamReceptor> receptor;
  ZELSOUNDFORMAT format{};
  std::vector<uint8_t> pending;  // the start of a frame not yet whole
  std::vector<uint8_t> chunk;
  bool ended = false;
  // Counts from the start of the sound or the last restart. The check for a short stream and the
  // steps of a seek both rely on it.
  uint64_t delivered = 0;  // frames
  // A decoding failure after frames already delivered in the same call,
  // reported by the next call.
  ZELRESULT failure = kResultOk;
  std::string failureMessage;
  // What the last successful conversion warned of, one line each.
  std::vector<std::string> warnings;

  const tavcore::SoundBytes& source() const { return input.sound; }
};

namespace {

// One message and one kind for each thread, so calls on different threads do not overwrite each
// other's failure.
thread_local std::string lastError;
thread_local tav_error_kind lastKind = TAV_ERROR_OTHER;

// Clears the message as well, so the text of an earlier failure does not linger after a success.
ZELRESULT ok() {
  lastError.clear();
  lastKind = TAV_ERROR_OTHER;
  return kResultOk;
}

// A failure carrying a success code would read as success to the caller, so kResultOk is turned
// into kResultFailed. The kind goes back to OTHER here, which is why failArgument sets its own
// afterwards.
ZELRESULT fail(ZELRESULT code, std::string message) {
  lastError = std::move(message);
  lastKind = TAV_ERROR_OTHER;
  return code == kResultOk ? kResultFailed : code;
}

// A value the caller passed is wrong (a format, an encoding, a width).
ZELRESULT failArgument(std::string message) {
  const ZELRESULT r = fail(kResultFailed, std::move(message));
  lastKind = TAV_ERROR_ARGUMENT;
  return r;
}

// Runs body; an exception (memory, mostly) never crosses into the caller.
template <class Body>
ZELRESULT guarded(Body body) {
  // bad_alloc is caught ahead of std::exception, its base class, so that it keeps its own code.
  // Each handler also sets the message, so an exception reaches the caller like other failures.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(kResultOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    return fail(kResultFailed, e.what());
  } catch (...) {
    return fail(kResultFailed, "unexpected failure");
  }
}

// Tries a non-empty TAVSOUND_MODULE first, then the folder this code was loaded from, preferring
// its tavsound subfolder. A match returns the folder, not the file in it.
std::string defaultModulePath() {
  if (const char* env = std::getenv("TAVSOUND_MODULE"); env && *env) return env;
  Dl_info self{};
  // Finds the file that holds this code by asking which one contains the address of tav_host_new.
  if (dladdr(reinterpret_cast<void*>(&tav_host_new), &self) != 0 && self.dli_fname) {
    const std::filesystem::path dir = std::filesystem::path(self.dli_fname).parent_path();
    std::error_code ec;
    // The module folder is the one holding TAVSOUND.
    for (const auto& candidate : {dir / "tavsound", dir}) {
      if (std::filesystem::exists(candidate / "TAVSOUND.so", ec)) return candidate.string();
    }
  }
  // A bare name with no folder, left to ModuleSet::load to find.
  return "TAVSOUND.so";
}

// Reads the header of the sound's input and hands the sound out.
ZELRESULT openSound(tav_host* host, std::unique_ptr<tav_sound> sound, tav_sound** out) {
  // Until release() the unique_ptr owns the sound, so an unreadable header frees it and *out is
  // not touched.
  sound->owner = host;
  sound->info = tavcore::describe(*host->host, sound->input);
  if (!sound->info.ok)
    return fail(sound->info.failure.code,
                sound->name + ": " + tavcore::headerFailure(sound->info.failure));
  *out = sound.release();
  return ok();
}

// Starts the decoded read: the reader hands a stream receptor its sound
// stream in the host's layout, kept for the reads that follow.
ZELRESULT startReading(tav_sound* s) {
  Host& host = *s->owner->host;
  StreamReceptor::Options options;
  options.mode = StreamReceptor::Mode::Keep;
  options.choices.asStored = false;
  options.choices.decoded = true;
  Ref<StreamReceptor> receptor =
      Ref<StreamReceptor>::adopt(new (std::nothrow) StreamReceptor(host, options));
  if (!receptor) return fail(kResultOutOfMemory, "out of memory");
  Ref<IZELREADER> reader;
  Ref<IZELDATAOBJECT> data;
  // Each step runs only if the one before it succeeded, so r holds the first failure. A READ that
  // succeeds but leaves no kept stream counts as a failure too, since readFrames takes its bytes
  // from there.
  ZELRESULT r = host.create(s->input.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = tavcore::newDataObject(host, s->source(), data);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  if (r == kResultOk && !receptor->kept) r = kResultFailed;
  if (r != kResultOk)
    return fail(r, tavcore::StepFailure{s->name, tavcore::Step::Decoding,
                                        tavcore::Failure::of(r, tavplatform::resultReason(r))}
                       .line());
  const ZELSOUNDFORMAT& f = receptor->offer.format;
  // The conversion loops cover widths of 1 to 4 bytes and readFrames divides by the frame size, so
  // other widths and a channel count below 1 have to stop here.
  if (f.iNumChannels < 1 || f.iBytesPerSample < 1 || f.iBytesPerSample > 4)
    return fail(kResultUnsupportedEncoding, s->name + ": decoding failed: samples of " +
                                                std::to_string(f.iBytesPerSample) + " bytes in " +
                                                std::to_string(f.iNumChannels) + " channels");
  // The sound is changed only after the checks have passed. A failed start leaves receptor null
  // and stores no failure, so the next read tries to start again.
  s->format = f;
  s->reader = std::move(reader);
  s->receptor = std::move(receptor);
  s->pending.clear();
  s->ended = false;
  s->delivered = 0;
  return kResultOk;
}

// One sample of the host's layout (8-bit unsigned, wider little-endian) as a
// full-scale 32-bit value.
template <int Bytes>
inline int32_t fullScale(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    // Flipping the top bit turns unsigned into signed: 0x80 becomes 0, 0xFF becomes 0x7F000000 and
    // 0x00 becomes the lowest value, 0x80000000. The shift is made on an unsigned value, so moving
    // a bit into the sign position does not overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80) << 24);
  } else if constexpr (Bytes == 2) {
    return static_cast<int32_t>(uint32_t{tavbytes::readLe16(p)} << 16);
  } else if constexpr (Bytes == 3) {
    // The shift puts the sample's own sign bit at the top: 0x800000 becomes 0x80000000, the lowest
    // value.
    return static_cast<int32_t>(tavbytes::readLe24(p) << 8);
  } else {
    return static_cast<int32_t>(tavbytes::readLe32(p));
  }
}

// The largest float below 1.
constexpr float kBelowOne = 1.0f - 1.0f / 16777216.0f;

template <int Bytes, class Out>
void convertLoop(const uint8_t* in, size_t samples, Out* out) {
  for (size_t i = 0; i < samples; ++i) {
    const int32_t v = fullScale<Bytes>(in + i * Bytes);
    if constexpr (std::is_same_v<Out, int16_t>) {
      // Keeps the top 16 bits without rounding or dither: a 24-bit 0x123456 is widened to
      // 0x12345600 and gives 0x1234. A 16-bit sample comes back unchanged.
      out[i] = static_cast<int16_t>(v >> 16);
    } else if constexpr (std::is_same_v<Out, int32_t>) {
      out[i] = v;
    } else if constexpr (std::is_same_v<Out, double>) {
      // A double holds every 32-bit integer exactly and the factor is a power of two, so nothing
      // is rounded; the highest value stays below 1 and needs no clamp.
      out[i] = static_cast<double>(v) * (1.0 / 2147483648.0);
    } else {
      // Values within 64 of the top round up to 1; the range stays [-1, 1).
      out[i] = std::min(static_cast<float>(v) * (1.0f / 2147483648.0f), kBelowOne);
    }
  }
}

// One loop per sample width and format, so the compiler can vectorise it.
template <class Out>
void convertTo(const uint8_t* in, size_t samples, int bytes, void* out) {
  Out* o = static_cast<Out*>(out);
  switch (bytes) {
    case 1:
      return convertLoop<1>(in, samples, o);
    case 2:
      return convertLoop<2>(in, samples, o);
    case 3:
      return convertLoop<3>(in, samples, o);
    // startReading lets no width above 4 through, so what is left here is 4 bytes.
    default:
      return convertLoop<4>(in, samples, o);
  }
}

void convertSamples(const uint8_t* in, size_t samples, int bytes, tav_sample_format format,
                    void* out) {
  // There is no default case: a value outside the four formats would leave the buffer unwritten,
  // so callers check with knownFormat first.
  switch (format) {
    case TAV_SAMPLES_INT16:
      return convertTo<int16_t>(in, samples, bytes, out);
    case TAV_SAMPLES_INT32:
      return convertTo<int32_t>(in, samples, bytes, out);
    case TAV_SAMPLES_FLOAT32:
      return convertTo<float>(in, samples, bytes, out);
    case TAV_SAMPLES_FLOAT64:
      return convertTo<double>(in, samples, bytes, out);
  }
}

// Bytes of one sample in the caller's buffer. The default serves both 4-byte formats, INT32 and
// FLOAT32; a new format of another size needs its own case.
size_t sampleSize(tav_sample_format format) {
  switch (format) {
    case TAV_SAMPLES_INT16:
      return 2;
    case TAV_SAMPLES_FLOAT64:
      return 8;
    default:
      return 4;
  }
}

// Takes the plain integer, so that it can be checked before it is cast to the enum. The test is a
// range: a format added beyond FLOAT64 is refused until this line, sampleSize and convertSamples
// all know it.
bool knownFormat(int32_t format) {
  return format >= TAV_SAMPLES_INT16 && format <= TAV_SAMPLES_FLOAT64;
}

// Reads up to max frames into out, or drops them when out is null; see
// tav_sound_read.
ZELRESULT readFrames(tav_sound* s, tav_sample_format format, void* frames, size_t max_frames,
                     size_t* got) {
  // A stored failure answers each read until restart clears it; the stream is not tried again.
  if (s->failure != kResultOk) return fail(s->failure, s->failureMessage);
  if (!s->receptor) {
    // The reader is made at the first read, so a sound that is only described or converted never
    // starts one.
    if (const ZELRESULT r = startReading(s); r != kResultOk) return r;
  }
  const int bytes = s->format.iBytesPerSample;
  const size_t channels = static_cast<size_t>(s->format.iNumChannels);
  const size_t frameBytes = static_cast<size_t>(bytes) * channels;
  constexpr size_t kChunkBytes = 1 << 16;
  auto* out = static_cast<uint8_t*>(frames);
  size_t done = 0;
  while (done < max_frames && !s->ended) {
    // Works in pieces of about 64 KiB, yet at least one frame however wide it is. For 16-bit
    // stereo, 65536 / 4 + 1 = 16385 frames.
    const size_t wanted = std::min(max_frames - done, kChunkBytes / frameBytes + 1);
    // pending is shorter than one frame and wanted is at least one, so the count asked for below
    // is above 0.
    const size_t have = s->pending.size();
    s->chunk.resize(wanted * frameBytes);
    std::copy(s->pending.begin(), s->pending.end(), s->chunk.begin());
    uint32_t read = 0;
    const uint32_t asked = static_cast<uint32_t>(s->chunk.size() - have);
    const ZELRESULT r = s->receptor->kept->READ(s->chunk.data() + have, asked, &read);
    // A failing read may still have delivered bytes before the failure.
    if (r == kResultEndOfStream || read > asked) read = 0;
    // A success without bytes is taken as the end; otherwise a stream that delivers nothing would
    // keep this loop running forever.
    if (r == kResultEndOfStream || (r == kResultOk && read == 0)) s->ended = true;
    // A stream that ends short of the frames the header declares is a
    // failure, as it is for a conversion.
    ZELRESULT failure = r == kResultEndOfStream ? kResultOk : r;
    // The stream may stop in the middle of a frame. With 4-byte frames, 3 bytes pending and 6 read
    // make 9: two frames are converted and the last byte goes back to pending for the next round.
    const size_t total = have + read;
    const size_t whole = total / frameBytes;
    if (out != nullptr)
      convertSamples(s->chunk.data(), whole * channels, bytes, format,
                     out + done * channels * sampleSize(format));
    done += whole;
    s->delivered += whole;
    s->pending.assign(s->chunk.begin() + static_cast<std::ptrdiff_t>(whole * frameBytes),
                      s->chunk.begin() + static_cast<std::ptrdiff_t>(total));
    // A header that declares 1000 frames with a stream that ends after 990 is a failure. A
    // declared count below 0 is taken as 0, since the cast to unsigned would otherwise make it
    // huge.
    if (s->ended && failure == kResultOk &&
        s->delivered < static_cast<uint64_t>(std::max(s->format.iNumFrames, 0)))
      failure = kResultEndOfStream;
    if (failure != kResultOk) {
      std::string message =
          tavcore::StepFailure{s->name, tavcore::Step::Decoding,
                               tavcore::Failure::of(failure, tavplatform::resultReason(failure))}
              .line();
      // Kept for every later read; the frames before it go out first.
      s->failure = failure;
      s->failureMessage = std::move(message);
      if (done == 0) return fail(s->failure, s->failureMessage);
      break;
    }
  }
  *got = done;
  return ok();
}

// Returns the sound to its state before the first read: with receptor null, the next readFrames
// builds a new reader and begins at frame 0. The kept failure is cleared as well, so a sound that
// failed can be tried again. info and warnings stay.
void restart(tav_sound* s) {
  s->receptor.reset();
  s->reader.reset();
  s->pending.clear();
  s->ended = false;
  s->delivered = 0;
  s->failure = kResultOk;
}

// A sound over bytes the sound holds (sound->bytes), named sound->name.
ZELRESULT openBytes(tav_host* host, std::unique_ptr<tav_sound> sound, tav_sound** out) {
  // Takes a pointer into sound->bytes, so the vector must be complete by now. Moving the
  // unique_ptr afterwards leaves the tav_sound, and so this pointer, where it is.
  tavcore::SoundBytes memory{sound->name, true, sound->bytes.data(), sound->bytes.size()};
  // The result is passed on without a test; describe, called by openSound, decides whether the
  // bytes can be opened.
  const tavplatform::Sniffed sniffed = tavcore::sniffBytes(memory);
  sound->input = {sound->name, memory, sniffed.classId, sniffed.container, nullptr, nullptr, {}};
  return openSound(host, std::move(sound), out);
}

// A WAVE holding samples (little-endian, as this machine keeps them).
static_assert(std::endian::native == std::endian::little);

// Appends the low byte first, the order of RIFF fields: 0x1234 goes out as 34 12. putU32 builds on
// this, low half first.
void putU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

void putU32(std::vector<uint8_t>& v, uint32_t x) {
  putU16(v, static_cast<uint16_t>(x));
  putU16(v, static_cast<uint16_t>(x >> 16));
}

// Copies exactly four characters, without the terminating zero, so tag must have at least four.
void putTag(std::vector<uint8_t>& v, const char* tag) {
  v.insert(v.end(), tag, tag + 4);
}

// The text print writes, in memory the caller frees with tav_free.
template <class Print>
ZELRESULT jsonText(Print print, char** json) {
  // open_memstream settles text and size when the stream is flushed or closed, so text is used
  // only after fclose. The buffer comes from malloc, which matches the std::free in tav_free.
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return fail(kResultOutOfMemory, "out of memory");
  // print may throw while it builds strings. Neither the stream nor its buffer has an owner that
  // would release it, so both are freed here before the exception goes on to guarded.
  try {
    print(out);
  } catch (...) {
    std::fclose(out);
    std::free(text);
    throw;
  }
  // Has to be asked before fclose, after which the stream may not be touched.
  const bool failed = std::ferror(out) != 0;
  std::fclose(out);
  if (failed) {
    std::free(text);
    return fail(kResultOutOfMemory, "out of memory");
  }
  *json = text;
  return ok();
}

// Each record's first version ends at its last field then. A caller's record
// may be longer (built with a newer header) than ours.
constexpr size_t kInfoFirst = offsetof(tav_info, marker_count) + sizeof(uint32_t);
// These sizes stay fixed when a record gains fields. Moving one to a newer field would refuse
// callers built with the older header.
constexpr size_t kMarkerFirst = offsetof(tav_marker, label) + sizeof(const char*);
constexpr size_t kConvertOptionsFirst = offsetof(tav_convert_options, pcm) + sizeof(int32_t);
// encoding lies past the first version, so a caller's record may end before it; convertOptions
// then sees it as null.
static_assert(offsetof(tav_convert_options, encoding) >= kConvertOptionsFirst);
constexpr size_t kPlanOptionsFirst = offsetof(tav_plan_options, resource) + sizeof(const char*);

// Refuses a record whose size is below its first version.
ZELRESULT checkSize(uint32_t size, size_t first, const char* function, const char* record) {
  // Catches a size left at 0 as well, before fields are read from or written to a record too short
  // for them.
  if (size >= first) return kResultOk;
  return fail(kResultFailed, std::string(function) + ": " + record + ".size is " +
                                 std::to_string(size) + ", below the " + std::to_string(first) +
                                 " bytes of its first version; set it to sizeof(" + record + ")");
}

// Hands out the fields of a filled record that fit the caller's.
template <class Record>
void deliver(Record filled, Record* out) {
  // The filled record carries 0 as its size, so the caller's own value is put back before the
  // copy. A longer record keeps its tail untouched; a shorter one gets only the bytes it has room
  // for. checkSize must have passed first.
  filled.size = out->size;
  std::memcpy(out, &filled, std::min<size_t>(out->size, sizeof(Record)));
}

// What a conversion's decoding and processing saw, for its warnings.
struct Watches {
  // Stores the addresses of its own members in c, so it must not be copied or moved, and it has to
  // live until exportWarnings has read c.
  explicit Watches(tavcore::Conversion& c) {
    c.watch = &decode;
    c.processWatch = &process;
  }
  tavplatform::DecodeWatch decode;
  tavcore::ProcessWatch process;
};

ZELRESULT convertOptions(Host& host, const tav_convert_options* given, const char* path,
                         tavcore::Conversion& c) {
  // Zeroed before the copy, so fields beyond the caller's size read as 0 or null, which the tests
  // below take as not given. Everything after this reads the copy, never the caller's record.
  tav_convert_options known{};
  if (given != nullptr) {
    const ZELRESULT r =
        checkSize(given->size, kConvertOptionsFirst, "tav_sound_convert", "tav_convert_options");
    if (r != kResultOk) return r;
    std::memcpy(&known, given, std::min<size_t>(given->size, sizeof known));
  }
  const tav_convert_options* options = given ? &known : nullptr;
  const char* to = options ? options->to : nullptr;
  c.pcm = options && options->pcm != 0;
  // A format given in to wins over the name: with "aiff" and a path ending in .wav the target is
  // AIFF. path is null for a conversion into memory, which has no name to go by.
  if (to != nullptr) {
    if (!tavcore::targetByName(to, &c.target))
      return failArgument(std::string("no output format '") + to +
                          "' (wav, aiff, aifc, snd, au, caf, rifx, sd2, flac or gsm)");
  } else if (path == nullptr) {
    return failArgument("converting into memory needs a format (to)");
  } else if (!tavcore::targetByExtension(path, &c.target)) {
    return failArgument(std::string(path) +
                        ": cannot tell the format from the name; give wav, aiff, aifc, snd, au, "
                        "caf, rifx, sd2, flac or gsm");
  }
  if (options == nullptr) return kResultOk;
  // The processing, as convert's options take it.
  tavcore::Processing& p = c.process;
  if (options->rate != 0) {
    // Written as a negated range so that NaN, for which each comparison is false, is refused.
    // gain_db and norm_dbfs are tested in the same way.
    if (!(options->rate >= 1 && options->rate <= 2147483647))
      return failArgument("rate: a rate in Hz from 1 to 2147483647");
    p.rate = options->rate;
  }
  if (options->quality != nullptr) {
    if (!tavcore::qualityByName(options->quality, &p.quality))
      return failArgument("quality: quick, low, medium, high or very-high");
    // The rate was stored just above, so 0 here means that none was given.
    if (p.rate == 0) return failArgument("quality goes with rate");
  }
  if (options->channels != 0) {
    if (options->channels != 1 && options->channels != 2) return failArgument("channels: 1 or 2");
    p.channels = options->channels;
  }
  // gain has a flag of its own because 0 dB is a level a caller may ask for. norm and compression
  // have theirs for the same reason: 0 dBFS and level 0 are valid.
  if (options->gain != 0) {
    if (!(options->gain_db >= -200 && options->gain_db <= 200))
      return failArgument("gain_db: a number of dB from -200 to 200");
    p.gain = true;
    p.gainDb = options->gain_db;
  }
  if (options->norm != 0) {
    if (!(options->norm_dbfs >= -200 && options->norm_dbfs <= 0))
      return failArgument("norm_dbfs: a level from -200 to 0 dBFS");
    p.norm = true;
    p.normDb = options->norm_dbfs;
  }
  if (options->compression != 0) {
    if (options->compression_level < 0 || options->compression_level > 8)
      return failArgument("compression_level: a level from 0 to 8");
    if (c.target.classId != CLSID_FLAC) return failArgument("compression goes with flac");
    c.target.compression = options->compression_level;
  }
  tavcore::EncodingChoice choice;
  choice.name = options->encoding ? options->encoding : "";
  choice.bits = options->bits;
  choice.dither = options->dither != 0;
  choice.fast = options->fast != 0;
  std::string why;
  // Fills c.output, which the checks that follow read, so this has to run before them and after
  // the target is settled.
  if (!tavcore::resolveEncoding(host, choice, c.target, &c.output, &why)) return failArgument(why);
  // A processed sound narrows to the source's width: dither may apply there.
  if (p.active() && choice.dither && !choice.fast && !c.output.asked)
    c.output = tavcore::OutputEncoding{true, kNullId, 0, true, false};
  // Dither alone passes when processing is active, because the step above has just replaced the
  // output with one that was asked for. fast without an encoding or bits is refused either way.
  if ((choice.dither || choice.fast) && !c.output.asked)
    return failArgument("dither and fast go with an encoding or bits");
  // An empty name means that the encoding did not come from the caller's choice but from the
  // format itself, so the message names the format and what it holds.
  if (c.pcm && c.output.asked && !isNullId(c.output.encoding))
    return failArgument(choice.name.empty()
                            ? "pcm asks for PCM; " + tavcore::holdsOf(host, c.target.classId).name +
                                  " holds " + tavcore::encodingName(c.output.encoding, 0) + " only"
                            : "pcm asks for PCM; the encoding " + choice.name + " is another");
  // Also called when no rate was given; p.rate is then 0, which keeps the source's.
  if (!tavcore::targetTakesRate(c.target, p.rate, &why)) return failArgument("rate: " + why);
  return kResultOk;
}

// The JSON object of tav_plan_json.
void printPlan(const tavcore::Walk& walk, const tavcore::Plan& plan, FILE* out) {
  using tavcore::jsonString;
  std::fputs("{\"outputs\": [", out);
  for (size_t n = 0; n < plan.outputs.size(); ++n) {
    const tavcore::PlannedOutput& o = plan.outputs[n];
    // Only an output that runs reports its source; a refused one prints null for both resource and
    // volume_path.
    const tavplatform::Resource* r = o.runs ? o.source.resource : nullptr;
    const std::string& onVolume = o.source.volumePath;
    // The strings made inside the call live until the end of the statement, so their c_str() may
    // be passed on directly. resource is a bare number or null, not a quoted string.
    std::fprintf(out,
                 "%s\n  {\"input\": %s, \"label\": %s, \"volume_path\": %s, \"resource\": %s, ",
                 n ? "," : "", jsonString(o.file).c_str(), jsonString(o.in).c_str(),
                 o.runs && !onVolume.empty() ? jsonString(onVolume).c_str() : "null",
                 r ? std::to_string(r->id).c_str() : "null");
    std::fprintf(out, "\"output\": %s, \"ok\": %s", jsonString(o.out).c_str(),
                 o.runs ? "true" : "false");
    // A refused output carries four more fields: step, code, reason and message. A reader of the
    // JSON should test ok before looking for them.
    if (!o.runs)
      std::fprintf(out, ", \"step\": %s, \"code\": %s, \"reason\": %s, \"message\": %s",
                   jsonString(tavcore::stepText(o.refused.step)).c_str(),
                   jsonString(o.refused.why.name()).c_str(),
                   jsonString(o.refused.why.reason).c_str(), jsonString(o.refused.line()).c_str());
    // The array is printed even when it is empty, so the key is always there.
    std::fputs(", \"same_body\": [", out);
    for (size_t i = 0; i < o.sameBody.size(); ++i)
      std::fprintf(out, "%s%d", i ? ", " : "", o.sameBody[i]);
    std::fputs("]}", out);
  }
  std::fprintf(out, "\n], \"skipped\": %zu, \"notes\": [", plan.skipped);
  const std::vector<std::string> notes = tavcore::walkNotes(walk);
  for (size_t n = 0; n < notes.size(); ++n)
    std::fprintf(out, "%s%s", n ? ", " : "", jsonString(notes[n]).c_str());
  std::fputs("]}\n", out);
}

}  // namespace

extern "C" {

// Points into this thread's message. A later call on the thread that sets or clears the message
// makes the pointer stale, so copy the text to keep it.
const char* tav_last_error(void) {
  return lastError.c_str();
}

// Tells a wrong argument from other failures. After a success it is OTHER, since ok() resets it.
int32_t tav_last_error_kind(void) {
  return lastKind;
}

const char* tav_result_name(ZELRESULT code) {
  return tavplatform::resultName(code);
}

const char* tav_version(void) {
  return TAVSOUND_VERSION;
}

// For the blocks handed out by jsonText and tav_sound_convert_memory, which both come from malloc.
// Null is accepted, as std::free does nothing with it.
void tav_free(void* memory) {
  std::free(memory);
}

ZELRESULT tav_host_new(const char* module_path, tav_host** out) {
  // With a place given, *out is null until the host is complete, so a failure leaves no half-built
  // handle behind.
  if (out == nullptr) return fail(kResultFailed, "tav_host_new: no place for the host");
  *out = nullptr;
  return guarded([&] {
    auto host = std::make_unique<tav_host>();
    std::string error;
    // A null module_path selects the search of defaultModulePath. The modules must be loaded
    // before the Host that is built on them; if a later step fails, the unique_ptr takes both down
    // in the reverse order.
    host->modules = ModuleSet::load(module_path ? module_path : defaultModulePath(), &error);
    if (!host->modules) return fail(kResultFailed, error);
    host->host = std::make_unique<Host>(*host->modules);
    const ZELRESULT r = host->host->registerAll();
    if (r != kResultOk)
      return fail(r, "registering the module's classes failed: " +
                         tavcore::Failure::of(r, tavplatform::resultReason(r)).text());
    *out = host.release();
    return ok();
  });
}

// Releases the Host before the modules it was built from. Sounds keep a plain pointer to this
// host, so free them first.
void tav_host_free(tav_host* host) {
  if (host == nullptr) return;
  host->host.reset();
  delete host;
}

IZELHOST* tav_host_services(tav_host* host) {
  return host ? host->host->services() : nullptr;
}

ZELRESULT tav_sound_open_file(tav_host* host, const char* path, const char* resource,
                              tav_sound** out) {
  // Cleared before the arguments are checked, so even a refused call leaves null and not an old
  // handle.
  if (out) *out = nullptr;
  if (host == nullptr || path == nullptr || out == nullptr)
    return fail(kResultFailed, "tav_sound_open_file: needs a host, a path and a place");
  return guarded([&] {
    auto sound = std::make_unique<tav_sound>();
    const std::string selector = resource ? resource : "";
    // A null selector means that none was given. An empty string is still a request, so the two
    // are kept apart.
    tavcore::Input input = tavcore::openSingleInput(path, resource ? &selector : nullptr);
    if (!input.ok) {
      // Inputs are refused with one code; other failures are the system's.
      return fail(input.failure.code,
                  std::string(path) + ": reading the header failed: " + input.failure.reason);
    }
    sound->input = std::move(input.sounds.front());
    sound->identity = input.identity;
    // Asked of the input after its move into the sound. This name begins the messages of header
    // and decoding failures.
    sound->name = sound->input.label();
    return openSound(host, std::move(sound), out);
  });
}

ZELRESULT tav_sound_open_volume(tav_host* host, const char* path, const char* volume_path,
                                const char* resource, tav_sound** out) {
  if (out) *out = nullptr;
  if (host == nullptr || path == nullptr || volume_path == nullptr || out == nullptr)
    return fail(kResultFailed,
                "tav_sound_open_volume: needs a host, a path, a path on the volume and a place");
  return guarded([&] {
    const std::string selector = resource ? resource : "", onVolume = volume_path;
    // Holds a pointer to onVolume, which therefore has to live until openInput returns.
    const tavcore::VolumeRequest request{&onVolume};
    tavcore::Input input = tavcore::openInput(path, resource ? &selector : nullptr, &request);
    if (!input.ok)
      return fail(input.failure.code,
                  std::string(path) + ": reading the header failed: " + input.failure.reason);
    // The one snd resource picked, else the file's data fork.
    const std::string label = std::string(path) + " (" + onVolume + ")";
    tavcore::InputSound* chosen = nullptr;
    // A selector must leave exactly one sound. Without one, several may be listed and the loop
    // below picks among them.
    if (resource && input.sounds.size() != 1)
      return fail(kResultSourceRefused, label + ": reading the header failed: '" + selector +
                                            "' names more than one snd resource");
    // With a selector the single sound is taken. Without one, only an entry that has no resource
    // will do, the data fork; when the list holds nothing but resources, chosen stays null and the
    // call is refused.
    for (tavcore::InputSound& s : input.sounds)
      if (resource || !s.resource) chosen = &s;
    if (chosen == nullptr)
      return fail(kResultSourceRefused, label +
                                            ": reading the header failed: its data fork is "
                                            "no sound; pick an snd resource by its id");
    auto sound = std::make_unique<tav_sound>();
    sound->input = std::move(*chosen);
    sound->identity = input.identity;
    sound->name = sound->input.label();
    return openSound(host, std::move(sound), out);
  });
}

ZELRESULT tav_sound_open_memory(tav_host* host, const void* bytes, size_t size, const char* name,
                                tav_sound** out) {
  if (out) *out = nullptr;
  // Null bytes are accepted together with a size of 0; whether an empty sound can be opened is
  // then left to openBytes.
  if (host == nullptr || (bytes == nullptr && size != 0) || out == nullptr)
    return fail(kResultFailed, "tav_sound_open_memory: needs a host, the bytes and a place");
  if (size > UINT32_MAX) return fail(kResultFailed, "tav_sound_open_memory: more than 4 GB");
  return guarded([&] {
    auto sound = std::make_unique<tav_sound>();
    sound->name = name ? name : "(memory)";
    const auto* begin = static_cast<const uint8_t*>(bytes);
    // The sound keeps its own copy, so the caller may release the buffer once this returns.
    sound->bytes.assign(begin, begin + size);
    return openBytes(host, std::move(sound), out);
  });
}

// Puts a 44-byte WAVE header in front of a copy of the samples and opens the result as bytes in
// memory. The caller's samples thus take the same path of sniffing, header reading and decoding as
// a WAVE handed to tav_sound_open_memory.
ZELRESULT tav_sound_open_samples(tav_host* host, int32_t format, const void* samples, size_t frames,
                                 int32_t channels, int32_t rate, const char* name,
                                 tav_sound** out) {
  if (out) *out = nullptr;
  if (host == nullptr || (samples == nullptr && frames != 0) || out == nullptr)
    return fail(kResultFailed, "tav_sound_open_samples: needs a host, the samples and a place");
  if (!knownFormat(format))
    return failArgument("tav_sound_open_samples: no sample format " + std::to_string(format));
  if (channels < 1 || channels > 65535)
    return failArgument("tav_sound_open_samples: " + std::to_string(channels) +
                        " channels (1 to 65535)");
  if (rate < 1) return failArgument("tav_sound_open_samples: a rate of " + std::to_string(rate));
  const size_t sample = sampleSize(static_cast<tav_sample_format>(format));
  // Computed in 64 bits: at most 8 * 65535 = 524280 bytes a frame, which even times the highest
  // int32_t rate cannot wrap in the test below.
  const uint64_t frameBytes = static_cast<uint64_t>(sample) * static_cast<uint64_t>(channels);
  constexpr uint64_t kHeader = 44;
  // Divides instead of multiplying, so a huge frames cannot wrap. For 16-bit stereo the limit is
  // 4294967251 / 4 = 1073741812 frames.
  if (frames > (UINT32_MAX - kHeader) / frameBytes)
    return fail(kResultTooLarge, "tav_sound_open_samples: more samples than a WAVE holds (4 GiB)");
  // The header keeps bytes per second in 32 bits: mono in 64-bit samples stops at 4294967295 / 8 =
  // 536870911 Hz.
  if (static_cast<uint64_t>(rate) * frameBytes > UINT32_MAX)
    return failArgument("tav_sound_open_samples: a rate of " + std::to_string(rate) +
                        " Hz is more bytes a second than a WAVE holds");
  return guarded([&] {
    auto sound = std::make_unique<tav_sound>();
    sound->name = name ? name : "(samples)";
    const uint32_t dataBytes = static_cast<uint32_t>(frames * frameBytes);
    std::vector<uint8_t>& v = sound->bytes;
    v.reserve(kHeader + dataBytes);
    const bool isFloat = format == TAV_SAMPLES_FLOAT32 || format == TAV_SAMPLES_FLOAT64;
    putTag(v, "RIFF");
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself. 1000 frames of
    // 16-bit stereo are 4000 data bytes, so the field holds 36 + 4000 = 4036.
    putU32(v, static_cast<uint32_t>(kHeader - 8 + dataBytes));
    putTag(v, "WAVE");
    putTag(v, "fmt ");
    putU32(v, 16);
    // WAVE format tag 3 is IEEE float and 1 is integer PCM. The width alone cannot tell them
    // apart, since INT32 and FLOAT32 are both 32 bits.
    putU16(v, isFloat ? 3 : 1);
    putU16(v, static_cast<uint16_t>(channels));
    putU32(v, static_cast<uint32_t>(rate));
    putU32(v, static_cast<uint32_t>(static_cast<uint64_t>(rate) * frameBytes));
    putU16(v, static_cast<uint16_t>(frameBytes));
    putU16(v, static_cast<uint16_t>(sample * 8));
    putTag(v, "data");
    putU32(v, dataBytes);
    const auto* begin = static_cast<const uint8_t*>(samples);
    // A sample takes 2, 4 or 8 bytes, so the data is even in length and needs no pad byte. The
    // test keeps a null samples pointer, allowed with 0 frames, out of the insert.
    if (dataBytes != 0) v.insert(v.end(), begin, begin + dataBytes);
    return openBytes(host, std::move(sound), out);
  });
}

// Null is accepted. The strings that tav_sound_info and tav_sound_marker hand out point into the
// sound and end with it.
void tav_sound_free(tav_sound* sound) {
  delete sound;
}

ZELRESULT tav_sound_info(tav_sound* sound, tav_info* out) {
  if (sound == nullptr || out == nullptr) return fail(kResultFailed, "tav_sound_info: no sound");
  if (const ZELRESULT r = checkSize(out->size, kInfoFirst, "tav_sound_info", "tav_info");
      r != kResultOk)
    return r;
  const tavcore::FileInfo& i = sound->info;
  // The leading 0 stands in the place of size, which deliver replaces with the caller's.
  deliver(
      tav_info{0, i.container.c_str(), i.encoding.c_str(), i.rate, i.channels,
               tavcore::sampleBits(i), i.frames, i.duration, i.dataOffset, i.dataSize, i.blockAlign,
               i.hasLoop ? 1 : 0, i.loopStart, i.loopEnd, static_cast<uint32_t>(i.markers.size())},
      out);
  return ok();
}

// Hands out a single double and no record, so there is no size to check.
ZELRESULT tav_sound_rate(tav_sound* sound, double* out) {
  if (sound == nullptr || out == nullptr) return fail(kResultFailed, "tav_sound_rate: no sound");
  *out = sound->info.exactRate;
  return ok();
}

ZELRESULT tav_sound_marker(tav_sound* sound, uint32_t index, tav_marker* out) {
  if (sound == nullptr || out == nullptr) return fail(kResultFailed, "tav_sound_marker: no sound");
  // index runs from 0 to one below the marker_count that tav_sound_info gives; a sound without
  // markers refuses them all.
  if (index >= sound->info.markers.size())
    return fail(kResultFailed, sound->name + ": no marker " + std::to_string(index));
  if (const ZELRESULT r = checkSize(out->size, kMarkerFirst, "tav_sound_marker", "tav_marker");
      r != kResultOk)
    return r;
  const tavcore::Marker& m = sound->info.markers[index];
  deliver(tav_marker{0, m.id, m.frame, m.label.c_str(), m.outside ? 1 : 0}, out);
  return ok();
}

ZELRESULT tav_sound_info_json(tav_sound* sound, char** json) {
  if (json) *json = nullptr;
  if (sound == nullptr || json == nullptr)
    return fail(kResultFailed, "tav_sound_info_json: no sound");
  return guarded(
      [&] { return jsonText([&](FILE* out) { tavcore::printJson(sound->info, out); }, json); });
}

ZELRESULT tav_resources_json(tav_host* host, const char* path, char** json) {
  if (json) *json = nullptr;
  if (host == nullptr || path == nullptr || json == nullptr)
    return fail(kResultFailed, "tav_resources_json: needs a host, a path and a place");
  return guarded([&] {
    const tavcore::Input input = tavcore::openInput(path, nullptr);
    // Tests for the fork and not for ok: a good sound file without one is refused, while a fork
    // with no snd resource among its sounds gives an empty list.
    if (!input.fork) {
      const std::string why = input.ok ? "a sound file, not a resource file" : input.failure.reason;
      return fail(kResultSourceRefused,
                  std::string(path) + ": reading the resources failed: " + why);
    }
    std::vector<tavcore::FileInfo> sounds;
    for (const tavcore::InputSound& source : input.sounds)
      if (source.resource) sounds.push_back(tavcore::describe(*host->host, source));
    return jsonText([&](FILE* out) { tavcore::printJsonResources(sounds, out); }, json);
  });
}

// A success with *got at 0, when max_frames is above 0, means the end of the sound. A decoding
// failure comes back as its own code, if need be one call after the last frames.
ZELRESULT tav_sound_read(tav_sound* s, int32_t requested, void* frames, size_t max_frames,
                         size_t* got) {
  if (got) *got = 0;
  if (s == nullptr || got == nullptr || (frames == nullptr && max_frames != 0))
    return fail(kResultFailed, "tav_sound_read: needs a sound, a buffer and a count");
  if (!knownFormat(requested))
    return fail(kResultFailed, "tav_sound_read: no sample format " + std::to_string(requested));
  return guarded([&] {
    return readFrames(s, static_cast<tav_sample_format>(requested), frames, max_frames, got);
  });
}

// Only drops the reading state. The new reader is made by the next read, so a failure to start it
// shows up there and not here.
ZELRESULT tav_sound_rewind(tav_sound* s) {
  if (s == nullptr) return fail(kResultFailed, "tav_sound_rewind: no sound");
  restart(s);
  return ok();
}

// Going forward decodes frames and drops them, so the cost grows with the distance. Going back
// starts over: at frame 1000, a seek to 400 restarts and drops 400 frames. A seek to 0 clears the
// state and decodes nothing.
ZELRESULT tav_sound_seek(tav_sound* s, uint64_t frame, uint64_t* at) {
  if (s == nullptr) return fail(kResultFailed, "tav_sound_seek: no sound");
  return guarded([&] {
    if (frame < s->delivered) restart(s);
    while (s->delivered < frame) {
      size_t got = 0;
      const uint64_t left = frame - s->delivered;
      // With null frames readFrames skips the conversion, so the format given here has no effect.
      // The cap matters only where size_t is narrower than 64 bits.
      const ZELRESULT r = readFrames(s, TAV_SAMPLES_INT16, nullptr,
                                     static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX)), &got);
      if (r != kResultOk) return r;
      // The sound ended before the frame asked for. That is still a success, and *at tells how far
      // it got.
      if (got == 0) break;
    }
    if (at) *at = s->delivered;
    return ok();
  });
}

ZELRESULT tav_sound_convert_file(tav_sound* s, const char* path,
                                 const tav_convert_options* options) {
  if (s == nullptr || path == nullptr)
    return fail(kResultFailed, "tav_sound_convert_file: needs a sound and a path");
  return guarded([&] {
    // Cleared first, so a conversion that fails does not leave the warnings of the one before it.
    s->warnings.clear();
    // The conversion is given the source and its class, not the reader behind tav_sound_read, so
    // the read position stays where it was.
    tavcore::Conversion c{s->source(), s->input.classId, {}, false, {}};
    if (const ZELRESULT r = convertOptions(*s->owner->host, options, path, c); r != kResultOk)
      return r;
    Watches watches(c);
    tavcore::StepFailure failure;
    if (!tavcore::exportToFile(*s->owner->host, c, path, nullptr, failure, s->identity))
      return fail(failure.why.code, failure.line());
    s->warnings = tavcore::exportWarnings(*s->owner->host, s->name, path, c, s->info);
    return ok();
  });
}

ZELRESULT tav_sound_convert_memory(tav_sound* s, const tav_convert_options* options, void** bytes,
                                   size_t* size) {
  if (bytes) *bytes = nullptr;
  if (size) *size = 0;
  if (s == nullptr || bytes == nullptr || size == nullptr)
    return fail(kResultFailed, "tav_sound_convert_memory: needs a sound and places for the bytes");
  return guarded([&] {
    s->warnings.clear();
    tavcore::Conversion c{s->source(), s->input.classId, {}, false, {}};
    // Without a path there is no name to tell the format from, so options with to set are
    // required; null options are refused there.
    if (const ZELRESULT r = convertOptions(*s->owner->host, options, nullptr, c); r != kResultOk)
      return r;
    Watches watches(c);
    // Its resource fork has no place in one block of bytes.
    if (c.target.classId == CLSID_SD2)
      return fail(kResultUnsupportedEncoding,
                  "a Sound Designer II file is written to a file, its resource fork beside it");
    Host& host = *s->owner->host;
    Ref<IZELSTREAM> stream;
    ZELRESULT r = host.newMemoryStream(stream);
    if (r != kResultOk) return fail(r, "out of memory");
    tavcore::StepFailure failure;
    if (!tavcore::exportSound(host, c, stream.get(), "(memory)", nullptr, failure))
      return fail(failure.why.code, failure.line());
    const std::vector<uint8_t>* written = Host::memoryBytes(stream.get());
    if (written == nullptr) return fail(kResultFailed, "the memory stream lost its bytes");
    // malloc(0) may return null, which would look like a lack of memory, so an empty result gets
    // one byte. The copy is needed because the stream that owns the written bytes is released when
    // this body ends; the caller frees it with tav_free.
    void* copy = std::malloc(written->empty() ? 1 : written->size());
    if (copy == nullptr) return fail(kResultOutOfMemory, "out of memory");
    if (!written->empty()) std::memcpy(copy, written->data(), written->size());
    *bytes = copy;
    *size = written->size();
    s->warnings = tavcore::exportWarnings(host, s->name, "(memory)", c, s->info);
    return ok();
  });
}

// Each warning ends in a line feed. When there are none the text is empty, but *text is still
// allocated and has to be freed.
ZELRESULT tav_sound_warnings(tav_sound* s, char** text) {
  if (text) *text = nullptr;
  if (s == nullptr || text == nullptr)
    return fail(kResultFailed, "tav_sound_warnings: needs a sound and a place");
  return guarded([&] {
    return jsonText(
        [&](FILE* out) {
          for (const std::string& line : s->warnings) std::fprintf(out, "%s\n", line.c_str());
        },
        text);
  });
}

// Needs no host: it walks the inputs, plans their outputs and prints the plan, and runs no
// conversion. Unlike those of a conversion, these options may not be null, as the output folder
// and the format have no default.
ZELRESULT tav_plan_json(const char* const* inputs, size_t count, const tav_plan_options* options,
                        char** json) {
  if (json) *json = nullptr;
  if ((inputs == nullptr && count != 0) || options == nullptr || json == nullptr)
    return fail(kResultFailed, "tav_plan_json: needs the inputs, options and a place");
  if (const ZELRESULT r =
          checkSize(options->size, kPlanOptionsFirst, "tav_plan_json", "tav_plan_options");
      r != kResultOk)
    return r;
  tav_plan_options known{};
  // Fields that the caller's record does not reach stay 0 or null in the copy, as in
  // convertOptions.
  std::memcpy(&known, options, std::min<size_t>(options->size, sizeof known));
  if (known.out_dir == nullptr || known.out_dir[0] == '\0')
    return failArgument("tav_plan_json: needs the output folder (out_dir)");
  tavcore::Target target;
  // The target is looked up to refuse an unknown format and for its extension, which the planned
  // names get.
  if (known.to == nullptr || !tavcore::targetByName(known.to, &target))
    return failArgument(std::string("no output format '") + (known.to ? known.to : "") +
                        "' (wav, aiff, aifc, snd, au, caf, rifx, sd2, flac or gsm)");
  return guarded([&] {
    std::vector<std::string> names;
    for (size_t n = 0; n < count; ++n) {
      // Checked before the pointer becomes a std::string, which cannot be built from null.
      if (inputs[n] == nullptr) return fail(kResultFailed, "tav_plan_json: an input is NULL");
      names.emplace_back(inputs[n]);
    }
    const std::string selector = known.resource ? known.resource : "";
    tavcore::PlanOptions naming;
    naming.outDir = known.out_dir;
    naming.extension = target.extension;
    // Points at the local selector, which lives until the plan is made; null means that no
    // resource was asked for, which differs from an empty selector.
    naming.selector = known.resource ? &selector : nullptr;
    naming.nameById = known.name_by_id != 0;
    naming.images = known.images != 0;
    // The output folder is passed as the one to skip, so results of an earlier run that lie inside
    // an input folder are not taken as inputs again. If it does not exist yet, nothing is skipped.
    const tavcore::Walk walk = tavcore::walkInputs(names, known.recursive != 0, naming.outDir);
    const tavcore::Plan plan = tavcore::planOutputs(walk, naming);
    return jsonText([&](FILE* out) { printPlan(walk, plan, out); }, json);
  });
}

}  // extern "C"
