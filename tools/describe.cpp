#include "describe.h"

#include <new>

#include "receptors.h"
#include "text.h"

namespace tavtool {

using tavplatform::AnchorRecorder;
using tavplatform::Host;
using tavplatform::StreamReceptor;

std::string FileInfo::failure() const {
  const std::string text = step + " failed: ";
  return errorCode.empty() ? text + errorReason : text + errorCode + " (" + errorReason + ")";
}

// A stream receptor that takes the file as stored (so the format keeps the
// data's true position) and never pulls samples.
FileInfo describe(Host& host, const Input& input) {
  FileInfo info;
  info.path = input.name;
  if (!input.ok) {
    info.errorCode = input.code;
    info.errorReason = input.reason;
    return info;
  }
  info.container = input.sniffed.container;

  StreamReceptor::Options options;
  options.mode = StreamReceptor::Mode::Ignore;
  options.choices.asStored = true;
  options.choices.decoded = false;
  options.anchors = true;
  tav::Ref<StreamReceptor> receptor =
      tav::Ref<StreamReceptor>::adopt(new (std::nothrow) StreamReceptor(host, options));
  tav::Ref<IZELDATAOBJECT> data;
  tav::Ref<IZELREADER> reader;
  ZELRESULT r = receptor ? kResultOk : kResultOutOfMemory;
  if (r == kResultOk) r = host.newFileDataObject(input.path, data);
  if (r == kResultOk) r = host.create(input.sniffed.classId, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  if (r != kResultOk) {
    info.errorCode = tavplatform::resultName(r);
    info.errorReason = stepReason(info.step, r);
    return info;
  }
  const ZELSOUNDFORMAT& f = receptor->offer.format;
  info.ok = true;
  info.encoding = encodingName(receptor->offer.offeredCompression, f.iBitsPerSample);
  info.rate = f.iFrameRate;
  info.channels = f.iNumChannels;
  info.bits = f.iBitsPerSample;
  info.frames = f.iNumFrames;
  info.duration = f.iFrameRate > 0 ? static_cast<double>(f.iNumFrames) / f.iFrameRate : 0;
  info.dataOffset = f.iOffset;
  info.dataSize = f.iSize;
  info.declaredSize = f.iDeclaredSize;
  if (f.iBlockAlign != 0)
    info.blockAlign = f.iBlockAlign;
  else if (receptor->offer.offeredCompression == CLSID_IMA4)
    info.blockAlign = 34 * f.iNumChannels;
  else
    info.blockAlign = f.iBytesPerFrame;
  if (f.iLoopEndFrame > f.iLoopStartFrame) {
    info.hasLoop = true;
    info.loopStart = f.iLoopStartFrame;
    info.loopEnd = f.iLoopEndFrame;
  }
  if (const AnchorRecorder* anchors = receptor->anchorRecorder) {
    for (const AnchorRecorder::Anchor& a : anchors->anchors)
      info.markers.push_back({a.hasId ? a.id : 0, a.frame, a.label});
  }
  return info;
}

}  // namespace tavtool
