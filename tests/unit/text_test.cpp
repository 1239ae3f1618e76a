// Header text charsets, checked against the C library's iconv as the
// independent table, and the marker id rule.
#include "frame/containers/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/containers/soundinfo.h"

namespace {

// One byte through iconv, or empty when iconv has no character for it.
std::string iconvByte(const char* charset, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  return done == static_cast<size_t>(-1) ? std::string() : std::string(out, outp);
}

std::string toUtf8(const std::string& stored, tav::Charset charset) {
  std::vector<char> out(3 * stored.size() + 1);
  const size_t n = tav::textToUtf8(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                                   charset, out.data());
  return std::string(out.data(), n);
}

TEST(HeaderText, EveryHighByteAsIconvReadsIt) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    // Two bytes where glibc follows an older table: Apple's gives U+2206 for
    // 0xC6 (glibc U+0394) and U+F8FF for the logo at 0xF0 (glibc a private code).
    if (b != 0xC6 && b != 0xF0) {
      EXPECT_EQ(toUtf8(byte, tav::Charset::MacRoman), iconvByte("MACINTOSH", b));
    }
    const std::string windows = iconvByte("CP1252", static_cast<uint8_t>(b));
    if (!windows.empty()) {
      EXPECT_EQ(toUtf8(byte, tav::Charset::Windows1252), windows);
    }
    // And back: every Mac Roman character has its byte.
    const std::string utf8 = toUtf8(byte, tav::Charset::MacRoman);
    uint8_t back[4] = {};
    size_t n = 0;
    ASSERT_TRUE(tav::utf8ToMacRoman(utf8.data(), utf8.size(), back, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(back[0], b);
  }
}

TEST(HeaderText, Utf8StaysTextEndsAtNulOtherCharactersDoNotFit) {
  EXPECT_EQ(toUtf8("caf\xC3\xA9", tav::Charset::MacRoman), "caf\xC3\xA9");
  EXPECT_EQ(toUtf8(std::string("ab\0cd", 5), tav::Charset::MacRoman), "ab");
  // Overlong, surrogate and cut sequences are not UTF-8: read in the charset.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"})
    EXPECT_FALSE(tav::isUtf8(reinterpret_cast<const uint8_t*>(bad), std::strlen(bad))) << bad;
  uint8_t out[8];
  size_t n = 0;
  EXPECT_FALSE(tav::utf8ToMacRoman("\xE6\x97\xA5", 3, out, &n));
}

TEST(MarkerIds, KeptWhenFreeOtherwiseTheLowestFree) {
  struct Case {
    std::vector<int32_t> wanted, expected;
  } const cases[] = {
      {{7, 7, 0, 0, -3, 3}, {7, 1, 2, 4, 5, 3}},
      {{1, 2, 3}, {1, 2, 3}},
      {{0, 0}, {1, 2}},
      {{40000, 2}, {1, 2}},  // beyond the largest id
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out(c.wanted.size());
    ASSERT_TRUE(tav::assignMarkerIds(c.wanted.data(), static_cast<uint32_t>(c.wanted.size()), 32767,
                                     out.data()));
    EXPECT_EQ(out, c.expected);
  }
  std::vector<int32_t> many(4, 0), out(4);
  EXPECT_FALSE(tav::assignMarkerIds(many.data(), 4, 3, out.data()));
}

}  // namespace
