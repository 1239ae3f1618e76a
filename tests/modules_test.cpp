// Three modules on one frame: the module folder loaded as a set, one registry
// for all, each class created through the module that registered it, and
// each module's own live count.
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using tavplatform::idName;
using tavplatform::Module;
using tavplatform::Ref;

class ModulesTest : public tavtest::Session {
 protected:
  // These helpers rely on the load order that the first test checks. at() throws when a module was
  // not loaded, so a short list does not lead to a bad reference.
  Module& tavsound() { return *host().modules().at(0); }
  Module& codecs() { return *host().modules().at(1); }
  Module& formats() { return *host().modules().at(2); }
};

TEST_F(ModulesTest, TheFolderLoadsTavsoundFirstThenTheOthersByName) {
  ASSERT_EQ(host().modules().size(), 3u);
  EXPECT_EQ(tavsound().name(), "TAVSOUND");
  EXPECT_EQ(codecs().name(), "TAVCODECS");
  EXPECT_EQ(formats().name(), "TAVFORMATS");
}

// TAVFORMATS's container classes: each offers what TAVSOUND's AIFF does, on
// an instance of the same size; TAVSOUND's table knows none of them.
TEST_F(ModulesTest, TavformatsHasItsOwnClassTable) {
  CLASSINFOENTRY* table = nullptr;
  // The module allocates the table with the allocator passed in, so it must be freed through the
  // same one, after the rows have been copied into strings.
  ASSERT_EQ(formats().getClassInfo(host().allocator(), &table), kResultOk);
  std::vector<std::string> rows;
  // The table has no count; a row with a null class id ends it.
  for (const CLASSINFOENTRY* e = table; !isNullId(e->classId); ++e)
    rows.push_back(idName(e->classId) + "/" + idName(e->interfaceId));
  host().allocator()->FREE(table);
  std::vector<std::string> expected;
  for (const char* name : {"AU", "CAF", "RIFX", "RF64", "FLAC", "HCOM", "SD2", "RAWGSM"}) {
    // The classes that only read have no writer and no sound receptor.
    const std::string n = name;
    // These two lose two of the eight interfaces, so the list comes to 8 times 8 less 4, which is
    // 60 rows.
    const bool reads = n == "RF64" || n == "HCOM";
    for (const char* iface :
         {"ICLASSFACTORY", "IZELREGISTER", "IZELAGENT", "IZELREADER", "IZELSOUNDSTREAM",
          "IZELWRITER", "IZELRECEPTORSOUNDBUFFER", "IZELRECEPTORANCHOR"}) {
      const std::string i = iface;
      if (!reads || (i != "IZELWRITER" && i != "IZELRECEPTORSOUNDBUFFER"))
        expected.push_back(n + "/" + i);
    }
  }
  // Comparing the vectors checks the order of the rows too, and a missing or doubled row fails.
  EXPECT_EQ(rows, expected);
  uint32_t size = 0;
  ZELCREATEPROC create = nullptr;
  ZELDESTROYPROC destroy = nullptr;
  EXPECT_EQ(tavsound().getClassForm(&CLSID_AU, &size, &create, &destroy), kResultNoClass);
  ASSERT_EQ(formats().getClassForm(&CLSID_AU, &size, &create, &destroy), kResultOk);
  EXPECT_EQ(size, 440u);
  // Compares addresses: the host has to return the very module object from its list, not one that
  // is merely alike.
  EXPECT_EQ(host().moduleOf(CLSID_AU), &formats());
  EXPECT_EQ(host().moduleOf(CLSID_CAF), &formats());
}

// Builds the expected rows group by group in table order, 42 in all: 25 for the decoders in the
// first list, 6 for the encoders, 8 for the classes that do both and 3 for HCOMDECODE.
TEST_F(ModulesTest, TavcodecsHasItsOwnClassTable) {
  CLASSINFOENTRY* table = nullptr;
  ASSERT_EQ(codecs().getClassInfo(host().allocator(), &table), kResultOk);
  std::vector<std::string> rows;
  for (const CLASSINFOENTRY* e = table; !isNullId(e->classId); ++e)
    rows.push_back(idName(e->classId) + "/" + idName(e->interfaceId));
  host().allocator()->FREE(table);
  std::vector<std::string> expected;
  for (const char* name : {"ULAW", "ALAW", "FL32", "FL64", "MAC3", "MAC6", "MSADPCM"}) {
    for (const char* iface : {"ICLASSFACTORY", "IZELREGISTER", "IZELSOUNDDECOMPRESS"})
      expected.push_back(std::string(name) + "/" + iface);
    // The G.711 and float classes encode too.
    const std::string n = name;
    // The encoder row follows directly after the same class's other rows, so it has to be added
    // inside this loop.
    if (n == "ULAW" || n == "ALAW" || n == "FL32" || n == "FL64")
      expected.push_back(n + "/IZELSOUNDCOMPRESS");
  }
  for (const char* name : {"PCMENCODE", "IMAENCODE"}) {
    for (const char* iface : {"ICLASSFACTORY", "IZELREGISTER", "IZELSOUNDCOMPRESS"})
      expected.push_back(std::string(name) + "/" + iface);
  }
  for (const char* name : {"GSM", "FLACFRAMES"})
    for (const char* iface :
         {"ICLASSFACTORY", "IZELREGISTER", "IZELSOUNDDECOMPRESS", "IZELSOUNDCOMPRESS"})
      expected.push_back(std::string(name) + "/" + iface);
  for (const char* iface : {"ICLASSFACTORY", "IZELREGISTER", "IZELSOUNDDECOMPRESS"})
    expected.push_back(std::string("HCOMDECODE/") + iface);
  EXPECT_EQ(rows, expected);
  // TAVSOUND's classes are not TAVCODECS's, and the other way round.
  uint32_t size = 0;
  ZELCREATEPROC create = nullptr;
  ZELDESTROYPROC destroy = nullptr;
  EXPECT_EQ(codecs().getClassForm(&CLSID_WAVE, &size, &create, &destroy), kResultNoClass);
  EXPECT_EQ(tavsound().getClassForm(&CLSID_ULAW, &size, &create, &destroy), kResultNoClass);
  ASSERT_EQ(codecs().getClassForm(&CLSID_ULAW, &size, &create, &destroy), kResultOk);
  // On a 64-bit build this is the size of six pointers, as large as the host's header alone.
  EXPECT_EQ(size, 48u);
}

// Each class comes from the module that registered it, and only that
// module counts its objects.
TEST_F(ModulesTest, ClassesAreCreatedThroughTheirModuleAndCountedThere) {
  EXPECT_EQ(host().moduleOf(CLSID_WAVE), &tavsound());
  EXPECT_EQ(host().moduleOf(CLSID_MSADPCM), &codecs());
  // The null id ends the class tables and belongs to no module.
  EXPECT_EQ(host().moduleOf(kNullId), nullptr);
  {
    // The inner scope ends the life of the reader, so the last check sees no object left.
    Ref<IZELSOUNDDECOMPRESS> decoder;
    ASSERT_EQ(host().create(CLSID_ULAW, IID_IZELSOUNDDECOMPRESS, decoder), kResultOk);
    EXPECT_EQ(codecs().canUnloadNow(), kResultObjectsAlive);
    EXPECT_EQ(tavsound().canUnloadNow(), kResultOk);
    // One module with a live object is enough to keep the whole host from unloading.
    EXPECT_EQ(host().canUnloadNow(), kResultObjectsAlive);
    Ref<IZELREADER> reader;
    ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREADER, reader), kResultOk);
    // Released while the reader is still alive, so the two modules swap answers, which a count
    // shared between them could not give.
    decoder.reset();
    EXPECT_EQ(codecs().canUnloadNow(), kResultOk);
    EXPECT_EQ(tavsound().canUnloadNow(), kResultObjectsAlive);
  }
  EXPECT_EQ(host().canUnloadNow(), kResultOk);
}

class TavsoundAloneTest : public tavtest::Session {
  // Asks the session for TAVSOUND without the other modules, so that the lookup below has nowhere
  // else to find a codec.
  bool tavsoundAlone() const override { return true; }
};

TEST_F(TavsoundAloneTest, KnowsNoCodecClass) {
  Ref<IZELSOUNDDECOMPRESS> decoder;
  EXPECT_EQ(host().create(CLSID_ULAW, IID_IZELSOUNDDECOMPRESS, decoder), kResultNoClass);
  // A failed create must leave the Ref empty, not holding a half-made object.
  EXPECT_FALSE(decoder);
  // Counts rows, one for each pair of class and interface, not classes.
  EXPECT_EQ(host().classTable().size(), 33u);  // with WAVE's anchor receptor
}

TEST(ModuleSet, AFileLoadsAloneAndAFolderNeedsModules) {
  std::string error;
  // load takes the path of a single module file as well as a folder.
  auto one = tavplatform::ModuleSet::load(TAVCODECS_MODULE_PATH, &error);
  ASSERT_TRUE(one) << error;
  ASSERT_EQ(one->modules().size(), 1u);
  EXPECT_EQ(one->modules()[0]->name(), "TAVCODECS");

  tavtest::TempDir empty;
  // An empty folder is an error, not an empty set, and the message names the folder.
  EXPECT_FALSE(tavplatform::ModuleSet::load(empty.path(), &error));
  EXPECT_EQ(error, "no module in the module folder " + empty.path());
  EXPECT_FALSE(tavplatform::ModuleSet::load(empty.file("none.so"), &error));
  // Looks for the start of the message only, as the reason that may follow depends on the system's
  // loader.
  EXPECT_NE(error.find("cannot load module " + empty.file("none.so")), std::string::npos) << error;
}

}  // namespace
