#include "holds.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavsound/holds.h"
#include "tavsound/ids.h"
#include "tavsound/interfaces.h"

namespace tavcore {
namespace {

using tavplatform::Host;
using tavplatform::Ref;

// How -e names the encodings a container may hold beside integer PCM, by the
// class that decodes them; others have no -e name and are left out.
struct KindOfDecoder {
  const ZELID* decoder;
  const char* kind;
};
const KindOfDecoder kKinds[] = {
    {&CLSID_FL32, "float"}, {&CLSID_FL64, "float"}, {&CLSID_ULAW, "ulaw"}, {&CLSID_ALAW, "alaw"},
    {&CLSID_ADPCM, "ima"},  {&CLSID_IMA4, "ima"},   {&CLSID_GSM, "gsm"},
};

// The items "1", "2", ... of a list the module put into a dictionary.
template <class Read>
void readList(IZELDICT* dict, const char* key, Read read) {
  IZELDICT* list = nullptr;
  if (dict->GETVALUE(kValueInterface, &list, sizeof list, key) != kResultOk || list == nullptr)
    return;
  for (uint32_t n = 1;; ++n)
    if (!read(list, std::to_string(n).c_str())) return;
}

bool readBool(IZELDICT* dict, const char* key, bool otherwise) {
  uint8_t b = 0;
  return dict->GETVALUE(kValueBool, &b, 1, key) == kResultOk ? b != 0 : otherwise;
}

void addEncoding(std::vector<EncodingHeld>& held, const std::string& kind, int32_t bits,
                 const ZELID& decoder) {
  if (held.empty() || held.back().kind != kind) held.push_back({kind, {}, {}});
  held.back().bits.push_back(bits);
  held.back().decoder.push_back(decoder);
}

// The module's answer read into holds; false when the class gives none.
bool readHolds(IZELDICT* dict, ContainerHolds& out) {
  char text[256] = {};
  if (dict->GETVALUE(kValueString, text, sizeof text - 1, kHoldsName) != kResultOk) return false;
  out.name = text;
  Holds& h = out.holds;
  h.markers = readBool(dict, kHoldsMarkers, true);
  h.sustainLoop = readBool(dict, kHoldsSustainLoop, true);
  h.releaseLoop = readBool(dict, kHoldsReleaseLoop, true);
  h.instrument = readBool(dict, kHoldsInstrument, true);
  // A module that predates these keys writes none of them.
  h.infoTags = readBool(dict, kHoldsInfoTags, false);
  h.comments = readBool(dict, kHoldsComments, false);
  h.bext = readBool(dict, kHoldsBext, false);
  readList(dict, kHoldsText, [&](IZELDICT* list, const char* item) {
    char key[256] = {};
    if (list->GETVALUE(kValueString, key, sizeof key - 1, item) != kResultOk) return false;
    for (const MetadataField& field : kMetadataFields)
      if (std::string(field.key) == key) h.text.push_back(field.json);
    return true;
  });
  // Integer PCM: signed at every width, 8-bit also unsigned unless stored signed.
  int32_t eightBit = 0;
  dict->GETVALUE(kValueLong, &eightBit, 4, kHoldsEightBit);
  bool eight = false;
  readList(dict, kHoldsPcmBits, [&](IZELDICT* list, const char* item) {
    int32_t bits = 0;
    if (list->GETVALUE(kValueLong, &bits, 4, item) != kResultOk) return false;
    addEncoding(h.encodings, "signed", bits, kNullId);
    eight = eight || bits == 8;
    return true;
  });
  if (eight && eightBit != kHoldsEightBitSigned) addEncoding(h.encodings, "unsigned", 8, kNullId);
  readList(dict, kHoldsEncodings, [&](IZELDICT* list, const char* item) {
    IZELDICT* e = nullptr;
    ZELID decoder{};
    int32_t bits = 0;
    if (list->GETVALUE(kValueInterface, &e, sizeof e, item) != kResultOk || e == nullptr ||
        e->GETVALUE(kValueId, &decoder, sizeof decoder, kHoldsDecoder) != kResultOk ||
        e->GETVALUE(kValueLong, &bits, 4, kHoldsBits) != kResultOk)
      return false;
    for (const KindOfDecoder& k : kKinds)
      if (*k.decoder == decoder) addEncoding(h.encodings, k.kind, bits, decoder);
    return true;
  });
  return true;
}

enum class Asked { kAnswered, kNoAnswer, kFailed };

// What the module says of the class: kNoAnswer when the class has no such
// interface, kFailed when asking failed (not to be remembered).
Asked ask(Host& host, const ZELID& writerClass, ContainerHolds& out) {
  Ref<IZELWRITER> writer;
  ZELRESULT r = host.create(writerClass, IID_IZELWRITER, writer);
  if (r == kResultNoClass || r == kResultNoInterface) return Asked::kNoAnswer;
  Ref<IZELCONTAINERHOLDS> holds;
  if (r == kResultOk) r = writer->QUERYINTERFACE(&IID_IZELCONTAINERHOLDS, holds.putVoid());
  if (r == kResultNoInterface) return Asked::kNoAnswer;
  Ref<IZELDICT> dict;
  if (r == kResultOk) r = host.newDict(dict);
  if (r == kResultOk) r = holds->GETHOLDS(dict.get());
  if (r != kResultOk) return Asked::kFailed;
  return readHolds(dict.get(), out) ? Asked::kAnswered : Asked::kNoAnswer;
}

// Answers per module file and class, for every host of the process.
struct Cache {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, ContainerHolds> answers;
};
Cache& cache() {
  static Cache c;
  return c;
}

// What one class says, asked once per module file; false when it says nothing.
bool answerOf(Host& host, const ZELID& writerClass, ContainerHolds& out) {
  const tavplatform::Module* module = host.moduleOf(writerClass);
  if (module == nullptr) return false;
  const auto key = std::make_pair(module->path(), tavplatform::idToString(writerClass));
  Cache& c = cache();
  {
    const std::lock_guard<std::mutex> lock(c.mutex);
    if (const auto it = c.answers.find(key); it != c.answers.end()) {
      out = it->second;
      return !out.name.empty();
    }
  }
  ContainerHolds answer;
  const Asked asked = ask(host, writerClass, answer);
  if (asked == Asked::kFailed) return false;
  if (asked == Asked::kNoAnswer) answer = ContainerHolds{};
  const std::lock_guard<std::mutex> lock(c.mutex);
  out = c.answers.emplace(key, std::move(answer)).first->second;
  return !out.name.empty();
}

bool writingProgram(const std::string& json) {
  for (const MetadataField& field : kMetadataFields)
    if (json == field.json) return field.writingProgram;
  return false;
}

// What a reader takes when there is none: middle C, no detune or gain, every
// key and velocity (AIFF's lowest velocity is 1, WAVE's 0).
bool defaultInstrument(const FileInfo::Instrument& n) {
  const FileInfo::Instrument d;
  return n.baseNote == d.baseNote && n.detune == d.detune && n.lowNote == d.lowNote &&
         n.highNote == d.highNote && n.lowVelocity <= 1 && n.highVelocity == d.highVelocity &&
         n.gain == d.gain;
}

bool holdsText(const Holds& holds, const std::string& field) {
  for (const std::string& f : holds.text)
    if (field == f) return true;
  return false;
}

}  // namespace

ContainerHolds holdsOf(Host& host, const ZELID& writerClass) {
  ContainerHolds holds;
  if (answerOf(host, writerClass, holds)) return holds;
  // As before the module said: all of the description, WAVE's encodings
  // (signed PCM alone when WAVE says nothing either).
  ContainerHolds wave;
  holds = ContainerHolds{};
  for (const MetadataField& field : kMetadataFields) holds.holds.text.push_back(field.json);
  if (writerClass != CLSID_WAVE && answerOf(host, CLSID_WAVE, wave))
    holds.holds.encodings = wave.holds.encodings;
  else
    for (const int32_t bits : {8, 16, 24, 32})
      addEncoding(holds.holds.encodings, "signed", bits, kNullId);
  return holds;
}

std::string droppedBy(const Holds& holds, const FileInfo& source) {
  std::vector<std::string> parts;
  // The sustain loop's markers go with the loop.
  size_t n = 0;
  for (const Marker& m : source.markers) n += m.sustainLoop == 0 || !holds.sustainLoop;
  if (!holds.markers && n != 0) {
    parts.push_back(std::to_string(n) + (n == 1 ? " marker" : " markers"));
  }
  if (!holds.sustainLoop && source.hasLoop) parts.push_back("the sustain loop");
  if (!holds.releaseLoop && source.hasReleaseLoop) parts.push_back("the release loop");
  // Instrument data that says no more than a reader assumes is no loss.
  if (!holds.instrument && source.hasInstrument && !defaultInstrument(source.instrument))
    parts.push_back("the instrument data");
  // Text of the sound's own: the writing program's name is no loss.
  bool anyText = false;
  for (const auto& field : source.metadata) {
    if (writingProgram(field.first)) continue;
    anyText = true;
    if (!holds.text.empty() && !holdsText(holds, field.first))
      parts.push_back("the " + field.first);
  }
  if (holds.text.empty() && anyText) parts.push_back("the text metadata");
  const size_t tags = source.tags.size(), comments = source.comments.size();
  if (!holds.infoTags && tags != 0)
    parts.push_back(std::to_string(tags) + (tags == 1 ? " INFO tag" : " INFO tags"));
  if (!holds.comments && comments != 0)
    parts.push_back(std::to_string(comments) +
                    (comments == 1 ? " COMT comment" : " COMT comments"));
  if (!holds.bext && source.hasBext) parts.push_back("the bext chunk");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::vector<std::string> droppedOutside(const Holds& holds, const FileInfo& source) {
  std::vector<std::string> lines;
  const std::string past = ": " + pastTheSound(source);
  auto loop = [&](const char* name, const Loop& l) {
    lines.push_back(std::string("dropped the ") + name + " at frames " +
                    std::to_string(l.startFrame) + " to " + std::to_string(l.endFrame) + past);
  };
  if (holds.sustainLoop && source.loopOutside) loop("sustain loop", source.loop);
  if (holds.releaseLoop && source.releaseLoopOutside) loop("release loop", source.releaseLoop);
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
