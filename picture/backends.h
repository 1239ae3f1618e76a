// Inside the picture library: its parts, which the entry point lists.
#pragma once

#include <string>

#include "library.h"

namespace tavpicture {

bool renderWithCairo(const Scene& scene, Format format, std::string* out, std::string* error);
bool encodePngWithCairo(const Raster& raster, std::string* out, std::string* error);
Spectrogram* newFftwSpectrogram(uint64_t frames, uint32_t columns, uint32_t rows);

}  // namespace tavpicture
