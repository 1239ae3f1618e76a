// Table columns padded by what the terminal shows: UTF-8 text counts one
// column per code point, not per byte ("µ-law" is five wide).
#pragma once

#include <cstddef>
#include <string>

namespace tavtool {

// Code points in text: every byte but UTF-8 continuation bytes.
inline size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// text, then spaces up to width columns.
inline std::string padRight(const std::string& text, size_t width) {
  const size_t shown = displayWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

// Spaces up to width columns, then text.
inline std::string padLeft(const std::string& text, size_t width) {
  const size_t shown = displayWidth(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

}  // namespace tavtool
