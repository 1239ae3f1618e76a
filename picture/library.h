// The picture library: the back ends that need cairo (PNG, PDF) and FFTW
// (the spectrogram), in a shared library the tool loads only when a picture
// asks for them, so that nothing else pays for loading them. The library and
// the tool are built together; the version guards against a stale copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene.h"

namespace tavpicture {

constexpr uint32_t kLibraryVersion = 1;
constexpr const char* kLibraryEntry = "tavpicture_library";

enum class Format { Svg, Png, Pdf };

// Short-time spectra of a sound's samples as they arrive, one per column:
// a Hann window around each column's middle frame, magnitudes in dB.
class Spectrogram {
 public:
  virtual ~Spectrogram() = default;
  // Samples from -1 to 1, in order.
  virtual void add(const float* samples, size_t count) = 0;
  // The picture: a pixel a column, low frequencies at the bottom, the
  // loudest 90 dB of the sound from dark to bright.
  virtual Raster finish() = 0;
};

struct Library {
  uint32_t version;
  // The scene as a PNG image (a pixel a unit) or a one-page PDF (a unit
  // 0.75 pt, so a page of width x height px at 96 dpi). False with the reason.
  bool (*render)(const Scene& scene, Format format, std::string* out, std::string* error);
  // A raster as PNG bytes.
  bool (*encodePng)(const Raster& raster, std::string* out, std::string* error);
  // A spectrogram of frames samples in columns columns and up to rows rows
  // (fewer when the spectra have fewer bins); null without memory.
  Spectrogram* (*newSpectrogram)(uint64_t frames, uint32_t columns, uint32_t rows);
};

}  // namespace tavpicture

extern "C" const tavpicture::Library* tavpicture_library();
