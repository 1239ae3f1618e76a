// Exporting a sound: the module's reader of the input is the source of the
// module's writer of the target format. The host supplies only the streams.
#include "export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "describe.h"
#include "fork.h"
#include "holds.h"
#include "host_reader.h"
#include "platform.h"
#include "receptors.h"
#include "resampler.h"
#include "tavsound/sd2.h"
#include "text.h"

namespace tavcore {

using tavplatform::Host;
using tavplatform::Ref;
namespace fs = std::filesystem;

namespace {

bool findTarget(std::string name, bool byExtension, Target* target) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Name {
    const char* name;
    const ZELID* classId;
    const char* extension;
    bool aifc = false;
    bool nameOnly = false;  // no file extension names it
    int32_t rate = 0;       // the one rate its files hold
  };
  static constexpr Name kNames[] = {
      {"wav", &CLSID_WAVE, ".wav"},
      {"wave", &CLSID_WAVE, ".wav"},
      {"aif", &CLSID_AIFF, ".aif"},
      {"aiff", &CLSID_AIFF, ".aiff"},
      {"aifc", &CLSID_AIFF, ".aifc", true},
      {"snd", &CLSID_SNDAGENT, ".snd"},
      {"au", &CLSID_AU, ".au"},
      {"caf", &CLSID_CAF, ".caf"},
      // Big-endian WAVE has no extension of its own: written as .wav when asked.
      {"rifx", &CLSID_RIFX, ".wav", false, true},
      {"sd2", &CLSID_SD2, ".sd2"},
      {"flac", &CLSID_FLAC, ".flac"},
      // Headerless GSM 6.10: one channel at 8000 Hz, the rate no field states.
      {"gsm", &CLSID_RAWGSM, ".gsm", false, false, 8000},
  };
  for (const Name& n : kNames) {
    if (name == n.name && !(byExtension && n.nameOnly)) {
      *target = Target{};
      target->classId = *n.classId;
      target->extension = n.extension;
      target->aifc = n.aifc;
      target->rate = n.rate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool targetByName(std::string name, Target* target) {
  return findTarget(std::move(name), false, target);
}

bool targetByExtension(const std::string& path, Target* target) {
  const std::string ext = fs::path(path).extension().string();
  return !ext.empty() && findTarget(ext.substr(1), true, target);
}

namespace {

// The target stream as the writer sees it; remembers whether anything was
// written and the first failure of the stream itself, so a failed export can
// say whether the file or the source was at fault.
class WatchedStream final : public tavplatform::HostObject<WatchedStream, IZELSTREAM> {
 public:
  WatchedStream(Host& host, IZELSTREAM* inner, std::atomic<uint64_t>* written)
      : HostObject(host), inner_(Ref<IZELSTREAM>::retain(inner)), written_(written) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSTREAM; }

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    return note(inner_->OPEN(mode, options));
  }
  ZELRESULT CLOSE() override { return note(inner_->CLOSE()); }
  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    return inner_->READ(buffer, count, read);
  }
  ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
    return inner_->READAHEAD(buffer, count, read);
  }
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    wrote_ = true;
    uint32_t done = 0;
    const ZELRESULT r = note(inner_->WRITE(buffer, count, &done));
    if (written) *written = done;
    if (written_) written_->fetch_add(done, std::memory_order_relaxed);
    return r;
  }
  ZELRESULT GETPOSITION(uint32_t* position) override { return note(inner_->GETPOSITION(position)); }
  ZELRESULT SETPOSITION(uint32_t position) override { return note(inner_->SETPOSITION(position)); }
  ZELRESULT GETEND(uint32_t* end) override { return note(inner_->GETEND(end)); }
  ZELRESULT FLUSH() override { return note(inner_->FLUSH()); }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    return inner_->GETMODES(mode, options);
  }

  bool wrote() const { return wrote_; }
  ZELRESULT failure() const { return failure_; }

 private:
  ZELRESULT note(ZELRESULT r) {
    if (r != kResultOk && failure_ == kResultOk) failure_ = r;
    return r;
  }

  Ref<IZELSTREAM> inner_;
  std::atomic<uint64_t>* written_;
  bool wrote_ = false;
  ZELRESULT failure_ = kResultOk;
};

struct EncodingName {
  const char* name;
  const char* kind;  // what the tables below call it
};
constexpr EncodingName kEncodingNames[] = {
    {"signed-integer", "signed"}, {"unsigned-integer", "unsigned"},
    {"floating-point", "float"},  {"u-law", "ulaw"},
    {"mu-law", "ulaw"},           {"a-law", "alaw"},
    {"ima-adpcm", "ima"},         {"gsm-full-rate", "gsm"},
};

// The channels an encoder takes: IMA4 packets one or two (what its decoder
// and ffmpeg's read), GSM 6.10 one, every other encoding up to 256.
int32_t maxChannelsOf(const ZELID& encoding) {
  if (encoding == CLSID_GSM) return 1;  // GSM 6.10 is one channel, as sox and ffmpeg write it
  return encoding == CLSID_IMA4 ? 2 : 256;
}

// "signed 8/16/24/32, float 32/64, ...": what a container holds, of the
// encodings that take `channels` channels (0: any count).
std::string heldText(const Holds& holds, int32_t channels) {
  std::string held;
  for (const EncodingHeld& h : holds.encodings) {
    std::string widths;
    bool any = false;
    for (size_t b = 0; b < h.bits.size(); ++b) {
      if (channels != 0 && channels > maxChannelsOf(h.decoder[b])) continue;
      any = true;
      // A widthless encoding (GSM 6.10) is named alone.
      if (h.bits[b] != 0) widths += (widths.empty() ? "" : "/") + std::to_string(h.bits[b]);
    }
    if (any) held += (held.empty() ? "" : ", ") + h.kind + (widths.empty() ? "" : " ") + widths;
  }
  return held;
}

}  // namespace

bool encodingTakesChannels(Host& host, const OutputEncoding& output, const Target& target,
                           int32_t channels, std::string* why) {
  if (!output.asked) return true;
  const int32_t most = maxChannelsOf(output.encoding);
  if (channels >= 1 && channels <= most) return true;
  const ContainerHolds holds = holdsOf(host, target.classId);
  const std::string container = holds.name.empty() ? "WAVE" : holds.name;  // as WAVE
  const std::string held = channels >= 1 ? heldText(holds.holds, channels) : "";
  // Its kind as the list of what the container holds names it.
  std::string name = "signed";
  for (const EncodingHeld& h : holds.holds.encodings)
    for (size_t b = 0; b < h.bits.size(); ++b)
      if (!isNullId(h.decoder[b]) && h.decoder[b] == output.encoding)
        name = h.kind + " " + std::to_string(h.bits[b]);
  if (output.encoding == CLSID_IMA4 || output.encoding == CLSID_ADPCM)
    name = encodingName(output.encoding, 4);
  if (output.encoding == CLSID_GSM) name = encodingName(output.encoding, 0);
  *why = container + " holds " + name + " of 1" +
         (most == 1   ? " channel"
          : most == 2 ? " or 2 channels"
                      : " to " + std::to_string(most) + " channels") +
         ", not " + std::to_string(channels) +
         (held.empty() ? "" : "; of " + std::to_string(channels) + " channels it holds " + held);
  return false;
}

bool resolveEncoding(Host& host, const EncodingChoice& choice, const Target& target,
                     OutputEncoding* out, std::string* why) {
  *out = OutputEncoding{};
  if (choice.name.empty() && choice.bits == 0) {
    // A container of one codec and no PCM takes that codec.
    const ContainerHolds holds = holdsOf(host, target.classId);
    const auto& held = holds.holds.encodings;
    if (held.size() == 1 && held[0].decoder.size() == 1 && !isNullId(held[0].decoder[0])) {
      out->asked = true;
      out->encoding = held[0].decoder[0];
      out->bits = held[0].bits[0];
    }
    return true;
  }
  // A unique start of a name, as sox takes them.
  const char* kind = "signed";
  if (!choice.name.empty()) {
    kind = nullptr;
    for (const EncodingName& n : kEncodingNames) {
      if (std::string(n.name).rfind(choice.name, 0) != 0) continue;
      if (kind != nullptr && std::strcmp(kind, n.kind) != 0) {
        *why = "-e " + choice.name + " names more than one encoding";
        return false;
      }
      kind = n.kind;
    }
    if (kind == nullptr) {
      *why =
          "-e needs signed-integer, unsigned-integer, floating-point, u-law, a-law, ima-adpcm or "
          "gsm-full-rate";
      return false;
    }
  }
  const ContainerHolds holds = holdsOf(host, target.classId);
  const std::string container = holds.name.empty() ? "WAVE" : holds.name;  // as WAVE
  for (const EncodingHeld& h : holds.holds.encodings) {
    for (size_t b = 0; b < h.bits.size(); ++b) {
      const bool widthOk = h.bits[b] == choice.bits || (choice.bits == 0 && b == 0);
      if (h.kind != kind || !widthOk) continue;
      const bool pcm = isNullId(h.decoder[b]);
      out->asked = true;
      out->encoding = h.decoder[b];
      // -e signed-integer alone keeps the source's width.
      out->bits = choice.bits == 0 && pcm && h.bits.size() > 1 ? 0 : h.bits[b];
      out->dither = choice.dither;
      out->fast = choice.fast;
      return true;
    }
  }
  *why = container + " holds " + heldText(holds.holds, 0) + " (-e " +
         (choice.name.empty() ? "signed-integer" : choice.name) +
         (choice.bits ? " -b " + std::to_string(choice.bits) : "") + " is not one of them)";
  return false;
}

bool targetTakesRate(const Target& target, double rate, std::string* why) {
  if (target.rate == 0 || rate == 0 || rate == target.rate) return true;
  char asked[32];
  std::snprintf(asked, sizeof asked, "%g", rate);
  *why = "raw GSM holds " + std::to_string(target.rate) +
         " Hz only (its files state no rate), not " + asked + " Hz";
  return false;
}

bool exportSound(Host& host, const Conversion& given, IZELSTREAM* out, const std::string& outName,
                 std::atomic<uint64_t>* written, StepFailure& failure) {
  // A target of one rate takes a sound of another resampled to it.
  Conversion c = given;
  if (c.target.rate != 0 && c.process.rate == 0) {
    const FileInfo source = describe(host, c.in);
    if (source.ok && (source.rate != c.target.rate || source.exactRate != c.target.rate))
      c.process.rate = c.target.rate;
  }
  // A reader of the input, decoded when asked; each pass of processing
  // reads through one of its own.
  std::vector<Ref<IZELDATAOBJECT>> datas;
  auto open = [&](bool decode, tavplatform::DecodeWatch* watch, Ref<IZELREADER>& source) {
    Ref<IZELREADER> reader;
    ZELRESULT r = host.create(c.sourceClass, IID_IZELREADER, reader);
    Ref<IZELDATAOBJECT> data;
    if (r == kResultOk) r = newDataObject(host, c.in, data);
    if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
    datas.push_back(std::move(data));
    // Markers, loop names, text and instrument data go to the writer.
    if (r == kResultOk) r = tavplatform::askForDescription(host, reader.get());
    if (r == kResultOk) {
      if (decode) {
        r = tavplatform::newDecodingReader(host, reader.get(), source, watch);
      } else {
        source = std::move(reader);
      }
    }
    return r;
  };
  const bool processing = c.process.active();
  ProcessWatch localWatch;
  ProcessWatch* processWatch = c.processWatch ? c.processWatch : &localWatch;
  ProcessPlan plan;
  tavplatform::DecodeWatch probed;  // the decoder of the source, if any
  double scale = 1;
  ZELRESULT r = kResultOk;
  if (processing) {
    // The decoded format first, which the plan is made of.
    Ref<IZELREADER> probe;
    ZELSOUNDFORMAT decoded{};
    r = open(true, &probed, probe);
    if (r == kResultOk) r = probeDecodedFormat(host, probe.get(), &decoded);
    if (r != kResultOk) {
      failure = StepFailure::ofCode(c.in.name, Step::ReadingHeader, r);
      // A sound no decoder takes: named as info describes it.
      if (const FileInfo described = describe(host, c.in);
          r == kResultCannotInflate && described.ok && !described.decoded)
        failure.why.reason =
            "no decoder for " + described.encoding + " (" + described.encodingCode + ")";
      return false;
    }
    std::string why;
    if (!planProcessing(c.process, decoded, &plan, &why) ||
        (plan.resample && soxrCalls(&why) == nullptr)) {
      failure = {c.in.name, Step::Decoding, Failure::plain(why)};
      return false;
    }
    // Normalising reads the sound once more before: its processed peak.
    if (c.process.norm) {
      Ref<IZELREADER> first;
      double peak = 0;
      r = open(true, nullptr, first);
      if (r == kResultOk) r = measurePeak(host, first.get(), plan, &peak, &why);
      if (r != kResultOk) {
        failure = StepFailure::ofCode(c.in.name, Step::Decoding, r);
        if (!why.empty()) failure.why.reason = why;
        return false;
      }
      if (peak > 0) scale = std::pow(10.0, c.process.normDb / 20) / peak;
    }
  }
  Ref<IZELREADER> source;
  r = open(c.pcm || processing, c.watch, source);
  if (r == kResultOk && processing) {
    Ref<IZELREADER> processed;
    r = newProcessingReader(host, source.get(), plan, scale, processWatch, processed);
    source = std::move(processed);
  }
  if (r != kResultOk) {
    failure = StepFailure::ofCode(c.in.name, Step::ReadingHeader, r);
    return false;
  }

  Ref<IZELWRITER> writer;
  r = host.create(c.target.classId, IID_IZELWRITER, writer);
  if (r == kResultOk) r = writer->SETWRITERDATASOURCE(source.get());
  // The options: the encoding asked for, the AIFC form, and a place for the
  // name of a header field too small for the sound.
  Ref<IZELDICT> options;
  // A processed sound leaves at 32 bits: narrowed to the source's width
  // unless another was asked for.
  OutputEncoding output = c.output;
  // A float source stays float where the target holds it (FLAC does not: its
  // integers are rounded from the 32-bit PCM).
  bool floats = false;
  if (processing && (probed.decoder == CLSID_FL32 || probed.decoder == CLSID_FL64))
    for (const EncodingHeld& h : holdsOf(host, c.target.classId).holds.encodings)
      for (const ZELID& d : h.decoder) floats = floats || d == probed.decoder;
  if (processing && !output.asked)
    output = {true, floats ? probed.decoder : kNullId,
              floats && probed.decoder == CLSID_FL64 ? 64 : 0, false, false};
  // PCM only: GSM 6.10 has no width to narrow to.
  if (processing && output.bits == 0 && isNullId(output.encoding))
    output.bits = plan.in.iBitsPerSample;
  if (r == kResultOk)
    r = output.asked ? tavplatform::newEncodingOptions(host, output.encoding, output.bits,
                                                       output.dither, output.fast, options)
                     : host.newDict(options);
  const int32_t aifc = c.target.aifc ? 1 : 0;
  if (r == kResultOk && aifc) r = options->PUTVALUE(kValueLong, &aifc, 4, kWriterAifcKey);
  if (r == kResultOk && c.target.compression >= 0)
    r = options->PUTVALUE(kValueLong, &c.target.compression, 4, kWriterCompressionKey);
  if (r == kResultOk) r = options->PUTVALUE(kValueString, "", 0, kWriterTooLargeFieldKey);
  if (r == kResultOk) r = writer->SETWRITEROPTIONS(options.get());
  Ref<WatchedStream> watched;
  if (r == kResultOk) {
    watched = Ref<WatchedStream>::adopt(new (std::nothrow) WatchedStream(host, out, written));
    if (!watched) r = kResultOutOfMemory;
  }
  if (r != kResultOk) {
    failure = StepFailure::ofCode(outName, Step::Writing, r);
    return false;
  }
  r = writer->WRITETOZELSTREAM(watched.get());
  if (r == kResultOk && watched->failure() != kResultOk) r = watched->failure();
  if (r == kResultOk) return true;
  if (watched->failure() != kResultOk) {
    failure = StepFailure::ofCode(outName, Step::Writing, r);  // the file's fault
  } else {
    // The header is written as soon as the source has parsed its own.
    failure =
        StepFailure::ofCode(c.in.name, watched->wrote() ? Step::Decoding : Step::ReadingHeader, r);
    if (!processWatch->error.empty()) failure.why.reason = processWatch->error;
    if (!watched->wrote())
      if (const std::string why = readerRefusal(c.sourceClass, r); !why.empty())
        failure.why.reason = why;
    // A sound no decoder takes: named as info describes it.
    if (r == kResultCannotInflate && !watched->wrote()) {
      const FileInfo described = describe(host, c.in);
      if (described.ok && !described.decoded)
        failure.why.reason =
            "no decoder for " + described.encoding + " (" + described.encodingCode + ")";
    }
    // An encoding no reader takes: named as info names it.
    if (r == kResultUnsupportedEncoding && !watched->wrote()) {
      const FileInfo described = describe(host, c.in);
      if (!described.ok && described.failure.code == r) failure.why = described.failure;
    }
    // An encoding the container keeps as stored but no encoder writes into it
    // (GSM 6.10 into snd): named, not a header fault of the input.
    if (r == kResultUnsupportedEncoding && !watched->wrote() && c.output.asked &&
        !isNullId(c.output.encoding))
      failure = {outName, Step::Writing,
                 Failure::of(r, "no encoder writes " + encodingName(c.output.encoding, 0) +
                                    " into " + holdsOf(host, c.target.classId).name)};
    // GSM 6.10 is one channel: more is refused, not mixed, as sox and ffmpeg
    // refuse it.
    if (r == kResultUnsupportedEncoding && !watched->wrote() && c.output.asked &&
        c.output.encoding == CLSID_GSM) {
      const FileInfo described = describe(host, c.in);
      if (described.ok && described.channels != 1)
        failure = {outName, Step::Writing,
                   Failure::of(r, "GSM 6.10 holds one channel, the input has " +
                                      std::to_string(described.channels) +
                                      "; mix it to one channel first")};
    }
    // GSM 6.10 frames kept as stored into raw GSM, where each frame's magic
    // is all that tells the file, are checked on the way.
    if (r == kResultFailed && c.target.classId == CLSID_RAWGSM && !c.pcm) {
      const FileInfo described = describe(host, c.in);
      if (described.ok && described.compression == CLSID_GSM)
        failure = {c.in.name, Step::Decoding,
                   Failure::of(r,
                               "a GSM 6.10 frame lacks its magic (0xD in its first four "
                               "bits): the frames are damaged, and raw GSM is known by it")};
    }
    // More than the target holds, of a source that reads: the output's limit,
    // named by the field that cannot hold it.
    char field[64] = {};
    const bool named = r == kResultTooLarge &&
                       options->GETVALUE(kValueString, field, sizeof field - 1,
                                         kWriterTooLargeFieldKey) == kResultOk &&
                       field[0] != 0;
    if (named || (r == kResultTooLarge && !watched->wrote() && describe(host, c.in).ok))
      failure = StepFailure::ofCode(outName, Step::Writing, r);
    if (named)
      failure.why.reason = std::string(field) + ": more than the " +
                           holdsOf(host, c.target.classId).name + " output holds";
  }
  return false;
}

namespace {

// The companion a Sound Designer II file's resource fork is written to.
std::string sd2ForkPath(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / ("._" + p.filename().string())).string();
}

bool isSd2Parameter(const tavplatform::Resource& r) {
  return r.type == tavplatform::fourCC("STR ") && r.id >= tavsd2::kSampleSizeId &&
         r.id <= tavsd2::kChannelsId;
}

// A Sound Designer II data fork as the SD2 writer leaves it, its header
// first: the header taken off (the samples moved up in place) and made the
// resource fork ('STR ' 1000 to 1002, then the resources of keep but those),
// written to fork's temporary file.
bool finishSd2(const std::string& temp, Output& fork, const tavplatform::ResourceFile* keep,
               std::string* error) {
  const int fd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  uint8_t h[tavsd2::kHeaderSize];
  bool ok = ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
            std::memcmp(h, tavsd2::kMagic, 4) == 0;
  if (!ok) *error = "the writer left no header";
  std::vector<uint8_t> buffer(1 << 16);
  off_t from = tavsd2::kHeaderSize, to = 0;
  while (ok) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), from);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = ::pwrite(fd, buffer.data(), static_cast<size_t>(n), to) == n;
    from += n;
    to += n;
  }
  if (ok) ok = ::ftruncate(fd, to) == 0;
  if (!ok && error->empty()) *error = std::strerror(errno);
  ::close(fd);
  if (!ok) return false;

  auto pascal = [](const std::string& text) {
    std::vector<uint8_t> b(text.size() + 1);
    b[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + 1);
    return b;
  };
  const uint32_t str = tavplatform::fourCC("STR ");
  std::vector<tavplatform::NewResource> resources = {
      {str, tavsd2::kSampleSizeId, "sample-size",
       pascal(std::to_string(tavplatform::readBe16(h + tavsd2::kBytesAt)))},
      {str, tavsd2::kRateId, "sample-rate",
       pascal(std::to_string(tavplatform::readBe32(h + tavsd2::kRateAt)) + ".000000")},
      {str, tavsd2::kChannelsId, "channels",
       pascal(std::to_string(tavplatform::readBe16(h + tavsd2::kChannelsAt)))},
  };
  if (keep != nullptr)
    for (const tavplatform::Resource& r : keep->resources()) {
      if (isSd2Parameter(r)) continue;
      const tavplatform::ByteView body = keep->body(r);
      resources.push_back({r.type, r.id, r.hasName ? r.name : std::string(),
                           std::vector<uint8_t>(body.data, body.data + body.size), r.attributes});
    }
  std::vector<uint8_t> bytes;
  return tavplatform::writeResourceFork(resources, &bytes, error, true) &&
         fork.write(bytes.data(), bytes.size(), error);
}

}  // namespace

std::vector<std::string> carriedSd2Resources(const tavplatform::ResourceFile& fork) {
  std::vector<std::string> names;
  for (const tavplatform::Resource& r : fork.resources()) {
    if (isSd2Parameter(r)) continue;
    std::string type(4, ' ');
    for (int i = 0; i < 4; ++i) {
      const char ch = static_cast<char>(r.type >> (24 - 8 * i));
      type[i] = std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
    }
    names.push_back("'" + type + "' " + std::to_string(r.id));
  }
  return names;
}

bool carriesSd2Resources(const Conversion& c) {
  return c.keepFork != nullptr && !c.process.resamples() && c.process.channels == 0;
}

bool exportToOutput(Host& host, const Conversion& c, Output& output, const std::string& outName,
                    std::atomic<uint64_t>* written, StepFailure& failure) {
  // Sound Designer II: the samples, and their fork beside them ("._Name"),
  // each put in place once both are complete.
  const bool sd2 = c.target.classId == CLSID_SD2;
  Output fork;
  if (sd2) {
    std::string error;
    if (output.streamed()) {
      failure = {outName, Step::Writing,
                 Failure::plain("a Sound Designer II file is written to a file, its resource "
                                "fork beside it")};
      return false;
    }
    if (!fork.open(sd2ForkPath(outName), Output::Links::Follow, {}, &error)) {
      failure = {sd2ForkPath(outName), Step::Writing, Failure::plain(error)};
      return false;
    }
  }
  Ref<IZELSTREAM> file;
  // The temporary file exists: a signal that removes it must not see it made again.
  ZELRESULT r = host.newFileStream(output.temp(), file, Host::FileCreation::Existing);
  bool ok = r == kResultOk;
  if (!ok) failure = StepFailure::ofCode(outName, Step::Writing, r);
  if (ok) ok = exportSound(host, c, file.get(), outName, written, failure);
  // The file's own failure says why in the system's words.
  if (const int error = Host::streamError(file.get()); !ok && error != 0 && failure.file == outName)
    failure.why.reason = std::strerror(error);
  file.reset();
  std::string error;
  if (ok && sd2 &&
      !finishSd2(output.temp(), fork, carriesSd2Resources(c) ? c.keepFork.get() : nullptr,
                 &error)) {
    failure = {outName, Step::Writing, Failure::plain(error)};
    ok = false;
  }
  if (ok && !output.commit(&error)) {
    failure = {outName, Step::Writing, Failure::plain(error)};
    ok = false;
  }
  if (ok && sd2 && !fork.commit(&error)) {
    failure = {sd2ForkPath(outName), Step::Writing, Failure::plain(error)};
    ok = false;
  }
  return ok;
}

bool exportToFile(Host& host, const Conversion& c, const std::string& path,
                  std::atomic<uint64_t>* written, StepFailure& failure, const FileIdentity& avoid) {
  Output output;
  std::string error;
  if (!output.open(path, Output::Links::Follow, avoid, &error)) {
    failure = {path, Step::Writing, Failure::plain(error)};
    return false;
  }
  return exportToOutput(host, c, output, path, written, failure);
}

// What a successful conversion tells on stderr: a cut input, and what the
// target could not hold.
std::vector<std::string> conversionWarnings(Host& host, const std::string& in,
                                            const std::string& out, const ZELID& target,
                                            const FileInfo& source) {
  std::vector<std::string> warnings;
  if (!source.ok) return warnings;
  if (source.declaredSize > source.dataSize)
    warnings.push_back(in + ": warning: the data ends before its header says (" +
                       std::to_string(source.dataSize) + " of " +
                       std::to_string(source.declaredSize) + " bytes); converted " +
                       std::to_string(source.frames) + " frames");
  if (source.hasMissingLoopMarker)
    warnings.push_back(in + ": warning: " + missingLoopMarkerText(source));
  const ContainerHolds holds = holdsOf(host, target);
  for (const std::string& line : droppedOutside(holds.holds, source))
    warnings.push_back(in + ": warning: " + line);
  const std::string dropped = droppedBy(holds.holds, source);
  if (!dropped.empty())
    warnings.push_back(out + ": warning: " + holds.name + " cannot hold " + dropped +
                       " of the input; dropped");
  return warnings;
}

std::vector<std::string> exportWarnings(Host& host, const std::string& in, const std::string& out,
                                        const Conversion& c, const FileInfo& source) {
  std::vector<std::string> warnings = conversionWarnings(host, in, out, c.target.classId, source);
  // The fork's other resources, markers among them, hold frame positions we
  // cannot move: with the frames changed they would lie.
  if (c.keepFork != nullptr && !carriesSd2Resources(c)) {
    const std::vector<std::string> names = carriedSd2Resources(*c.keepFork);
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    if (!names.empty())
      warnings.push_back(out +
                         ": warning: the frames change (rate or channels); the input fork's " +
                         (names.size() == 1 ? "resource " : "resources ") + list +
                         (names.size() == 1 ? " is" : " are") + " dropped");
  }
  // FLAC holds up to 24 bits: wider samples, and float, are rounded to 24.
  if (c.target.classId == CLSID_FLAC && c.output.bits == 0 && source.ok && sampleBits(source) > 24)
    warnings.push_back(out + ": warning: FLAC holds samples of 8, 16 or 24 bits; the " +
                       std::to_string(sampleBits(source)) + "-bit " +
                       (source.encoding == "IEEE float" ? "float " : "") +
                       "samples are rounded to 24 bits");
  if (const uint64_t n = c.watch ? c.watch->fullScale : 0; n != 0)
    warnings.push_back(in + ": warning: " + std::to_string(n) +
                       (n == 1 ? " float sample" : " float samples") +
                       " reached full scale (values at and beyond 1.0 are clipped)");
  if (const uint64_t n = c.processWatch ? c.processWatch->clipped : 0; n != 0)
    warnings.push_back(in + ": warning: " + std::to_string(n) + (n == 1 ? " sample" : " samples") +
                       " clipped at full scale by --gain or the resampling");
  return warnings;
}

}  // namespace tavcore
