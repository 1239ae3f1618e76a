// Text of file headers: marker names and sound descriptions. Host
// dictionaries hold UTF-8; AIFF and snd store Mac Roman, WAVE LIST text is
// UTF-8 or, in older files, Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavsound/interfaces.h"

namespace tav {

enum class Charset { MacRoman, Windows1252 };

bool isUtf8(const uint8_t* text, size_t length);

// Stored text as UTF-8: kept when it already is valid UTF-8, otherwise read
// in the charset. out holds at least 3 × length + 1 bytes; the result is
// terminated, cut at its first NUL, and its length is returned.
size_t textToUtf8(const uint8_t* text, size_t length, Charset charset, char* out);

// UTF-8 as Mac Roman into out (at least length bytes); false when a
// character has no Mac Roman form (out is then unspecified).
bool utf8ToMacRoman(const char* text, size_t length, uint8_t* out, size_t* outLength);

// A block from the instance's allocator, freed on every path.
class TextBlock {
 public:
  explicit TextBlock(IZELALLOCATOR* allocator) : allocator_(allocator) {}
  ~TextBlock() { release(); }
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;
  // Replaces the block by one of size bytes; false when there is no memory.
  bool allocate(size_t size);
  void release();
  char* get() const { return data_; }

 private:
  IZELALLOCATOR* allocator_;
  char* data_ = nullptr;
};

// Reads length bytes of stored text from the stream and puts them, as UTF-8,
// under key in dict. Text beyond kMaxText is not read. Returns the first
// failure of the stream, the allocator or the dictionary.
inline constexpr uint32_t kMaxText = 1u << 20;
ZELRESULT putStoredText(IZELALLOCATOR* allocator, IZELSTREAM* stream, uint32_t length,
                        Charset charset, IZELDICT* dict, const char* key);

// Reads the text value under key (a key the dictionary holds) into the block,
// terminated, and its length without the terminator; a value that is not
// text gives length 0.
ZELRESULT getText(IZELDICT* dict, const char* key, TextBlock& block, uint32_t* length);

}  // namespace tav
