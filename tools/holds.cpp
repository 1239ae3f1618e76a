#include "holds.h"

#include <vector>

#include "tavsound/ids.h"

namespace tavtool {
namespace {

struct Entry {
  const ZELID* writerClass;
  ContainerHolds container;
};

// WAVE (cue, smpl, LIST INFO) and AIFF (MARK, INST, text chunks) keep all
// three; snd headers have a loop but no markers and no text.
constexpr Entry kContainers[] = {
    {&CLSID_WAVE, {"WAVE", {/*markers=*/true, /*sustainLoop=*/true, /*text=*/true}}},
    {&CLSID_AIFF, {"AIFF", {/*markers=*/true, /*sustainLoop=*/true, /*text=*/true}}},
    {&CLSID_SNDAGENT, {"snd", {/*markers=*/false, /*sustainLoop=*/true, /*text=*/false}}},
};

}  // namespace

ContainerHolds holdsOf(const ZELID& writerClass) {
  for (const Entry& e : kContainers)
    if (*e.writerClass == writerClass) return e.container;
  return {"", {true, true, true}};
}

std::string droppedBy(const ZELID& writerClass, const FileInfo& source) {
  const Holds holds = holdsOf(writerClass).holds;
  std::vector<std::string> parts;
  if (!holds.markers && !source.markers.empty()) {
    const size_t n = source.markers.size();
    parts.push_back(std::to_string(n) + (n == 1 ? " marker" : " markers"));
  }
  if (!holds.sustainLoop && source.hasLoop) parts.push_back("the sustain loop");
  if (!holds.text && source.textItems > 0) parts.push_back("the text metadata");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

}  // namespace tavtool
