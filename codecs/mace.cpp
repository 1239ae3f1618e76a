// MAC3, MAC6: MACE 3:1 and 6:1 (AIFC "MAC3"/"MAC6", snd identifiers 3 and 4
// or -1 with those formats) into 16-bit samples. A unit is one packet of
// every channel in turn: six frames.
#include "codecs/mace.h"

#include "codecs/builders.h"
#include "codecs/decoder.h"

namespace tav {
namespace {

template <const ZELID& ClassId, uint32_t PacketBytes>
struct Mace {
  static constexpr const ZELID& kClassId = ClassId;
  static bool channelsOk(int32_t channels) { return channels == 1 || channels == 2; }
  static uint32_t unitBytes(uint32_t channels) { return PacketBytes * channels; }
  static uint32_t unitSlots(uint32_t channels) { return 6 * channels; }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, ClassId, 16); }
  struct State {
    MaceChannel channel[2];
    uint32_t channels = 1;
    void begin(uint32_t n, uint32_t) {
      channels = n;
      channel[0] = channel[1] = MaceChannel{};
    }
    // The state in locals: the samples written could otherwise alias it, and
    // every store would force it back to memory. Stereo decodes both
    // channels packet by packet, so that their two chains overlap.
    void decode(const uint8_t* in, uint32_t units, int16_t* out) {
      if (channels == 2) {
        MaceChannel left = channel[0], right = channel[1];
        for (uint32_t u = 0; u < units; ++u) {
          packet(left, in, out, 2);
          packet(right, in + PacketBytes, out + 1, 2);
          in += 2 * PacketBytes;
          out += 12;
        }
        channel[0] = left;
        channel[1] = right;
        return;
      }
      MaceChannel ch = channel[0];
      for (uint32_t u = 0; u < units; ++u) {
        packet(ch, in, out, 1);
        in += PacketBytes;
        out += 6;
      }
      channel[0] = ch;
    }
    static void packet(MaceChannel& ch, const uint8_t* in, int16_t* out, uint32_t stride) {
      if constexpr (PacketBytes == 2) {
        maceDecodePacket3(ch, in, out, stride);
      } else {
        maceDecodePacket6(ch, *in, out, stride);
      }
    }
  };
};

using MAC3_IZELSOUNDDECOMPRESS = UnitDecoder<Mace<CLSID_MAC3, 2>>;
using MAC6_IZELSOUNDDECOMPRESS = UnitDecoder<Mace<CLSID_MAC6, 1>>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(MAC3, IZELSOUNDDECOMPRESS, tav::MAC3_IZELSOUNDDECOMPRESS)
TAV_DEFINE_BUILDER(MAC6, IZELSOUNDDECOMPRESS, tav::MAC6_IZELSOUNDDECOMPRESS)
