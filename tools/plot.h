// The waveform picture of `tavsound plot`, for the commands that draw one too.
#pragma once

#include <string>

#include "failure.h"
#include "input.h"
#include "platform.h"

namespace tavtool {

struct Size {
  int width = 0, height = 0;
};

// The SVG picture plot draws of the sound at the asked size (width 400 and
// up, height 200 and up); drawn is the picture's own size, taller than asked
// when many channels need the room. False with the failure.
bool waveformSvg(const tavplatform::ModuleSet& module, const tavcore::InputSound& source,
                 Size asked, std::string* svg, Size* drawn, tavcore::StepFailure* failure);

}  // namespace tavtool
