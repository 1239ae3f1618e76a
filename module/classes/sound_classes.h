// TAVSOUND's container classes: the frame's templates, each on the traits of
// WAVE, AIFF or SNDAGENT.
#pragma once

#include "formats/traits.h"
#include "frame/containers/anchor_receptor.h"
#include "frame/containers/holds.h"
#include "frame/containers/reader.h"
#include "frame/containers/receptor.h"
#include "frame/containers/soundstream.h"
#include "frame/containers/writer.h"

namespace tav {

// The class hands itself to its base template, so WAVE, AIFF and SNDAGENT each get a separate base
// even where the code is the same. The traits argument selects the format.
class WAVE_IZELREADER final : public ReaderImpl<WAVE_IZELREADER, WaveTraits> {
 public:
  using ReaderImpl::ReaderImpl;
};

class AIFF_IZELREADER final : public ReaderImpl<AIFF_IZELREADER, AiffTraits> {
 public:
  using ReaderImpl::ReaderImpl;
};

// The snd reader keeps the selected resource; the data object decides which
// resource its "snd " stream shows.
class SNDAGENT_IZELREADER final : public ReaderImpl<SNDAGENT_IZELREADER, SndTraits> {
 public:
  using ReaderImpl::ReaderImpl;

  // Reports 0 and accepts a null pointer. A caller that loops up to this count therefore never
  // reaches GETNTHUSERSELECTOR, which builds a dictionary for whatever index it is given.
  ZELRESULT COUNTUSERSELECTORS(uint32_t* count) override;
  ZELRESULT GETNTHUSERSELECTOR(uint32_t index, char* name, IZELDICT** out) override;
  // Reads the ID straight into selectorID_, where selectorID() picks it up. A null selector fails
  // and leaves the earlier ID in place.
  ZELRESULT SETCURRENTSELECTOR(IZELDICT* selector) override;
  ZELRESULT _OPENRESFILE(int16_t*) { return kResultOk; }
  int32_t selectorID() const { return selectorID_; }

 private:
  // Starts at 1, so a reader that was never given a selector still reports an ID.
  int32_t selectorID_ = 1;
};

class WAVE_IZELSOUNDSTREAM final : public SoundStreamImpl<WAVE_IZELSOUNDSTREAM, WaveTraits> {
 public:
  using SoundStreamImpl::SoundStreamImpl;
};
class AIFF_IZELSOUNDSTREAM final : public SoundStreamImpl<AIFF_IZELSOUNDSTREAM, AiffTraits> {
 public:
  using SoundStreamImpl::SoundStreamImpl;
};
class SNDAGENT_IZELSOUNDSTREAM final : public SoundStreamImpl<SNDAGENT_IZELSOUNDSTREAM, SndTraits> {
 public:
  using SoundStreamImpl::SoundStreamImpl;
};

// The receptor base takes the class as well as the traits, so it needs a named class per format.
// WriterImpl takes the traits alone, which is why the writers below are mere aliases.
class WAVE_IZELRECEPTORSOUNDBUFFER final
    : public ReceptorImpl<WAVE_IZELRECEPTORSOUNDBUFFER, WaveTraits> {
 public:
  using ReceptorImpl::ReceptorImpl;
};
class AIFF_IZELRECEPTORSOUNDBUFFER final
    : public ReceptorImpl<AIFF_IZELRECEPTORSOUNDBUFFER, AiffTraits> {
 public:
  using ReceptorImpl::ReceptorImpl;
};
class SNDAGENT_IZELRECEPTORSOUNDBUFFER final
    : public ReceptorImpl<SNDAGENT_IZELRECEPTORSOUNDBUFFER, SndTraits> {
 public:
  using ReceptorImpl::ReceptorImpl;
};

using WAVE_IZELWRITER = WriterImpl<WaveTraits>;
using AIFF_IZELWRITER = WriterImpl<AiffTraits>;
using SNDAGENT_IZELWRITER = WriterImpl<SndTraits>;

// No traits here: the anchor receptor's template does not vary by format. SNDAGENT has no such
// class, as its instance keeps no anchor collection.
class AIFF_IZELRECEPTORANCHOR final : public AnchorReceptorImpl<AIFF_IZELRECEPTORANCHOR> {
 public:
  using AnchorReceptorImpl::AnchorReceptorImpl;
};
class WAVE_IZELRECEPTORANCHOR final : public AnchorReceptorImpl<WAVE_IZELRECEPTORANCHOR> {
 public:
  using AnchorReceptorImpl::AnchorReceptorImpl;
};

// Built by the functions in holds.cpp.
class WAVE_IZELCONTAINERHOLDS final
    : public ContainerHoldsImpl<WAVE_IZELCONTAINERHOLDS, WaveTraits> {
 public:
  using ContainerHoldsImpl::ContainerHoldsImpl;
};
class AIFF_IZELCONTAINERHOLDS final
    : public ContainerHoldsImpl<AIFF_IZELCONTAINERHOLDS, AiffTraits> {
 public:
  using ContainerHoldsImpl::ContainerHoldsImpl;
};
class SNDAGENT_IZELCONTAINERHOLDS final
    : public ContainerHoldsImpl<SNDAGENT_IZELCONTAINERHOLDS, SndTraits> {
 public:
  using ContainerHoldsImpl::ContainerHoldsImpl;
};

}  // namespace tav
