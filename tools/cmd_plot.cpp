// `tavsound plot FILE -o OUT.svg`: the waveform of every channel as a min/max
// envelope, markers as labelled lines, the sustain loop as a shaded span and
// a time axis, as plain SVG. The samples come decoded in the host's layout
// through a buffer receptor that folds them into a fixed number of columns
// as they arrive, so memory does not grow with the sound.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "input.h"
#include "open_file.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "receptors.h"
#include "tavsound/bytes.h"
#include "text.h"

namespace tavtool {

using namespace tavcore;
namespace {

using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::Ref;

constexpr const char* kCommand = "plot";
constexpr int32_t kMaxChannels = 64;
constexpr uint32_t kBufferSize = 65536;

// Per channel and column: the lowest and highest sample, in sample units.
class Envelope {
 public:
  bool start(int32_t channels, int32_t bytesPerSample, uint64_t frames, uint32_t columns) {
    channels_ = channels;
    bytes_ = bytesPerSample;
    frames_ = frames;
    columns_ = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(columns, frames)));
    lo_.assign(static_cast<size_t>(channels_) * columns_, INT32_MAX);
    hi_.assign(static_cast<size_t>(channels_) * columns_, INT32_MIN);
    column_ = 0;
    frame_ = 0;
    nextStart_ = startOf(1);
    carry_.clear();
    return true;
  }

  // Folds in delivered bytes; a frame split between buffers waits in carry_.
  void add(const uint8_t* p, size_t size) {
    const size_t frameBytes = static_cast<size_t>(channels_) * bytes_;
    if (!carry_.empty()) {
      const size_t take = std::min(size, frameBytes - carry_.size());
      carry_.insert(carry_.end(), p, p + take);
      p += take;
      size -= take;
      if (carry_.size() < frameBytes) return;
      addFrames(carry_.data(), 1);
      carry_.clear();
    }
    const size_t whole = size / frameBytes;
    addFrames(p, whole);
    carry_.assign(p + whole * frameBytes, p + size);
  }

  int32_t channels() const { return channels_; }
  uint32_t columns() const { return columns_; }
  // Columns that got samples (all of them unless the data ended early).
  uint32_t reached() const { return frame_ == 0 ? 0 : std::min<uint32_t>(columns_, column_ + 1); }
  uint64_t framesSeen() const { return frame_; }
  // Sample values scaled to -1..1.
  double low(int32_t channel, uint32_t column) const { return scale(lo_[at(channel, column)]); }
  double high(int32_t channel, uint32_t column) const { return scale(hi_[at(channel, column)]); }

 private:
  // The first frame of a column.
  uint64_t startOf(uint64_t column) const { return (column * frames_ + columns_ - 1) / columns_; }
  size_t at(int32_t channel, uint32_t column) const {
    return static_cast<size_t>(channel) * columns_ + column;
  }
  double scale(int32_t v) const {
    const double full = bytes_ == 1 ? 128.0 : std::ldexp(1.0, 8 * bytes_ - 1);
    return std::clamp(v / full, -1.0, 1.0);
  }

  template <int Bytes>
  static int32_t sample(const uint8_t* p) {
    if constexpr (Bytes == 1) {
      return static_cast<int32_t>(p[0]) - 128;  // unsigned in the host's layout
    } else if constexpr (Bytes == 2) {
      return static_cast<int16_t>(tavbytes::readLe16(p));
    } else if constexpr (Bytes == 3) {
      return static_cast<int32_t>(tavbytes::readLe24(p) << 8) >> 8;
    } else {
      return static_cast<int32_t>(tavbytes::readLe32(p));
    }
  }

  template <int Bytes>
  void fold(const uint8_t* p, size_t frames) {
    for (size_t f = 0; f < frames; ++f, ++frame_) {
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
  uint64_t frames_ = 0;
  uint32_t columns_ = 1;
  uint32_t column_ = 0;
  uint64_t frame_ = 0;
  uint64_t nextStart_ = 0;
  std::vector<int32_t> lo_, hi_;
  std::vector<uint8_t> carry_;
};

// Asks for the host's layout and decoded data, and folds each buffer into
// the envelope. Markers go to an anchor recorder.
class EnvelopeReceptor final
    : public tavplatform::HostObject<EnvelopeReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  EnvelopeReceptor(Host& host, uint32_t columns)
      : HostObject(host), columns_(columns), buffer_(kBufferSize) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }

  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (iid != nullptr && out != nullptr && *iid == IID_IZELRECEPTORANCHOR) {
      if (!anchors_) {
        anchors_ = Ref<AnchorRecorder>::adopt(new (std::nothrow) AnchorRecorder(host()));
        if (!anchors_) return kResultOutOfMemory;
      }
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
    formatSet = true;
    const int32_t channels = f->iNumChannels;
    int32_t bytes = f->iBytesPerSample;
    if (bytes <= 0 && channels > 0) bytes = f->iBytesPerFrame / channels;
    if (bytes <= 0) bytes = (f->iBitsPerSample + 7) / 8;
    if (channels <= 0 || channels > kMaxChannels || bytes < 1 || bytes > 4) {
      refusal = channels > kMaxChannels ? "more channels than a picture holds"
                                        : "a sample layout the picture cannot take";
      return kResultUnsupportedEncoding;
    }
    // Counts and sizes are unsigned 32-bit values.
    uint64_t frames = static_cast<uint32_t>(f->iNumFrames);
    if (frames == 0)
      frames = static_cast<uint32_t>(f->iSize) / static_cast<uint32_t>(channels * bytes);
    envelope.start(channels, bytes, frames, columns_);
    return kResultOk;
  }
  ZELRESULT GETBUFFER(int32_t, void** buffer, uint32_t* size) override {
    if (buffer == nullptr || size == nullptr) return kResultFailed;
    *buffer = buffer_.data();
    *size = kBufferSize;
    return kResultOk;
  }
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    if (buffer != buffer_.data() || count < 0 || static_cast<uint32_t>(count) > kBufferSize)
      return kResultFailed;
    envelope.add(buffer_.data(), static_cast<size_t>(count));
    return kResultOk;
  }

  const AnchorRecorder* anchors() const { return anchors_.get(); }

  ZELID compression{};
  ZELSOUNDFORMAT format{};
  bool formatSet = false;
  const char* refusal = nullptr;
  Envelope envelope;

 private:
  uint32_t columns_;
  std::vector<uint8_t> buffer_;
  Ref<AnchorRecorder> anchors_;
};

struct Picture {
  std::string file, container;
  int width = 1300, height = 700;
};

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

constexpr const char* kPalette[] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                                    "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

// A tick step of 1, 2 or 5 times a power of ten giving about ten ticks.
double tickStep(double seconds) {
  if (seconds <= 0) return 1;
  const double raw = seconds / 10;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  return (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10) * magnitude;
}

// Where things go in the picture: the time axis across, the lanes below
// the label rows.
struct Geometry {
  int32_t channels = 0;
  double rate = 1;
  uint64_t known = 0;   // the sound's frames
  bool silent = false;  // no samples to draw
  uint64_t frames = 0;  // what the axis spans
  double seconds = 0;
  uint32_t loopStart = 0, loopEnd = 0;
  bool loop = false;  // a sustain loop to shade
  const double left = 64, right = 24, bottom = 46, gap = 8;
  double plotW = 0;
  double top = 0, laneH = 0, lanesBottom = 0;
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
  g.rate = f.iFrameRate > 0 ? f.iFrameRate : 1;
  g.known = f.iNumFrames != 0 ? uint64_t{static_cast<uint32_t>(f.iNumFrames)} : env.framesSeen();
  g.silent = g.known == 0 || env.reached() == 0;
  g.frames = g.known > 0 ? g.known : static_cast<uint64_t>(g.rate);
  g.seconds = static_cast<double>(g.known) / g.rate;
  g.plotW = pic.width - g.left - g.right;
  g.loopStart = static_cast<uint32_t>(f.iLoopStartFrame);
  g.loopEnd = static_cast<uint32_t>(f.iLoopEndFrame);
  g.loop = g.loopEnd > g.loopStart && g.loopStart < g.frames;
  return g;
}

// The markers within the axis and the loop's label, each in the first row
// where it overlaps no other; one that would leave the picture on the right
// ends at its line instead. The rows used.
int placeMarks(const Picture& pic, const EnvelopeReceptor& r, const Geometry& g,
               std::vector<Mark>& marks) {
  char tip[160];
  if (const AnchorRecorder* anchors = r.anchors()) {
    for (const AnchorRecorder::Anchor& a : anchors->anchors) {
      // Frames are unsigned 32-bit counts.
      const uint32_t at = static_cast<uint32_t>(a.frame);
      if (at > g.frames) continue;
      std::snprintf(tip, sizeof tip, "marker%s%s at frame %u (%.3f s)", a.hasId ? " " : "",
                    a.hasId ? std::to_string(a.id).c_str() : "", at, at / g.rate);
      marks.push_back({g.xOf(at), a.label.empty() ? "#" + std::to_string(a.id) : a.label, tip});
    }
  }
  if (g.loop) marks.push_back({g.xOf(g.loopStart), "sustain loop", "", 0, true});
  constexpr size_t kMaxRows = 12;  // past them a label goes into its line's tooltip
  for (Mark& m : marks) {
    const double width = 7.0 * static_cast<double>(m.label.size()) + 3;
    m.toLeft = m.x + 3 + width > pic.width - 2;
    m.from = m.toLeft ? m.x - 3 - width : m.x;
    m.to = m.toLeft ? m.x : m.x + 3 + width;
  }
  std::sort(marks.begin(), marks.end(),
            [](const Mark& a, const Mark& b) { return a.from < b.from; });
  std::vector<double> rowEnd;
  for (Mark& m : marks) {
    size_t row = 0;
    while (row < rowEnd.size() && rowEnd[row] + 4 > m.from) ++row;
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

// The lanes below the label rows.
void down(const Picture& pic, int rows, Geometry& g) {
  g.top = 44 + 15.0 * rows;
  g.laneH = std::max(24.0, (pic.height - g.top - g.bottom - g.gap * (g.channels - 1)) / g.channels);
  g.lanesBottom = g.top + g.channels * g.laneH + g.gap * (g.channels - 1);
  g.height = static_cast<int>(std::ceil(g.lanesBottom + g.bottom));
}

// The document, its background and the title: the file and its format.
void appendHead(std::string& s, const Picture& pic, const EnvelopeReceptor& r, const Geometry& g) {
  const ZELSOUNDFORMAT& f = r.format;
  append(s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  append(s,
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d "
         "%d\" font-family=\"sans-serif\" font-size=\"12\">\n",
         pic.width, g.height, pic.width, g.height);
  append(s, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", pic.width,
         g.height);
  std::string title = xmlEscape(pic.file) + " \xE2\x80\x94 " + xmlEscape(pic.container) + ", " +
                      xmlEscape(encodingName(r.compression, f.iBitsPerSample));
  append(s, "<text x=\"%g\" y=\"24\" font-size=\"16\" font-weight=\"bold\">%s", g.left,
         title.c_str());
  append(s,
         "<tspan font-weight=\"normal\" fill=\"#555555\">, %d Hz, %d channel%s, %.3f s, %llu "
         "frame%s</tspan></text>\n",
         f.iFrameRate, g.channels, g.channels == 1 ? "" : "s", g.seconds,
         static_cast<unsigned long long>(g.known), g.known == 1 ? "" : "s");
}

// Lanes with their zero lines and labels.
void appendLanes(std::string& s, const Geometry& g) {
  for (int32_t c = 0; c < g.channels; ++c) {
    const double y = g.laneTop(c);
    append(s,
           "<rect x=\"%g\" y=\"%.1f\" width=\"%g\" height=\"%.1f\" fill=\"#f6f7f9\" "
           "stroke=\"#c8ccd2\"/>\n",
           g.left, y, g.plotW, g.laneH);
    append(s,
           "<line x1=\"%g\" y1=\"%.1f\" x2=\"%g\" y2=\"%.1f\" stroke=\"#c8ccd2\" "
           "stroke-dasharray=\"2 3\"/>\n",
           g.left, y + g.laneH / 2, g.left + g.plotW, y + g.laneH / 2);
    append(s, "<text x=\"8\" y=\"%.1f\" fill=\"#333333\">ch %d</text>\n", y + g.laneH / 2 + 4,
           c + 1);
    append(s,
           "<text x=\"%g\" y=\"%.1f\" font-size=\"10\" fill=\"#777777\" "
           "text-anchor=\"end\">+1</text>\n",
           g.left - 4, y + 10);
    append(s,
           "<text x=\"%g\" y=\"%.1f\" font-size=\"10\" fill=\"#777777\" "
           "text-anchor=\"end\">-1</text>\n",
           g.left - 4, y + g.laneH - 3);
  }
}

// Time grid and axis.
void appendTimeAxis(std::string& s, const Geometry& g) {
  const double step = tickStep(g.seconds);
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  append(s, "<g stroke=\"#e1e4e8\">\n");
  const long ticks = g.silent ? 0 : static_cast<long>(std::floor(g.seconds / step + 1e-9));
  for (long t = 0; t <= ticks && t <= 1000; ++t) {
    const double x = g.xOf(t * step * g.rate);
    append(s, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x, g.top, x,
           g.lanesBottom);
  }
  append(s, "</g>\n");
  append(s, "<line x1=\"%g\" y1=\"%.1f\" x2=\"%g\" y2=\"%.1f\" stroke=\"#333333\"/>\n", g.left,
         g.lanesBottom + 4, g.left + g.plotW, g.lanesBottom + 4);
  for (long t = 0; t <= ticks && t <= 1000; ++t) {
    const double x = g.xOf(t * step * g.rate);
    append(s, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333333\"/>\n", x,
           g.lanesBottom + 4, x, g.lanesBottom + 9);
    append(s, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"#333333\">%.*f</text>\n",
           x, g.lanesBottom + 22, decimals, t * step);
  }
  append(s, "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\" fill=\"#333333\">time (s)</text>\n",
         g.left + g.plotW, g.lanesBottom + 38);
}

// The sustain loop, behind the waveforms.
void appendLoop(std::string& s, const Geometry& g) {
  const double x0 = g.xOf(g.loopStart);
  const double x1 = g.xOf(std::min<double>(g.loopEnd, static_cast<double>(g.frames)));
  append(s,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffb000\" "
         "fill-opacity=\"0.22\" stroke=\"#e69500\" stroke-opacity=\"0.8\">"
         "<title>sustain loop, frames %u to %u (%.3f s to %.3f s)</title></rect>\n",
         x0, g.top, std::max(1.0, x1 - x0), g.lanesBottom - g.top, g.loopStart, g.loopEnd,
         g.loopStart / g.rate, g.loopEnd / g.rate);
}

// One envelope path per channel: along the highs, back along the lows.
void appendEnvelopes(std::string& s, const Envelope& env, const Geometry& g) {
  const uint32_t columns = env.columns();
  const uint32_t reached = env.reached();
  const double left = g.left, plotW = g.plotW;
  for (int32_t c = 0; c < g.channels; ++c) {
    const double mid = g.laneTop(c) + g.laneH / 2;
    const double half = g.laneH / 2 - 2;
    const char* colour = kPalette[c % (sizeof kPalette / sizeof kPalette[0])];
    append(s,
           "<path fill=\"%s\" fill-opacity=\"0.85\" stroke=\"%s\" stroke-width=\"0.8\" "
           "stroke-linejoin=\"round\" d=\"",
           colour, colour);
    if (g.silent) {
      append(s, "M%g %.1fH%g", left, mid, left + plotW);
    } else if (reached == 1) {
      // One column (a 1-frame sound): a stem from the zero line to the sample.
      append(s, "M%.1f %.1fV%.1fV%.1f", left + plotW / 2, mid, mid - env.low(c, 0) * half,
             mid - env.high(c, 0) * half);
    } else {
      const double colW = plotW * (static_cast<double>(g.frames) / columns) / g.frames;
      for (uint32_t k = 0; k < reached; ++k)
        append(s, "%s%.1f %.1f", k ? "L" : "M", left + (k + 0.5) * colW,
               mid - env.high(c, k) * half);
      for (uint32_t k = reached; k-- > 0;)
        append(s, "L%.1f %.1f", left + (k + 0.5) * colW, mid - env.low(c, k) * half);
      s += 'Z';
    }
    s += "\"/>\n";
    if (!g.silent && reached == 1)
      append(s, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"%s\"/>\n", left + plotW / 2,
             mid - env.high(c, 0) * half, colour);
    if (g.silent)
      append(
          s,
          "<text x=\"%g\" y=\"%.1f\" fill=\"#777777\" text-anchor=\"middle\">no samples</text>\n",
          left + plotW / 2, mid - 6);
  }
}

// Markers above everything: the lines, then the labels over them with a
// white halo, so no line runs through a label.
void appendMarks(std::string& s, const std::vector<Mark>& marks, const Geometry& g) {
  for (const Mark& m : marks) {
    if (m.loop) continue;
    const std::string tipText = m.shown ? m.tip : m.tip + ": " + m.label;
    append(s,
           "<g><title>%s</title><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
           "stroke=\"#d62728\" stroke-width=\"1.2\" stroke-dasharray=\"5 3\"/></g>\n",
           xmlEscape(tipText).c_str(), m.x, m.shown ? g.top - 12 - 15.0 * m.row : g.top, m.x,
           g.lanesBottom);
  }
  for (const Mark& m : marks) {
    if (!m.shown) continue;
    append(s,
           "<text x=\"%.1f\" y=\"%.1f\"%s fill=\"%s\" stroke=\"#ffffff\" stroke-width=\"3\" "
           "paint-order=\"stroke\">",
           m.toLeft ? m.x - 3 : m.x + 3, g.top - 15.0 * m.row - 4,
           m.toLeft ? " text-anchor=\"end\"" : "", m.loop ? "#b36b00" : "#d62728");
    s += xmlEscape(m.label);
    s += "</text>\n";
  }
}

std::string svgOf(const Picture& pic, const EnvelopeReceptor& r) {
  Geometry g = across(pic, r);
  // Marker and loop labels take rows above the lanes, so close ones don't overlap.
  std::vector<Mark> marks;
  down(pic, placeMarks(pic, r, g, marks), g);
  std::string s;
  s.reserve(static_cast<size_t>(g.channels) * r.envelope.columns() * 30 + 4096);
  appendHead(s, pic, r, g);
  appendLanes(s, g);
  appendTimeAxis(s, g);
  if (g.loop) appendLoop(s, g);
  appendEnvelopes(s, r.envelope, g);
  appendMarks(s, marks, g);
  s += "</svg>\n";
  return s;
}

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

}  // namespace

int runPlot(const GlobalOptions& options, const std::vector<std::string>& args) {
  Picture pic;
  std::string out;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
  using V = Option::Value;
  const Option table[] = {
      resourceOption(kCommand, selector, haveSelector),
      {"-o", "--output", V::Next,
       [&](const std::string& spelled, const std::string* value) {
         if (!value) return usageError(kCommand, "%s needs a file name", spelled.c_str());
         out = *value;
         return 0;
       }},
      {nullptr, "--width", V::Next,
       [&](const std::string&, const std::string* value) {
         return value && parseSize(*value, 400, 20000, &pic.width)
                    ? 0
                    : usageError(kCommand, "--width needs a number of pixels from 400 to 20000");
       }},
      {nullptr, "--height", V::Next,
       [&](const std::string&, const std::string* value) {
         return value && parseSize(*value, 200, 20000, &pic.height)
                    ? 0
                    : usageError(kCommand, "--height needs a number of pixels from 200 to 20000");
       }},
  };
  if (const int status = parseOptions(kCommand, args, table, files); status != kParsed)
    return status;
  if (files.size() != 1)
    return usageError(kCommand, files.empty() ? "needs a sound file" : "draws one file at a time");
  if (out.empty()) return usageError(kCommand, "needs -o OUT.svg");
  const std::string& file = files[0];

  removeTempsOnInterrupt();
  const Input input = openSingleInput(file, haveSelector ? &selector : nullptr);
  if (!input.ok) {
    std::fprintf(stderr, "tavsound: plot: %s: %s\n", file.c_str(),
                 headerFailure(input.failure).c_str());
    return 1;
  }
  const InputSound& source = input.sounds[0];
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  pic.file = file == "-" ? "standard input" : std::filesystem::path(file).filename().string();
  if (source.resource) pic.file += " (snd " + std::to_string(source.resource->id) + ")";
  pic.container = source.container;

  std::string svg;
  {
    Host host(*module);
    ZELRESULT r = host.registerAll();
    const uint32_t columns = static_cast<uint32_t>(pic.width - 88);
    Ref<EnvelopeReceptor> receptor =
        Ref<EnvelopeReceptor>::adopt(new (std::nothrow) EnvelopeReceptor(host, columns));
    if (r == kResultOk && !receptor) r = kResultOutOfMemory;
    Ref<IZELREADER> reader;
    Ref<IZELDATAOBJECT> data;
    if (r == kResultOk) r = source.open(host, data);
    if (r == kResultOk) r = host.create(source.classId, IID_IZELREADER, reader);
    if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
    if (r == kResultOk) r = tavplatform::askForDescription(host, reader.get());
    if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
    if (r != kResultOk) {
      const bool decoding = receptor && receptor->formatSet && receptor->refusal == nullptr;
      const Step step = decoding ? Step::Decoding : Step::ReadingHeader;
      const std::string reason =
          receptor && receptor->refusal ? receptor->refusal : stepReason(step, r);
      std::fprintf(stderr, "tavsound: plot: %s\n",
                   StepFailure{source.label(), step, Failure::of(r, reason)}.line().c_str());
      return 1;
    }
    svg = svgOf(pic, *receptor.get());
  }
  std::string error;
  if (!writeReplacing(out, svg.data(), svg.size(), &error, input.identity)) {
    std::fprintf(stderr, "tavsound: plot: %s: writing failed: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tavtool
