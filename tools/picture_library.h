// Finding and loading the picture library (PNG, PDF, spectrograms) when a
// picture needs it, and the SVG back end, which needs nothing.
#pragma once

#include <string>

#include "library.h"
#include "scene.h"

namespace tavtool {

// The picture library: $TAVSOUND_PICTURE (the library file), else the
// installed one in the picture folder beside the modules. Loaded once and
// kept; null with the reason when it cannot be loaded.
const tavpicture::Library* pictureLibrary(std::string* error);

// The scene as an SVG document; an image is embedded as PNG (encoded
// beforehand, in Image::png).
std::string svgOf(const tavpicture::Scene& scene);

}  // namespace tavtool
