// `tavsound plot FILE -o OUT.svg|png|pdf`: the waveform of every channel as a
// min/max envelope, markers as labelled lines, the sustain loop as a shaded
// span and a time axis, and with --spectrogram the channels' spectrogram
// below them. The samples come decoded in the host's layout through a buffer
// receptor that folds them into a fixed number of columns as they arrive, so
// memory does not grow with the sound. The picture is built once as a scene;
// the tool writes it as SVG, the picture library as PNG or PDF.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "input.h"
#include "open_file.h"
#include "options.h"
#include "output.h"
#include "picture_library.h"
#include "plan.h"
#include "platform.h"
#include "plot.h"
#include "receptors.h"
#include "tavsound/bytes.h"
#include "text.h"

namespace tavtool {

using namespace tavcore;
namespace {

using namespace tavpicture;
using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::Ref;

constexpr const char* kCommand = "plot";
// SETFORMAT turns down a sound with more channels before the envelope allocates, so this also
// limits the size of the low and high arrays, which grow with channels times columns.
constexpr int32_t kMaxChannels = 64;
// The size need not be a multiple of a frame. With three 16-bit channels a frame is 6 bytes, and
// 65536 bytes hold 10922 frames and 4 bytes over, which Envelope::add carries to the next buffer.
constexpr uint32_t kBufferSize = 65536;

// Per channel and column: the lowest and highest sample, in sample units.
class Envelope {
 public:
  // Resets the whole running state except mix_, so it has to come before the first add. The frame
  // count is what the header promises; add copes with fewer or more.
  bool start(int32_t channels, int32_t bytesPerSample, uint64_t frames, uint32_t columns) {
    channels_ = channels;
    bytes_ = bytesPerSample;
    frames_ = frames;
    // No more columns than frames, so each column owns at least one frame: 10 frames asked into
    // 1212 columns give 10 columns. A count of 0 still gives one column, which keeps startOf from
    // dividing by zero.
    columns_ = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(columns, frames)));
    // The starting values are inverted, low at the maximum and high at the minimum, so the first
    // sample replaces both. A column that got no samples keeps them, which is why drawing stops at
    // reached().
    lo_.assign(static_cast<size_t>(channels_) * columns_, INT32_MAX);
    hi_.assign(static_cast<size_t>(channels_) * columns_, INT32_MIN);
    column_ = 0;
    frame_ = 0;
    nextStart_ = startOf(1);
    carry_.clear();
    return true;
  }

  // Also gives every frame's channels mixed (-1..1) into mix.
  void mixInto(std::vector<float>* mix) { mix_ = mix; }

  // Folds in delivered bytes; a frame split between buffers waits in carry_.
  void add(const uint8_t* p, size_t size) {
    // Needs start() to have run with at least one channel and one byte per sample, because
    // frameBytes is a divisor below.
    const size_t frameBytes = static_cast<size_t>(channels_) * bytes_;
    if (!carry_.empty()) {
      const size_t take = std::min(size, frameBytes - carry_.size());
      carry_.insert(carry_.end(), p, p + take);
      p += take;
      size -= take;
      // A small buffer may not complete the frame. All its bytes are in carry_ by then, so the
      // next call goes on from there.
      if (carry_.size() < frameBytes) return;
      addFrames(carry_.data(), 1);
      carry_.clear();
    }
    const size_t whole = size / frameBytes;
    addFrames(p, whole);
    // Less than one frame is left here. When nothing is left, the empty range clears carry_.
    carry_.assign(p + whole * frameBytes, p + size);
  }

  int32_t channels() const { return channels_; }
  uint32_t columns() const { return columns_; }
  // Columns that got samples (all of them unless the data ended early).
  uint32_t reached() const { return frame_ == 0 ? 0 : std::min<uint32_t>(columns_, column_ + 1); }
  // Counts the frames that arrived, not those the header promised; across() falls back on it when
  // the header gives no count.
  uint64_t framesSeen() const { return frame_; }
  // Sample values scaled to -1..1.
  double low(int32_t channel, uint32_t column) const { return scale(lo_[at(channel, column)]); }
  double high(int32_t channel, uint32_t column) const { return scale(hi_[at(channel, column)]); }

 private:
  // The first frame of a column.
  uint64_t startOf(uint64_t column) const { return (column * frames_ + columns_ - 1) / columns_; }
  // One channel's columns lie next to each other, so the same column of the next channel is
  // columns_ entries further on. fold() steps its pointers by that distance and has to change
  // along with this layout.
  size_t at(int32_t channel, uint32_t column) const {
    return static_cast<size_t>(channel) * columns_ + column;
  }
  // Divides by the magnitude of the most negative sample, 32768 for 16 bits, so -32768 becomes -1
  // and 32767 just under 1.
  double scale(int32_t v) const {
    const double full = bytes_ == 1 ? 128.0 : std::ldexp(1.0, 8 * bytes_ - 1);
    return std::clamp(v / full, -1.0, 1.0);
  }

  // The width is a template argument so that the choice is made once per run of frames in
  // addFrames, not once per sample. The wider samples are little-endian.
  template <int Bytes>
  static int32_t sample(const uint8_t* p) {
    if constexpr (Bytes == 1) {
      // 0 becomes -128, 128 becomes 0 and 255 becomes 127, so all widths are signed from here on.
      return static_cast<int32_t>(p[0]) - 128;  // unsigned in the host's layout
    } else if constexpr (Bytes == 2) {
      return static_cast<int16_t>(tavbytes::readLe16(p));
    } else if constexpr (Bytes == 3) {
      // Moves the 24-bit value to the top of the word and shifts it back to copy its sign bit
      // down: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
      return static_cast<int32_t>(tavbytes::readLe24(p) << 8) >> 8;
    } else {
      return static_cast<int32_t>(tavbytes::readLe32(p));
    }
  }

  // Makes two passes over the same bytes, first the mix when one is wanted, then the lows and
  // highs. Only the second moves column_ and frame_.
  template <int Bytes>
  void fold(const uint8_t* p, size_t frames) {
    if (mix_ != nullptr) {
      // Dividing by full scale and by the channel count makes the mix a mean. Two 16-bit channels
      // at -32768 sum to -65536, and 1 / (32768 * 2) brings that to -1.
      const float scale = static_cast<float>(
          1 / ((bytes_ == 1 ? 128.0 : std::ldexp(1.0, 8 * bytes_ - 1)) * channels_));
      // A second pointer, since p must still be at the first frame for the pass over lows and
      // highs.
      const uint8_t* q = p;
      for (size_t f = 0; f < frames; ++f) {
        // 64 bits wide, because adding up several 32-bit samples can exceed 32 bits.
        int64_t sum = 0;
        for (int32_t c = 0; c < channels_; ++c, q += Bytes) sum += sample<Bytes>(q);
        mix_->push_back(static_cast<float>(sum) * scale);
      }
    }
    for (size_t f = 0; f < frames; ++f, ++frame_) {
      // Column k starts at frame k * frames / columns, rounded up: 10 frames in 4 columns start at
      // 0, 3, 5 and 8. The test against columns_ keeps frames beyond the promised count in the
      // last column instead of running past the arrays.
      while (frame_ >= nextStart_ && column_ + 1 < columns_) {
        ++column_;
        nextStart_ = startOf(column_ + 1);
      }
      int32_t* lo = &lo_[column_];
      int32_t* hi = &hi_[column_];
      for (int32_t c = 0; c < channels_; ++c, p += Bytes, lo += columns_, hi += columns_) {
        const int32_t v = sample<Bytes>(p);
        *lo = std::min(*lo, v);
        *hi = std::max(*hi, v);
      }
    }
  }

  // Picks the fold for the sample width. SETFORMAT lets through 1 to 4 bytes, so the default case
  // stands for 4.
  void addFrames(const uint8_t* p, size_t frames) {
    switch (bytes_) {
      case 1:
        return fold<1>(p, frames);
      case 2:
        return fold<2>(p, frames);
      case 3:
        return fold<3>(p, frames);
      default:
        return fold<4>(p, frames);
    }
  }

  int32_t channels_ = 0;
  int32_t bytes_ = 2;
  // The promised count, which sets the column boundaries. frame_ counts what has really come and
  // may end lower or higher.
  uint64_t frames_ = 0;
  uint32_t columns_ = 1;
  // The column that frame_ falls in. It moves forward only, since samples arrive in order.
  uint32_t column_ = 0;
  uint64_t frame_ = 0;
  // The first frame of the column after column_, kept so that startOf's division runs once per
  // column and not once per frame.
  uint64_t nextStart_ = 0;
  std::vector<int32_t> lo_, hi_;
  // The start of a frame whose end has not arrived; shorter than one frame between calls to add.
  std::vector<uint8_t> carry_;
  // Not owned, and null when no mix is wanted. The receptor points it at its own mix_ and empties
  // that after each buffer.
  std::vector<float>* mix_ = nullptr;
};

// Asks for the host's layout and decoded data, and folds each buffer into
// the envelope. Markers go to an anchor recorder.
class EnvelopeReceptor final
    : public tavplatform::HostObject<EnvelopeReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  // With library, a spectrogram of up to rows rows is made as well.
  EnvelopeReceptor(Host& host, uint32_t columns, const tavpicture::Library* library, uint32_t rows)
      : HostObject(host), columns_(columns), library_(library), rows_(rows), buffer_(kBufferSize) {}
  // The anchor interface is not named here because QUERYINTERFACE answers for it first, with a
  // separate object.
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }

  // The recorder is made on the first request and handed out again on later ones, so all markers
  // of a sound end up in one list.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (iid != nullptr && out != nullptr && *iid == IID_IZELRECEPTORANCHOR) {
      if (!anchors_) {
        anchors_ = Ref<AnchorRecorder>::adopt(new (std::nothrow) AnchorRecorder(host()));
        if (!anchors_) return kResultOutOfMemory;
      }
      // This reference belongs to the caller, who releases it. anchors_ holds its own, so the
      // markers can still be read once the reader has let go.
      anchors_->ADDREF();
      *out = static_cast<IZELRECEPTORANCHOR*>(anchors_.get());
      return kResultOk;
    }
    return HostObject::QUERYINTERFACE(iid, out);
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t typeCount,
                          ZELID* types, uint32_t compressionCount, ZELID* compressions) override {
    // Remembers the last id in the list that is not null, for the encoding named in the title.
    // This comes before applyChoices because that call is given the same array to settle on
    // decoded data.
    if (compressions != nullptr)
      for (uint32_t i = compressionCount; i-- > 0;)
        if (!isNullId(compressions[i])) {
          compression = compressions[i];
          break;
        }
    tavplatform::applyChoices({/*asStored=*/false, /*decoded=*/true}, typeCount, types,
                              compressionCount, compressions);
    return kResultOk;
  }
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* f) override {
    if (f == nullptr) return kResultFailed;
    format = *f;
    // Set before the layout is checked, so a refused layout also has it set. draw() therefore
    // looks at refusal as well before it calls a failure one of decoding.
    formatSet = true;
    const int32_t channels = f->iNumChannels;
    int32_t bytes = f->iBytesPerSample;
    // Headers may leave the sample size out, so it is taken from the first source that gives one:
    // the sample size, the frame size divided by the channels, then the bits rounded up to bytes.
    // 12 bits give (12 + 7) / 8 = 2.
    if (bytes <= 0 && channels > 0) bytes = f->iBytesPerFrame / channels;
    if (bytes <= 0) bytes = (f->iBitsPerSample + 7) / 8;
    // Everything after this relies on these ranges: the division by channels * bytes, the array
    // sizes and the choice of fold.
    if (channels <= 0 || channels > kMaxChannels || bytes < 1 || bytes > 4) {
      refusal = channels > kMaxChannels ? "more channels than a picture holds"
                                        : "a sample layout the picture cannot take";
      return kResultUnsupportedEncoding;
    }
    // Counts and sizes are unsigned 32-bit values.
    uint64_t frames = static_cast<uint32_t>(f->iNumFrames);
    // Without a frame count the byte size gives one: 176400 bytes of 16-bit stereo are 176400 / 4
    // = 44100 frames. If the size is 0 too, the envelope works with a single column.
    if (frames == 0)
      frames = static_cast<uint32_t>(f->iSize) / static_cast<uint32_t>(channels * bytes);
    envelope.start(channels, bytes, frames, columns_);
    if (library_ != nullptr) {
      // Comes after envelope.start because it takes the envelope's column count, which can be
      // lower than the one asked for. Equal counts keep the two pictures lined up on one time
      // axis.
      spectrogram.reset(library_->newSpectrogram(frames, envelope.columns(), rows_));
      if (!spectrogram) {
        refusal = "no memory for the spectrogram";
        return kResultOutOfMemory;
      }
      envelope.mixInto(&mix_);
    }
    return kResultOk;
  }
  // Hands out the same buffer each time and ignores the size asked for. BUFFERFILLED folds the
  // contents before it returns, so the reader may then fill the buffer again.
  ZELRESULT GETBUFFER(int32_t, void** buffer, uint32_t* size) override {
    if (buffer == nullptr || size == nullptr) return kResultFailed;
    *buffer = buffer_.data();
    *size = kBufferSize;
    return kResultOk;
  }
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    // Accepts nothing but the buffer GETBUFFER gave, filled no further than its size. A count of 0
    // is allowed and adds nothing.
    if (buffer != buffer_.data() || count < 0 || static_cast<uint32_t>(count) > kBufferSize)
      return kResultFailed;
    envelope.add(buffer_.data(), static_cast<size_t>(count));
    if (spectrogram) {
      // mix_ now holds the frames this buffer completed. Emptying it after they are passed on
      // keeps its size tied to one buffer, not to the sound.
      spectrogram->add(mix_.data(), mix_.size());
      mix_.clear();
    }
    return kResultOk;
  }

  // Null when the reader never asked for the anchor interface, so callers have to check.
  const AnchorRecorder* anchors() const { return anchors_.get(); }

  ZELID compression{};
  ZELSOUNDFORMAT format{};
  bool formatSet = false;
  // Set when SETFORMAT refuses a sound, else null. It points at string literals, so nothing has to
  // be freed.
  const char* refusal = nullptr;
  Envelope envelope;
  std::unique_ptr<tavpicture::Spectrogram> spectrogram;

 private:
  uint32_t columns_;
  const tavpicture::Library* library_;
  uint32_t rows_;
  std::vector<uint8_t> buffer_;
  std::vector<float> mix_;
  Ref<AnchorRecorder> anchors_;
};

// The size here is the size asked for. The height drawn is Geometry::height, which can be larger
// when the lanes need more room.
struct Picture {
  std::string file, container;
  int width = 1300, height = 700;
};

// Colours repeat after eight channels: the ninth is drawn like the first.
constexpr const char* kPalette[] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                    "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

// A tick step of 1, 2 or 5 times a power of ten giving about ten ticks.
double tickStep(double seconds) {
  // A sound of no length would lead to the logarithm of 0 below, so it gets a step of one second.
  if (seconds <= 0) return 1;
  const double raw = seconds / 10;
  // For 3 seconds raw is 0.3, the magnitude 0.1 and norm about 3, so the step is 0.2 and the ticks
  // run from 0 to 3.0 in 15 steps. For 10 seconds norm is 1 and the step 1.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  return (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10) * magnitude;
}

// Where things go in the picture: the time axis across, the lanes below
// the label rows.
struct Geometry {
  // Filled in two stages: across() sets the sound's figures and the horizontal measures, down()
  // the vertical ones. xOf works after the first stage, laneTop only after the second.
  int32_t channels = 0;
  double rate = 1;
  uint64_t known = 0;   // the sound's frames
  bool silent = false;  // no samples to draw
  // Never 0 once across() has run, because xOf divides by it.
  uint64_t frames = 0;  // what the axis spans
  double seconds = 0;
  uint32_t loopStart = 0, loopEnd = 0;
  bool loop = false;  // a sustain loop to shade
  // The left and right margins add up to the 88 that draw() subtracts from the width to get its
  // column count; change them together. Being const, these members also rule out assigning one
  // Geometry to another.
  const double left = 64, right = 24, bottom = 46, gap = 8;
  double plotW = 0;
  double top = 0, laneH = 0;
  double spectTop = 0, spectH = 0;  // the spectrogram's panel, when drawn
  // With a spectrogram this is the bottom of its panel, so grid lines, marker lines and the loop's
  // shading run through both.
  double lanesBottom = 0;           // below the lanes and the spectrogram
  int height = 0;

  double xOf(double frame) const { return left + plotW * frame / static_cast<double>(frames); }
  double laneTop(int32_t c) const { return top + c * (laneH + gap); }
};

// A marker's line and label, or the sustain loop's label.
struct Mark {
  double x;
  std::string label, tip;
  int row = 0;
  bool loop = false;        // the loop's label: no line of its own
  bool shown = true;        // false: no row is free, the line keeps its tooltip only
  bool toLeft = false;      // the label ends at its line (near the right edge)
  double from = 0, to = 0;  // the label's extent
};

// The time axis: an empty sound still gets one, one second long, with no
// ticks past 0.
Geometry across(const Picture& pic, const EnvelopeReceptor& r) {
  Geometry g;
  const Envelope& env = r.envelope;
  const ZELSOUNDFORMAT& f = r.format;
  g.channels = env.channels();
  // The rate is a divisor here and in the tooltips, so a header without one counts as 1 frame per
  // second.
  g.rate = f.iFrameRate > 0 ? f.iFrameRate : 1;
  // The header's count comes first; the frames that arrived stand in when it gives none.
  g.known = f.iNumFrames != 0 ? uint64_t{static_cast<uint32_t>(f.iNumFrames)} : env.framesSeen();
  g.silent = g.known == 0 || env.reached() == 0;
  // One second's worth of frames for an empty sound, while seconds stays 0 as it is worked out
  // from known.
  g.frames = g.known > 0 ? g.known : static_cast<uint64_t>(g.rate);
  g.seconds = static_cast<double>(g.known) / g.rate;
  g.plotW = pic.width - g.left - g.right;
  g.loopStart = static_cast<uint32_t>(f.iLoopStartFrame);
  g.loopEnd = static_cast<uint32_t>(f.iLoopEndFrame);
  // A loop needs an end after its start, and a start on the axis. Its end may lie past the axis;
  // drawLoop cuts it there.
  g.loop = g.loopEnd > g.loopStart && g.loopStart < g.frames;
  return g;
}

// The markers within the axis and the loop's label, each in the first row
// where it overlaps no other; one that would leave the picture on the right
// ends at its line instead. The rows used.
int placeMarks(const Picture& pic, const EnvelopeReceptor& r, const Geometry& g,
               std::vector<Mark>& marks) {
  char tip[160];
  // There is no recorder when the reader never asked for one, and then only the loop can add a
  // mark.
  if (const AnchorRecorder* anchors = r.anchors()) {
    for (const AnchorRecorder::Anchor& a : anchors->anchors) {
      // Frames are unsigned 32-bit counts.
      const uint32_t at = static_cast<uint32_t>(a.frame);
      // A marker at exactly the frame count stays: it marks the end of the sound and lands on the
      // right edge of the lanes.
      if (at > g.frames) continue;
      std::snprintf(tip, sizeof tip, "marker%s%s at frame %u (%.3f s)", a.hasId ? " " : "",
                    a.hasId ? std::to_string(a.id).c_str() : "", at, at / g.rate);
      // A marker without a label is shown by its number, such as "#5".
      marks.push_back({g.xOf(at), a.label.empty() ? "#" + std::to_string(a.id) : a.label, tip});
    }
  }
  if (g.loop) marks.push_back({g.xOf(g.loopStart), "sustain loop", "", 0, true});
  constexpr size_t kMaxRows = 12;  // past them a label goes into its line's tooltip
  for (Mark& m : marks) {
    // An estimate of 7 px per byte of the label, not a measured width: "verse" counts as 38 px.
    // Characters that take several bytes in UTF-8 are counted wider, which spaces them further
    // apart.
    const double width = 7.0 * static_cast<double>(m.label.size()) + 3;
    // In a picture 1300 px wide, "verse" at x 1270 would end at 1270 + 3 + 38 = 1311, past 1298,
    // so it turns left and covers 1229 to 1270.
    m.toLeft = m.x + 3 + width > pic.width - 2;
    m.from = m.toLeft ? m.x - 3 - width : m.x;
    m.to = m.toLeft ? m.x : m.x + 3 + width;
  }
  // The search for a row compares a label only with the end of the last one in each row. That is
  // enough because the labels come in order of their left edges.
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.from < b.from; });
  std::vector<double> rowEnd;
  for (Mark& m : marks) {
    size_t row = 0;
    while (row < rowEnd.size() && rowEnd[row] + 4 > m.from) ++row;
    // No existing row has room. A new one opens below the limit of 12; after that the label is
    // hidden, which does not take up space in a row.
    if (row == rowEnd.size()) {
      if (rowEnd.size() == kMaxRows) {
        m.shown = false;
        continue;
      }
      rowEnd.push_back(0);
    }
    rowEnd[row] = m.to;
    m.row = static_cast<int>(row);
  }
  return std::max<int>(static_cast<int>(rowEnd.size()), g.loop ? 1 : 0);
}

// The lanes below the label rows, and the spectrogram's panel below them
// (a third of the room, at least 80 px).
void down(const Picture& pic, int rows, bool spectrogram, Geometry& g) {
  // 44 px for the title and 15 for each row of labels, so two rows put the lanes at 74.
  g.top = 44 + 15.0 * rows;
  double room = pic.height - g.top - g.bottom - g.gap * (g.channels - 1);
  if (spectrogram) {
    // At a height of 700 with one channel and no labels, room is 610 and the panel gets floor(602
    // / 3) = 200 px, which leaves 402 for the lane.
    g.spectH = std::max(80.0, std::floor((room - g.gap) / 3));
    room -= g.spectH + g.gap;
  }
  // The minimum wins over the height asked for. 64 channels in 700 px would get under 2 px each,
  // so they get 24 and the picture grows to 2130 px.
  g.laneH = std::max(24.0, room / g.channels);
  g.lanesBottom = g.top + g.channels * g.laneH + g.gap * (g.channels - 1);
  if (spectrogram) {
    g.spectTop = g.lanesBottom + g.gap;
    g.lanesBottom = g.spectTop + g.spectH;
  }
  g.height = static_cast<int>(std::ceil(g.lanesBottom + g.bottom));
}

// The background and the title: the file and its format.
void drawHead(Scene& s, const Picture& pic, const EnvelopeReceptor& r, const Geometry& g) {
  const ZELSOUNDFORMAT& f = r.format;
  // Has to be the first item, since later items are painted over it. Its height is the computed
  // one, so it also covers a picture that grew.
  s.add(Rect{.x = exact(0),
             .y = exact(0),
             .w = exact(pic.width),
             .h = exact(g.height),
             .fill = "#ffffff"});
  Text title{.x = exact(g.left),
             .y = exact(24),
             .text = pic.file + " \xE2\x80\x94 " + pic.container + ", " +
                     encodingName(r.compression, f.iBitsPerSample),
             .size = 16,
             .bold = true};
  char rest[160];
  std::snprintf(rest, sizeof rest, ", %d Hz, %d channel%s, %.3f s, %llu frame%s", f.iFrameRate,
                g.channels, g.channels == 1 ? "" : "s", g.seconds,
                static_cast<unsigned long long>(g.known), g.known == 1 ? "" : "s");
  title.tail = rest;
  title.tailFill = "#555555";
  s.add(std::move(title));
}

// The text ends at x, so labels of different lengths line up against the left edge of the lanes.
Text small(Coord x, Coord y, std::string text, bool anchorAfterFill = true) {
  return Text{.x = x,
              .y = y,
              .text = std::move(text),
              .size = 10,
              .fill = "#777777",
              .anchor = Text::Anchor::End,
              .anchorAfterFill = anchorAfterFill};
}

// Lanes with their zero lines and labels.
void drawLanes(Scene& s, const Geometry& g) {
  for (int32_t c = 0; c < g.channels; ++c) {
    const double y = g.laneTop(c);
    s.add(Rect{.x = exact(g.left),
               .y = tenth(y),
               .w = exact(g.plotW),
               .h = tenth(g.laneH),
               .fill = "#f6f7f9",
               .stroke = "#c8ccd2"});
    s.add(Line{.x1 = exact(g.left),
               .y1 = tenth(y + g.laneH / 2),
               .x2 = exact(g.left + g.plotW),
               .y2 = tenth(y + g.laneH / 2),
               .stroke = "#c8ccd2",
               .dash = "2 3"});
    s.add(Text{.x = exact(8),
               .y = tenth(y + g.laneH / 2 + 4),
               .text = "ch " + std::to_string(c + 1),
               .fill = "#333333"});
    s.add(small(exact(g.left - 4), tenth(y + 10), "+1"));
    s.add(small(exact(g.left - 4), tenth(y + g.laneH - 3), "-1"));
  }
}

// The spectrogram's panel below the lanes, its frequency scale on the left.
void drawSpectrogram(Scene& s, const Geometry& g, tavpicture::Raster raster) {
  const double y = g.spectTop;
  s.add(Image{.x = exact(g.left),
              .y = tenth(y),
              .w = exact(g.plotW),
              .h = tenth(g.spectH),
              .raster = std::move(raster)});
  // The frame comes after the image so that the image does not cover its border.
  s.add(Rect{.x = exact(g.left),
             .y = tenth(y),
             .w = exact(g.plotW),
             .h = tenth(g.spectH),
             .stroke = "#c8ccd2"});
  char top[32];
  // The top of the scale is half the sample rate, and dividing by 2000 gives it in kHz: 48000 Hz
  // shows "24 kHz".
  std::snprintf(top, sizeof top, "%.3g kHz", g.rate / 2000);
  s.add(small(exact(g.left - 4), tenth(y + 10), top));
  s.add(small(exact(g.left - 4), tenth(y + g.spectH - 3), "0 Hz"));
  s.add(Text{.x = exact(8), .y = tenth(y + g.spectH / 2 + 4), .text = "freq", .fill = "#333333"});
}

// Time grid and axis.
void drawTimeAxis(Scene& s, const Geometry& g) {
  const double step = tickStep(g.seconds);
  // As many decimals as the step needs: 0.2 gives 1, 0.05 gives 2, and 1 or more gives 0. The
  // small addition keeps a power of ten whose logarithm comes out just under a whole number from
  // getting one decimal too many.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  s.add(Group{.stroke = "#e1e4e8"});
  // The small addition saves the last tick when a division that should be whole falls just short,
  // as 0.3 / 0.1 does in doubles. A silent sound gets the tick at 0 alone.
  const long ticks = g.silent ? 0 : static_cast<long>(std::floor(g.seconds / step + 1e-9));
  // t * step is in seconds, so multiplying by the rate gives the frame xOf expects. tickStep leads
  // to fewer than 20 ticks; the 1000 is a backstop.
  for (long t = 0; t <= ticks && t <= 1000; ++t) {
    const double x = g.xOf(t * step * g.rate);
    s.add(Line{.x1 = tenth(x), .y1 = tenth(g.top), .x2 = tenth(x), .y2 = tenth(g.lanesBottom)});
  }
  // Ends the pale stroke of the grid; the axis and its ticks below set their own darker one.
  s.add(GroupEnd{});
  s.add(Line{.x1 = exact(g.left),
             .y1 = tenth(g.lanesBottom + 4),
             .x2 = exact(g.left + g.plotW),
             .y2 = tenth(g.lanesBottom + 4),
             .stroke = "#333333"});
  for (long t = 0; t <= ticks && t <= 1000; ++t) {
    const double x = g.xOf(t * step * g.rate);
    s.add(Line{.x1 = tenth(x),
               .y1 = tenth(g.lanesBottom + 4),
               .x2 = tenth(x),
               .y2 = tenth(g.lanesBottom + 9),
               .stroke = "#333333"});
    char label[32];
    std::snprintf(label, sizeof label, "%.*f", decimals, t * step);
    s.add(Text{.x = tenth(x),
               .y = tenth(g.lanesBottom + 22),
               .text = label,
               .fill = "#333333",
               .anchor = Text::Anchor::Middle});
  }
  s.add(Text{.x = exact(g.left + g.plotW),
             .y = tenth(g.lanesBottom + 38),
             .text = "time (s)",
             .fill = "#333333",
             .anchor = Text::Anchor::End});
}

// The sustain loop, behind the waveforms.
void drawLoop(Scene& s, const Geometry& g) {
  const double x0 = g.xOf(g.loopStart);
  // The loop's end can lie past the sound, so the shading stops at the axis while the tooltip
  // still gives the frames as stored.
  const double x1 = g.xOf(std::min<double>(g.loopEnd, static_cast<double>(g.frames)));
  char title[160];
  std::snprintf(title, sizeof title, "sustain loop, frames %u to %u (%.3f s to %.3f s)",
                g.loopStart, g.loopEnd, g.loopStart / g.rate, g.loopEnd / g.rate);
  // At least 1 px wide, or a loop of a few frames in a long sound could not be seen.
  s.add(Rect{.x = tenth(x0),
             .y = tenth(g.top),
             .w = tenth(std::max(1.0, x1 - x0)),
             .h = tenth(g.lanesBottom - g.top),
             .fill = "#ffb000",
             .stroke = "#e69500",
             .fillOpacity = 0.22,
             .strokeOpacity = 0.8,
             .title = title});
}

// One envelope path per channel: along the highs, back along the lows.
void drawEnvelopes(Scene& s, const Envelope& env, const Geometry& g) {
  const uint32_t columns = env.columns();
  // Data that ended early fills fewer columns than planned. The path then stops partway across the
  // lane, and the untouched columns with their inverted values are not drawn.
  const uint32_t reached = env.reached();
  const double left = g.left, plotW = g.plotW;
  for (int32_t c = 0; c < g.channels; ++c) {
    const double mid = g.laneTop(c) + g.laneH / 2;
    // Keeps 2 px free at the top and bottom so that a full-scale wave does not touch the lane's
    // border. Since y grows downwards, sample values are subtracted from mid.
    const double half = g.laneH / 2 - 2;
    const char* colour = kPalette[c % (sizeof kPalette / sizeof kPalette[0])];
    Path p;
    p.fill = p.stroke = colour;
    p.fillOpacity = 0.85;
    p.strokeWidth = 0.8;
    p.roundJoins = true;
    if (g.silent) {
      p.steps = {{'M', exact(left), tenth(mid)}, {'H', exact(left + plotW), {}}};
    } else if (reached == 1) {
      // One column (a 1-frame sound): a stem from the zero line to the sample.
      p.steps = {{'M', tenth(left + plotW / 2), tenth(mid)},
                 {'V', tenth(mid - env.low(c, 0) * half), {}},
                 {'V', tenth(mid - env.high(c, 0) * half), {}}};
    } else {
      // The width of one column in px. Points sit in the middle of their columns, so with 1212
      // columns over 1212 px the first is 0.5 px from the left edge.
      const double colW = plotW * (static_cast<double>(g.frames) / columns) / g.frames;
      p.steps.reserve(2 * size_t{reached});
      for (uint32_t k = 0; k < reached; ++k)
        p.steps.push_back(
            {k ? 'L' : 'M', tenth(left + (k + 0.5) * colW), tenth(mid - env.high(c, k) * half)});
      // Goes back from right to left so that the closed outline runs round the wave without
      // crossing from one end to the other. Testing before the decrement lets the unsigned k reach
      // 0 and stop.
      for (uint32_t k = reached; k-- > 0;)
        p.steps.push_back({'L', tenth(left + (k + 0.5) * colW), tenth(mid - env.low(c, k) * half)});
      p.closed = true;
    }
    s.add(std::move(p));
    // The dot makes a single sample visible even when its value is 0 and the stem has no length.
    if (!g.silent && reached == 1)
      s.add(Circle{.cx = tenth(left + plotW / 2),
                   .cy = tenth(mid - env.high(c, 0) * half),
                   .r = 4,
                   .fill = colour});
    if (g.silent)
      s.add(Text{.x = exact(left + plotW / 2),
                 .y = tenth(mid - 6),
                 .text = "no samples",
                 .fill = "#777777",
                 .anchor = Text::Anchor::Middle,
                 .anchorAfterFill = true});
  }
}

// Markers above everything: the lines, then the labels over them with a
// white halo, so no line runs through a label.
void drawMarks(Scene& s, const std::vector<Mark>& marks, const Geometry& g) {
  for (const Mark& m : marks) {
    // The loop is already drawn as a shaded span, so it gets a label in the second pass and no
    // line here.
    if (m.loop) continue;
    // A label that found no row is added to the tooltip, as in "marker 5 at frame 100 (0.005 s):
    // verse".
    s.add(Group{.title = m.shown ? m.tip : m.tip + ": " + m.label});
    // The line reaches up to its label's row, 15 px higher per row. Without a visible label it
    // stops at the top of the lanes.
    s.add(Line{.x1 = tenth(m.x),
               .y1 = tenth(m.shown ? g.top - 12 - 15.0 * m.row : g.top),
               .x2 = tenth(m.x),
               .y2 = tenth(g.lanesBottom),
               .stroke = "#d62728",
               .width = 1.2,
               .dash = "5 3"});
    s.add(GroupEnd{});
  }
  for (const Mark& m : marks) {
    if (!m.shown) continue;
    s.add(Text{.x = tenth(m.toLeft ? m.x - 3 : m.x + 3),
               .y = tenth(g.top - 15.0 * m.row - 4),
               .text = m.label,
               .fill = m.loop ? "#b36b00" : "#d62728",
               .anchor = m.toLeft ? Text::Anchor::End : Text::Anchor::Start,
               .halo = true});
  }
}

// The picture of what the receptor gathered (and the spectrogram's raster).
Scene sceneOf(const Picture& pic, const EnvelopeReceptor& r, tavpicture::Raster* spectrogram) {
  Geometry g = across(pic, r);
  // Marker and loop labels take rows above the lanes, so close ones don't overlap.
  std::vector<Mark> marks;
  // The order matters: placeMarks needs the horizontal measures from across(), and down() needs
  // the number of rows placeMarks returns before it can place the lanes.
  down(pic, placeMarks(pic, r, g, marks), spectrogram != nullptr, g);
  Scene s;
  s.width = pic.width;
  s.height = g.height;
  // A rough count to spare reallocations, not a limit.
  s.items.reserve(static_cast<size_t>(g.channels) * 8 + marks.size() * 4 + 64);
  // Items are painted in the order they are added, so these calls also set what covers what: the
  // loop must come before the envelopes, and the marks last.
  drawHead(s, pic, r, g);
  drawLanes(s, g);
  // Moves the raster into the scene, so the caller's is spent afterwards.
  if (spectrogram) drawSpectrogram(s, g, std::move(*spectrogram));
  drawTimeAxis(s, g);
  if (g.loop) drawLoop(s, g);
  drawEnvelopes(s, r.envelope, g);
  drawMarks(s, marks, g);
  return s;
}

// Takes plain digits only, no sign or spaces. At most five of them keeps n under 100000, so it
// cannot overflow, and out is written only when the value is in range.
bool parseSize(const std::string& text, int low, int high, int* out) {
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *out = n;
  return true;
}

struct PlotOptions {
  Picture pic;
  std::string out, outDir;
  // Decides between the two modes in runPlot: set, the pictures go into a folder; unset, there is
  // one input and one output.
  bool haveOutDir = false;
  Format format = Format::Svg;
  // Tells a format asked for from the default. plotSingle goes by the output's extension only when
  // this is false.
  bool haveFormat = false;
  bool spectrogram = false;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
};

bool formatByName(std::string name, Format* format) {
  // The cast matters because tolower is not defined for negative values, which a plain char can
  // hold. An unknown name leaves format as it was.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "svg") return *format = Format::Svg, true;
  if (name == "png") return *format = Format::Png, true;
  if (name == "pdf") return *format = Format::Pdf, true;
  return false;
}

const char* extensionOf(Format format) {
  return format == Format::Png ? ".png" : format == Format::Pdf ? ".pdf" : ".svg";
}

// The picture of one sound in the asked format; false with the failure.
// drawn: the picture's size, when given.
bool draw(const tavplatform::ModuleSet& module, const InputSound& source, const PlotOptions& o,
          const Library* library, std::string* bytes, StepFailure* failure, Size* drawn = nullptr) {
  // Some sounds are already known to be unreadable when the input is opened; their reason is
  // passed on without starting a reader.
  if (!source.refusal.empty()) {
    *failure = {source.label(), Step::ReadingHeader, Failure::refused(source.refusal)};
    return false;
  }
  // A copy, because a batch shares the options between sounds while the name and container belong
  // to this one.
  Picture pic = o.pic;
  pic.file = source.path == "-" ? "standard input"
                                : std::filesystem::path(source.path).filename().string();
  if (source.resource) pic.file += " (snd " + std::to_string(source.resource->id) + ")";
  pic.container = source.container;

  // Declared before the receptor, the reader and the data so that it is destroyed after them.
  Host host(module);
  ZELRESULT r = host.registerAll();
  // 88 is Geometry's left margin of 64 plus its right margin of 24, which gives one column per px:
  // 1212 for a width of 1300.
  const uint32_t columns = static_cast<uint32_t>(pic.width - 88);
  // Rows enough for the tallest panel the picture can give the spectrogram.
  const uint32_t rows = static_cast<uint32_t>(std::max(80, (pic.height - 98) / 3));
  Ref<EnvelopeReceptor> receptor = Ref<EnvelopeReceptor>::adopt(
      new (std::nothrow) EnvelopeReceptor(host, columns, o.spectrogram ? library : nullptr, rows));
  // From here each step runs only while r is still good, so the first failure is the one reported.
  if (r == kResultOk && !receptor) r = kResultOutOfMemory;
  Ref<IZELREADER> reader;
  Ref<IZELDATAOBJECT> data;
  if (r == kResultOk) r = source.open(host, data);
  if (r == kResultOk) r = host.create(source.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = tavplatform::askForDescription(host, reader.get());
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
  if (r != kResultOk) {
    // An accepted format means the header was read, so the failure came while decoding. Before
    // that, or when the receptor refused the layout, it counts as reading the header.
    const bool decoding = receptor && receptor->formatSet && receptor->refusal == nullptr;
    const Step step = decoding ? Step::Decoding : Step::ReadingHeader;
    const std::string reason =
        receptor && receptor->refusal ? receptor->refusal : stepReason(step, r);
    *failure = {source.label(), step, Failure::of(r, reason)};
    return false;
  }
  Raster raster;
  if (receptor->spectrogram) raster = receptor->spectrogram->finish();
  Scene scene = sceneOf(pic, *receptor.get(), receptor->spectrogram ? &raster : nullptr);
  // Reports the size drawn, whose height can exceed the one asked for.
  if (drawn) *drawn = {scene.width, scene.height};
  std::string error;
  bool ok = true;
  if (o.format == Format::Svg) {
    // An SVG carries its spectrogram as a PNG, which the library has to encode first. Without a
    // spectrogram the scene has no images, so library may be null here.
    for (Item& item : scene.items)
      if (Image* image = std::get_if<Image>(&item))
        ok = ok && library->encodePng(image->raster, &image->png, &error);
    if (ok) *bytes = svgOf(scene);
  } else {
    ok = library->render(scene, o.format, bytes, &error);
  }
  if (!ok) *failure = {source.label(), Step::Writing, Failure::plain("drawing: " + error)};
  return ok;
}

// The picture library when the pictures need it; false with the reason
// told when they do and it cannot be loaded.
bool libraryFor(const PlotOptions& o, const Library** library) {
  *library = nullptr;
  // A plain SVG is written by the tool alone, so it works where the library is not installed.
  if (o.format == Format::Svg && !o.spectrogram) return true;
  std::string error;
  *library = pictureLibrary(&error);
  if (*library) return true;
  std::fprintf(stderr, "tavsound: plot: %s needs the picture library, which is missing: %s\n",
               o.spectrogram             ? "--spectrogram"
               : o.format == Format::Png ? "PNG output"
                                         : "PDF output",
               error.c_str());
  return false;
}

int plotSingle(const GlobalOptions& options, PlotOptions& o) {
  if (o.files.size() != 1)
    return usageError(kCommand, o.files.empty() ? "needs a sound file"
                                                : "draws one file at a time; for many files "
                                                  "use --out-dir DIR");
  if (o.out.empty()) return usageError(kCommand, "needs -o OUT.svg, OUT.png or OUT.pdf");
  // Standard output has no extension to go by, so "-" gives SVG unless --format says otherwise.
  if (!o.haveFormat && o.out != "-") {
    const std::string extension = std::filesystem::path(o.out).extension().string();
    // The test for an empty extension has to come first, as substr(1) throws on an empty string.
    // Otherwise it drops the dot, and ".PNG" is matched as "PNG" in any case.
    if (extension.empty() || !formatByName(extension.substr(1), &o.format))
      return usageError(kCommand,
                        "%s: cannot tell the picture's format from the name; name it .svg, .png "
                        "or .pdf, or use --format svg, png or pdf",
                        o.out.c_str());
  }
  const Library* library = nullptr;
  // Comes before the input is opened, so a missing library is reported without reading the sound.
  if (!libraryFor(o, &library)) return 1;
  const std::string& file = o.files[0];
  removeTempsOnInterrupt();
  const Input input = openSingleInput(file, o.haveSelector ? &o.selector : nullptr);
  if (!input.ok) {
    std::fprintf(stderr, "tavsound: plot: %s: %s\n", file.c_str(),
                 headerFailure(input.failure).c_str());
    return 1;
  }
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  std::string bytes;
  StepFailure failure;
  // The picture is finished in memory before the output is touched, so a sound that cannot be
  // drawn leaves an existing file as it was.
  if (!draw(*module, input.sounds[0], o, library, &bytes, &failure)) {
    std::fprintf(stderr, "tavsound: plot: %s\n", failure.line().c_str());
    return 1;
  }
  std::string error;
  if (!writeReplacing(o.out, bytes.data(), bytes.size(), &error, input.identity)) {
    std::fprintf(stderr, "tavsound: plot: %s: writing failed: %s\n", o.out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

// A picture a batch draws: its sound, its name in the folder, or why not.
struct Job {
  std::string in;  // as messages name it
  InputSound source;
  FileIdentity identity;
  std::string out;
  // When false, refused holds the reason, and plotBatch reports the job as failed without drawing
  // it.
  bool runs = true;
  StepFailure refused;
  std::vector<int16_t> sameBody;  // snd resources whose body this one draws
};

// Every picture planned before any is drawn, named as convert --out-dir
// names its outputs (planOutputs): one a sound, each snd resource of a
// resource file as NAME_ID RESOURCE-NAME, clashing names told apart.
std::vector<Job> planBatch(const PlotOptions& o) {
  Walk walk;
  // The files go in as they were given, not through walkInputs as in list, so folders are not
  // expanded.
  for (const std::string& file : o.files) walk.files.push_back({file, "", false, ""});
  PlanOptions naming;
  naming.outDir = o.outDir;
  naming.extension = extensionOf(o.format);
  naming.selector = o.haveSelector ? &o.selector : nullptr;
  Plan plan = planOutputs(walk, naming);
  std::vector<Job> jobs;
  // The fields are moved out one by one, which leaves the plan's outputs spent.
  for (PlannedOutput& planned : plan.outputs) {
    Job job;
    job.in = std::move(planned.in);
    job.source = std::move(planned.source);
    job.identity = planned.identity;
    job.out = std::move(planned.out);
    job.runs = planned.runs;
    job.refused = std::move(planned.refused);
    job.sameBody = std::move(planned.sameBody);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

int plotBatch(const GlobalOptions& options, PlotOptions& o) {
  namespace fs = std::filesystem;
  if (!o.out.empty()) return usageError(kCommand, "-o and --out-dir do not go together");
  if (o.files.empty()) return usageError(kCommand, "no input files");
  const Library* library = nullptr;
  if (!libraryFor(o, &library)) return 1;
  removeTempsOnInterrupt();
  std::vector<Job> jobs = planBatch(o);
  std::error_code ec;
  // The result is not looked at here, because the test below covers both a folder that could not
  // be made and a path that is something else.
  fs::create_directories(o.outDir, ec);
  if (!fs::is_directory(o.outDir, ec)) {
    std::fprintf(stderr, "tavsound: plot: %s: not a folder the outputs can go into\n",
                 o.outDir.c_str());
    return 1;
  }
  // Compares the files themselves rather than their names, so another spelling or a link to the
  // input is caught too. exists() goes first because equivalent() reports an error for a missing
  // file.
  for (Job& job : jobs)
    if (job.runs && fs::exists(job.out, ec) && fs::equivalent(job.source.path, job.out, ec)) {
      job.runs = false;
      job.refused = {job.in, Step::NamingOutput,
                     Failure::plain("the output " + job.out + " is this input itself")};
    }
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  size_t failed = 0;
  for (const Job& job : jobs) {
    // Starts with the plan's reason, so a job that does not run already has its message; draw()
    // fills it for one that fails.
    StepFailure failure = job.refused;
    std::string bytes, error;
    bool ok = job.runs && draw(*module, job.source, o, library, &bytes, &failure);
    if (ok) {
      Output output;
      // commit comes last and only after a complete write, so a failed write is never committed.
      ok = output.open(job.out, Output::Links::Replace, job.identity, &error) &&
           output.write(bytes.data(), bytes.size(), &error) && output.commit(&error);
      if (!ok) failure = {job.out, Step::Writing, Failure::plain(error)};
    }
    // A failure is reported and counted, and the batch goes on with the next job.
    if (!ok) {
      ++failed;
      std::fprintf(stderr, "tavsound: plot: %s\n", failure.line().c_str());
    } else if (!job.sameBody.empty()) {
      // Builds "snd 129, 130 and 131" from three ids, and "snd 129" from one, which also takes
      // "shares" instead of "share".
      std::string ids;
      for (size_t i = 0; i < job.sameBody.size(); ++i)
        ids += (i == 0                         ? "snd "
                : i + 1 == job.sameBody.size() ? " and "
                                               : ", ") +
               std::to_string(job.sameBody[i]);
      std::fprintf(stderr, "tavsound: plot: %s: %s share%s its body; drawn once as %s\n",
                   job.in.c_str(), ids.c_str(), job.sameBody.size() == 1 ? "s" : "",
                   job.out.c_str());
    }
  }
  // One failed picture is enough for exit code 1, even when the others were written.
  if (failed == 0) return 0;
  std::fprintf(stderr, "tavsound: plot: %zu of %zu pictures failed\n", failed, jobs.size());
  return 1;
}

}  // namespace

// Passing no library works because the defaults are SVG without a spectrogram. The size skips the
// ranges runPlot sets for its options, so the caller has to give a width well above the 88 px of
// margins.
bool waveformSvg(const tavplatform::ModuleSet& module, const InputSound& source, Size asked,
                 std::string* svg, Size* drawn, StepFailure* failure) {
  PlotOptions o;
  o.pic.width = asked.width;
  o.pic.height = asked.height;
  return draw(module, source, o, nullptr, svg, failure, drawn);
}

int runPlot(const GlobalOptions& options, const std::vector<std::string>& args) {
  PlotOptions o;
  using V = Option::Value;
  // The handlers write straight into o while parseOptions runs. Returning 0 lets parsing go on; a
  // usageError result ends the command with that code.
  const Option table[] = {
      resourceOption(kCommand, o.selector, o.haveSelector),
      {"-o", "--output", V::Next,
       [&](const std::string& spelled, const std::string* value) {
         if (!value) return usageError(kCommand, "%s needs a file name", spelled.c_str());
         o.out = *value;
         return 0;
       }},
      {nullptr, "--out-dir", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         o.outDir = value ? *value : std::string();
         // An empty folder name is treated like a missing one, so haveOutDir implies a name that
         // is not empty.
         if (o.outDir.empty()) return usageError(kCommand, "--out-dir needs a folder");
         o.haveOutDir = true;
         return 0;
       }},
      {nullptr, "--format", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         const std::string name = value ? *value : std::string();
         if (!formatByName(name, &o.format))
           return usageError(kCommand, "--format needs svg, png or pdf%s%s%s",
                             name.empty() ? "" : " (not '", name.c_str(), name.empty() ? "" : "')");
         o.haveFormat = true;
         return 0;
       }},
      {nullptr, "--spectrogram", V::None,
       [&](const std::string&, const std::string*) { return o.spectrogram = true, 0; }},
      {nullptr, "--width", V::Next,
       [&](const std::string&, const std::string* value) {
         // parseSize leaves the default in place when it fails, and the limits here match those in
         // the message; change them together.
         return value && parseSize(*value, 400, 20000, &o.pic.width)
                    ? 0
                    : usageError(kCommand, "--width needs a number of pixels from 400 to 20000");
       }},
      {nullptr, "--height", V::Next,
       [&](const std::string&, const std::string* value) {
         return value && parseSize(*value, 200, 20000, &o.pic.height)
                    ? 0
                    : usageError(kCommand, "--height needs a number of pixels from 200 to 20000");
       }},
  };
  if (const int status = parseOptions(kCommand, args, table, o.files); status != kParsed)
    return status;
  return o.haveOutDir ? plotBatch(options, o) : plotSingle(options, o);
}

}  // namespace tavtool
