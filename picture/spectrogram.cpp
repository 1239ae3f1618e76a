// The spectrogram: a Hann-windowed FFT (FFTW) around the middle of each
// column, fed the samples as they are read, so only a window of samples and
// the reduced columns are held.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "backends.h"

namespace tavpicture {
namespace {

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
struct PlanFree {
  void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanFree>;

// From dark to bright with evenly rising lightness: black, violet, red,
// orange, pale yellow.
constexpr uint8_t kMap[][3] = {{0, 0, 4},      {27, 12, 65},  {74, 12, 107},
                               {120, 28, 109}, {165, 44, 96}, {207, 68, 70},
                               {237, 105, 37}, {251, 155, 6}, {252, 255, 164}};

void colourOf(double t, uint8_t* rgb) {
  constexpr int kLast = sizeof kMap / sizeof kMap[0] - 1;
  t = std::clamp(t, 0.0, 1.0) * kLast;
  const int i = std::min(kLast - 1, static_cast<int>(t));
  const double f = t - i;
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<uint8_t>(std::lround(kMap[i][c] + f * (kMap[i + 1][c] - kMap[i][c])));
}

// A power of two about twice the hop between columns, so that neighbouring
// windows overlap, from 512 (enough bins for the picture) to 4096.
uint32_t frameSizeFor(uint64_t frames, uint32_t columns) {
  const uint64_t hop = frames / std::max<uint32_t>(1, columns);
  uint32_t size = 512;
  while (size < 4096 && size < 2 * hop) size *= 2;
  return size;
}

class FftwSpectrogram final : public Spectrogram {
 public:
  bool start(uint64_t frames, uint32_t columns, uint32_t rows) {
    frames_ = frames;
    columns_ = std::max<uint32_t>(1, columns);
    size_ = frameSizeFor(frames, columns_);
    rows_ = std::clamp<uint32_t>(rows, 1, std::min<uint32_t>(size_ / 2, 512));
    in_.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * size_)));
    out_.reset(fftwf_malloc(sizeof(fftwf_complex) * (size_ / 2 + 1)));
    if (!in_ || !out_) return false;
    plan_.reset(fftwf_plan_dft_r2c_1d(static_cast<int>(size_), in_.get(),
                                      static_cast<fftwf_complex*>(out_.get()), FFTW_ESTIMATE));
    if (!plan_) return false;
    try {
      ring_.assign(size_, 0.0f);
      window_.resize(size_);
      db_.assign(size_t{columns_} * rows_, -240.0f);
    } catch (const std::bad_alloc&) {
      return false;
    }
    double sum = 0;
    for (uint32_t n = 0; n < size_; ++n) {
      window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / size_));
      sum += window_[n];
    }
    // A full-scale sine in the middle of a bin comes out at 0 dB.
    gain_ = 2 / sum;
    nextEnd_ = endOf(0);
    return true;
  }

  void add(const float* samples, size_t count) override {
    for (size_t n = 0; n < count; ++n) {
      ring_[seen_ % size_] = samples[n];
      ++seen_;
      while (column_ < columns_ && seen_ == nextEnd_) spectrum();
    }
  }

  Raster finish() override {
    while (column_ < columns_) spectrum();
    float top = -240;
    for (const float d : db_) top = std::max(top, d);
    // The loudest 90 dB; a sound with nothing louder than -60 dB stays dark.
    const double floor = std::max(top, -60.0f) - 90.0;
    Raster r;
    r.width = columns_;
    r.height = rows_;
    r.rgb.resize(size_t{columns_} * rows_ * 3);
    for (uint32_t c = 0; c < columns_; ++c)
      for (uint32_t row = 0; row < rows_; ++row)
        colourOf((db_[size_t{c} * rows_ + row] - floor) / 90.0,
                 &r.rgb[(size_t{rows_ - 1 - row} * columns_ + c) * 3]);
    return r;
  }

 private:
  // One past the last sample of a column's window: the window is centred on
  // the column's middle frame.
  uint64_t endOf(uint32_t column) const {
    const uint64_t middle = static_cast<uint64_t>((static_cast<double>(column) + 0.5) *
                                                  static_cast<double>(frames_) / columns_);
    return middle + size_ / 2;
  }

  // The next column's spectrum from the samples before nextEnd_ (zeros
  // before the start and past what arrived), reduced to rows by the loudest
  // bin of each band.
  void spectrum() {
    const int64_t first = static_cast<int64_t>(nextEnd_) - size_;
    for (uint32_t n = 0; n < size_; ++n) {
      const int64_t at = first + n;
      const float v = at < 0 || static_cast<uint64_t>(at) >= seen_
                          ? 0.0f
                          : ring_[static_cast<uint64_t>(at) % size_];
      in_.get()[n] = v * window_[n];
    }
    fftwf_execute(plan_.get());
    const auto* bins = static_cast<const fftwf_complex*>(out_.get());
    const uint32_t half = size_ / 2;
    float* column = &db_[size_t{column_} * rows_];
    for (uint32_t row = 0; row < rows_; ++row) {
      const uint32_t lo = static_cast<uint32_t>(uint64_t{row} * half / rows_);
      const uint32_t hi = std::max(lo + 1, static_cast<uint32_t>(uint64_t{row + 1} * half / rows_));
      double loudest = 0;
      for (uint32_t b = lo; b < hi && b <= half; ++b)
        loudest = std::max(loudest, std::hypot(double{bins[b][0]}, double{bins[b][1]}));
      column[row] = static_cast<float>(20 * std::log10(loudest * gain_ + 1e-12));
    }
    ++column_;
    if (column_ < columns_) nextEnd_ = endOf(column_);
  }

  uint64_t frames_ = 0;
  uint32_t columns_ = 1, size_ = 512, rows_ = 1;
  uint64_t seen_ = 0, nextEnd_ = 0;
  uint32_t column_ = 0;
  std::unique_ptr<float, FftwFree> in_;
  std::unique_ptr<void, FftwFree> out_;
  Plan plan_;
  std::vector<float> ring_, window_, db_;
  double gain_ = 1;
};

}  // namespace

Spectrogram* newFftwSpectrogram(uint64_t frames, uint32_t columns, uint32_t rows) {
  std::unique_ptr<FftwSpectrogram> s(new (std::nothrow) FftwSpectrogram());
  if (!s || !s->start(frames, columns, rows)) return nullptr;
  return s.release();
}

}  // namespace tavpicture
