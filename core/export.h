// Exporting a sound into a file or a stream: the module's reader of the
// input is the source of the module's writer of the target format.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "describe.h"
#include "failure.h"
#include "host_reader.h"
#include "open_file.h"
#include "output.h"
#include "platform.h"
#include "process.h"
#include "resources.h"

namespace tavcore {

struct Target {
  ZELID classId{};
  const char* extension = nullptr;  // for batch outputs, as the user named the format
  bool aifc = false;                // "aifc": an AIFC form for PCM too
  int32_t compression = -1;         // FLAC's level 0 to 8 (-1: the codec's default)
  int32_t rate = 0;                 // the one rate its files hold (raw GSM's 8000 Hz); 0: any
};

// "wav", "wave", "aif", "aiff", "aifc", "snd", "au", "caf", "rifx", "sd2",
// "flac", "gsm" in any case.
bool targetByName(std::string name, Target* target);
// The target a file name's extension names.
bool targetByExtension(const std::string& path, Target* target);

// The output encoding asked for with -e and -b, as the writer's options carry
// it: the class that decodes it (null for integer PCM) and the width.
struct OutputEncoding {
  bool asked = false;
  ZELID encoding{};
  int32_t bits = 0;  // 0: the source's
  bool dither = false;
  bool fast = false;
};

// sox's -e names (or a unique start of one) and -b widths, resolved for a
// target; false with what the target holds when it cannot hold them.
struct EncodingChoice {
  std::string name;  // empty: only -b was given
  int32_t bits = 0;
  bool dither = false;
  bool fast = false;
};
// A target that holds one codec alone (raw GSM) is written in it when
// nothing is asked.
bool resolveEncoding(tavplatform::Host& host, const EncodingChoice& choice, const Target& target,
                     OutputEncoding* out, std::string* why);
// Whether a rate asked for (Hz; 0: none) suits a target of one rate; false
// with the reason when not. A sound at another rate with no rate asked is
// resampled to the target's by the export.
bool targetTakesRate(const Target& target, double rate, std::string* why);
// Whether the encoding asked for takes a sound of `channels` channels (IMA4
// packets one or two, the rest 1 to 256); false with what the target holds
// for that many when not.
bool encodingTakesChannels(tavplatform::Host& host, const OutputEncoding& output,
                           const Target& target, int32_t channels, std::string* why);

struct Conversion {
  SoundBytes in;
  ZELID sourceClass{};  // the class that reads the input
  Target target;
  bool pcm = false;  // decode compressed samples to PCM
  OutputEncoding output;
  // With pcm: what the decoding saw (float samples clipped at full scale).
  tavplatform::DecodeWatch* watch = nullptr;
  // Rate, channels, gain, normalisation: the sound is decoded, processed and
  // leaves at the source's width unless output says another.
  Processing process{};
  ProcessWatch* processWatch = nullptr;  // samples clipped by the processing
  // Sound Designer II into Sound Designer II: the input's resource fork. Its
  // resources other than the 'STR ' 1000 to 1002 the output's fork is made of
  // are carried into it as they are while the frames stay as they were (no
  // rate or channel change), and dropped otherwise. Unset, the output's fork
  // holds those three alone.
  std::shared_ptr<const tavplatform::ResourceFile> keepFork{};
};

// The resources of a Sound Designer II fork an SD2 output carries
// (Conversion::keepFork), as "'sdML' 1000".
std::vector<std::string> carriedSd2Resources(const tavplatform::ResourceFile& fork);
// Whether the conversion keeps the frames, so that they are carried.
bool carriesSd2Resources(const Conversion& c);

// Exports into out, an unopened stream named outName in failures; bytes
// written are added to written when given.
bool exportSound(tavplatform::Host& host, const Conversion& c, IZELSTREAM* out,
                 const std::string& outName, std::atomic<uint64_t>* written, StepFailure& failure);

// Exports into the output's temporary file and puts it in place on success;
// nothing is left behind on failure.
bool exportToOutput(tavplatform::Host& host, const Conversion& c, Output& output,
                    const std::string& outName, std::atomic<uint64_t>* written,
                    StepFailure& failure);

// Exports into the file at path (a symlink's target, a FIFO or a device as
// output.h says) through a temporary file put in place only on success. A
// path that leads to avoid (the input) is refused.
bool exportToFile(tavplatform::Host& host, const Conversion& c, const std::string& path,
                  std::atomic<uint64_t>* written, StepFailure& failure,
                  const FileIdentity& avoid = {});

// What a successful export into target tells: a cut input (in), what lies
// past the sound and what the container cannot hold (out); one line each.
std::vector<std::string> conversionWarnings(tavplatform::Host& host, const std::string& in,
                                            const std::string& out, const ZELID& target,
                                            const FileInfo& source);
// Those, then what the conversion's watches saw: float samples at full
// scale, samples clipped by the processing.
std::vector<std::string> exportWarnings(tavplatform::Host& host, const std::string& in,
                                        const std::string& out, const Conversion& c,
                                        const FileInfo& source);

}  // namespace tavcore
