/*
 * Turns a marker chunk body into a dictionary of markers, and plays such a dictionary back to a
 * receptor. The reader tracks its own position beside the stream's, checking each record against
 * bodyEnd before reading it. A truncated record stops the reading but still yields the markers
 * gathered so far, while the sender stops at the first error and reports it.
 */
#include "frame/containers/anchors.h"

#include <cstdio>

#include "frame/containers/text.h"
#include "frame/host.h"

namespace tav {

ZELRESULT _CREATEANCHORDICT(void* instance, ZELDATASTREAM& data, uint32_t bodyEnd, IZELDICT** out,
                            bool withIds) {
  if (out == nullptr) return kResultOk;
  Ref<IZELDICT> anchors;
  ZELRESULT r = newDict(instance, anchors);
  if (r != kResultOk) return r;

  IZELSTREAM* stream = data.stream();
  uint32_t position = 0;
  uint16_t count = 0;
  // A broken record ends the list; what was read before it stays.
  if (stream->GETPOSITION(&position) == kResultOk && position + 2 <= bodyEnd &&
      data.READSHORT(&count) == kResultOk) {
    position += 2;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      uint32_t frame = 0;
      uint8_t length = 0;
      // The fixed part is 7 bytes: id 2, frame 4, length 1. The sum is made in 64 bits so that it
      // cannot wrap near the top of the range.
      if (uint64_t{position} + 7 > bodyEnd) break;
      if (data.READSHORT(&id) != kResultOk || data.READLONG(&frame) != kResultOk ||
          data.READBYTES(&length, 1) != kResultOk)
        break;
      position += 7;
      if (uint64_t{position} + length > bodyEnd) break;
      uint8_t stored[256];
      if (length != 0 && data.READBYTES(stored, length) != kResultOk) break;
      position += length;
      // Mac Roman unless the name is UTF-8 already.
      char name[3 * 255 + 1];
      // One stored byte can become up to three in UTF-8, hence room for 3 * 255 and the
      // terminator.
      textToUtf8(stored, length, Charset::MacRoman, name);

      char key[8];
      // The id is taken as signed, so 0xFFFF gives "-1"; the longest key, "-32768", fits the 8
      // bytes with its terminator.
      std::snprintf(key, sizeof key, "%d", static_cast<int16_t>(id));
      const int32_t frameStart = static_cast<int32_t>(frame);
      const int32_t markerId = static_cast<int16_t>(id);
      IZELDICT* marker = nullptr;
      const ZELRESULT made = anchors->NEWSUBDICT(&marker, key);
      // A marker whose values cannot all be put is left out whole.
      if (made == kResultOk &&
          (marker == nullptr ||
           marker->PUTVALUE(kValueLong, &frameStart, 4, kAnchorFrameStart) != kResultOk ||
           marker->PUTVALUE(kValueString, name, 0, kAnchorLabel) != kResultOk ||
           (withIds && marker->PUTVALUE(kValueLong, &markerId, 4, kAnchorId) != kResultOk))) {
        const ZELRESULT removed = anchors->REMOVEKEY(key);
        if (removed != kResultOk) return removed;
      }
      // The length byte counts towards the evenness: 4 characters make 7 + 4 = 11 bytes and need a
      // pad, 5 make 12 and need none.
      if ((length & 1) == 0) {
        // The pad byte that keeps the record even.
        uint8_t pad;
        if (position + 1 > bodyEnd || data.READBYTES(&pad, 1) != kResultOk) break;
        position += 1;
      }
    }
  }
  *out = anchors.detach();
  return kResultOk;
}

ZELRESULT _PASSANCHORDICT(IZELRECEPTORANCHOR* receptor, IZELDICT* anchors, IZELDICT* info) {
  if (receptor == nullptr || (anchors == nullptr && info == nullptr)) return kResultFailed;
  TAVANCHORBOUNDS bounds{};
  bounds.flags = 0;
  ZELRESULT result = receptor->BEGIN(&bounds, &bounds);
  if (result == kResultOk && anchors != nullptr) {
    uint32_t count = 0;
    result = anchors->COUNTKEYS(&count);
    for (uint32_t i = 0; result == kResultOk && i < count; ++i) {
      uint32_t type = 0;
      const char* key = nullptr;
      if ((result = anchors->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
      IZELDICT* anchor = nullptr;
      if ((result = anchors->GETVALUE(type, &anchor, kInterfaceValueSize, key)) != kResultOk) break;
      // A failure here ends the loop through its condition and becomes the function's result.
      result = receptor->RECEIVEANCHOR(anchor);
    }
  }
  // The description goes last, and only if every marker was accepted.
  if (result == kResultOk && info != nullptr) result = receptor->RECEIVEANCHOR(info);
  // Called even after BEGIN or an anchor failed; its own result is not reported.
  receptor->END();
  return result;
}

}  // namespace tav
