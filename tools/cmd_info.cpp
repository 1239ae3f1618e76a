// tavsound info: describes sound files as the module reads them — container,
// encoding, rate, channels, frames, where the data lies, loop and markers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "holds.h"
#include "info.h"
#include "platform.h"
#include "receptors.h"
#include "sniff.h"
#include "sources.h"
#include "tavsound/rate.h"
#include "text.h"

namespace tavtool {

namespace {

using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::StreamReceptor;

void fail(FileInfo& info, ZELRESULT code, const std::string& reason) {
  info.ok = false;
  info.code = code;
  info.errorCode = tavplatform::resultName(code);
  info.errorReason = reason;
  info.error = info.errorCode + " (" + reason + ")";
}

// The rate as a JSON number: whole, or the shortest decimal that reads back
// as the same double.
std::string jsonRate(const FileInfo& i) {
  if (i.exactRate == i.rate) return std::to_string(i.rate);
  char text[32];
  for (int digits = 9; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, i.exactRate);
    if (std::strtod(text, nullptr) == i.exactRate) break;
  }
  return text;
}

}  // namespace

std::string rateText(const FileInfo& i) {
  if (i.exactRate == i.rate) return std::to_string(i.rate);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", i.exactRate);
  return text;
}

const MetadataField kMetadataFields[6] = {
    {kInfoTitle, "title", "Title"},
    {kInfoArtist, "artist", "Artist"},
    {kInfoCopyright, "copyright", "Copyright"},
    {kInfoComment, "comment", "Comment"},
    {kInfoSoftware, "software", "Software"},
    {kInfoDate, "date", "Date"},
};

std::string speakerNames(uint32_t mask) {
  static const char* const kSpeakers[18] = {"FL",  "FR",  "FC",  "LFE", "BL",  "BR",
                                            "FLC", "FRC", "BC",  "SL",  "SR",  "TC",
                                            "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
  std::string names;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    if (!names.empty()) names += ' ';
    names += bit < 18 ? kSpeakers[bit] : "bit" + std::to_string(bit);
  }
  return names;
}

namespace {

// The sound's description beside the markers: text, speakers, instrument.
void describeInfo(const AnchorRecorder* anchors, FileInfo& info) {
  if (!anchors->hasInfo) return;
  const AnchorRecorder::Values& v = anchors->info;
  for (const MetadataField& field : kMetadataFields) {
    const auto it = v.text.find(field.key);
    if (it != v.text.end()) info.metadata.emplace_back(field.json, it->second);
  }
  info.textItems = info.metadata.size();
  if (v.numbers.count(kChannelMask) != 0) {
    info.hasChannelMask = true;
    info.channelMask = static_cast<uint32_t>(v.number(kChannelMask));
  }
  FileInfo::Instrument& i = info.instrument;
  const std::pair<const char*, int32_t*> fields[] = {
      {kInstBaseNote, &i.baseNote},
      {kInstDetune, &i.detune},
      {kInstLowNote, &i.lowNote},
      {kInstHighNote, &i.highNote},
      {kInstLowVelocity, &i.lowVelocity},
      {kInstHighVelocity, &i.highVelocity},
      {kInstGain, &i.gain},
  };
  for (const auto& [key, field] : fields) {
    if (v.numbers.count(key) == 0) continue;
    *field = v.number(key);
    info.hasInstrument = true;
  }
}

// The loops' markers and modes: the sustain loop's markers are marked among
// the markers, the release loop names its markers by id.
void describeLoops(const AnchorRecorder* anchors, FileInfo& info) {
  const AnchorRecorder::Values& v = anchors->info;
  if (info.hasLoop) {
    info.loop.mode = v.number(kLoopMode, 1);
    bool begin = false, end = false;
    for (const Marker& m : info.markers) {
      if ((m.sustainLoop & kSustainLoopBegin) != 0 && !begin)
        begin = true, info.loop.startMarker = m.id;
      if ((m.sustainLoop & kSustainLoopEnd) != 0 && !end) end = true, info.loop.endMarker = m.id;
    }
    info.loop.hasMarkers = begin && end;
  }
  if (!anchors->hasInfo || v.number(kInstReleaseMode) == 0) return;
  const int32_t ids[2] = {v.number(kInstReleaseBegin), v.number(kInstReleaseEnd)};
  Marker* ends[2] = {nullptr, nullptr};
  for (Marker& m : info.markers)
    for (int e = 0; e < 2; ++e)
      if (ends[e] == nullptr && m.id == ids[e]) ends[e] = &m;
  // A release loop whose markers the file lacks has no place in the sound.
  if (ends[0] == nullptr || ends[1] == nullptr) return;
  ends[0]->releaseLoop |= kSustainLoopBegin;
  ends[1]->releaseLoop |= kSustainLoopEnd;
  info.hasReleaseLoop = true;
  info.releaseLoop = {ends[0]->frame, ends[1]->frame, true, ids[0], ids[1],
                      v.number(kInstReleaseMode)};
}

}  // namespace

// The container's code of a stored encoding, as its format names it.
std::string encodingCodeText(const ZELSOUNDFORMAT& f) {
  char text[64];
  const uint32_t c = f.iFormatCode;
  const bool printable = ((c >> 24) & 0xFF) >= 0x20 && ((c >> 24) & 0xFF) < 0x7F &&
                         ((c >> 16) & 0xFF) >= 0x20 && ((c >> 16) & 0xFF) < 0x7F &&
                         ((c >> 8) & 0xFF) >= 0x20 && ((c >> 8) & 0xFF) < 0x7F &&
                         (c & 0xFF) >= 0x20 && (c & 0xFF) < 0x7F;
  const char four[5] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16),
                        static_cast<char>(c >> 8), static_cast<char>(c), 0};
  if (f.SampleType == SAMPLETYPE_WAVE) {
    std::snprintf(text, sizeof text, "WAVE format 0x%04X", c);
  } else if (f.SampleType == SAMPLETYPE_AIFF) {
    std::snprintf(text, sizeof text, "AIFC compression \"%s\"", printable ? four : "?");
  } else if (printable) {
    std::snprintf(text, sizeof text, "snd format \"%s\"", four);
  } else {
    std::snprintf(text, sizeof text, "snd compression %d", static_cast<int16_t>(c));
  }
  return text;
}

// Reads the header through the module: a stream receptor that takes the file
// as stored (so the format keeps the data's true position) and never pulls
// samples.
FileInfo describe(Host& host, const SoundSource& source) {
  FileInfo info;
  info.path = source.name;
  const tavplatform::Sniffed sniffed = sniffSource(source);
  if (!sniffed.ok) {
    fail(info, kResultSourceRefused, "not a sound this tool reads: " + sniffed.description);
    return info;
  }
  info.container = sniffed.container;

  StreamReceptor::Options options;
  options.mode = StreamReceptor::Mode::Ignore;
  options.choices.asStored = true;
  options.choices.decoded = false;
  options.anchors = true;
  tav::Ref<StreamReceptor> receptor =
      tav::Ref<StreamReceptor>::adopt(new StreamReceptor(host, options));
  tav::Ref<IZELDATAOBJECT> data;
  tav::Ref<IZELREADER> reader;
  ZELRESULT r = newSourceData(host, source, data);
  if (r == kResultOk) r = host.create(sniffed.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  // Every marker and the description; a sound no decoder takes is still
  // described, from its header.
  if (r == kResultOk) r = tavplatform::askForDescription(host, reader.get(), /*undecodable=*/true);
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  const bool undecodable = r == kResultCannotInflate && receptor->offer.formatSet;
  if (r != kResultOk && !undecodable) {
    fail(info, r, stepReason("reading the header", r));
    return info;
  }
  const ZELSOUNDFORMAT& f = receptor->offer.format;
  info.ok = true;
  info.encoding = f.szEncoding[0] != 0 && !isNullId(receptor->offer.offeredCompression)
                      ? std::string(f.szEncoding, strnlen(f.szEncoding, sizeof f.szEncoding))
                      : encodingName(receptor->offer.offeredCompression, f.iBitsPerSample);
  if (undecodable) {
    info.decoded = false;
    info.encoding = f.szEncoding[0] != 0
                        ? std::string(f.szEncoding, strnlen(f.szEncoding, sizeof f.szEncoding))
                        : "an unknown encoding";
    info.encodingCode = encodingCodeText(f);
  }
  info.rate = f.iFrameRate;
  info.exactRate = tavrate::frameRateOf(f);
  info.channels = f.iNumChannels;
  info.bits = f.iBitsPerSample;
  info.frames = static_cast<uint32_t>(f.iNumFrames);
  // The record's counts and sizes are unsigned 32-bit values (so printed).
  info.duration = f.iFrameRate > 0
                      ? static_cast<double>(static_cast<uint32_t>(f.iNumFrames)) / info.exactRate
                      : 0;
  info.dataOffset = static_cast<uint32_t>(f.iOffset);
  info.dataSize = static_cast<uint32_t>(f.iSize);
  info.declaredSize = f.iDeclaredSize;
  if (f.iBlockAlign != 0)
    info.blockAlign = f.iBlockAlign;
  else if (receptor->offer.offeredCompression == CLSID_IMA4)
    info.blockAlign = 34 * f.iNumChannels;
  else
    info.blockAlign = f.iBytesPerFrame;
  const uint32_t loopStart = static_cast<uint32_t>(f.iLoopStartFrame);
  const uint32_t loopEnd = static_cast<uint32_t>(f.iLoopEndFrame);
  info.loopOutside = loopStart > info.frames || loopEnd > info.frames;
  if (loopEnd > loopStart || info.loopOutside) {
    info.hasLoop = loopEnd > loopStart;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
  }
  if (const AnchorRecorder* anchors = receptor->anchorRecorder) {
    for (const AnchorRecorder::Anchor& a : anchors->anchors)
      info.markers.push_back({a.hasId ? a.id : 0, static_cast<uint32_t>(a.frame), a.label,
                              a.values.number(kAnchorSustainLoop), 0,
                              static_cast<uint32_t>(a.frame) > info.frames});
    describeInfo(anchors, info);
    describeLoops(anchors, info);
    if (anchors->hasInfo && anchors->info.numbers.count(kLoopMissingMarker) != 0) {
      info.hasMissingLoopMarker = true;
      info.missingLoopMarker = anchors->info.number(kLoopMissingMarker);
    }
  }
  info.releaseLoopOutside = info.hasReleaseLoop && (info.releaseLoop.startFrame > info.frames ||
                                                    info.releaseLoop.endFrame > info.frames);
  info.loop.startFrame = info.loopStart;
  info.loop.endFrame = info.loopEnd;
  return info;
}

FileInfo describe(Host& host, const Source& source) {
  FileInfo info = source.refusal.empty()
                      ? describe(host, source.sound)
                      : describeFailure(source.path, tavplatform::resultName(kResultSourceRefused),
                                        source.refusal);
  info.path = source.path;
  if (source.resource) {
    info.isResource = true;
    info.resourceId = source.resource->id;
    info.hasName = source.resource->hasName;
    info.resourceName = source.resource->name;
  }
  return info;
}

FileInfo describeFailure(const std::string& path, const std::string& code,
                         const std::string& reason) {
  FileInfo info;
  info.path = path;
  info.error = code.empty() ? reason : code + " (" + reason + ")";
  info.errorCode = code;
  info.errorReason = reason;
  return info;
}

std::string pastTheSound(const FileInfo& info) {
  return "past the sound's " + std::to_string(info.frames) + " frames";
}

const char* loopModeName(int32_t mode) {
  return mode == 2 ? "forward-backward" : mode == 1 ? "forward" : "none";
}

namespace {

void printJsonLoop(bool present, const Loop& l, bool outside, FILE* out) {
  if (!present) {
    std::fputs("null", out);
    return;
  }
  std::fprintf(out, "{\"start_frame\": %u, \"end_frame\": %u, ", l.startFrame, l.endFrame);
  if (l.hasMarkers)
    std::fprintf(out, "\"start_marker\": %d, \"end_marker\": %d", l.startMarker, l.endMarker);
  else
    std::fputs("\"start_marker\": null, \"end_marker\": null", out);
  std::fprintf(out, ", \"mode\": \"%s\"%s}", loopModeName(l.mode),
               outside ? ", \"outside\": true" : "");
}

// What a marker bounds, for the block output: "" or " (sustain loop start)".
std::string markerRoles(const Marker& m) {
  std::string roles;
  auto add = [&roles](int32_t bits, const char* loop) {
    if (bits == 0) return;
    const char* end = bits == (kSustainLoopBegin | kSustainLoopEnd) ? "start and end"
                      : bits == kSustainLoopBegin                   ? "start"
                                                                    : "end";
    roles += std::string(roles.empty() ? "" : ", ") + loop + " " + end;
  };
  add(m.sustainLoop, "sustain loop");
  add(m.releaseLoop, "release loop");
  return roles.empty() ? roles : " (" + roles + ")";
}

}  // namespace

void printJson(const FileInfo& i, FILE* out) {
  std::fprintf(out, "{\"file\": %s, ", jsonString(i.path).c_str());
  if (i.isResource) {
    std::fputs("\"resource\": {", out);
    printJsonResource(i, out);
    std::fputs("}, ", out);
  }
  printJsonFields(i, out);
  std::fputc('}', out);
}

void printJsonResource(const FileInfo& i, FILE* out) {
  std::fprintf(out, "\"id\": %d, \"name\": %s", i.resourceId,
               i.hasName ? jsonUtf8(i.resourceName).c_str() : "null");
}

void printJsonFields(const FileInfo& i, FILE* out) {
  if (!i.ok) {
    std::fprintf(out, "\"error\": {\"step\": \"reading the header\", \"code\": %s, \"reason\": %s}",
                 i.errorCode.empty() ? "null" : jsonString(i.errorCode).c_str(),
                 jsonUtf8(i.errorReason).c_str());
    return;
  }
  std::fprintf(out,
               "\"container\": %s, \"encoding\": %s, \"decoded\": %s, \"encoding_code\": %s, "
               "\"sample_rate\": %s, \"channels\": %d, "
               "\"bits_per_sample\": %d, \"frames\": %u, \"duration_seconds\": %.6f, "
               "\"data_offset\": %u, \"data_size\": %u, \"block_align\": %d, \"loop\": ",
               jsonString(i.container).c_str(), jsonUtf8(i.encoding).c_str(),
               i.decoded ? "true" : "false",
               i.decoded ? "null" : jsonString(i.encodingCode).c_str(), jsonRate(i).c_str(),
               i.channels, i.bits, i.frames, i.duration, i.dataOffset, i.dataSize, i.blockAlign);
  printJsonLoop(i.hasLoop, i.loop, i.loopOutside, out);
  std::fputs(", \"release_loop\": ", out);
  printJsonLoop(i.hasReleaseLoop, i.releaseLoop, i.releaseLoopOutside, out);
  std::fputs(", \"markers\": [", out);
  for (size_t m = 0; m < i.markers.size(); ++m) {
    std::fprintf(out, "%s{\"id\": %d, \"frame\": %u, \"label\": %s%s}", m ? ", " : "",
                 i.markers[m].id, i.markers[m].frame, jsonString(i.markers[m].label).c_str(),
                 i.markers[m].outside ? ", \"outside\": true" : "");
  }
  std::fputs("], \"metadata\": {", out);
  for (size_t n = 0; n < std::size(kMetadataFields); ++n) {
    const char* value = nullptr;
    for (const auto& [name, text] : i.metadata)
      if (name == kMetadataFields[n].json) value = text.c_str();
    std::fprintf(out, "%s\"%s\": %s", n ? ", " : "", kMetadataFields[n].json,
                 value ? jsonUtf8(value).c_str() : "null");
  }
  std::fputs("}, \"channel_mask\": ", out);
  if (i.hasChannelMask)
    std::fprintf(out, "%u, \"speakers\": %s", i.channelMask,
                 jsonString(speakerNames(i.channelMask)).c_str());
  else
    std::fputs("null, \"speakers\": null", out);
  std::fputs(", \"instrument\": ", out);
  if (i.hasInstrument) {
    const FileInfo::Instrument& n = i.instrument;
    std::fprintf(out,
                 "{\"base_note\": %d, \"detune_cents\": %d, \"low_note\": %d, \"high_note\": %d, "
                 "\"low_velocity\": %d, \"high_velocity\": %d, \"gain_db\": %d}",
                 n.baseNote, n.detune, n.lowNote, n.highNote, n.lowVelocity, n.highVelocity,
                 n.gain);
  } else {
    std::fputs("null", out);
  }
}

namespace {

void printBlock(const FileInfo& i, FILE* out) {
  auto line = [out](const char* name, const std::string& value) {
    std::fprintf(out, "%-16s: %s\n", name, value.c_str());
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
  line("Bits per sample", std::to_string(i.bits));
  line("Frames", std::to_string(i.frames));
  std::snprintf(buf, sizeof buf, "%.6f s", i.duration);
  line("Duration", buf);
  line("Data offset", std::to_string(i.dataOffset));
  line("Data size", std::to_string(i.dataSize) +
                        (i.declaredSize > i.dataSize
                             ? " (cut: the header declares " + std::to_string(i.declaredSize) + ")"
                             : ""));
  line("Block align", std::to_string(i.blockAlign));
  // What lies past the sound is shown as it is and said to be outside.
  const std::string outside = " (outside: " + pastTheSound(i) + ")";
  auto loopLine = [&](const char* name, bool present, const Loop& l, bool past) {
    if (!present) return line(name, "none");
    std::snprintf(buf, sizeof buf, "frames %u to %u", l.startFrame, l.endFrame);
    std::string text = buf;
    if (l.hasMarkers)
      text += ", markers " + std::to_string(l.startMarker) + " to " + std::to_string(l.endMarker);
    line(name, text + ", " + loopModeName(l.mode) + (past ? outside : ""));
  };
  loopLine("Loop", i.hasLoop, i.loop, i.loopOutside);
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
  for (const MetadataField& field : kMetadataFields)
    for (const auto& [name, text] : i.metadata)
      if (name == field.json) {
        // Later lines of a text under its first; no control reaches the terminal.
        std::string shown;
        for (size_t from = 0;;) {
          const size_t at = text.find('\n', from);
          shown += terminalText(text.substr(from, at == std::string::npos ? at : at - from));
          if (at == std::string::npos) break;
          shown += "\n" + std::string(18, ' ');
          from = at + 1;
        }
        line(field.label, shown);
      }
}

}  // namespace

int runInfo(const GlobalOptions& options, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  std::string selector;
  bool haveSelector = false;
  bool endOfOptions = false;
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& a = args[n];
    if (!endOfOptions && a == "--json") {
      json = true;
    } else if (!endOfOptions && (a == "--resource" || a.rfind("--resource=", 0) == 0)) {
      if (!resourceOption(args, n, &selector))
        return usageError("info", "--resource needs an id or a name");
      haveSelector = true;
    } else if (!endOfOptions && (a == "--help" || a == "-h")) {
      printCommandHelp("info", stdout);
      return 0;
    } else if (!endOfOptions && a == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
      return usageError("info", "unknown option '%s'", a.c_str());
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return usageError("info", "needs a sound file");

  removeTempsOnInterrupt();  // inputs read from pipes are copied to temporary files
  std::unique_ptr<tavplatform::ModuleSet> module = loadModules(options);
  if (!module) return 1;
  int status = 0;
  std::vector<FileInfo> infos;
  {
    Host host(*module);
    if (!registerClasses(host)) return 1;
    // A resource file shows each of its snd resources.
    for (const std::string& file : files) {
      const Sources sources = openSources(file, haveSelector ? &selector : nullptr);
      if (!sources.ok) infos.push_back(describeFailure(file, sources.code, sources.reason));
      for (const Source& source : sources.sounds) infos.push_back(describe(host, source));
    }
    for (const FileInfo& i : infos) {
      if (i.ok) continue;
      status = 1;
      const std::string name =
          i.isResource ? i.path + " (snd " + std::to_string(i.resourceId) + ")" : i.path;
      std::fprintf(stderr, "tavsound: info: %s: reading the header failed: %s\n",
                   terminalText(name).c_str(), terminalText(i.error).c_str());
    }
    for (const FileInfo& i : infos)
      if (i.ok && i.hasMissingLoopMarker)
        std::fprintf(stderr, "tavsound: info: %s: warning: %s\n", terminalText(i.path).c_str(),
                     missingLoopMarkerText(i).c_str());
  }

  if (json) {
    // Always an array, one element per sound, so programs need no special case.
    std::fputs("[\n", stdout);
    for (size_t n = 0; n < infos.size(); ++n) {
      std::fputs("  ", stdout);
      printJson(infos[n], stdout);
      std::fputs(n + 1 < infos.size() ? ",\n" : "\n", stdout);
    }
    std::fputs("]\n", stdout);
  } else {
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
