// What a sound is, as the module reads its header: container, encoding,
// rate, channels, frames, where the data lies, loops, markers and text.
#include "describe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "receptors.h"
#include "sniff.h"
#include "tavsound/bytes.h"
#include "tavsound/rate.h"
#include "tavsound/sd2.h"
#include "text.h"

namespace tavcore {

namespace {

using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::StreamReceptor;

// Fills only the outcome, so what describe has already stored, such as the path and container,
// stays in the record; the caller still has to return it.
void fail(FileInfo& info, ZELRESULT code, const std::string& reason) {
  info.ok = false;
  info.failure = Failure::of(code, reason);
}

}  // namespace

std::string rateText(const FileInfo& i) {
  // The whole rate converts to double without loss, so this holds just when there is no fraction:
  // 44100 prints as "44100", 22254.5454 as "22254.545".
  if (i.exactRate == i.rate) return std::to_string(i.rate);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", i.exactRate);
  return text;
}

// describeInfo walks the rows in this order, which becomes the order of FileInfo::metadata. Fewer
// than six rows would still compile and leave null keys for it to look up.
const MetadataField kMetadataFields[6] = {
    {kInfoTitle, "title", "Title"},
    {kInfoArtist, "artist", "Artist"},
    {kInfoCopyright, "copyright", "Copyright"},
    {kInfoComment, "comment", "Comment"},
    {kInfoSoftware, "software", "Software", /*writingProgram=*/true},
    {kInfoDate, "date", "Date"},
};

// Names come in bit order from the lowest, so 0x3F gives "FL FR FC LFE BL BR"; a mask of 0 gives
// an empty string.
std::string speakerNames(uint32_t mask) {
  static const char* const kSpeakers[18] = {"FL",  "FR",  "FC",  "LFE", "BL",  "BR",
                                            "FLC", "FRC", "BC",  "SL",  "SR",  "TC",
                                            "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
  std::string names;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    if (!names.empty()) names += ' ';
    // The table ends at bit 17; a higher bit is shown by its number, so 0x40000 gives "bit18".
    names += bit < 18 ? kSpeakers[bit] : "bit" + std::to_string(bit);
  }
  return names;
}

std::string macTimeText(uint32_t seconds) {
  // Days since 1970 (1904 is 24107 days before) to a civil date.
  const int64_t z = int64_t{seconds / 86400} - 24107 + 719468;
  // z counts days from 1 March of year 0, and an era is 400 years of 146097 days. For 0 seconds z
  // is 695361, which gives era 4 and day 110973 within it.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365, so the last day of a leap year does not
  // spill into the next one. Day 110973 gives year 303 of its era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years here start in March, which puts the leap day last; mp 0 is March, and every five months
  // from there take 153 days. Day 306 gives mp 10, that is January, day 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 303 + 4 * 400 + 1 is 1904, so 0 seconds
  // reads "1904-01-01 00:00:00".
  const int64_t year = yoe + era * 400 + (month <= 2);
  const uint32_t s = seconds % 86400;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02u:%02u:%02u", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), s / 3600, s / 60 % 60, s % 60);
  return text;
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
  // A tag's key is the prefix and exactly four characters; keys of any other length are passed
  // over, and the tag keeps just the four.
  const std::string prefix = kInfoTagPrefix;
  for (const auto& [key, text] : v.text)
    if (key.size() == prefix.size() + 4 && key.compare(0, prefix.size(), prefix) == 0)
      info.tags.emplace_back(key.substr(prefix.size()), text);
  // Comments are numbered from 1 and the first number without a text ends the list, so a gap hides
  // those after it. The time goes back to unsigned because seconds since 1904 exceed a signed
  // 32-bit value from 1972 on.
  for (uint32_t n = 1;; ++n) {
    const std::string key = kCommentPrefix + std::to_string(n) + "_";
    const auto text = v.text.find(key + "Text");
    if (text == v.text.end()) break;
    info.comments.push_back({static_cast<uint32_t>(v.number((key + "Time").c_str())),
                             v.number((key + "Marker").c_str()), text->second});
  }
  info.textItems = info.metadata.size() + info.tags.size() + info.comments.size();
  // The chunk has a key of its own, so one whose fields are all empty is still reported.
  if (v.text.count(kBextChunk) != 0) {
    info.hasBext = true;
    // Both halves of the time reference pass through uint32_t before they are joined; otherwise a
    // negative low half would extend its sign over the high one. High 1 and low -1 give
    // 0x1FFFFFFFF.
    info.bext = {v.string(kBextDescription),
                 v.string(kBextOriginator),
                 v.string(kBextOriginatorReference),
                 v.string(kBextDate),
                 v.string(kBextTime),
                 uint64_t{static_cast<uint32_t>(v.number(kBextTimeReferenceHigh))} << 32 |
                     static_cast<uint32_t>(v.number(kBextTimeReferenceLow))};
  }
  // Presence is tested, not the value, so a stored mask of 0 stays distinct from no mask.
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
  // One field present is enough to report an instrument; the absent ones keep the defaults of
  // FileInfo::Instrument, such as base note 60.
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
      // The first marker in file order with each bit wins, and one marker may bound both ends.
      if ((m.sustainLoop & kSustainLoopBegin) != 0 && !begin)
        begin = true, info.loop.startMarker = m.id;
      if ((m.sustainLoop & kSustainLoopEnd) != 0 && !end) end = true, info.loop.endMarker = m.id;
    }
    // With a single end found its id is already stored, so the ids mean something only when
    // hasMarkers is true.
    info.loop.hasMarkers = begin && end;
  }
  if (!anchors->hasInfo || v.number(kInstReleaseMode) == 0) return;
  const int32_t ids[2] = {v.number(kInstReleaseBegin), v.number(kInstReleaseEnd)};
  // These point into info.markers, so nothing may be added to that vector while they are in use.
  // Where ids repeat, the first marker with the id is taken.
  Marker* ends[2] = {nullptr, nullptr};
  for (Marker& m : info.markers)
    for (int e = 0; e < 2; ++e)
      if (ends[e] == nullptr && m.id == ids[e]) ends[e] = &m;
  // A release loop whose markers the file lacks has no place in the sound.
  if (ends[0] == nullptr || ends[1] == nullptr) return;
  ends[0]->releaseLoop |= kSustainLoopBegin;
  ends[1]->releaseLoop |= kSustainLoopEnd;
  info.hasReleaseLoop = true;
  // The frames are those of the two markers, as the file has them; their order is not checked, so
  // the end may lie before the start.
  info.releaseLoop = {ends[0]->frame, ends[1]->frame, true,
                      ids[0],         ids[1],         v.number(kInstReleaseMode)};
}

}  // namespace

// The container's code of a stored encoding, as its format names it.
std::string encodingCodeText(const ZELSOUNDFORMAT& f) {
  char text[64];
  const uint32_t c = f.iFormatCode;
  char four[5] = {};
  // Big-endian order makes the code read as its characters: 0x696D6134 becomes "ima4". The fifth
  // byte stays zero and ends the string.
  tavbytes::putBe32(four, c);
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<uint8_t>(four[i]);
    printable = printable && b >= 0x20 && b < 0x7F;
  }
  // WAVE codes are always shown as numbers. The branches that quote four characters need all of
  // them printable, so a small number such as 0x31, with its zero bytes, never passes for text.
  if (f.SampleType == SAMPLETYPE_WAVE) {
    std::snprintf(text, sizeof text, "WAVE format 0x%04X", c);
  } else if (f.SampleType == SAMPLETYPE_AIFF) {
    std::snprintf(text, sizeof text, "AIFC compression \"%s\"", printable ? four : "?");
  } else if (f.SampleType == SAMPLETYPE_CAF) {
    std::snprintf(text, sizeof text, "CAF format \"%s\"", printable ? four : "?");
  } else if (f.SampleType == SAMPLETYPE_AU) {
    std::snprintf(text, sizeof text, "au encoding %u", c);
  } else if (f.SampleType == SAMPLETYPE_RIFX) {
    // Float goes by AIFC's type, the rest by WAVE's tag.
    if (c > 0xFFFF)
      std::snprintf(text, sizeof text, "RIFX format \"%s\"", printable ? four : "?");
    else
      std::snprintf(text, sizeof text, "RIFX format 0x%04X", c);
  } else if (f.SampleType == SAMPLETYPE_HCOM) {
    std::snprintf(text, sizeof text, "HCOM compression");
  } else if (printable) {
    std::snprintf(text, sizeof text, "snd format \"%s\"", four);
  } else {
    // Only the low 16 bits count, read as signed: 0xFFFE prints as -2.
    std::snprintf(text, sizeof text, "snd compression %d", static_cast<int16_t>(c));
  }
  return text;
}

// Reads the header through the module: a stream receptor that takes the file
// as stored (so the format keeps the data's true position) and never pulls
// samples.
std::string readerRefusal(const ZELID& classId, ZELRESULT r) {
  if (classId == CLSID_RAWGSM && r == kResultFailed)
    return "a frame past the first ones lacks GSM 6.10's magic (0xD in the top bits of its "
           "first byte): no raw GSM file";
  return {};
}

// Sniffing picks the reader class, then data object, reader and receptor are joined and one READ
// fills the receptor's offer, from which the record is copied. A failure returns early with ok
// false.
FileInfo describe(Host& host, const SoundBytes& source) {
  FileInfo info;
  info.path = source.name;
  const tavplatform::Sniffed sniffed = sniffBytes(source);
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
  // Each step runs only while r is good, so r ends as the first failure. The description has to be
  // asked for before READ, which is when the receptor collects it.
  ZELRESULT r = newDataObject(host, source, data);
  if (r == kResultOk) r = host.create(sniffed.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  // Every marker and the description; a sound no decoder takes is still
  // described, from its header.
  if (r == kResultOk) r = tavplatform::askForDescription(host, reader.get(), /*undecodable=*/true);
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  // A missing decoder is no failure as long as the format arrived; without a format there is
  // nothing to describe.
  const bool undecodable = r == kResultCannotInflate && receptor->offer.formatSet;
  if (r != kResultOk && !undecodable) {
    std::string reason = stepReason(Step::ReadingHeader, r);
    // Which encoding, where the header's first bytes tell.
    if (r == kResultUnsupportedEncoding && !sniffed.stored.empty())
      reason += ": " + sniffed.container + " " + sniffed.stored;
    // A reason special to the class replaces the whole text built so far rather than adding to it.
    if (const std::string why = readerRefusal(sniffed.classId, r); !why.empty()) reason = why;
    fail(info, r, reason);
    return info;
  }
  const ZELSOUNDFORMAT& f = receptor->offer.format;
  info.ok = true;
  // The format's own name is used only for a compressed sound; PCM is named by its width. strnlen
  // bounds the copy should the name fill its array without a terminator.
  info.encoding = f.szEncoding[0] != 0 && !isNullId(receptor->offer.offeredCompression)
                      ? std::string(f.szEncoding, strnlen(f.szEncoding, sizeof f.szEncoding))
                      : encodingName(receptor->offer.offeredCompression, f.iBitsPerSample);
  // ok stays true here, so a caller that needs samples must test decoded as well.
  if (undecodable) {
    info.decoded = false;
    info.encoding = f.szEncoding[0] != 0
                        ? std::string(f.szEncoding, strnlen(f.szEncoding, sizeof f.szEncoding))
                        : "an unknown encoding";
    info.encodingCode = encodingCodeText(f);
  }
  info.compression = receptor->offer.offeredCompression;
  info.pcmLayout = f.iPcmLayout;
  info.rate = f.iFrameRate;
  info.exactRate = tavrate::frameRateOf(f);
  info.channels = f.iNumChannels;
  info.bits = f.iBitsPerSample;
  info.storedBits = f.iStoredBits;
  info.frames = static_cast<uint32_t>(f.iNumFrames);
  // The record's counts and sizes are unsigned 32-bit values (so printed).
  info.duration = f.iFrameRate > 0
                      ? static_cast<double>(static_cast<uint32_t>(f.iNumFrames)) / info.exactRate
                      : 0;
  // The offset is unsigned, so the header's size is taken off below only when the offset is at
  // least that large; otherwise it would wrap to a huge value.
  info.dataOffset = static_cast<uint32_t>(f.iOffset);
  // The samples of a Sound Designer II file start its data fork: the header
  // before them is the host's, made of the resource fork.
  if (sniffed.classId == CLSID_SD2 && info.dataOffset >= tavsd2::kHeaderSize)
    info.dataOffset -= tavsd2::kHeaderSize;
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
  // A bound equal to the frame count is still inside: with 1000 frames a loop of 200 to 1000 fits,
  // and one of 200 to 1001 does not.
  info.loopOutside = loopStart > info.frames || loopEnd > info.frames;
  // An empty or inverted loop inside the sound is ignored. One that reaches outside, say 1200 to
  // 300 of 1000 frames, keeps its bounds for messages while hasLoop stays false.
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
    // Needs hasLoop and the full marker list set above, since it looks up the loops' markers there
    // and sets their release bits.
    describeLoops(anchors, info);
    // The key's presence is the signal, as any value may be a marker id.
    if (anchors->hasInfo && anchors->info.numbers.count(kLoopMissingMarker) != 0) {
      info.hasMissingLoopMarker = true;
      info.missingLoopMarker = anchors->info.number(kLoopMissingMarker);
    }
  }
  // Can be worked out only after describeLoops, which sets the release loop's frames.
  info.releaseLoopOutside = info.hasReleaseLoop && (info.releaseLoop.startFrame > info.frames ||
                                                    info.releaseLoop.endFrame > info.frames);
  info.loop.startFrame = info.loopStart;
  info.loop.endFrame = info.loopEnd;
  return info;
}

// An input already refused is not read at all; its refusal becomes the failure, and the resource's
// id and name are filled in either way.
FileInfo describe(Host& host, const InputSound& source) {
  FileInfo info = source.refusal.empty()
                      ? describe(host, source.sound)
                      : describeFailure(source.path, Failure::refused(source.refusal));
  // Replaces the sound's own name, which the other describe stored as the path, with the path of
  // the input.
  info.path = source.path;
  if (source.resource) {
    info.isResource = true;
    info.resourceId = source.resource->id;
    info.hasName = source.resource->hasName;
    info.resourceName = source.resource->name;
  }
  return info;
}

// ok is left at its default of false, which makes the failure count.
FileInfo describeFailure(const std::string& path, const Failure& failure) {
  FileInfo info;
  info.path = path;
  info.failure = failure;
  return info;
}

std::string pastTheSound(const FileInfo& info) {
  return "past the sound's " + std::to_string(info.frames) + " frames";
}

// Any mode other than 1 or 2, negative ones included, reads "none".
const char* loopModeName(int32_t mode) {
  return mode == 2 ? "forward-backward" : mode == 1 ? "forward" : "none";
}

}  // namespace tavcore
