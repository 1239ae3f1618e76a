/*
 * Opens a sound through the host's reader, gathers what its header says into one SoundInfo, and
 * prints that record as JSON members or as a text block. describe drives the reader with a stream
 * receptor, then copies the format the receptor was offered; a failed step ends in fail instead.
 * The printers work from the finished SoundInfo alone, so they need neither host nor reader.
 * printJsonMembers puts the resource identity in front of what printJsonFields writes.
 */
#include "describe.h"

#include "receptors.h"
#include "text.h"

namespace tavtool {

using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::StreamReceptor;

namespace {

// error gets the full message for people, while errorCode and errorReason keep its parts separate
// for the JSON error object.
void fail(SoundInfo& info, const std::string& message, ZELRESULT code) {
  info.ok = false;
  info.error = message;
  info.errorCode = tavplatform::resultName(code);
  info.errorReason = stepReason("reading the header", code);
}

}  // namespace

// Takes the code as text, for failures with no ZELRESULT at hand. ok is not set here, so the
// result relies on SoundInfo's own default.
SoundInfo describeFailure(const std::string& path, const std::string& code,
                          const std::string& reason) {
  SoundInfo info;
  info.path = path;
  info.error = reason;
  info.errorCode = code;
  info.errorReason = reason;
  return info;
}

// A stream receptor that takes the sound as stored (so the format keeps the
// data's true position) and never pulls samples.
SoundInfo describe(Host& host, const Source& source) {
  SoundInfo info;
  info.path = source.path;
  // source.resource is dereferenced only under fork, so a source with fork set must carry a
  // resource. This runs before opening, so a failed description still names its resource.
  if (source.fork) {
    info.isResource = true;
    info.resourceId = source.resource->id;
    info.hasName = source.resource->hasName;
    info.resourceName = source.resource->name;
  }
  StreamReceptor::Options options;
  options.mode = StreamReceptor::Mode::Ignore;
  options.choices.asStored = true;
  options.choices.decoded = false;
  options.anchors = true;
  tav::Ref<StreamReceptor> receptor =
      tav::Ref<StreamReceptor>::adopt(new StreamReceptor(host, options));
  tav::Ref<IZELDATAOBJECT> data;
  tav::Ref<IZELREADER> reader;
  ZELRESULT r = source.open(host, data);
  // Each step needs the one before it, and r keeps the first failure. All of them are reported as
  // "reading the header", even a failed open.
  if (r == kResultOk) r = host.create(source.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  if (r != kResultOk) {
    fail(info,
         std::string(tavplatform::resultName(r)) + " (" + stepReason("reading the header", r) + ")",
         r);
    return info;
  }
  // f refers into the receptor, so the receptor must outlive every use of it.
  const ZELSOUNDFORMAT& f = receptor->offer.format;
  info.ok = true;
  info.container = source.container;
  info.encoding = encodingName(receptor->offer.offeredCompression, f.iBitsPerSample);
  info.rate = f.iFrameRate;
  info.channels = f.iNumChannels;
  info.bits = f.iBitsPerSample;
  info.frames = f.iNumFrames;
  // The cast keeps the fraction: 33075 frames at 22050 give 1.5 seconds. A zero rate gives 0
  // instead of a division by zero.
  info.duration = f.iFrameRate > 0 ? static_cast<double>(f.iNumFrames) / f.iFrameRate : 0;
  info.dataOffset = f.iOffset;
  info.dataSize = f.iSize;
  // The format's own block size wins. Without one, IMA4 counts 34 bytes per channel, so stereo
  // gives 68; other encodings use the size of a frame.
  if (f.iBlockAlign != 0)
    info.blockAlign = f.iBlockAlign;
  else if (receptor->offer.offeredCompression == CLSID_IMA4)
    info.blockAlign = 34 * f.iNumChannels;
  else
    info.blockAlign = f.iBytesPerFrame;
  // Equal start and end frames, such as 0 and 0, mean no loop.
  if (f.iLoopEndFrame > f.iLoopStartFrame) {
    info.hasLoop = true;
    info.loopStart = f.iLoopStartFrame;
    info.loopEnd = f.iLoopEndFrame;
  }
  if (const AnchorRecorder* anchors = receptor->anchorRecorder) {
    // An anchor without an id is listed as 0, the same as one whose id really is 0.
    for (const AnchorRecorder::Anchor& a : anchors->anchors)
      info.markers.push_back({a.hasId ? a.id : 0, a.frame, a.label});
  }
  return info;
}

// Writes no braces, so the caller can place the members in an object of its own. An unnamed
// resource gives null, which differs from an empty name.
void printJsonResource(const SoundInfo& i, FILE* out) {
  std::fprintf(out, "\"id\": %d, \"name\": %s", i.resourceId,
               i.hasName ? jsonUtf8(i.resourceName).c_str() : "null");
}

void printJsonMembers(const SoundInfo& i, FILE* out) {
  if (i.isResource) {
    std::fputs("\"resource\": {", out);
    printJsonResource(i, out);
    // The trailing comma is valid because printJsonFields writes at least one member on both of
    // its paths.
    std::fputs("}, ", out);
  }
  printJsonFields(i, out);
}

void printJsonFields(const SoundInfo& i, FILE* out) {
  if (!i.ok) {
    // The temporary strings behind c_str() live until the whole call ends, so passing their
    // pointers is fine.
    std::fprintf(out, "\"error\": {\"step\": \"reading the header\", \"code\": %s, \"reason\": %s}",
                 i.errorCode.empty() ? "null" : jsonString(i.errorCode).c_str(),
                 jsonUtf8(i.errorReason).c_str());
    return;
  }
  std::fprintf(out,
               "\"container\": %s, \"encoding\": %s, \"sample_rate\": %d, \"channels\": %d, "
               "\"bits_per_sample\": %d, \"frames\": %d, \"duration_seconds\": %.6f, "
               "\"data_offset\": %d, \"data_size\": %d, \"block_align\": %d, \"loop\": ",
               jsonString(i.container).c_str(), jsonString(i.encoding).c_str(), i.rate, i.channels,
               i.bits, i.frames, i.duration, i.dataOffset, i.dataSize, i.blockAlign);
  // The format above ends at the "loop" key, so exactly one value has to follow here.
  if (i.hasLoop)
    std::fprintf(out, "{\"start_frame\": %d, \"end_frame\": %d}", i.loopStart, i.loopEnd);
  else
    std::fputs("null", out);
  std::fputs(", \"markers\": [", out);
  for (size_t m = 0; m < i.markers.size(); ++m) {
    // The separator goes before each marker but the first, so no markers give [].
    std::fprintf(out, "%s{\"id\": %d, \"frame\": %d, \"label\": %s}", m ? ", " : "",
                 i.markers[m].id, i.markers[m].frame, jsonString(i.markers[m].label).c_str());
  }
  std::fputs("]", out);
}

// ok and the error fields are not looked at, so callers must handle failed descriptions
// themselves.
void printBlock(const SoundInfo& i, FILE* out) {
  auto line = [out](const char* name, const std::string& value) {
    std::fprintf(out, "%-16s: %s\n", name, value.c_str());
  };
  char buf[64];
  line("File", i.path);
  // Resource 128 named Beep shows as: snd 128 "Beep". Without a name the quotes are dropped too.
  if (i.isResource)
    line("Resource", "snd " + std::to_string(i.resourceId) +
                         (i.hasName ? " \"" + i.resourceName + "\"" : std::string()));
  line("Container", i.container);
  line("Encoding", i.encoding);
  line("Sample rate", std::to_string(i.rate));
  line("Channels", std::to_string(i.channels));
  line("Bits per sample", std::to_string(i.bits));
  line("Frames", std::to_string(i.frames));
  std::snprintf(buf, sizeof buf, "%.6f s", i.duration);
  line("Duration", buf);
  line("Data offset", std::to_string(i.dataOffset));
  line("Data size", std::to_string(i.dataSize));
  line("Block align", std::to_string(i.blockAlign));
  if (i.hasLoop) {
    std::snprintf(buf, sizeof buf, "frames %d to %d", i.loopStart, i.loopEnd);
    line("Loop", buf);
  } else {
    line("Loop", "none");
  }
  line("Markers", std::to_string(i.markers.size()));
  for (const Marker& m : i.markers)
    std::fprintf(out, "  id %-6d frame %-10d %s\n", m.id, m.frame, jsonString(m.label).c_str());
}

}  // namespace tavtool
