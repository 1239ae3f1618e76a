// CSOUNDSERVICES through the host: the record <-> dictionary conversions, the
// decompressor search and the decompressed stream's contract.
#include <cstring>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using tavplatform::Call;
using tavplatform::Host;
using tavplatform::HostObject;
using tavplatform::kResultInjectedFault;
using tavplatform::Ref;

// These 19 keys are only part of what a conversion writes. Seven more ride along (iBlockAlign
// through iCoefs in sample()), which gives the 26 keys the tests count. The two names containing
// "Type" hold 16-byte ids, the other 17 hold 4-byte longs, and the tests tell them apart by that
// substring.
const char* const kKeys[19] = {"SoundHeader_iOffset",         "SoundHeader_iSize",
                               "SoundHeader_iPlaybackStart",  "SoundHeader_iPlaybackStartFrame",
                               "SoundHeader_iLoopStart",      "SoundHeader_iLoopStartFrame",
                               "SoundHeader_iLoopEnd",        "SoundHeader_iLoopEndFrame",
                               "SoundHeader_iPlaybackEnd",    "SoundHeader_iPlaybackEndFrame",
                               "SoundHeader_iNumFrames",      "SoundHeader_iFrameRate",
                               "SoundHeader_iByteRate",       "SoundHeader_iBitsPerSample",
                               "SoundHeader_iBytesPerSample", "SoundHeader_iNumChannels",
                               "SoundHeader_iBytesPerFrame",  "SoundHeader_iCompressionType",
                               "SoundHeader_SampleType"};

// A record whose every field differs, negatives included.
ZELSOUNDFORMAT sample() {
  ZELSOUNDFORMAT f;
  // Clearing the whole record, padding included, lets the tests compare records with memcmp.
  std::memset(&f, 0, sizeof f);
  // Treats the 13 int32_t fields from iOffset on as one array, so they must stay adjacent and of
  // that type. The loop gives -1000, 1017, 1034, -1051 and so on: every third value is negative,
  // and no two are equal.
  int32_t* words = &f.iOffset;
  for (int i = 0; i < 13; ++i) words[i] = (i % 3 == 0 ? -1 : 1) * (1000 + 17 * i);
  // Replaces the loop's value. RecordRoundTrip reads this field back by its key to show that -1 is
  // stored like any other number.
  f.iLoopStartFrame = -1;
  for (int i = 0; i < 16; ++i) f.iCompressionType.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  f.iBitsPerSample = 4;
  f.iBytesPerSample = 0;
  f.iNumChannels = 2;
  f.iBytesPerFrame = -7;
  f.SampleType = SAMPLETYPE_WAVE;
  f.iBlockAlign = 2048;
  f.iDeclaredSize = 9000;
  f.iFormatCode = 2;
  f.iPcmLayout = 1;
  f.iSamplesPerBlock = 2036;
  f.iCoefCount = 7;
  // Seven MS ADPCM coefficient pairs are 14 values, so index 13 is the last one in use. A copy
  // that stops early or loses the sign shows up in the round trip.
  f.iCoefs[13] = -232;
  return f;
}

// Shared fixture: each test gets a fresh services object from the module, released again before
// the session goes down. The stream tests further down build on it.
class SoundServicesTest : public tavtest::Session {
 protected:
  void SetUp() override {
    // The session has to be up first, because host() is used on the next line.
    Session::SetUp();
    ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
  }
  void TearDown() override {
    // Drops the module's object while the session that made it still exists. Derived fixtures keep
    // the same order and release their own references before calling this.
    services.reset();
    Session::TearDown();
  }
  Ref<IZELDICT> dict() {
    Ref<IZELDICT> d;
    EXPECT_EQ(host().newDict(d), kResultOk);
    return d;
  }
  // Counts the keys through the dictionary itself, so a key written twice counts once. That is
  // what lets the update test tell a replaced key from an added one.
  uint32_t keys(IZELDICT* d) {
    uint32_t n = 0;
    EXPECT_EQ(d->COUNTKEYS(&n), kResultOk);
    return n;
  }
  Ref<IDECOMPSERVICES> services;
};

TEST_F(SoundServicesTest, RecordRoundTrip) {
  const ZELSOUNDFORMAT f = sample();
  Ref<IZELDICT> d;
  ASSERT_EQ(services->SOUNDHEADERTODICT(&f, d.put()), kResultOk);
  ASSERT_TRUE(d);
  // The 19 keys of kKeys plus the seven that ride along.
  EXPECT_EQ(keys(d.get()), 26u);
  for (const char* key : kKeys) {
    uint32_t type = 0, size = 0;
    ASSERT_EQ(d->GETVALUEINFO(&type, &size, key), kResultOk) << key;
    const bool id = std::strstr(key, "Type") != nullptr;
    EXPECT_EQ(type, id ? kValueId : kValueLong) << key;
    EXPECT_EQ(size, id ? 16u : 4u) << key;
  }
  int32_t loopStartFrame = 0;
  ASSERT_EQ(d->GETVALUE(kValueLong, &loopStartFrame, 4, "SoundHeader_iLoopStartFrame"), kResultOk);
  EXPECT_EQ(loopStartFrame, -1);

  ZELSOUNDFORMAT g;
  // The fill makes untouched bytes recognisable: whatever DICTTOSOUNDHEADER does not write still
  // reads 0xAB afterwards.
  std::memset(&g, 0xAB, sizeof g);
  ASSERT_EQ(services->DICTTOSOUNDHEADER(d.get(), &g), kResultOk);
  // The 19 fields and what rides along (block align, declared size, format
  // code, layout, MS ADPCM's block frames and coefficients).
  EXPECT_EQ(std::memcmp(&f, &g, offsetof(ZELSOUNDFORMAT, szEncoding)), 0);
  // The encoding's name (for people) and the reserved rest stay untouched.
  for (char c : g.szEncoding) ASSERT_EQ(static_cast<uint8_t>(c), 0xAB);
  for (uint8_t b : g.reserved) ASSERT_EQ(b, 0xAB);
}

TEST_F(SoundServicesTest, UpdateKeepsOtherKeys) {
  Ref<IZELDICT> d = dict();
  const int32_t code = 17, stale = 99;
  d->PUTVALUE(kValueLong, &code, 4, "SoundHeader_OutputFormatID");
  d->PUTVALUE(kValueString, "x", 0, "Other");
  // This key is one the conversion writes as well, so its 99 must be replaced, while the two keys
  // above must survive.
  d->PUTVALUE(kValueLong, &stale, 4, "SoundHeader_iSize");
  const ZELSOUNDFORMAT f = sample();
  IZELDICT* p = d.get();
  ASSERT_EQ(services->SOUNDHEADERUPDATEDICT(&f, &p), kResultOk);
  // The caller's dictionary is updated in place and the pointer is not exchanged.
  EXPECT_EQ(p, d.get());
  // 26 keys from the record plus OutputFormatID and Other. The stale iSize was overwritten, so it
  // adds nothing.
  EXPECT_EQ(keys(d.get()), 28u);
  int32_t v = 0;
  ASSERT_EQ(d->GETVALUE(kValueLong, &v, 4, "SoundHeader_OutputFormatID"), kResultOk);
  EXPECT_EQ(v, 17);
  ASSERT_EQ(d->GETVALUE(kValueLong, &v, 4, "SoundHeader_iSize"), kResultOk);
  EXPECT_EQ(v, f.iSize);

  // A pointer holding none gets a new dictionary.
  IZELDICT* made = nullptr;
  ASSERT_EQ(services->SOUNDHEADERUPDATEDICT(&f, &made), kResultOk);
  ASSERT_NE(made, nullptr);
  // The call hands its reference to the caller. Adopting takes it over without adding another, so
  // the dictionary is released when the test ends.
  Ref<IZELDICT> owned = Ref<IZELDICT>::adopt(made);
  EXPECT_EQ(keys(made), 26u);
}

// Fields are read in record order and written as they are found, so a missing required key leaves
// a half-filled target. Without iLoopEnd, the six longs before it arrive (6 * 4 = 24 bytes) and
// the rest keeps its old content. A missing coefficient key is tolerated.
TEST_F(SoundServicesTest, PartialDictionaries) {
  struct Case {
    const char* removed;
    size_t unchangedFrom;  // byte offset from which the target keeps its old bytes
    bool fails;
  } cases[] = {
      {"SoundHeader_iLoopEnd", 24, true},
      {"SoundHeader_iOffset", 0, true},
      {"SoundHeader_SampleType", 84, true},
      // Converts; the last key that rides along (the coefficients) stays as it was.
      {"SoundHeader_iCoefs", offsetof(ZELSOUNDFORMAT, iCoefs), false},
  };
  const ZELSOUNDFORMAT f = sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    Ref<IZELDICT> d;
    ASSERT_EQ(services->SOUNDHEADERTODICT(&f, d.put()), kResultOk);
    // Each case starts from a complete dictionary and lacks exactly one key, so the result can
    // only come from that key.
    ASSERT_EQ(d->REMOVEKEY(c.removed), kResultOk);
    ZELSOUNDFORMAT g;
    std::memset(&g, 0x5A, sizeof g);
    const ZELRESULT r = services->DICTTOSOUNDHEADER(d.get(), &g);
    EXPECT_EQ(r != kResultOk, c.fails);
    if (c.fails) {  // the dictionary's own code
      uint8_t value[16];
      const bool id = std::strstr(c.removed, "Type") != nullptr;
      // Asks the dictionary for the missing key directly, with the type and size the key would
      // have. The conversion must return that same code and not one of its own.
      EXPECT_EQ(r, d->GETVALUE(id ? kValueId : kValueLong, value, id ? 16 : 4, c.removed));
    }
    EXPECT_EQ(std::memcmp(&f, &g, c.unchangedFrom), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
    // Checks to the end of the record, so nothing behind the missing field may have been written,
    // not even in the case that converts.
    for (size_t i = c.unchangedFrom; i < sizeof g; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
  }
}

TEST_F(SoundServicesTest, ConversionRefusals) {
  const ZELSOUNDFORMAT f = sample();
  Ref<IZELDICT> d = dict();
  IZELDICT* p = d.get();
  ZELSOUNDFORMAT g{};
  EXPECT_EQ(services->SOUNDHEADERTODICT(&f, nullptr), kResultFailed);
  // A non-null start value, never dereferenced, proves that the call itself clears the output when
  // the record is null.
  IZELDICT* none = reinterpret_cast<IZELDICT*>(1);
  EXPECT_EQ(services->SOUNDHEADERTODICT(nullptr, &none), kResultFailed);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(services->SOUNDHEADERUPDATEDICT(nullptr, &p), kResultFailed);
  EXPECT_EQ(services->SOUNDHEADERUPDATEDICT(&f, nullptr), kResultFailed);
  EXPECT_EQ(services->DICTTOSOUNDHEADER(nullptr, &g), kResultFailed);
  EXPECT_EQ(services->DICTTOSOUNDHEADER(d.get(), nullptr), kResultFailed);

  // A failing PUTVALUE: a dictionary made by the call is dropped, the
  // caller's keeps what was written before it.
  host().faults().arm(3, static_cast<uint32_t>(Call::DictPut));
  Ref<IZELDICT> made;
  // The third PUTVALUE fails, after two keys are already stored. The half-filled dictionary must
  // not reach the caller, so made stays empty.
  EXPECT_EQ(services->SOUNDHEADERTODICT(&f, made.put()), kResultInjectedFault);
  EXPECT_FALSE(made);
  host().faults().arm(3, static_cast<uint32_t>(Call::DictPut));
  EXPECT_EQ(services->SOUNDHEADERUPDATEDICT(&f, &p), kResultInjectedFault);
  EXPECT_EQ(p, d.get());
  // The two keys written before the third PUTVALUE failed. The dictionary was still empty until
  // then, since the refused calls above stored nothing in it.
  EXPECT_EQ(keys(d.get()), 2u);
  // No dictionary service.
  host().faults().arm(
      1, static_cast<uint32_t>(Call::NewInstance) | static_cast<uint32_t>(Call::NewDict));
  // The fault covers both ways of getting a dictionary, NewInstance and NewDict, so the test does
  // not depend on which of them the module uses.
  EXPECT_EQ(services->SOUNDHEADERTODICT(&f, made.put()), kResultInjectedFault);
  EXPECT_FALSE(made);
  host().faults().disarm();
}

// ---- The decompressor search ------------------------------------------------

struct SearchCase {
  // The label serves as trace text and is also passed as the search's first argument.
  const char* what;
  ZELID sampleType;
  uint32_t code;
  ZELRESULT want;
  // Null when no decompressor is expected. The test then checks that neither the record nor the
  // output id was touched.
  const ZELID* found;
};

// A format code only has meaning together with the sample type: 17 finds a decompressor for WAVE
// but none for snd. The value 0x696D6134 is the text "ima4" in ASCII, high byte first.
TEST_F(SoundServicesTest, FindsTheModulesDecompressors) {
  const SearchCase cases[] = {
      {"WAVE IMA ADPCM", SAMPLETYPE_WAVE, 17, kResultOk, &CLSID_ADPCM},
      {"AIFC ima4", SAMPLETYPE_AIFF, 0x696D6134, kResultOk, &CLSID_IMA4},
      {"snd IMA4", SAMPLETYPE_SND, 0x696D6134, kResultOk, &CLSID_IMA4},
      {"WAVE PCM", SAMPLETYPE_WAVE, 1, kResultCannotInflate, nullptr},
      {"snd ima4 code", SAMPLETYPE_SND, 17, kResultCannotInflate, nullptr},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZELSOUNDFORMAT f = sample();
    f.SampleType = c.sampleType;
    // sample() fills in a compression type. Clearing it makes sure that the id checked below was
    // set by the search.
    f.iCompressionType = kNullId;
    const ZELSOUNDFORMAT before = f;
    ZELID found;
    std::memset(&found, 0x77, sizeof found);
    ASSERT_EQ(services->FINDDECOMPRESSORCLSID(c.what, c.code, &f, &found), c.want);
    if (c.found == nullptr) {
      EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0);
      EXPECT_EQ(found.bytes[0], 0x77);
      continue;
    }
    EXPECT_EQ(found, *c.found);
    EXPECT_EQ(f.iCompressionType, *c.found);
    // sample() starts with 4 bits, the size of a compressed code. A successful search changes the
    // record to describe the 16-bit samples that come out.
    EXPECT_EQ(f.iBitsPerSample, 16);
  }
  ZELSOUNDFORMAT f = sample();
  ZELID found{};
  EXPECT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, 17, nullptr, &found), kResultFailed);
  EXPECT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, 17, &f, nullptr), kResultFailed);
  // Without a registry nobody can accept.
  host().setRegistryAvailable(false);
  EXPECT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, 17, &f, &found), kResultCannotInflate);
  // The registry must be back before the next case, or there would be no registry call for the
  // fault to hit.
  host().setRegistryAvailable(true);
  // A failing registry walk is passed back.
  host().faults().arm(1, static_cast<uint32_t>(Call::Registry));
  EXPECT_NE(services->FINDDECOMPRESSORCLSID(nullptr, 17, &f, &found), kResultOk);
  host().faults().disarm();
}

// The walk's callback with host-side decompressors: the layout the module
// hands to the registry.
struct DecompressorSearch {
  // The test and the module share this struct through a void pointer, so field order and types
  // must match the module's. Callers start status at kResultCannotInflate. It then holds the
  // latest refusal until a class accepts, and kResultOk from there on makes the walk skip the
  // remaining entries.
  ZELRESULT status;
  IZELDICT* headerDict;
  ZELID foundClassId;
  ZELID wantedInterfaceId;
  IZELHOST* host;
};

// Answers CANINFLATE with a fixed code and counts the question. The counter belongs to FakeHost,
// so it can still be read after the decompressor is released, but FakeHost must outlive its
// decompressors.
class FakeDecompressor : public HostObject<FakeDecompressor, IZELSOUNDDECOMPRESS> {
 public:
  FakeDecompressor(Host& host, ZELRESULT answer, int* asked)
      : HostObject(host), answer_(answer), asked_(asked) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSOUNDDECOMPRESS; }
  ZELRESULT CANINFLATE(IZELDICT*) override {
    ++*asked_;
    return answer_;
  }
  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM*, IZELDICT*) override { return kResultOk; }
  ZELRESULT DOINFLATE(IZELSTREAM*, IZELSTREAM*) override { return kResultEndOfCompressedData; }
  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override { return kResultOk; }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  ZELRESULT answer_;
  int* asked_;
};

// Makes decompressors of the classes it knows; class id byte 0 picks one.
class FakeHost : public HostObject<FakeHost, IZELHOST> {
 public:
  explicit FakeHost(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELHOST; }
  ZELRESULT NEWINSTANCE(const ZELID* classId, const ZELID*, void** out) override {
    // Counted before the class check, so attempts that fail are included.
    ++instances;
    const int which = classId->bytes[0];
    // Classes 0 to 3 have a slot in answer and asked. Anything above is an unknown class, which
    // the test uses for the creation failure.
    if (which >= 4) {
      *out = nullptr;
      return kResultNoClass;
    }
    *out = static_cast<IZELSOUNDDECOMPRESS*>(
        new FakeDecompressor(host(), answer[which], &asked[which]));
    return kResultOk;
  }
  // The test calls the walk's callback directly, so no registry is needed here.
  IZELCACHE* GETREGISTRY() override { return nullptr; }

  ZELRESULT answer[4] = {};
  int asked[4] = {};
  int instances = 0;
};

TEST_F(SoundServicesTest, SearchOrderFirstAcceptorWins) {
  using EnumProc = ZELRESULT (*)(IZELDICT*, const ZELID*, const ZELID*, void*);
  // The callback is fetched from the module by name, so the compiler cannot check its signature.
  // EnumProc has to match it by hand.
  auto walk = reinterpret_cast<EnumProc>(host().module().symbol("_ENUMREGISTRYENTRIES"));
  ASSERT_NE(walk, nullptr);
  Ref<FakeHost> fake = Ref<FakeHost>::adopt(new FakeHost(host()));
  fake->answer[0] = kResultCannotInflate;
  fake->answer[1] = 0x80041234;  // refuses with a code of its own
  fake->answer[2] = kResultOk;
  fake->answer[3] = kResultOk;
  Ref<IZELDICT> d = dict();
  DecompressorSearch search{kResultCannotInflate, d.get(), {}, IID_IZELSOUNDDECOMPRESS, fake.get()};
  ZELID ids[5] = {};
  for (int i = 0; i < 5; ++i) ids[i].bytes[0] = static_cast<uint8_t>(i);

  // A registrar entry of class 0 is not a decompressor entry: not created.
  EXPECT_EQ(walk(nullptr, &ids[0], &IID_IZELREGISTER, &search), kResultOk);
  EXPECT_EQ(fake->instances, 0);
  EXPECT_EQ(walk(nullptr, &ids[0], &IID_IZELSOUNDDECOMPRESS, &search), kResultOk);
  EXPECT_EQ(search.status, kResultCannotInflate);
  EXPECT_EQ(walk(nullptr, &ids[1], &IID_IZELSOUNDDECOMPRESS, &search), kResultOk);
  EXPECT_EQ(search.status, 0x80041234u);  // the last refusal
  EXPECT_EQ(walk(nullptr, &ids[2], &IID_IZELSOUNDDECOMPRESS, &search), kResultOk);
  EXPECT_EQ(search.status, kResultOk);
  EXPECT_EQ(search.foundClassId, ids[2]);
  // Later acceptors are never asked, later failures never happen.
  EXPECT_EQ(walk(nullptr, &ids[3], &IID_IZELSOUNDDECOMPRESS, &search), kResultOk);
  EXPECT_EQ(walk(nullptr, &ids[4], &IID_IZELSOUNDDECOMPRESS, &search), kResultOk);
  EXPECT_EQ(search.foundClassId, ids[2]);
  EXPECT_EQ(fake->asked[0], 1);
  EXPECT_EQ(fake->asked[1], 1);
  EXPECT_EQ(fake->asked[2], 1);
  EXPECT_EQ(fake->asked[3], 0);
  // Classes 0, 1 and 2, once each.
  EXPECT_EQ(fake->instances, 3);

  // A class that cannot be made fails the walk with the host's code.
  DecompressorSearch fresh{kResultCannotInflate, d.get(), {}, IID_IZELSOUNDDECOMPRESS, fake.get()};
  // The same class 4 was skipped above. With a fresh search it is really requested, and unlike a
  // refusal the failure is returned, not just noted in status.
  EXPECT_EQ(walk(nullptr, &ids[4], &IID_IZELSOUNDDECOMPRESS, &fresh), kResultNoClass);
}

// ---- The decompressed stream ------------------------------------------------

class DecompressedStreamTest : public SoundServicesTest {
 protected:
  // 1000 bytes of one-channel 11025 Hz IMA ADPCM with all codes 0: 1972
  // samples, 3944 bytes.
  static constexpr uint32_t kDecodedBytes = 2 * (3 * 505 + 457);

  // Describes the 1000 bytes in data_ and lets the search fill in the compression type, which
  // CREATEDECOMPRESSEDSTREAM needs to pick the class.
  ZELSOUNDFORMAT format() {
    ZELSOUNDFORMAT f{};
    f.iSize = 1000;
    f.iFrameRate = 11025;
    f.iNumChannels = 1;
    f.iBitsPerSample = 4;
    f.SampleType = SAMPLETYPE_WAVE;
    ZELID found{};
    EXPECT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, 17, &f, &found), kResultOk);
    return f;
  }
  // Returns a stream that is created but not yet opened, over a source that is already open. Tests
  // change data_ before calling this. A second call replaces source_.
  Ref<IZELSTREAM> stream() {
    const ZELSOUNDFORMAT f = format();
    EXPECT_EQ(host().newMemoryStream(data_.data(), 1000, source_), kResultOk);
    EXPECT_EQ(source_->OPEN(kStreamOpenRead, 2), kResultOk);
    Ref<IZELSTREAM> s;
    EXPECT_EQ(services->CREATEDECOMPRESSEDSTREAM(&f, source_.get(), s.put()), kResultOk);
    return s;
  }
  void TearDown() override {
    source_.reset();
    SoundServicesTest::TearDown();
  }

  // Three blocks of 256 bytes and a last one of 232. After a 4-byte header that carries one
  // sample, each byte holds two codes: 1 + 2 * 252 = 505 samples for a full block, 1 + 2 * 228 =
  // 457 for the last.
  std::vector<uint8_t> data_ = std::vector<uint8_t>(1000, 0);
  Ref<IZELSTREAM> source_;
};

TEST_F(DecompressedStreamTest, CreateRefusals) {
  ZELSOUNDFORMAT f = format();
  Ref<IZELSTREAM> s;
  EXPECT_EQ(services->CREATEDECOMPRESSEDSTREAM(&f, nullptr, nullptr), kResultFailed);
  EXPECT_EQ(services->CREATEDECOMPRESSEDSTREAM(nullptr, nullptr, s.put()), kResultFailed);
  EXPECT_FALSE(s);
  // A compression type that names no class: the host's code.
  f.iCompressionType.bytes[0] ^= 0xFF;
  const ZELRESULT r = services->CREATEDECOMPRESSEDSTREAM(&f, nullptr, s.put());
  EXPECT_NE(r, kResultOk);
  EXPECT_FALSE(s);
  Ref<IZELSOUNDDECOMPRESS> none;
  // Creating the class directly gives the expected code, so the test does not have to name it.
  EXPECT_EQ(host().create(f.iCompressionType, IID_IZELSOUNDDECOMPRESS, none), r);
}

TEST_F(DecompressedStreamTest, StateErrors) {
  // A stream that never got a decompressor.
  Ref<IZELSTREAM> bare;
  // The services class also answers for the stream interface. Made this way, the object has no
  // decompressor, and its calls report that before they report being closed.
  ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IZELSTREAM, bare), kResultOk);
  uint8_t buf[16];
  // The 99 is there to be overwritten: a refused READ or WRITE must still set the count to 0.
  uint32_t got = 99;
  EXPECT_EQ(bare->OPEN(0, 2), kResultNotInitialized);
  EXPECT_EQ(bare->CLOSE(), kResultNotInitialized);
  EXPECT_EQ(bare->READ(buf, 16, &got), kResultNotInitialized);
  EXPECT_EQ(got, 0u);
  got = 99;
  EXPECT_EQ(bare->WRITE(buf, 16, &got), kResultNoReadPending);
  EXPECT_EQ(got, 0u);

  Ref<IZELSTREAM> s = stream();
  got = 99;
  EXPECT_EQ(s->READ(buf, 16, &got), kResultNotOpen);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
  EXPECT_EQ(s->WRITE(buf, 16, &got), kResultNoReadPending);
  ASSERT_EQ(s->OPEN(0, 2), kResultOk);
  EXPECT_EQ(s->OPEN(0, 2), kResultAlreadyOpen);
  got = 99;
  // Asking for nothing on an open stream succeeds and is not taken for the end.
  EXPECT_EQ(s->READ(buf, 0, &got), kResultOk);
  EXPECT_EQ(got, 0u);
  // Not positionable, no known end.
  uint32_t v = 99, w = 99;
  EXPECT_EQ(s->READAHEAD(buf, 16, &v), kResultOk);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(s->GETPOSITION(&v), kResultOk);
  EXPECT_EQ(v, 0u);
  v = 99;
  EXPECT_EQ(s->GETEND(&v), kResultOk);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(s->SETPOSITION(100), kResultOk);
  EXPECT_EQ(s->FLUSH(), kResultOk);
  EXPECT_EQ(s->GETMODES(&v, &w), kResultOk);
  EXPECT_EQ(v + w, 0u);
  EXPECT_EQ(s->CLOSE(), kResultOk);
  // Closing twice is an error, not a quiet success.
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
}

TEST_F(DecompressedStreamTest, ShortLastReadThenEnd) {
  // Sets the low byte of each block's header predictor to 1, 2, 3 and 4. With step index 0 and
  // codes of 0 the prediction never moves, so each block decodes to one constant value.
  for (int b = 0; b < 4; ++b) data_[256 * b] = static_cast<uint8_t>(b + 1);
  Ref<IZELSTREAM> s = stream();
  ASSERT_EQ(s->OPEN(0, 2), kResultOk);
  // The 1000 spare bytes give the second read room: it asks for 1000 at offset 3344, although only
  // 600 arrive.
  std::vector<uint8_t> out(kDecodedBytes + 1000);
  uint32_t got = 0;
  // All but 600 bytes, then a request of 1000: 600 come, then the end.
  ASSERT_EQ(s->READ(out.data(), kDecodedBytes - 600, &got), kResultOk);
  EXPECT_EQ(got, kDecodedBytes - 600);
  ASSERT_EQ(s->READ(out.data() + got, 1000, &got), kResultOk);
  EXPECT_EQ(got, 600u);
  EXPECT_EQ(s->READ(out.data(), 1000, &got), kResultEndOfStream);
  EXPECT_EQ(got, 0u);
  // The end stays, also across CLOSE and OPEN.
  EXPECT_EQ(s->CLOSE(), kResultOk);
  ASSERT_EQ(s->OPEN(0, 2), kResultOk);
  got = 99;
  EXPECT_EQ(s->READ(out.data(), 1000, &got), kResultEndOfStream);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->CLOSE(), kResultOk);
  // What came is each block's header predictor, repeated.
  for (uint32_t i = 0; i < kDecodedBytes / 2; ++i) {
    int16_t v;
    std::memcpy(&v, out.data() + 2 * i, 2);
    // Samples 0 to 504 are 1, samples 505 to 1009 are 2, and so on up to 4 in the short last
    // block.
    ASSERT_EQ(v, 1 + std::min<int>(i / 505, 3)) << i;
  }
}

TEST_F(DecompressedStreamTest, ReadsOfEverySize) {
  // A request smaller than a flush takes exactly its share; the rest comes
  // first next time. Odd sizes split samples between reads.
  for (int i = 0; i < 1000; ++i) data_[i] = static_cast<uint8_t>(i * 131 + 7);
  // The pattern repeats after 256 bytes, so the blocks would otherwise start out alike. Byte 2 of
  // a header is the step index, and 0, 20, 40 and 60 make the blocks decode differently while
  // staying within the valid 0 to 88.
  for (int b = 0; b < 4; ++b) data_[256 * b + 2] = static_cast<uint8_t>(b * 20);
  std::vector<uint8_t> whole;
  // 8192 comes first because it exceeds the 3944 decoded bytes. Its result becomes the reference
  // for the smaller sizes. With 333, eleven full reads leave 281 bytes for a short one.
  for (uint32_t chunk : {8192u, 1u, 2u, 333u, 4096u}) {
    SCOPED_TRACE(chunk);
    Ref<IZELSTREAM> s = stream();
    ASSERT_EQ(s->OPEN(0, 2), kResultOk);
    std::vector<uint8_t> out, buf(chunk);
    for (;;) {
      uint32_t got = 0;
      const ZELRESULT r = s->READ(buf.data(), chunk, &got);
      // Appended before the result is checked, so bytes delivered along with an error would count
      // too and upset the size check.
      out.insert(out.end(), buf.begin(), buf.begin() + got);
      if (r != kResultOk) {
        EXPECT_EQ(r, kResultEndOfStream);
        break;
      }
      ASSERT_LE(got, chunk);
    }
    EXPECT_EQ(out.size(), kDecodedBytes);
    if (whole.empty()) whole = out;
    EXPECT_TRUE(out == whole);
    EXPECT_EQ(s->CLOSE(), kResultOk);
  }
}

TEST_F(DecompressedStreamTest, DecompressorFailuresEndTheRead) {
  // The IMA step table ends at index 88, so 89 makes the second block invalid.
  data_[256 + 2] = 89;  // the second block's step index
  Ref<IZELSTREAM> s = stream();
  ASSERT_EQ(s->OPEN(0, 2), kResultOk);
  std::vector<uint8_t> out(8192);
  uint32_t got = 0;
  EXPECT_EQ(s->READ(out.data(), 8192, &got), kResultFailed);
  // A failing READ still delivers and counts what was decoded before the error: 505 samples of 2
  // bytes, 1010 in all.
  EXPECT_EQ(got, 2u * 505);  // the first block came
  EXPECT_EQ(s->CLOSE(), kResultOk);

  // A source that fails: its code.
  Ref<IZELSTREAM> t = stream();
  ASSERT_EQ(t->OPEN(0, 2), kResultOk);
  // Armed only after OPEN, so the source read that fails is one made for the READ below.
  host().faults().arm(1, static_cast<uint32_t>(Call::StreamRead));
  EXPECT_EQ(t->READ(out.data(), 8192, &got), kResultInjectedFault);
  EXPECT_EQ(got, 0u);
  host().faults().disarm();
  EXPECT_EQ(t->CLOSE(), kResultOk);
}

// The decompressed stream's _INITIALIZE: its own slot after IZELSTREAM's 13,
// called through the table as any host outside the module would.
ZELRESULT initializeDecompressedStream(IZELSTREAM* stream, IZELSOUNDDECOMPRESS* decompressor) {
  using Initialize = ZELRESULT (*)(IZELSTREAM*, IZELSOUNDDECOMPRESS*, IZELSTREAM*, IZELDICT*);
  // The object begins with a pointer to its method table. IZELSTREAM fills slots 0 to 12, so index
  // 13 has to move if that interface ever gains a method.
  void* const* table = *reinterpret_cast<void* const* const*>(stream);
  // Source and dictionary may be null here because CountingDecompressor ignores its arguments.
  return reinterpret_cast<Initialize>(table[13])(stream, decompressor, nullptr, nullptr);
}

// Counts BEGININFLATE and ENDINFLATE.
class CountingDecompressor : public HostObject<CountingDecompressor, IZELSOUNDDECOMPRESS> {
 public:
  explicit CountingDecompressor(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELSOUNDDECOMPRESS; }
  ZELRESULT CANINFLATE(IZELDICT*) override { return kResultOk; }
  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM*, IZELDICT*) override {
    ++begun;
    return kResultOk;
  }
  ZELRESULT DOINFLATE(IZELSTREAM*, IZELSTREAM*) override { return kResultEndOfCompressedData; }
  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    ++ended;
    return kResultOk;
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }
  int begun = 0, ended = 0;
};

// A stream released while open ends its decompressor's inflation; one never
// opened has nothing to end.
TEST_F(DecompressedStreamTest, ReleasedWhileOpenEndsTheInflation) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "never opened");
    // The test keeps its own reference, so the counters can still be read once the stream has let
    // go of the decompressor.
    auto decompressor = Ref<CountingDecompressor>::adopt(new CountingDecompressor(host()));
    {
      // The inner block ends the stream's life without a CLOSE, which leaves the release itself to
      // call ENDINFLATE.
      Ref<IZELSTREAM> s;
      ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IZELSTREAM, s), kResultOk);
      ASSERT_EQ(initializeDecompressedStream(s.get(), decompressor.get()), kResultOk);
      if (open) {
        ASSERT_EQ(s->OPEN(0, 2), kResultOk);
      }
    }
    // BEGININFLATE belongs to OPEN, not to _INITIALIZE: the stream that was never opened shows 0
    // here.
    EXPECT_EQ(decompressor->begun, open ? 1 : 0);
    EXPECT_EQ(decompressor->ended, open ? 1 : 0);
  }
}

}  // namespace
