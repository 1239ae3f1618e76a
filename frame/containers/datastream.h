// Byte-order aware access to a stream: multi-byte values in the file's order.
#pragma once

#include <cstdint>

#include "tavsound/interfaces.h"

namespace tav {

// A {stream reference, swap flag} pair that lives on the stack of the
// operation that needs it. It holds one counted reference on the stream and
// releases it on every path out.
class ZELDATASTREAM {
 public:
  ZELDATASTREAM(IZELSTREAM* stream, bool swap);
  ~ZELDATASTREAM();
  ZELDATASTREAM(const ZELDATASTREAM&) = delete;
  ZELDATASTREAM& operator=(const ZELDATASTREAM&) = delete;

  IZELSTREAM* stream() const { return stream_; }
  bool swaps() const { return swap_; }

  uint32_t SWAPLONG(uint32_t value) const { return swap_ ? __builtin_bswap32(value) : value; }
  uint16_t SWAPSHORT(uint16_t value) const { return swap_ ? __builtin_bswap16(value) : value; }
  void SWAPEXTENDED(uint8_t* tenBytes) const;

  // Fail with the stream's code, or with kResultEndOfStream when the stream
  // delivers fewer bytes than asked; the out value is then left untouched.
  ZELRESULT READLONG(uint32_t* value);
  ZELRESULT READSHORT(uint16_t* value);
  ZELRESULT READBYTES(void* buffer, uint32_t count);

  // One READ of 2 x count bytes straight into the buffer, swapped in place.
  ZELRESULT READSHORTS(void* buffer, uint32_t count, uint32_t* read);
  // Swapped writes go through a 1024-value staging buffer; the caller's
  // buffer is never changed.
  ZELRESULT WRITESHORTS(const void* buffer, uint32_t count, uint32_t* written);

  // One WRITE of a value in the file's order.
  ZELRESULT WRITELONG(uint32_t value);
  ZELRESULT WRITESHORT(uint16_t value);
  ZELRESULT WRITEBYTES(const void* buffer, uint32_t count);

 private:
  IZELSTREAM* stream_;
  bool swap_;
};

// Swaps count 16-bit values in place.
void swapShortsInPlace(void* buffer, uint32_t count);
// Copies count 16-bit values, swapping each.
void copySwappedShorts(void* dst, const void* src, uint32_t count);

// 80-bit IEEE extended values in the machine's layout (64-bit mantissa first,
// little-endian, then the sign-and-exponent word).
// Truncates toward zero; false for NaN, infinity or a magnitude of 2^63 or more.
bool extendedToInteger(const uint8_t* tenBytes, int64_t* out);
// Exact conversion of a whole number.
void integerToExtended(uint32_t value, uint8_t* tenBytes);

}  // namespace tav
