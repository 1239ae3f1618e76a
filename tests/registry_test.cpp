// Registry entries of every class, through our host's registry, and the
// `tavsound classes` listing of them.
#include <cstring>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using tavplatform::Call;
using tavplatform::idName;
using tavplatform::Ref;

// One named value of a registry entry, held as the raw bytes the dictionary gives for it plus its
// type tag. The expected and the read side both use this form, so values compare byte for byte and
// a value with the right content but another type still fails.
struct Value {
  std::string key;
  uint32_t type;
  std::vector<uint8_t> bytes;
};

// Counts the terminator into the value: "WAVE" becomes five bytes, not four. An entry stored
// without its NUL would therefore differ in size from what is expected here.
Value text(const char* key, const char* value) {
  return {key, kValueString,
          std::vector<uint8_t>(value, value + std::strlen(value) + 1)};  // with the NUL
}

// Copies the IDs as they lie in memory, so a list of two is 2 * sizeof(ZELID) bytes with no count
// or terminator. The order of the list matters, since the comparison is on the bytes.
Value ids(const char* key, std::vector<ZELID> list) {
  std::vector<uint8_t> bytes(list.size() * sizeof(ZELID));
  std::memcpy(bytes.data(), list.data(), bytes.size());
  return {key, kValueIdList, bytes};
}

// Stands for one class and interface pair. A class has as many entries as it registers interfaces,
// and an empty values list means an entry that exists but holds no keys.
struct Entry {
  ZELID classId;
  ZELID iid;
  std::vector<Value> values;
};

// Builds the expected entries of one file format: agent, reader and, unless writes is false,
// writer. The order of the entries and of the keys inside each is part of the expectation, because
// expectEntries compares by position.
std::vector<Entry> soundEntries(const ZELID& classId, const char* name, const char* format,
                                const char* fileTypes, const char* scrapTypes, const char* exts,
                                bool writes = true) {
  // The writer entry has to stay last: for a class that only reads, pop_back below removes
  // whichever entry stands at the end.
  std::vector<Entry> entries = {
      {classId,
       IID_IZELAGENT,
       {text("Name", name), text("Format", format), text("FileCreator", "????"),
        text("FileTypes", fileTypes), text("MacScrapTypes", scrapTypes), text("FileExts", exts)}},
      {classId,
       IID_IZELREADER,
       {ids("UnderstoodReceptors", {IID_IZELRECEPTORSOUNDBUFFER, IID_IZELRECEPTORSOUNDSTREAM})}},
      {classId,
       IID_IZELWRITER,
       {ids("ProvidedReceptors", {IID_IZELRECEPTORSOUNDBUFFER}), Value{"HasUI", kValueBool, {1}}}},
  };
  // A class that only reads has no writer entry.
  if (!writes) entries.pop_back();
  return entries;
}

// Gives the 12 entries of TAVSOUND in the order they are registered: two single ones, three for
// each of AIFF, snd and WAVE, then ADPCM. Other tests rely on these positions, such as index 5 for
// the snd agent entry and the listing's number 12 for ADPCM.
std::vector<Entry> expectedEntries() {
  std::vector<Entry> all = {{CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, {}},
                            {CLSID_IMA4, IID_IZELSOUNDDECOMPRESS, {}}};
  for (auto&& group : {soundEntries(CLSID_AIFF, "AIFF Sound", "kZelCfFormat_AIFF", "AIFFAIFC",
                                    "AIFFAIFC", "*.aif;*.aiff;*.aifc"),
                       soundEntries(CLSID_SNDAGENT, "snd Resource Sound", "kZelCfFormat_snd",
                                    "sfil", "snd ", "*.snd"),
                       soundEntries(CLSID_WAVE, "WAVE Sound", "kZelCfFormat_WAVE", "WAVE", "WAVE",
                                    "*.wav;*.wave")}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  all.push_back({CLSID_ADPCM, IID_IZELSOUNDDECOMPRESS, {}});
  return all;
}

// TAVCODECS's entries follow TAVSOUND's in the one registry.
std::vector<Entry> codecEntries() {
  std::vector<Entry> all;
  // Each of these four has its decompressor entry directly followed by its compressor entry.
  // Making two loops of it, one per interface, would change the expected order.
  for (const ZELID* id : {&CLSID_ULAW, &CLSID_ALAW, &CLSID_FL32, &CLSID_FL64}) {
    all.push_back({*id, IID_IZELSOUNDDECOMPRESS, {}});
    all.push_back({*id, IID_IZELSOUNDCOMPRESS, {}});
  }
  // These three have a decompressor entry only, and the two classes after them a compressor entry
  // only. With the eight above and the five below, that makes 18 entries.
  for (const ZELID* id : {&CLSID_MAC3, &CLSID_MAC6, &CLSID_MSADPCM})
    all.push_back({*id, IID_IZELSOUNDDECOMPRESS, {}});
  for (const ZELID* id : {&CLSID_PCMENCODE, &CLSID_IMAENCODE})
    all.push_back({*id, IID_IZELSOUNDCOMPRESS, {}});
  all.push_back({CLSID_GSM, IID_IZELSOUNDDECOMPRESS, {}});
  all.push_back({CLSID_GSM, IID_IZELSOUNDCOMPRESS, {}});
  all.push_back({CLSID_FLACFRAMES, IID_IZELSOUNDDECOMPRESS, {}});
  all.push_back({CLSID_FLACFRAMES, IID_IZELSOUNDCOMPRESS, {}});
  all.push_back({CLSID_HCOMDECODE, IID_IZELSOUNDDECOMPRESS, {}});
  return all;
}

// TAVFORMATS's follow TAVCODECS's.
std::vector<Entry> formatEntries() {
  // Six of the formats here have three entries, while RF64 and HCOM pass false for writes and have
  // two: 6 * 3 + 2 * 2 = 22.
  std::vector<Entry> all =
      soundEntries(CLSID_AU, "Sun/NeXT Audio", "kZelCfFormat_AU", "ULAW", "ULAW", "*.au");
  const std::vector<Entry> caf =
      soundEntries(CLSID_CAF, "Core Audio Format", "kZelCfFormat_CAF", "caff", "caff", "*.caf");
  all.insert(all.end(), caf.begin(), caf.end());
  const std::vector<Entry> rifx =
      soundEntries(CLSID_RIFX, "RIFX Sound", "kZelCfFormat_RIFX", "RIFX", "RIFX", "*.wav;*.rifx");
  all.insert(all.end(), rifx.begin(), rifx.end());
  const std::vector<Entry> rf64 =
      soundEntries(CLSID_RF64, "RF64 Sound", "kZelCfFormat_RF64", "RF64BW64", "RF64BW64",
                   "*.wav;*.rf64;*.bw64", false);
  all.insert(all.end(), rf64.begin(), rf64.end());
  const std::vector<Entry> flac =
      soundEntries(CLSID_FLAC, "FLAC", "kZelCfFormat_FLAC", "FLAC", "FLAC", "*.flac");
  all.insert(all.end(), flac.begin(), flac.end());
  const std::vector<Entry> hcom =
      soundEntries(CLSID_HCOM, "HCOM Sound", "kZelCfFormat_HCOM", "FSSD", "FSSD", "*.hcom", false);
  all.insert(all.end(), hcom.begin(), hcom.end());
  const std::vector<Entry> sd2 =
      soundEntries(CLSID_SD2, "Sound Designer II", "kZelCfFormat_SD2", "Sd2f", "Sd2f", "*.sd2");
  all.insert(all.end(), sd2.begin(), sd2.end());
  const std::vector<Entry> gsm =
      soundEntries(CLSID_RAWGSM, "GSM 6.10 (raw)", "kZelCfFormat_RAWGSM", "GSM ", "GSM ", "*.gsm");
  all.insert(all.end(), gsm.begin(), gsm.end());
  return all;
}

// Every entry of a registry, in its order, with its values as stored.
std::vector<Entry> readRegistry(tavplatform::Host& host) {
  Ref<IZELCACHE> cache;
  // EXPECT rather than ASSERT, as gtest's fatal checks can't be used in a function that returns a
  // value. The null check below then keeps a failed call from being followed by a use of the empty
  // reference.
  EXPECT_EQ(host.registry(cache), kResultOk);
  std::vector<Entry> entries;
  if (!cache) return entries;
  // Captures nothing, so that it can be passed as a plain callback; the result vector travels
  // through context instead. An error from the dictionary is returned to ENUMENTRIES, and the
  // entry is then not added, so a half-read one never reaches the comparison.
  auto collect = [](IZELDICT* dict, const ZELID* classId, const ZELID* iid,
                    void* context) -> ZELRESULT {
    Entry entry{*classId, *iid, {}};
    uint32_t count = 0;
    if (ZELRESULT r = dict->COUNTKEYS(&count)) return r;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t type = 0;
      uint32_t size = 0;
      const char* key = nullptr;
      // The size reported here sets the length of the buffer that GETVALUE fills, so the two calls
      // must stay in this order.
      if (ZELRESULT r = dict->GETNTHKEY(i, &type, &size, &key)) return r;
      Value value{key, type, std::vector<uint8_t>(size)};
      if (ZELRESULT r = dict->GETVALUE(type, value.bytes.data(), size, key)) return r;
      entry.values.push_back(std::move(value));
    }
    static_cast<std::vector<Entry>*>(context)->push_back(std::move(entry));
    return kResultOk;
  };
  EXPECT_EQ(cache->ENUMENTRIES(collect, &entries), kResultOk);
  return entries;
}

// Compares by position, so an entry or key that is present but in another place counts as a
// difference. The size checks are fatal because the loops index actual by the bounds of expected;
// the other checks let the rest be reported too.
void expectEntries(const std::vector<Entry>& actual, const std::vector<Entry>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(idName(expected[i].classId) + " / " + idName(expected[i].iid));
    EXPECT_EQ(actual[i].classId, expected[i].classId) << idName(actual[i].classId);
    EXPECT_EQ(actual[i].iid, expected[i].iid) << idName(actual[i].iid);
    ASSERT_EQ(actual[i].values.size(), expected[i].values.size());
    for (size_t k = 0; k < expected[i].values.size(); ++k) {
      const Value& a = actual[i].values[k];
      const Value& e = expected[i].values[k];
      EXPECT_EQ(a.key, e.key);
      EXPECT_EQ(a.type, e.type) << e.key;
      EXPECT_EQ(a.bytes, e.bytes) << e.key;
    }
  }
}

class RegistryTest : public tavtest::Session {};

TEST_F(RegistryTest, EveryClassOfEveryModuleRegistersItsEntriesInOrder) {
  const std::vector<Entry> entries = readRegistry(host());
  std::vector<Entry> expected = expectedEntries();
  const std::vector<Entry> codecs = codecEntries();
  expected.insert(expected.end(), codecs.begin(), codecs.end());
  const std::vector<Entry> formats = formatEntries();
  expected.insert(expected.end(), formats.begin(), formats.end());
  // A fatal failure inside expectEntries returns from that function only and this test goes on,
  // which is why the size is checked again before entries is indexed. The total is 12 + 18 + 22 =
  // 52.
  expectEntries(entries, expected);
  // The snd scrap type is four characters, the last a space.
  ASSERT_EQ(entries.size(), 52u);
  // Index 5 is the snd agent entry, after two single entries and AIFF's three; value 4 is
  // MacScrapTypes, after Name, Format, FileCreator and FileTypes. Building the string from a bare
  // pointer relies on the stored NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[5].values[4].bytes.data())), "snd ");
}

// With this override the registry is expected to hold just the 12 entries of expectedEntries, not
// the 52 of all three modules.
class TavsoundAloneRegistryTest : public tavtest::Session {
  bool tavsoundAlone() const override { return true; }
};

TEST_F(TavsoundAloneRegistryTest, HasTavsoundsEntriesOnly) {
  expectEntries(readRegistry(host()), expectedEntries());
}

// REGISTER of WAVE into a fresh registry whose Nth ADDENTRY fails: the entries
// made before stay, with all their values.
TEST_F(RegistryTest, AFailedEntryLeavesTheEarlierOnesInPlace) {
  const std::vector<Entry> wave =
      soundEntries(CLSID_WAVE, "WAVE Sound", "kZelCfFormat_WAVE", "WAVE", "WAVE", "*.wav;*.wave");
  // WAVE registers three entries, so each of them gets its turn to fail: with nth 1, 2 and 3 the
  // registry must hold 0, 1 and 2 entries.
  for (uint64_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE("ADDENTRY " + std::to_string(nth) + " fails");
    tavplatform::Host fresh(host().module());
    {
      Ref<IZELREGISTER> registrar;
      ASSERT_EQ(fresh.create(CLSID_WAVE, IID_IZELREGISTER, registrar), kResultOk);
      Ref<IZELCACHE> cache;
      ASSERT_EQ(fresh.registry(cache), kResultOk);
      // Armed only once the registrar and the cache are in hand, so that getting them can't use up
      // the count. It is disarmed before readRegistry goes through the same registry.
      fresh.faults().arm(nth, static_cast<uint32_t>(Call::Registry));
      EXPECT_EQ(registrar->REGISTER(cache.get(), fresh.registryDict()),
                tavplatform::kResultInjectedFault);
      EXPECT_TRUE(fresh.faults().fired());
      fresh.faults().disarm();
    }
    expectEntries(readRegistry(fresh),
                  std::vector<Entry>(wave.begin(), wave.begin() + static_cast<long>(nth - 1)));
    // Checked after the inner block has closed and readRegistry has returned, because references
    // still held would keep the counters above zero.
    EXPECT_TRUE(fresh.counters().allZero()) << fresh.counters().describe();
  }
}

TEST_F(RegistryTest, RegisterFailsOnAFailedValueAndRefusesNoCache) {
  tavplatform::Host fresh(host().module());
  {
    Ref<IZELREGISTER> registrar;
    ASSERT_EQ(fresh.create(CLSID_AIFF, IID_IZELREGISTER, registrar), kResultOk);
    // Runs before any fault is armed, so this failure comes from the null cache alone. The count
    // of one entry at the end also shows that this call added none.
    EXPECT_EQ(registrar->REGISTER(nullptr, fresh.registryDict()), kResultFailed);
    Ref<IZELCACHE> cache;
    ASSERT_EQ(fresh.registry(cache), kResultOk);
    fresh.faults().arm(3, static_cast<uint32_t>(Call::DictPut));  // "FileCreator"
    EXPECT_EQ(registrar->REGISTER(cache.get(), fresh.registryDict()),
              tavplatform::kResultInjectedFault);
    fresh.faults().disarm();
  }
  const std::vector<Entry> entries = readRegistry(fresh);
  ASSERT_EQ(entries.size(), 1u);
  // Name and Format were put before the third put failed, so the entry remains with these two
  // values.
  ASSERT_EQ(entries[0].values.size(), 2u);
  EXPECT_EQ(entries[0].values[1].key, "Format");
  EXPECT_TRUE(fresh.counters().allZero()) << fresh.counters().describe();
}

TEST(ClassesCommand, ListsTheClassTableAndTheRegistry) {
  // Names a single module file, so the listing has that module's 12 entries; the test below passes
  // the folder and gets 52.
  const tavtest::ToolRun run = tavtest::runTool({"--module", TAVSOUND_MODULE_PATH, "classes"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* expected :
       {"Classes (6 classes, 27 interfaces)", "AIFF             version 1  instance 440 bytes",
        "IZELRECEPTORANCHOR", "Registry (12 entries)", "SNDAGENT / IZELAGENT",
        "MacScrapTypes        string    \"snd \"",
        "UnderstoodReceptors  id list   [IZELRECEPTORSOUNDBUFFER, IZELRECEPTORSOUNDSTREAM]",
        "HasUI                bool      true", "ADPCM / IZELSOUNDDECOMPRESS"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

TEST(ClassesCommand, ListsEveryModuleOfTheFolder) {
  const tavtest::ToolRun run = tavtest::runTool({"--module", TAVSOUND_MODULE_DIR, "classes"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t tavsound = run.out.find("Module TAVSOUND (");
  const size_t codecs = run.out.find("Module TAVCODECS (");
  const size_t formats = run.out.find("Module TAVFORMATS (");
  // These checks must come before the order is compared: npos is the largest size_t, so a missing
  // last module would pass as standing after the others.
  ASSERT_NE(tavsound, std::string::npos) << run.out;
  ASSERT_NE(codecs, std::string::npos) << run.out;
  ASSERT_NE(formats, std::string::npos) << run.out;
  EXPECT_LT(tavsound, codecs);
  EXPECT_LT(codecs, formats);
  // The listing numbers entries from 1 across modules, so 12 is TAVSOUND's last entry and 13 the
  // first of TAVCODECS.
  for (const char* expected :
       {"Classes (12 classes, 30 interfaces)", "MSADPCM          version 1  instance 48 bytes",
        "GSM              version 1  instance 48 bytes",
        "AU               version 1  instance 440 bytes", "Registry (52 entries)",
        "12. ADPCM / IZELSOUNDDECOMPRESS  (TAVSOUND)",
        "13. ULAW / IZELSOUNDDECOMPRESS  (TAVCODECS)"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

TEST(ClassesCommand, ReportsAModuleThatCannotBeLoaded) {
  const tavtest::ToolRun run =
      tavtest::runTool({"--module", "/nonexistent/TAVSOUND.so", "classes"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot load module /nonexistent/TAVSOUND.so"), std::string::npos)
      << run.err;
  // The error goes to stderr alone, with no part of a listing printed before it.
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
