#include "holds.h"

#include <string>
#include <vector>

#include "tavsound/ids.h"

namespace tavcore {
namespace {

struct Entry {
  const ZELID* writerClass;
  ContainerHolds container;
};

// What each container stores, with the class that decodes each width.
constexpr EncodingHeld kWaveHolds[] = {
    {"signed", {8, 16, 24, 32}, {}},  // 8-bit WAVE stays unsigned
    {"unsigned", {8}, {}},           {"float", {32, 64}, {&CLSID_FL32, &CLSID_FL64}},
    {"ulaw", {8}, {&CLSID_ULAW}},    {"alaw", {8}, {&CLSID_ALAW}},
    {"ima", {4}, {&CLSID_ADPCM}},
};
constexpr EncodingHeld kAiffHolds[] = {
    {"signed", {8, 16, 24, 32}, {}}, {"float", {32, 64}, {&CLSID_FL32, &CLSID_FL64}},
    {"ulaw", {8}, {&CLSID_ULAW}},    {"alaw", {8}, {&CLSID_ALAW}},
    {"ima", {4}, {&CLSID_IMA4}},
};
constexpr EncodingHeld kSndHolds[] = {
    {"signed", {8, 16, 24, 32}, {}},  // 8-bit snd stays offset binary
    {"unsigned", {8}, {}},           {"float", {32, 64}, {&CLSID_FL32, &CLSID_FL64}},
    {"ulaw", {8}, {&CLSID_ULAW}},    {"alaw", {8}, {&CLSID_ALAW}},
    {"ima", {4}, {&CLSID_IMA4}},
};

constexpr EncodingHeld kAuHolds[] = {
    {"signed", {8, 16, 24, 32}, {}},
    {"float", {32, 64}, {&CLSID_FL32, &CLSID_FL64}},
    {"ulaw", {8}, {&CLSID_ULAW}},
    {"alaw", {8}, {&CLSID_ALAW}},
};

constexpr EncodingHeld kCafHolds[] = {
    {"signed", {8, 16, 24, 32}, {}}, {"float", {32, 64}, {&CLSID_FL32, &CLSID_FL64}},
    {"ulaw", {8}, {&CLSID_ULAW}},    {"alaw", {8}, {&CLSID_ALAW}},
    {"ima", {4}, {&CLSID_IMA4}},
};

// WAVE (cue, smpl, LIST INFO) keeps all of it; AIFF (MARK, INST, NAME, AUTH,
// "(c) ", ANNO) has no place for the software or the date; snd headers have a
// loop but no markers and no text.
constexpr const char* kWaveText[] = {"title",    "artist", "copyright", "comment",
                                     "software", "date",   nullptr};
constexpr const char* kAiffText[] = {"title", "artist", "copyright", "comment", nullptr};
// .au has its annotation (the comment) and nothing else.
constexpr const char* kAuText[] = {"comment", nullptr};
constexpr Entry kContainers[] = {
    {&CLSID_WAVE, {"WAVE", {/*markers=*/true, /*sustainLoop=*/true, kWaveText, kWaveHolds}}},
    {&CLSID_AIFF, {"AIFF", {/*markers=*/true, /*sustainLoop=*/true, kAiffText, kAiffHolds}}},
    {&CLSID_SNDAGENT, {"snd", {/*markers=*/false, /*sustainLoop=*/true, nullptr, kSndHolds}}},
    {&CLSID_AU, {"au", {/*markers=*/false, /*sustainLoop=*/false, kAuText, kAuHolds}}},
    // CAF: "mark" and "strg", a looped "regn", and "info" for every field.
    {&CLSID_CAF, {"CAF", {/*markers=*/true, /*sustainLoop=*/true, kWaveText, kCafHolds}}},
};

bool holdsText(const Holds& holds, const std::string& field) {
  for (const char* const* f = holds.text; f != nullptr && *f != nullptr; ++f)
    if (field == *f) return true;
  return false;
}

}  // namespace

ContainerHolds holdsOf(const ZELID& writerClass) {
  for (const Entry& e : kContainers)
    if (*e.writerClass == writerClass) return e.container;
  return {"", {true, true, kWaveText, kWaveHolds}};
}

std::string droppedBy(const ZELID& writerClass, const FileInfo& source) {
  const Holds holds = holdsOf(writerClass).holds;
  std::vector<std::string> parts;
  // The sustain loop's markers go with the loop.
  size_t n = 0;
  for (const Marker& m : source.markers) n += m.sustainLoop == 0 || !holds.sustainLoop;
  if (!holds.markers && n != 0) {
    parts.push_back(std::to_string(n) + (n == 1 ? " marker" : " markers"));
  }
  if (!holds.sustainLoop && source.hasLoop) parts.push_back("the sustain loop");
  if (holds.text == nullptr) {
    if (source.textItems > 0) parts.push_back("the text metadata");
  } else {
    for (const auto& field : source.metadata)
      if (!holdsText(holds, field.first)) parts.push_back("the " + field.first);
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::vector<std::string> droppedOutside(const ZELID& writerClass, const FileInfo& source) {
  const Holds holds = holdsOf(writerClass).holds;
  std::vector<std::string> lines;
  const std::string past = ": " + pastTheSound(source);
  auto loop = [&](const char* name, const Loop& l) {
    lines.push_back(std::string("dropped the ") + name + " at frames " +
                    std::to_string(l.startFrame) + " to " + std::to_string(l.endFrame) + past);
  };
  if (holds.sustainLoop && source.loopOutside) loop("sustain loop", source.loop);
  if (holds.markers && source.releaseLoopOutside) loop("release loop", source.releaseLoop);
  // The sustain loop's markers go with the loop.
  for (const Marker& m : source.markers)
    if (holds.markers && m.outside && (m.sustainLoop == 0 || !holds.sustainLoop))
      lines.push_back("dropped marker " + std::to_string(m.id) + " at frame " +
                      std::to_string(m.frame) + past);
  return lines;
}

std::string missingLoopMarkerText(const FileInfo& source) {
  return "the sustain loop names missing marker " + std::to_string(source.missingLoopMarker) +
         "; dropped";
}

}  // namespace tavcore
