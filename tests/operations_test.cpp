// The operations every reader and writer answers the same way, over the three
// sound classes; SNDAGENT's reader alone has user selectors.
#include <gtest/gtest.h>

#include <string>

#include "platform.h"
#include "support/session.h"
#include "support/stub_reader.h"

namespace {

using tavplatform::Ref;
using tavtest::StubReader;

// Each row of kClasses becomes one run of both tests below. The name ends up in the test's own
// name, so it must be unique and hold only letters, digits or underscores.
struct SoundClass {
  const char* name;
  const ZELID* classId;
  bool selectors;  // the reader lists the resources of a file to choose from
};

const SoundClass kClasses[] = {
    {"WAVE", &CLSID_WAVE, false},
    {"AIFF", &CLSID_AIFF, false},
    {"SNDAGENT", &CLSID_SNDAGENT, true},
};

class Operations : public tavtest::Session, public ::testing::WithParamInterface<SoundClass> {};

// No data source is set on the reader here, so these answers hold for a freshly created one.
TEST_P(Operations, Reader) {
  Ref<IZELREADER> reader;
  ASSERT_EQ(host().create(*GetParam().classId, IID_IZELREADER, reader), kResultOk);
  uint32_t count = 0;
  EXPECT_EQ(reader->COUNTUNDERSTOODRECEPTORIDS(&count), kResultOk);
  EXPECT_EQ(count, 2u);
  ZELID id{};
  // Indexes start at 0: with a count of 2, index 1 is the last id and index 2 the first one
  // refused.
  EXPECT_EQ(reader->GETNTHUNDERSTOODRECEPTORID(1, &id), kResultOk);
  EXPECT_EQ(id, IID_IZELRECEPTORSOUNDSTREAM);
  EXPECT_EQ(reader->GETNTHUNDERSTOODRECEPTORID(2, &id), kResultFailed);
  EXPECT_EQ(reader->CANREAD(nullptr, 0), kResultCannotReadMedium);
  Ref<IZELDICT> options;
  ASSERT_EQ(host().newDict(options), kResultOk);
  const int32_t v = 5;
  options->PUTVALUE(kValueLong, &v, 4, "x");
  // The reader accepts the dictionary holding "x" but hands back one without keys, so options set
  // here are not returned. Starting keys at 1 makes a count that was never written fail the check.
  EXPECT_EQ(reader->SETREADEROPTIONS(options.get()), kResultOk);
  Ref<IZELDICT> got;
  ASSERT_EQ(reader->GETREADEROPTIONS(got.put()), kResultOk);
  uint32_t keys = 1;
  got->COUNTKEYS(&keys);
  EXPECT_EQ(keys, 0u);
  // For WAVE and AIFF the selector count itself fails, and the test ends here.
  if (!GetParam().selectors) {
    EXPECT_EQ(reader->COUNTUSERSELECTORS(&count), kResultFailed);
    return;
  }

  Ref<IZELREADER>& snd = reader;  // the lines below as they read for SNDAGENT alone
  EXPECT_EQ(snd->COUNTUSERSELECTORS(&count), kResultOk);
  EXPECT_EQ(count, 0u);
  Ref<IZELDICT> selector;
  char name[8] = "keep";
  // Index 3 is answered although the count is 0: the index goes into the dictionary as
  // kSndSelector_ID, and the name buffer keeps its old text.
  ASSERT_EQ(snd->GETNTHUSERSELECTOR(3, name, selector.put()), kResultOk);
  int32_t sel = 0;
  EXPECT_EQ(selector->GETVALUE(kValueLong, &sel, 4, "kSndSelector_ID"), kResultOk);
  EXPECT_EQ(sel, 3);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(snd->SETCURRENTSELECTOR(selector.get()), kResultOk);
  // This dictionary holds "x" and no kSndSelector_ID, so it is refused as a selector.
  EXPECT_NE(snd->SETCURRENTSELECTOR(options.get()), kResultOk);
}

TEST_P(Operations, Writer) {
  Ref<IZELWRITER> w;
  ASSERT_EQ(host().create(*GetParam().classId, IID_IZELWRITER, w), kResultOk);
  uint32_t n = 0;
  ASSERT_EQ(w->COUNTPROVIDEDRECEPTORIDS(&n), kResultOk);
  EXPECT_EQ(n, 1u);
  ZELID id{};
  ASSERT_EQ(w->GETNTHPROVIDEDRECEPTORID(0, &id), kResultOk);
  EXPECT_TRUE(id == IID_IZELRECEPTORSOUNDBUFFER);
  EXPECT_EQ(w->GETNTHPROVIDEDRECEPTORID(1, &id), kResultFailed);

  uint32_t max = 0;
  // The size is unknown until a source has been accepted; a null or refused one does not change
  // that.
  EXPECT_EQ(w->GETMAXWRITESIZE(&max), kResultFailed);
  EXPECT_EQ(w->SETWRITERDATASOURCE(nullptr), kResultFailed);
  Ref<StubReader> refusing =
      Ref<StubReader>::adopt(new StubReader(host(), {IID_IZELRECEPTORSOUNDSTREAM}, kResultOk));
  // The stub lists the stream receptor alone, while the one id the writer provides is the sound
  // buffer's.
  EXPECT_EQ(w->SETWRITERDATASOURCE(refusing.get()), kResultSourceRefused);
  EXPECT_EQ(w->GETMAXWRITESIZE(&max), kResultFailed);
  Ref<StubReader> accepting = Ref<StubReader>::adopt(new StubReader(
      host(), {IID_IZELRECEPTORSOUNDSTREAM, IID_IZELRECEPTORSOUNDBUFFER}, kResultOk));
  ASSERT_EQ(w->SETWRITERDATASOURCE(accepting.get()), kResultOk);
  ASSERT_EQ(w->GETMAXWRITESIZE(&max), kResultOk);
  EXPECT_EQ(max, 0xFFFFFFFFu);
  // A refused source leaves the accepted one in place.
  EXPECT_EQ(w->SETWRITERDATASOURCE(refusing.get()), kResultSourceRefused);
  EXPECT_EQ(w->GETMAXWRITESIZE(&max), kResultOk);

  Ref<IZELDICT> options;
  ASSERT_EQ(w->GETWRITEROPTIONS(options.put()), kResultOk);
  ASSERT_TRUE(options);
  uint32_t keys = 1;
  ASSERT_EQ(options->COUNTKEYS(&keys), kResultOk);
  EXPECT_EQ(keys, 0u);
  Ref<IZELDICT> mine;
  ASSERT_EQ(host().newDict(mine), kResultOk);
  ASSERT_EQ(w->SETWRITEROPTIONS(mine.get()), kResultOk);
  Ref<IZELDICT> back;
  ASSERT_EQ(w->GETWRITEROPTIONS(back.put()), kResultOk);
  // Unlike the reader, the writer returns the very dictionary it was given.
  EXPECT_EQ(back.get(), mine.get());
  EXPECT_EQ(w->SETWRITEROPTIONS(nullptr), kResultFailed);
  EXPECT_EQ(w->GETWRITEROPTIONS(nullptr), kResultFailed);
  // Starts out non-null, so the check below proves that the call wrote null. The pointer is
  // borrowed from mine, which still holds the reference.
  IZELDICT* fromUser = mine.get();
  EXPECT_EQ(w->GETWRITEROPTIONSFROMUSER(0, &fromUser), kResultOk);
  EXPECT_EQ(fromUser, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Classes, Operations, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
