// Processing of the decoded sound on its way to the writer: a new rate
// (libsoxr), a channel count, gain and normalisation, all in double. The
// processed sound leaves as 32-bit PCM; the writer narrows it to the output
// width (with dither when asked).
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace tavcore {

// libsoxr's presets, named as sox's rate effect names them.
enum class Quality { Quick, Low, Medium, High, VeryHigh };
// "quick", "low", "medium", "high", "very-high".
bool qualityByName(const std::string& name, Quality* quality);

struct Processing {
  double rate = 0;  // Hz, a fraction allowed; 0 keeps the source's
  Quality quality = Quality::High;
  int32_t channels = 0;  // 1 (the average) or 2 (mono duplicated); 0 keeps them
  bool gain = false;
  double gainDb = 0;
  bool norm = false;
  double normDb = 0;  // the level of the peak, dBFS
  bool active() const { return rate > 0 || channels > 0 || gain || norm; }
  bool resamples() const { return rate > 0; }
};

// What processing saw: samples beyond full scale, clipped on the way out,
// and why it failed, when it did in the resampler.
struct ProcessWatch {
  uint64_t clipped = 0;
  std::string error;
};

// What a processing of a source's decoded format makes.
struct ProcessPlan {
  Processing processing;
  ZELSOUNDFORMAT in{};
  ZELSOUNDFORMAT out{};
  double inRate = 0, outRate = 0;
  int64_t inFrames = 0, outFrames = 0;
  bool resample = false;  // false when the rates are equal
};

// The plan of processing on a source whose decoded PCM is in; false with why
// when it cannot be done (more than two channels made stereo, an output too
// large for its header, a rate out of range).
bool planProcessing(const Processing& processing, const ZELSOUNDFORMAT& in, ProcessPlan* plan,
                    std::string* why);

// The decoded format a decoding reader announces, its sound left unread.
ZELRESULT probeDecodedFormat(tavplatform::Host& host, IZELREADER* source, ZELSOUNDFORMAT* format);

// The peak (full scale 1.0) of the processed sound of the source, before
// any clipping: what normalising scales.
ZELRESULT measurePeak(tavplatform::Host& host, IZELREADER* source, const ProcessPlan& plan,
                      double* peak, std::string* why);

// A reader serving the processed sound of source (a decoding reader) as
// 32-bit PCM of plan.out, scaled by scale besides the plan's gain. Anchors
// reach the receptor's anchor receptor at their new frames.
ZELRESULT newProcessingReader(tavplatform::Host& host, IZELREADER* source, const ProcessPlan& plan,
                              double scale, ProcessWatch* watch, tavplatform::Ref<IZELREADER>& out);

}  // namespace tavcore
