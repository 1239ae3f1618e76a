// What the writer classes say their files hold (IZELCONTAINERHOLDS), and what
// the tool's core makes of it.
#include "holds.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/session.h"
#include "tavsound/holds.h"

namespace {

using tavplatform::Call;
using tavplatform::idName;
using tavplatform::Ref;

class WriterHolds : public tavtest::Session {};

// The module's answer, read back: lists as vectors, ids by name.
struct Answer {
  // The tables below fill this by position, so the order of the members is part of their meaning.
  std::string name;
  bool markers, sustainLoop, releaseLoop, instrument;
  int32_t eightBit;
  std::vector<std::string> text;
  std::vector<int32_t> pcmBits;
  std::vector<std::pair<std::string, int32_t>> encodings;  // decoder, bits
};

// Items are stored under the keys "1", "2" and so on, and the first key that read cannot fetch
// ends the list; a gap in the numbers would hide what follows. A failed ASSERT leaves only this
// function, so the caller goes on with an empty vector.
template <class Read>
void readList(IZELDICT* dict, const char* key, Read read) {
  IZELDICT* list = nullptr;
  ASSERT_EQ(dict->GETVALUE(kValueInterface, &list, sizeof list, key), kResultOk) << key;
  for (uint32_t n = 1; read(list, std::to_string(n).c_str()); ++n) {
  }
}

Answer read(IZELDICT* d) {
  Answer a{};
  char text[64] = {};
  // The buffer starts zeroed and its last byte is never offered, so the text stays terminated.
  EXPECT_EQ(d->GETVALUE(kValueString, text, sizeof text - 1, kHoldsName), kResultOk);
  a.name = text;
  const auto flag = [&](const char* key) {
    // A byte the call leaves untouched stays 2 and reads as false; the EXPECT reports the failed
    // call.
    uint8_t b = 2;
    EXPECT_EQ(d->GETVALUE(kValueBool, &b, 1, key), kResultOk) << key;
    return b == 1;
  };
  a.markers = flag(kHoldsMarkers);
  a.sustainLoop = flag(kHoldsSustainLoop);
  a.releaseLoop = flag(kHoldsReleaseLoop);
  a.instrument = flag(kHoldsInstrument);
  EXPECT_EQ(d->GETVALUE(kValueLong, &a.eightBit, 4, kHoldsEightBit), kResultOk);
  readList(d, kHoldsText, [&](IZELDICT* list, const char* item) {
    // Cleared for each item, so that a short key cannot keep the tail of a longer one.
    char key[64] = {};
    if (list->GETVALUE(kValueString, key, sizeof key - 1, item) != kResultOk) return false;
    a.text.push_back(key);
    return true;
  });
  readList(d, kHoldsPcmBits, [&](IZELDICT* list, const char* item) {
    int32_t bits = 0;
    if (list->GETVALUE(kValueLong, &bits, 4, item) != kResultOk) return false;
    a.pcmBits.push_back(bits);
    return true;
  });
  // Each item is a dictionary of its own. A missing item just ends the list, but an item without
  // its decoder or bits fails the test.
  readList(d, kHoldsEncodings, [&](IZELDICT* list, const char* item) {
    IZELDICT* e = nullptr;
    ZELID decoder{};
    int32_t bits = 0;
    if (list->GETVALUE(kValueInterface, &e, sizeof e, item) != kResultOk) return false;
    EXPECT_EQ(e->GETVALUE(kValueId, &decoder, sizeof decoder, kHoldsDecoder), kResultOk);
    EXPECT_EQ(e->GETVALUE(kValueLong, &bits, 4, kHoldsBits), kResultOk);
    a.encodings.emplace_back(idName(decoder), bits);
    return true;
  });
  return a;
}

// Takes the way a host would: create the class as a writer, then ask that object for the
// interface. A failed create returns its own code before the empty writer is used. Callers go on
// using out after the local writer reference is gone.
ZELRESULT askHolds(tavplatform::Host& host, const ZELID& classId, Ref<IZELCONTAINERHOLDS>& out) {
  Ref<IZELWRITER> writer;
  const ZELRESULT r = host.create(classId, IID_IZELWRITER, writer);
  return r != kResultOk ? r : writer->QUERYINTERFACE(&IID_IZELCONTAINERHOLDS, out.putVoid());
}

TEST_F(WriterHolds, EachWriterClassSaysWhatItsFilesHold) {
  // The order matters: the AIFF case takes the first four, title to comment, so an entry moved or
  // inserted here changes what AIFF is expected to hold.
  const std::vector<std::string> allText = {kInfoTitle,   kInfoArtist,   kInfoCopyright,
                                            kInfoComment, kInfoSoftware, kInfoDate};
  const std::vector<std::pair<std::string, int32_t>> shared = {
      {"FL32", 32}, {"FL64", 64}, {"ULAW", 8}, {"ALAW", 8}};
  // Puts a container's own encodings after the shared ones. The lists are compared as vectors, so
  // the module must give them in this order too.
  auto with = [&](std::vector<std::pair<std::string, int32_t>> more) {
    auto all = shared;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const struct {
    const ZELID* classId;
    Answer expected;
  } cases[] = {
      {&CLSID_WAVE,
       {"WAVE",
        true,
        true,
        false,
        true,
        kHoldsEightBitUnsigned,
        allText,
        {8, 16, 24, 32},
        with({{"ADPCM", 4}, {"MSADPCM", 4}, {"GSM", 0}})}},
      {&CLSID_AIFF,
       {"AIFF",
        true,
        true,
        true,
        true,
        kHoldsEightBitSigned,
        std::vector<std::string>(allText.begin(), allText.begin() + 4),
        {8, 16, 24, 32},
        with({{"MAC3", 2}, {"MAC6", 1}, {"IMA4", 4}, {"GSM", 0}})}},
      {&CLSID_SNDAGENT,
       {"snd",
        false,
        true,
        false,
        false,
        kHoldsEightBitOffset,
        {},
        {8, 16, 24, 32},
        with({{"MAC3", 2}, {"MAC6", 1}, {"IMA4", 4}, {"GSM", 0}})}},
      // TAVFORMATS's.
      {&CLSID_AU,
       {"au",
        false,
        false,
        false,
        false,
        kHoldsEightBitSigned,
        {kInfoComment},
        {8, 16, 24, 32},
        shared}},
      {&CLSID_CAF,
       {"CAF",
        true,
        true,
        false,
        false,
        kHoldsEightBitSigned,
        allText,
        {8, 16, 24, 32},
        with({{"IMA4", 4}})}},
  };
  // A new writer and a new dictionary for each class, so no key from one answer can stand in for a
  // missing one in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(idName(*c.classId));
    Ref<IZELCONTAINERHOLDS> holds;
    ASSERT_EQ(askHolds(host(), *c.classId, holds), kResultOk);
    Ref<IZELDICT> dict;
    ASSERT_EQ(host().newDict(dict), kResultOk);
    ASSERT_EQ(holds->GETHOLDS(dict.get()), kResultOk);
    const Answer a = read(dict.get());
    EXPECT_EQ(a.name, c.expected.name);
    EXPECT_EQ(a.markers, c.expected.markers);
    EXPECT_EQ(a.sustainLoop, c.expected.sustainLoop);
    EXPECT_EQ(a.releaseLoop, c.expected.releaseLoop);
    EXPECT_EQ(a.instrument, c.expected.instrument);
    EXPECT_EQ(a.eightBit, c.expected.eightBit);
    EXPECT_EQ(a.text, c.expected.text);
    EXPECT_EQ(a.pcmBits, c.expected.pcmBits);
    EXPECT_EQ(a.encodings, c.expected.encodings);
    // A null dictionary must come back as an error code, on an object that has just answered
    // properly.
    EXPECT_EQ(holds->GETHOLDS(nullptr), kResultFailed);
  }
}

// Which of the user's other text each container writes back: WAVE the other
// LIST "INFO" entries and "bext", AIFF the "COMT" comments.
TEST_F(WriterHolds, EachWriterClassSaysWhichOtherTextItKeeps) {
  const struct {
    const ZELID* classId;
    bool infoTags, comments, bext;
  } cases[] = {{&CLSID_WAVE, true, false, true},
               {&CLSID_AIFF, false, true, false},
               {&CLSID_SNDAGENT, false, false, false},
               {&CLSID_AU, false, false, false},
               {&CLSID_CAF, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(idName(*c.classId));
    Ref<IZELCONTAINERHOLDS> holds;
    ASSERT_EQ(askHolds(host(), *c.classId, holds), kResultOk);
    Ref<IZELDICT> dict;
    ASSERT_EQ(host().newDict(dict), kResultOk);
    ASSERT_EQ(holds->GETHOLDS(dict.get()), kResultOk);
    for (const auto& [key, expected] :
         {std::pair{kHoldsInfoTags, c.infoTags}, std::pair{kHoldsComments, c.comments},
          std::pair{kHoldsBext, c.bext}}) {
      // Starts at 2, which matches neither expected value, so a call that writes nothing cannot
      // pass as a false flag.
      uint8_t b = 2;
      EXPECT_EQ(dict->GETVALUE(kValueBool, &b, 1, key), kResultOk) << key;
      EXPECT_EQ(b, expected ? 1 : 0) << key;
    }
  }
}

// Asked for by name only: the other classes do not answer, and the class
// table a host reads does not list it.
TEST_F(WriterHolds, OnlyTheWritersAnswerAndTheClassTableDoesNotListIt) {
  Ref<IZELSOUNDDECOMPRESS> ima4;
  ASSERT_EQ(host().create(CLSID_IMA4, IID_IZELSOUNDDECOMPRESS, ima4), kResultOk);
  Ref<IZELCONTAINERHOLDS> none;
  // A plain decoder must refuse with this exact code, and the core test below relies on that
  // refusal to reach the fallback.
  EXPECT_EQ(ima4->QUERYINTERFACE(&IID_IZELCONTAINERHOLDS, none.putVoid()), kResultNoInterface);
  // The interface can also be asked for directly at creation, without going through the writer
  // interface, even though the class table does not mention it.
  EXPECT_EQ(host().create(CLSID_WAVE, IID_IZELCONTAINERHOLDS, none), kResultOk)
      << "a new instance answers it too";
  for (const CLASSINFOENTRY& e : host().classTable())
    EXPECT_NE(e.interfaceId, IID_IZELCONTAINERHOLDS) << idName(e.classId);
}

// Every failing dictionary call ends GETHOLDS with its code; the session's
// teardown finds nothing left alive.
TEST_F(WriterHolds, AFailingDictionaryEndsTheAnswer) {
  Ref<IZELCONTAINERHOLDS> holds;
  ASSERT_EQ(askHolds(host(), CLSID_AIFF, holds), kResultOk);
  // Fails the first put or dictionary creation, then the second, and so on, with a new dictionary
  // each round. Once nth is past the last such call, nothing fires, the answer is complete and the
  // loop ends.
  for (uint64_t nth = 1;; ++nth) {
    Ref<IZELDICT> dict;
    ASSERT_EQ(host().newDict(dict), kResultOk);
    // Armed only after the round's own dictionary exists, so that nth counts the calls made by
    // GETHOLDS and not the setup.
    host().faults().arm(
        nth, static_cast<uint32_t>(Call::DictPut) | static_cast<uint32_t>(Call::NewDict));
    const ZELRESULT r = holds->GETHOLDS(dict.get());
    const bool fired = host().faults().fired();
    // Disarmed in every round, or a fault still waiting could hit the next newDict above.
    host().faults().disarm();
    if (!fired) {
      EXPECT_EQ(r, kResultOk);
      // At least 20 calls must have failed in turn, so the test cannot pass by counting no calls
      // at all.
      EXPECT_GT(nth, 20u);
      break;
    }
    // The injected code must come through unchanged; a general failure code would not do.
    EXPECT_EQ(r, tavplatform::kResultInjectedFault) << "call " << nth;
  }
}

// The core's reading: the module's answer as -e kinds, and for a class that
// does not answer the fallback of old (all of the text, WAVE's encodings).
TEST_F(WriterHolds, CoreReadsTheAnswerAndFallsBackForAClassThatSaysNothing) {
  const tavcore::ContainerHolds wave = tavcore::holdsOf(host(), CLSID_WAVE);
  EXPECT_EQ(wave.name, "WAVE");
  // Spells each kind as " kind:bits=decoder", with a slash between widths. The lists bits and
  // decoder run in parallel, and a null decoder, as PCM has, prints nothing.
  std::string kinds;
  for (const tavcore::EncodingHeld& e : wave.holds.encodings) {
    kinds += " " + e.kind;
    for (size_t b = 0; b < e.bits.size(); ++b)
      kinds += (b ? "/" : ":") + std::to_string(e.bits[b]) +
               (isNullId(e.decoder[b]) ? "" : "=" + idName(e.decoder[b]));
  }
  // The core regroups the module's list: 8-bit PCM counts as both signed and unsigned, FL32 and
  // FL64 merge into one float kind, and MSADPCM, which the module does name, gets no kind here.
  EXPECT_EQ(kinds,
            " signed:8/16/24/32 unsigned:8 float:32=FL32/64=FL64 ulaw:8=ULAW alaw:8=ALAW "
            "ima:4=ADPCM gsm:0=GSM");
  const tavcore::ContainerHolds snd = tavcore::holdsOf(host(), CLSID_SNDAGENT);
  EXPECT_FALSE(snd.holds.markers);
  EXPECT_TRUE(snd.holds.text.empty());
  // The kind "ima" depends on the container: WAVE's above decodes with ADPCM, this one's must be
  // IMA4 and nothing else.
  bool ima4 = false;
  for (const tavcore::EncodingHeld& e : snd.holds.encodings)
    ima4 = ima4 || (e.kind == "ima" && e.decoder == std::vector<ZELID>{CLSID_IMA4});
  EXPECT_TRUE(ima4);

  // The decoder class serves as one that does not answer; the empty name is how the result shows
  // it.
  const tavcore::ContainerHolds other = tavcore::holdsOf(host(), CLSID_IMA4);
  EXPECT_EQ(other.name, "");
  EXPECT_TRUE(other.holds.markers);
  EXPECT_TRUE(other.holds.sustainLoop);
  EXPECT_EQ(other.holds.text.size(), 6u);
  // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
  ASSERT_EQ(other.holds.encodings.size(), wave.holds.encodings.size());
  for (size_t i = 0; i < other.holds.encodings.size(); ++i)
    EXPECT_EQ(other.holds.encodings[i].decoder, wave.holds.encodings[i].decoder);
}

}  // namespace
