// tavsound info: describes sound files as the module reads them — container,
// encoding, rate, channels, frames, where the data lies, loop and markers.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cleanup.h"
#include "columns.h"
#include "commands.h"
#include "describe.h"
#include "holds.h"
#include "input.h"
#include "json.h"
#include "options.h"
#include "platform.h"
#include "receptors.h"
#include "sniff.h"
#include "tavsound/ids.h"
#include "tavsound/rate.h"
#include "text.h"
#include "walk.h"

namespace tavtool {

using namespace tavcore;

namespace {

using tavplatform::Host;

// What a marker bounds, for the block output: "" or " (sustain loop start)".
std::string markerRoles(const Marker& m) {
  // Each loop field of the marker is a bit set, so one marker can bound both loops, or both ends
  // of one loop. With both bits in sustainLoop and the end bit in releaseLoop the result is "
  // (sustain loop start and end, release loop end)".
  std::string roles;
  auto add = [&roles](int32_t bits, const char* loop) {
    if (bits == 0) return;
    // Both bits are tested together before the start bit alone; any other nonzero value reads as
    // "end".
    const char* end = bits == (kSustainLoopBegin | kSustainLoopEnd) ? "start and end"
                      : bits == kSustainLoopBegin                   ? "start"
                                                                    : "end";
    roles += std::string(roles.empty() ? "" : ", ") + loop + " " + end;
  };
  add(m.sustainLoop, "sustain loop");
  add(m.releaseLoop, "release loop");
  // The leading space belongs to the result, so the caller can append it directly and a marker
  // without roles adds nothing.
  return roles.empty() ? roles : " (" + roles + ")";
}

// Prints the readable block for one sound. runInfo calls it only for entries with ok set. Lines
// for properties a sound may lack appear only when their has-flag is set, but "Loop" and "Markers"
// are always printed, as "none" and 0 where there are none.
void printBlock(const FileInfo& i, FILE* out) {
  auto line = [out](const char* name, const std::string& value) {
    // A name padded to 16 columns plus ": " puts the value at column 18; textLine below indents
    // its continuation lines by the same 18 spaces, so the two must change together.
    std::fprintf(out, "%s: %s\n", padRight(name, 16).c_str(), value.c_str());
  };
  char buf[64];
  line("File", terminalText(i.path));
  if (i.isResource)
    line("Resource", "snd " + std::to_string(i.resourceId) +
                         (i.hasName ? " " + terminalString(i.resourceName) : std::string()));
  line("Container", i.container);
  line("Encoding", i.decoded ? i.encoding : i.encoding + ", " + i.encodingCode + " (not decoded)");
  line("Sample rate", rateText(i));
  line("Channels", std::to_string(i.channels));
  line("Bits per sample", std::to_string(sampleBits(i)));
  line("Frames", std::to_string(i.frames));
  std::snprintf(buf, sizeof buf, "%.6f s", i.duration);
  line("Duration", buf);
  line("Data offset", std::to_string(i.dataOffset));
  // A declared size above the size found marks a shortened file: 1000 declared and 600 found
  // prints "600 (cut: the header declares 1000)". A declared size that is equal or smaller adds
  // nothing.
  line("Data size", std::to_string(i.dataSize) +
                        (i.declaredSize > i.dataSize
                             ? " (cut: the header declares " + std::to_string(i.declaredSize) + ")"
                             : ""));
  line("Block align", std::to_string(i.blockAlign));
  // What lies past the sound is shown as it is and said to be outside.
  const std::string outside = " (outside: " + pastTheSound(i) + ")";
  auto loopLine = [&](const char* name, bool present, const Loop& l, bool past) {
    if (!present) return line(name, "none");
    // buf is shared by several lines of this function, so its text is copied into a string before
    // more is appended.
    std::snprintf(buf, sizeof buf, "frames %u to %u", l.startFrame, l.endFrame);
    std::string text = buf;
    if (l.hasMarkers)
      text += ", markers " + std::to_string(l.startMarker) + " to " + std::to_string(l.endMarker);
    line(name, text + ", " + loopModeName(l.mode) + (past ? outside : ""));
  };
  loopLine("Loop", i.hasLoop, i.loop, i.loopOutside);
  // Unlike the first loop, an absent release loop gets no line at all.
  if (i.hasReleaseLoop) loopLine("Release loop", true, i.releaseLoop, i.releaseLoopOutside);
  line("Markers", std::to_string(i.markers.size()));
  for (const Marker& m : i.markers)
    std::fprintf(out, "  id %-6d frame %-10u %s%s%s\n", m.id, m.frame,
                 terminalString(m.label).c_str(), markerRoles(m).c_str(),
                 m.outside ? outside.c_str() : "");
  if (i.hasChannelMask) {
    std::snprintf(buf, sizeof buf, "0x%X", i.channelMask);
    line("Channel mask", std::string(buf) + " (" + speakerNames(i.channelMask) + ")");
  }
  if (i.hasInstrument) {
    const FileInfo::Instrument& n = i.instrument;
    std::snprintf(buf, sizeof buf, "note %d, %+d cents, keys %d-%d, velocities %d-%d, gain %d dB",
                  n.baseNote, n.detune, n.lowNote, n.highNote, n.lowVelocity, n.highVelocity,
                  n.gain);
    line("Instrument", buf);
  }
  // Later lines of a text under its first; no control reaches the terminal.
  auto textLine = [&](const std::string& label, const std::string& text) {
    // Splits at newlines first and passes each piece through terminalText on its own, so the line
    // breaks in the output are the ones added here. For "a\nb" the first pass takes "a" and sets
    // from to 2, the second finds no newline, takes "b" and stops. A text ending in a newline
    // gives an empty last piece, because substr accepts a start equal to the length.
    std::string shown;
    for (size_t from = 0;;) {
      const size_t at = text.find('\n', from);
      shown += terminalText(text.substr(from, at == std::string::npos ? at : at - from));
      if (at == std::string::npos) break;
      shown += "\n" + std::string(18, ' ');
      from = at + 1;
    }
    line(label.c_str(), shown);
  };
  // The table is the outer loop, so the lines follow its order and not that of the file. A name
  // that occurs twice prints twice, and one that is not in the table prints nothing here.
  for (const MetadataField& field : kMetadataFields)
    for (const auto& [name, text] : i.metadata)
      if (name == field.json) textLine(field.label, text);
  for (const auto& [id, text] : i.tags) textLine("Tag " + terminalText(id), text);
  if (i.hasBext) {
    const FileInfo::Bext& b = i.bext;
    textLine("BWF description", b.description);
    textLine("BWF originator", b.originator);
    textLine("BWF orig. ref.", b.originatorReference);
    textLine("BWF date, time", b.date + " " + b.time);
    line("BWF time ref.", std::to_string(b.timeReference) + " samples");
  }
  for (const FileInfo::Comment& c : i.comments)
    textLine("COMT comment", macTimeText(c.time) +
                                 (c.marker != 0 ? ", marker " + std::to_string(c.marker) : "") +
                                 ": " + c.text);
}

// The one field the single-field options print, as soxi prints it.
enum class Field { None, Rate, Channels, Frames, Duration, Bits, Encoding, Container };

// Bits per sample as stored (soxi -b): 0 where a sample has no width of its
// own (MACE, an encoding no module decodes).
int32_t storedBits(const FileInfo& i) {
  if (!i.decoded) return 0;
  // A null compression id stands for plain PCM, where the width comes from the header's bits; the
  // compressed formats below have fixed widths instead.
  if (isNullId(i.compression)) return i.bits;
  if (i.compression == CLSID_FLACFRAMES) return sampleBits(i);
  if (i.compression == CLSID_FL64) return 64;
  if (i.compression == CLSID_FL32) return 32;
  if (i.compression == CLSID_ULAW || i.compression == CLSID_ALAW ||
      i.compression == CLSID_HCOMDECODE)
    return 8;
  if (i.compression == CLSID_ADPCM || i.compression == CLSID_IMA4 || i.compression == CLSID_MSADPCM)
    return 4;
  return 0;
}

// soxi's encoding names; ours for what sox has no name for (MACE).
std::string soxEncoding(const FileInfo& i) {
  if (!i.decoded) return i.encoding;
  if (isNullId(i.compression)) {
    // 8-bit WAVE and snd samples are offset binary, AIFF's signed.
    const bool offsetContainer = i.container == "WAVE" || i.container == "snd";
    // An explicit layout wins over the container's habit. An 8-bit WAVE without one is unsigned,
    // an 8-bit AIFF marked kPcmLayoutOffset8 is unsigned too, and an 8-bit snd marked
    // kPcmLayoutSigned8 is signed. Widths other than 8 are reported as signed.
    const bool unsignedSamples =
        i.bits == 8 &&
        (i.pcmLayout == kPcmLayoutOffset8 || (offsetContainer && i.pcmLayout != kPcmLayoutSigned8));
    return unsignedSamples ? "Unsigned Integer PCM" : "Signed Integer PCM";
  }
  if (i.compression == CLSID_FL32 || i.compression == CLSID_FL64) return "Floating Point PCM";
  if (i.compression == CLSID_ULAW) return "u-law";
  if (i.compression == CLSID_ALAW) return "A-law";
  if (i.compression == CLSID_ADPCM || i.compression == CLSID_IMA4) return "IMA ADPCM";
  if (i.compression == CLSID_MSADPCM) return "MS ADPCM";
  if (i.compression == CLSID_HCOMDECODE) return "HCOM";
  return i.encoding;
}

// Gives the bare value without label or unit, so 1.5 seconds becomes "1.500000". Bits come from
// storedBits and the encoding from soxEncoding, so both can differ from what printBlock shows for
// the same sound.
std::string fieldText(const FileInfo& i, Field field) {
  char buf[32];
  switch (field) {
    case Field::Rate:
      return rateText(i);
    case Field::Channels:
      return std::to_string(i.channels);
    case Field::Frames:
      return std::to_string(i.frames);
    case Field::Duration:
      std::snprintf(buf, sizeof buf, "%f", i.duration);
      return buf;
    case Field::Bits:
      return std::to_string(storedBits(i));
    case Field::Encoding:
      return soxEncoding(i);
    case Field::Container: {
      // The names --to takes (RF64, BW64 and HCOM, read only, by their magic).
      std::string name = i.container;
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which a plain char can hold.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Compared after lowercasing: "WAVE" becomes "wav", while "AIFF" simply becomes "aiff".
      return name == "wave" ? "wav" : name == "raw gsm" ? "gsm" : name;
    }
    case Field::None:
      break;
  }
  return "";
}

}  // namespace

// Works in stages: parse options, read every input into infos, report problems on stderr, then
// print to stdout in one of three forms. The status becomes 1 when an input gives a warning or a
// sound fails, yet the rest is still printed. Skipped files, walk notes and missing loop markers
// leave it unchanged.
int runInfo(const GlobalOptions& options, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
  bool recursive = false;
  Field field = Field::None;
  std::string fieldOption;
  // Builds the handler for one single-field option. Repeating the same option is accepted, but "-r
  // -c" is refused with both spellings named. f is captured by value because it is gone once this
  // lambda returns, while the handler runs later, in parseOptions.
  auto only = [&](Field f) {
    return [&, f](const std::string& spelled, const std::string*) {
      if (field != Field::None && field != f)
        return usageError("info", "%s and %s: one field at a time", fieldOption.c_str(),
                          spelled.c_str());
      field = f, fieldOption = spelled;
      return 0;
    };
  };
  using V = Option::Value;
  std::string volumePath;
  bool haveVolumePath = false;
  const Option table[] = {
      {nullptr, "--json", V::None, [&](auto&, auto*) { return json = true, 0; }},
      resourceOption("info", selector, haveSelector),
      {"-R", "--recursive", V::None, [&](auto&, auto*) { return recursive = true, 0; }},
      {"-r", nullptr, V::None, only(Field::Rate)},
      {"-c", nullptr, V::None, only(Field::Channels)},
      {"-s", nullptr, V::None, only(Field::Frames)},
      {"-D", nullptr, V::None, only(Field::Duration)},
      {"-b", nullptr, V::None, only(Field::Bits)},
      {"-e", nullptr, V::None, only(Field::Encoding)},
      {"-t", nullptr, V::None, only(Field::Container)},
      {nullptr, "--path", V::NextOrJoined,
       [&](const std::string&, const std::string* value) {
         if (value == nullptr || value->empty())
           return usageError("info", "--path needs a file's path on the volume");
         volumePath = *value;
         haveVolumePath = true;
         return 0;
       }},
  };
  // Any result other than kParsed ends the command and is passed on as its exit status.
  if (const int status = parseOptions("info", args, table, files); status != kParsed) return status;
  if (files.empty()) return usageError("info", "needs a sound file");
  if (json && field != Field::None)
    return usageError("info", "--json or %s, not both", fieldOption.c_str());

  removeTempsOnInterrupt();  // inputs read from pipes are copied to temporary files
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  int status = 0;
  // Holds successes and failures together in the order read. Its size need not match the number of
  // files, since one input can yield several sounds and a skipped file yields none.
  std::vector<FileInfo> infos;
  const Walk walk = walkInputs(files, recursive);
  size_t skipped = 0;
  {
    // The host is built on the module, so it is declared after it and destroyed first, at the end
    // of this block. The printing further down works from infos alone.
    Host host(*module);
    if (!registerClasses(host)) return 1;
    // A resource file shows each of its snd resources.
    // A folder's files that are no sounds are skipped.
    for (const WalkedFile& file : walk.files) {
      // An unreadable folder becomes a failed entry, so the walk's other files are still
      // described.
      if (!file.error.empty()) {
        infos.push_back(
            describeFailure(file.path, Failure::plain("cannot read the folder: " + file.error)));
        continue;
      }
      // A null pointer means --path was not given; the selector below is passed on in the same
      // way.
      const VolumeRequest volume{haveVolumePath ? &volumePath : nullptr};
      const Input input = openInput(file.path, haveSelector ? &selector : nullptr, &volume);
      for (const std::string& w : input.warnings) {
        std::fprintf(stderr, "tavsound: info: %s\n", terminalText(w).c_str());
        status = 1;
      }
      // Only files met while walking a folder are skipped quietly. A file named on the command
      // line that is no sound falls through and is recorded as a failure.
      if (!input.ok && file.inFolder && input.notSound) {
        ++skipped;
        continue;
      }
      if (!input.ok) infos.push_back(describeFailure(file.path, input.failure));
      for (const InputSound& source : input.sounds) infos.push_back(describe(host, source));
    }
    // Failures go to stderr in every output mode, after all inputs have been read, which keeps
    // stdout for the results.
    for (const FileInfo& i : infos) {
      if (i.ok) continue;
      status = 1;
      const std::string name =
          i.isResource ? i.path + " (snd " + std::to_string(i.resourceId) + ")" : i.path;
      std::fprintf(stderr, "tavsound: info: %s: reading the header failed: %s\n",
                   terminalText(name).c_str(), terminalText(i.failure.text()).c_str());
    }
    for (const std::string& note : walkNotes(walk))
      std::fprintf(stderr, "tavsound: info: %s\n", note.c_str());
    if (skipped)
      std::fprintf(stderr, "tavsound: info: %zu file%s skipped: not sounds\n", skipped,
                   skipped == 1 ? "" : "s");
    for (const FileInfo& i : infos)
      if (i.ok && i.hasMissingLoopMarker)
        std::fprintf(stderr, "tavsound: info: %s: warning: %s\n", terminalText(i.path).c_str(),
                     missingLoopMarkerText(i).c_str());
  }

  // Failed sounds leave no line here: three sounds with one failure give two lines and exit status
  // 1.
  if (field != Field::None) {
    // One line per sound that was read, for scripts.
    for (const FileInfo& i : infos)
      if (i.ok) std::printf("%s\n", terminalText(fieldText(i, field)).c_str());
  } else if (json) {
    // Always an array, one element per sound, so programs need no special case.
    std::fputs("[\n", stdout);
    // Failed entries are printed as elements too, unlike in the other two forms. The comma follows
    // every element but the last, and an empty infos still gives a valid empty array.
    for (size_t n = 0; n < infos.size(); ++n) {
      std::fputs("  ", stdout);
      printJson(infos[n], stdout);
      std::fputs(n + 1 < infos.size() ? ",\n" : "\n", stdout);
    }
    std::fputs("]\n", stdout);
  } else {
    // A flag is used and not the index because failed entries are passed over; blank lines then
    // stand only between printed blocks, even if the first entry failed.
    bool first = true;
    for (const FileInfo& i : infos) {
      if (!i.ok) continue;
      if (!first) std::fputc('\n', stdout);
      first = false;
      printBlock(i, stdout);
    }
  }
  return status;
}

}  // namespace tavtool
