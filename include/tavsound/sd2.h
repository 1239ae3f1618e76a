// Sound Designer II keeps its samples in the data fork and their rate,
// channels and width in the resource fork ('STR ' 1000 to 1002). The host
// reads the fork and hands the SD2 class the data fork behind this header,
// which states what the fork said: a reader that sees only a byte stream
// then has all it needs. Every field is big-endian.
#pragma once

#include <cstdint>

namespace tavsd2 {

// "tSD2", frame rate (whole Hz), channels, bytes per sample (1 to 4), zero;
// the data fork follows.
inline constexpr char kMagic[4] = {'t', 'S', 'D', '2'};
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kRateAt = 4;
inline constexpr uint32_t kChannelsAt = 8;
inline constexpr uint32_t kBytesAt = 10;
static_assert(kBytesAt + 2 + 4 == kHeaderSize, "the header is 16 bytes");

// The fork's resources: type 'STR ', ids 1000 (bytes a sample), 1001 (the
// rate, as "44100.000000"), 1002 (channels), each a Pascal string.
inline constexpr int16_t kSampleSizeId = 1000;
inline constexpr int16_t kRateId = 1001;
inline constexpr int16_t kChannelsId = 1002;
// The data file's Finder type and creator.
inline constexpr char kFileType[4] = {'S', 'd', '2', 'f'};
inline constexpr char kCreator[4] = {'S', 'd', '2', 'a'};

}  // namespace tavsd2
