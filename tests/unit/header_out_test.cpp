// Chunks written by one body function: sized through a counting sink, then
// written, with their pad bytes, nested chunks and refused fields.
#include "frame/containers/header_out.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stream that keeps what is written.
class BytesStream final : public IZELSTREAM {
 public:
  std::vector<uint8_t> bytes;
  ZELRESULT QUERYINTERFACE(const ZELID*, void**) override { return kResultFailed; }
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  ZELRESULT OPEN(uint32_t, uint32_t) override { return kResultOk; }
  ZELRESULT CLOSE() override { return kResultOk; }
  ZELRESULT READ(void*, uint32_t, uint32_t*) override { return kResultFailed; }
  ZELRESULT READAHEAD(void*, uint32_t, uint32_t*) override { return kResultFailed; }
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    if (written != nullptr) *written = count;
    return kResultOk;
  }
  ZELRESULT GETPOSITION(uint32_t* position) override {
    *position = static_cast<uint32_t>(bytes.size());
    return kResultOk;
  }
  ZELRESULT SETPOSITION(uint32_t) override { return kResultFailed; }
  ZELRESULT GETEND(uint32_t* end) override { return GETPOSITION(end); }
  ZELRESULT FLUSH() override { return kResultOk; }
  ZELRESULT GETMODES(uint32_t*, uint32_t*) override { return kResultFailed; }
};

std::vector<uint8_t> operator""_b(const char* s, size_t n) {
  return std::vector<uint8_t>(s, s + n);
}

TEST(HeaderChunks, SizesComeFromTheBodyThatWritesThem) {
  BytesStream stream;
  const char* tooLarge = nullptr;
  tav::HeaderOut out(&stream, true, &tooLarge);
  tav::FormChunks chunks;
  // An odd body: the pad byte follows it, its size does not count it.
  auto odd = [](tav::HeaderOut& o) {
    o.bytes("abc", 3);
    return kResultOk;
  };
  chunks.add("ODD ", odd);
  // A list holding only its type is left out.
  auto empty = [](tav::HeaderOut& o) {
    o.tag("none");
    return kResultOk;
  };
  chunks.addList(empty);
  // Nested chunks are sized within the list that holds them.
  auto list = [](tav::HeaderOut& o) {
    o.tag("kids");
    return tav::writeChunk(o, "kid ", [](tav::HeaderOut& k) {
      k.u8(7);
      return kResultOk;
    });
  };
  chunks.addList(list);
  uint32_t bytes = 0;
  ASSERT_EQ(chunks.count(out, &bytes), kResultOk);
  EXPECT_EQ(bytes, 12u + 22u);
  out.u32(bytes);
  ASSERT_EQ(chunks.write(out, 0, chunks.size()), kResultOk);
  ASSERT_EQ(out.finish(), kResultOk);
  EXPECT_EQ(stream.bytes,
            "\0\0\0\x22"
            "ODD \0\0\0\x03"
            "abc\0"
            "LIST\0\0\0\x0E"
            "kids"
            "kid \0\0\0\x01\x07\0"_b);
  EXPECT_EQ(tooLarge, nullptr);
}

// A field too large for its width fails the header while it is counted:
// nothing is written, and the field is named.
TEST(HeaderChunks, AFieldTooLargeFailsBeforeAnythingIsWritten) {
  BytesStream stream;
  const char* tooLarge = nullptr;
  tav::HeaderOut out(&stream, false, &tooLarge);
  tav::FormChunks chunks;
  auto fits = [](tav::HeaderOut& o) {
    o.u16(uint64_t{1}, "first");
    return kResultOk;
  };
  auto wide = [](tav::HeaderOut& o) {
    o.u16(uint64_t{70000}, "second");
    o.u16(uint64_t{80000}, "third");
    return kResultOk;
  };
  chunks.add("fits", fits);
  chunks.add("wide", wide);
  uint32_t bytes = 0;
  ASSERT_EQ(chunks.count(out, &bytes), kResultOk);
  out.tag("FORM");
  ASSERT_EQ(chunks.write(out, 0, chunks.size()), kResultOk);
  EXPECT_EQ(out.finish(), kResultTooLarge);
  EXPECT_STREQ(tooLarge, "second");
  EXPECT_TRUE(stream.bytes.empty());
}

}  // namespace
