// The module's outer face through our host: class table, class forms,
// interface building, reference counts, live count and exported names.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using tavplatform::Call;
using tavplatform::idName;
using tavplatform::Ref;

// One expected class of the module. The tests walk these rows in step with the table the module
// returns, read the record size from them and build the export names out of them, so a change to a
// row moves several tests at once.
struct ClassRow {
  const char* name;
  const ZELID* classId;
  uint32_t size;
  // Order counts: the class info test compares these one by one with consecutive table entries.
  // The class factory is left out because that test expects it ahead of them for each class.
  std::vector<const ZELID*> interfaces;
};

// Instance records on this 64-bit host: a 48-byte header, then the class fields.
const std::vector<ClassRow>& classTable() {
  // Row order is the order the module must list its classes in. The six rows name 3, 2, 7, 6, 6
  // and 2 interfaces, 26 in all.
  static const std::vector<ClassRow> rows = {
      {"CSOUNDSERVICES",
       &CLSID_CSOUNDSERVICES,
       48,
       {&IID_IZELREGISTER, &IID_IDECOMPSERVICES, &IID_IZELSTREAM}},
      {"IMA4", &CLSID_IMA4, 48, {&IID_IZELREGISTER, &IID_IZELSOUNDDECOMPRESS}},
      {"AIFF",
       &CLSID_AIFF,
       440,
       {&IID_IZELREGISTER, &IID_IZELAGENT, &IID_IZELREADER, &IID_IZELSOUNDSTREAM, &IID_IZELWRITER,
        &IID_IZELRECEPTORSOUNDBUFFER, &IID_IZELRECEPTORANCHOR}},
      {"SNDAGENT",
       &CLSID_SNDAGENT,
       416,
       {&IID_IZELREGISTER, &IID_IZELAGENT, &IID_IZELREADER, &IID_IZELSOUNDSTREAM, &IID_IZELWRITER,
        &IID_IZELRECEPTORSOUNDBUFFER}},
      {"WAVE",
       &CLSID_WAVE,
       440,
       {&IID_IZELREGISTER, &IID_IZELAGENT, &IID_IZELREADER, &IID_IZELSOUNDSTREAM, &IID_IZELWRITER,
        &IID_IZELRECEPTORSOUNDBUFFER}},
      {"ADPCM", &CLSID_ADPCM, 48, {&IID_IZELREGISTER, &IID_IZELSOUNDDECOMPRESS}},
  };
  return rows;
}

// Interfaces added after the table was fixed: listed after every row, so each
// entry of the table keeps its index.
struct Extension {
  // Joined with the interface's name to form the builder's export name, so it must be spelled as
  // in the class row.
  const char* className;
  const ZELID* classId;
  const ZELID* iid;
};
const std::vector<Extension>& extensions() {
  static const std::vector<Extension> rows = {{"WAVE", &CLSID_WAVE, &IID_IZELRECEPTORANCHOR}};
  return rows;
}

// Interface object records start with the operation table, then the owner.
void* ownerOf(void* object) {
  void* owner = nullptr;
  // Skips the operation table pointer, 8 bytes on a 64-bit host, and copies the next pointer. No
  // reference is taken, so the result is good only while something else keeps the instance alive.
  std::memcpy(&owner, static_cast<char*>(object) + sizeof(void*), sizeof owner);
  return owner;
}

// An instance's reference count, read through its own ADDREF/RELEASE.
uint32_t instanceRefs(void* instance) {
  auto* unknown = static_cast<IZELUNKNOWN*>(instance);
  // RELEASE returns the count left after it, so the pair reports the count without changing it: 2
  // goes to 3 and back to 2. The instance must be alive on entry.
  unknown->ADDREF();
  return unknown->RELEASE();
}

// A marker for out parameters that is compared but not dereferenced. Being non-null, it tells an
// out left alone from one set to null.
void* const kUntouched = reinterpret_cast<void*>(0x5a5a5a5a);

class FrameTest : public tavtest::Session {
 protected:
  tavplatform::Module& mod() { return host().module(); }
  template <class Proc>
  Proc exported(const char* name) {
    // The cast is unchecked, so Proc must match the real signature. Callers assert the result is
    // not null before they call through it.
    return reinterpret_cast<Proc>(mod().symbol(name));
  }
};

TEST_F(FrameTest, ClassInfoListsEveryClassThenItsInterfacesAndEndsWithNull) {
  CLASSINFOENTRY* table = nullptr;
  ASSERT_EQ(mod().getClassInfo(host().allocator(), &table), kResultOk);
  ASSERT_NE(table, nullptr);
  // Index into one flat table, carried across the classes. CSOUNDSERVICES takes entries 0 to 3,
  // its factory and three interfaces, so IMA4 starts at 4.
  size_t at = 0;
  for (const ClassRow& row : classTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(table[at].classId, *row.classId);
    EXPECT_EQ(table[at].interfaceId, IID_ICLASSFACTORY);
    EXPECT_EQ(table[at].classVersion, 1);
    EXPECT_EQ(table[at].interfaceVersion, 1);
    ++at;
    for (const ZELID* iid : row.interfaces) {
      EXPECT_EQ(table[at].classId, *row.classId);
      EXPECT_EQ(table[at].interfaceId, *iid) << idName(table[at].interfaceId);
      EXPECT_EQ(table[at].classVersion, 1);
      EXPECT_EQ(table[at].interfaceVersion, 1);
      ++at;
    }
  }
  // Six factory entries plus 26 interfaces. The fixed count catches a row dropped from the
  // expected table itself, which the loop alone would not show.
  EXPECT_EQ(at, 32u);
  for (const Extension& e : extensions()) {
    EXPECT_EQ(table[at].classId, *e.classId);
    EXPECT_EQ(table[at].interfaceId, *e.iid);
    EXPECT_EQ(table[at].classVersion, 1);
    EXPECT_EQ(table[at].interfaceVersion, 1);
    ++at;
  }
  // The one extension sits at index 32, so the null entry that ends the table is at 33.
  EXPECT_EQ(at, 33u);
  EXPECT_TRUE(isNullId(table[at].classId));
  EXPECT_TRUE(isNullId(table[at].interfaceId));
  // The table was allocated with the host's allocator and belongs to the caller, so it goes back
  // through the same allocator.
  host().allocator()->FREE(table);
}

TEST_F(FrameTest, ClassInfoRefusesWhenTheAllocatorFails) {
  // Starts non-null so that the null seen afterwards must have been written by the failing call.
  CLASSINFOENTRY* table = static_cast<CLASSINFOENTRY*>(kUntouched);
  host().faults().arm(1, static_cast<uint32_t>(Call::Allocate));
  EXPECT_EQ(mod().getClassInfo(host().allocator(), &table), kResultOutOfMemory);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(host().faults().fired());

  // A missing argument gives the general failure, not the out of memory result.
  EXPECT_EQ(mod().getClassInfo(nullptr, &table), kResultFailed);
  EXPECT_EQ(mod().getClassInfo(host().allocator(), nullptr), kResultFailed);
}

TEST_F(FrameTest, ClassFormGivesSizeAndTheExportedCreateAndDestroy) {
  for (const ClassRow& row : classTable()) {
    SCOPED_TRACE(row.name);
    uint32_t size = 0;
    ZELCREATEPROC create = nullptr;
    ZELDESTROYPROC destroy = nullptr;
    ASSERT_EQ(mod().getClassForm(row.classId, &size, &create, &destroy), kResultOk);
    EXPECT_EQ(size, row.size);
    // Compared by address: the class form must hand out the very functions exported under the
    // class's name.
    EXPECT_EQ(reinterpret_cast<void*>(create),
              mod().symbol(("_ZELCREATE_" + std::string(row.name)).c_str()));
    EXPECT_EQ(reinterpret_cast<void*>(destroy),
              mod().symbol(("_ZELDESTROY_" + std::string(row.name)).c_str()));
    // Two nulls would pass the comparison above, so a create procedure missing on both sides has
    // to be caught here.
    EXPECT_NE(create, nullptr);
  }
}

TEST_F(FrameTest, ClassFormOfAnUnknownClassLeavesTheOutsUntouched) {
  uint32_t size = 7;
  auto create = reinterpret_cast<ZELCREATEPROC>(kUntouched);
  auto destroy = reinterpret_cast<ZELDESTROYPROC>(kUntouched);
  // A well-formed identifier, but of an interface. Unlike the class info call on a failed
  // allocation, this refusal must not clear its outs.
  EXPECT_EQ(mod().getClassForm(&IID_IZELREADER, &size, &create, &destroy), kResultNoClass);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(reinterpret_cast<void*>(create), kUntouched);
  EXPECT_EQ(reinterpret_cast<void*>(destroy), kUntouched);

  // Each argument is null in turn while the others are valid, so no check can hide behind another.
  EXPECT_EQ(mod().getClassForm(nullptr, &size, &create, &destroy), kResultFailed);
  EXPECT_EQ(mod().getClassForm(&CLSID_WAVE, nullptr, &create, &destroy), kResultFailed);
  EXPECT_EQ(mod().getClassForm(&CLSID_WAVE, &size, nullptr, &destroy), kResultFailed);
  EXPECT_EQ(mod().getClassForm(&CLSID_WAVE, &size, &create, nullptr), kResultFailed);
}

TEST_F(FrameTest, CreateZeroesTheClassFieldsAndKeepsTheHeader) {
  for (const char* name : {"WAVE", "SNDAGENT", "AIFF"}) {
    SCOPED_TRACE(name);
    const ClassRow* row = nullptr;
    for (const ClassRow& r : classTable()) {
      if (std::strcmp(r.name, name) == 0) row = &r;
    }
    ASSERT_NE(row, nullptr);
    // A non-zero fill shows both errors: a header byte that create overwrote and a class field it
    // did not clear.
    std::vector<uint8_t> record(row->size, 0xAB);
    auto create = exported<ZELCREATEPROC>(("_ZELCREATE_" + std::string(name)).c_str());
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(record.data()), kResultOk);
    for (size_t i = 0; i < record.size(); ++i) {
      // For WAVE with the 48-byte header, bytes 0 to 47 keep the fill and bytes 48 to 439 must be
      // zero.
      ASSERT_EQ(record[i], i < sizeof(ZELHOSTHEADER) ? 0xAB : 0) << "byte " << i;
    }
  }
}

TEST_F(FrameTest, DestroyReleasesTheAnchorCollection) {
  // The anchor dictionary and the description are the last two fields of the
  // AIFF and WAVE records.
  for (const char* name : {"AIFF", "WAVE"}) {
    SCOPED_TRACE(name);
    auto create = exported<ZELCREATEPROC>(("_ZELCREATE_" + std::string(name)).c_str());
    auto destroy = exported<ZELDESTROYPROC>(("_ZELDESTROY_" + std::string(name)).c_str());
    std::vector<uint8_t> record(440, 0);
    ASSERT_EQ(create(record.data()), kResultOk);
    // Taken as a baseline, so the checks below measure only the two dictionaries added here.
    const int64_t dicts = host().counters().dicts;
    // Slots count back from the end of the 440-byte record: slot 1 is at byte 432 and slot 2 at
    // byte 424.
    for (size_t slot = 1; slot <= 2; ++slot) {
      Ref<IZELDICT> dict;
      ASSERT_EQ(host().newDict(dict), kResultOk);
      // The reference passes from the Ref to the record. Without the detach the Ref would release
      // the dictionary at the end of this pass, and destroy would release it a second time.
      IZELDICT* held = dict.detach();
      std::memcpy(record.data() + record.size() - slot * sizeof(void*), &held, sizeof held);
    }
    EXPECT_EQ(host().counters().dicts, dicts + 2);  // held by the record
    destroy(record.data());
    EXPECT_EQ(host().counters().dicts, dicts);
    // Without a collection destroy does nothing.
    ASSERT_EQ(create(record.data()), kResultOk);
    // The second create zeroed both slots, so destroy finds null pointers there and not the
    // dictionaries it has already released.
    destroy(record.data());
  }
}

TEST_F(FrameTest, GetInterfaceBuildsOnlyThePairsOfTheTable) {
  Ref<IZELREGISTER> ima4;
  Ref<IZELREGISTER> wave;
  ASSERT_EQ(host().create(CLSID_IMA4, IID_IZELREGISTER, ima4), kResultOk);
  ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELREGISTER, wave), kResultOk);
  // Pairs the module must refuse. The second asks a WAVE instance, whose own class has the anchor
  // receptor, under SNDAGENT's identifier, which has not. The last shows that the class factory is
  // listed in the class table but not built here.
  struct Case {
    IZELUNKNOWN* on;
    const ZELID* classId;
    const ZELID* iid;
  } const cases[] = {
      {ima4.get(), &CLSID_IMA4, &IID_IZELREADER},
      {wave.get(), &CLSID_SNDAGENT, &IID_IZELRECEPTORANCHOR},
      {wave.get(), &IID_IZELREADER, &IID_IZELREGISTER},  // not a class
      {wave.get(), &CLSID_WAVE, &IID_ICLASSFACTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(idName(*c.classId) + " / " + idName(*c.iid));
    void* out = kUntouched;
    EXPECT_EQ(mod().getInterface(ownerOf(c.on), c.classId, c.iid, &out), kResultNoInterface);
    // A refused pair leaves the out alone, whereas a failed allocation sets it to null.
    EXPECT_EQ(out, kUntouched);
  }
  void* out = kUntouched;
  void* instance = ownerOf(wave.get());
  EXPECT_EQ(mod().getInterface(nullptr, &CLSID_WAVE, &IID_IZELREGISTER, &out), kResultFailed);
  EXPECT_EQ(mod().getInterface(instance, nullptr, &IID_IZELREGISTER, &out), kResultFailed);
  EXPECT_EQ(mod().getInterface(instance, &CLSID_WAVE, nullptr, &out), kResultFailed);
  EXPECT_EQ(mod().getInterface(instance, &CLSID_WAVE, &IID_IZELREGISTER, nullptr), kResultFailed);
  // One check covers the three calls above that were given this out.
  EXPECT_EQ(out, kUntouched);
}

TEST_F(FrameTest, AiffAndWaveBuildTheirAnchorReceptors) {
  // AIFF has this interface in its class row and WAVE has it as an extension, so both ways of
  // listing it are built here.
  for (const ZELID* classId : {&CLSID_AIFF, &CLSID_WAVE}) {
    Ref<IZELUNKNOWN> anchor;
    ASSERT_EQ(host().create(*classId, IID_IZELRECEPTORANCHOR, anchor), kResultOk);
    EXPECT_NE(anchor.get(), nullptr);
  }
}

TEST_F(FrameTest, ObjectsHoldTheirInstanceAndCountThemselves) {
  Ref<IZELREGISTER> first;
  ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELREGISTER, first), kResultOk);
  void* instance = ownerOf(first.get());
  // The later checks are relative to this. The instance count runs 2, 4, 5, 4, 2 as the second
  // object is built, referenced, released once and released for good.
  const uint32_t base = instanceRefs(instance);
  EXPECT_EQ(base, 2u);  // existence + the first reference of `first`

  void* raw = nullptr;
  ASSERT_EQ(mod().getInterface(instance, &CLSID_WAVE, &IID_IZELREGISTER, &raw), kResultOk);
  auto* object = static_cast<IZELREGISTER*>(raw);
  EXPECT_EQ(ownerOf(object), instance);
  EXPECT_NE(raw, static_cast<void*>(first.get()));
  // A new object adds two: one for its existence and one for its first reference.
  EXPECT_EQ(instanceRefs(instance), base + 2);
  EXPECT_EQ(object->ADDREF(), 2u);
  EXPECT_EQ(instanceRefs(instance), base + 3);
  EXPECT_EQ(first->ADDREF(), 2u);  // counts are independent
  EXPECT_EQ(first->RELEASE(), 1u);
  EXPECT_EQ(object->RELEASE(), 1u);
  EXPECT_EQ(instanceRefs(instance), base + 2);
  // The last release gives back both the reference and the existence share, so the instance count
  // drops by two. The object must not be used after this.
  EXPECT_EQ(object->RELEASE(), 0u);
  EXPECT_EQ(instanceRefs(instance), base);
}

TEST_F(FrameTest, QueryInterfaceGivesANewObjectOfTheSameInstance) {
  Ref<IZELREGISTER> registrar;
  ASSERT_EQ(host().create(CLSID_SNDAGENT, IID_IZELREGISTER, registrar), kResultOk);
  Ref<IZELAGENT> agent;
  ASSERT_EQ(registrar->QUERYINTERFACE(&IID_IZELAGENT, agent.putVoid()), kResultOk);
  EXPECT_EQ(ownerOf(agent.get()), ownerOf(registrar.get()));
  Ref<IZELREADER> none;
  // SNDAGENT has no anchor receptor, so the query must fail even though the instance is alive and
  // offers other interfaces.
  EXPECT_NE(agent->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, none.putVoid()), kResultOk);
  EXPECT_FALSE(none);
}

TEST_F(FrameTest, FailedAllocationChangesNoCount) {
  Ref<IZELREGISTER> first;
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREGISTER, first), kResultOk);
  void* instance = ownerOf(first.get());
  const uint32_t base = instanceRefs(instance);
  const tavplatform::Counters before = host().counters();
  for (const ZELID* iid : {&IID_IZELREGISTER, &IID_IZELAGENT}) {
    // Armed again on each pass, so that both builds meet a failing allocation of their own.
    host().faults().arm(1, static_cast<uint32_t>(Call::Allocate));
    void* out = kUntouched;
    EXPECT_EQ(mod().getInterface(instance, &CLSID_AIFF, iid, &out), kResultOutOfMemory);
    EXPECT_TRUE(host().faults().fired());
    EXPECT_EQ(out, nullptr);
    // A build that took its share of the instance before allocating, and did not give it back,
    // would show here.
    EXPECT_EQ(instanceRefs(instance), base);
    EXPECT_EQ(host().counters().allocations, before.allocations);
  }
  host().faults().disarm();
  first.reset();
  // The failed builds left the live count alone: nothing is alive now.
  EXPECT_EQ(mod().canUnloadNow(), kResultOk);
}

TEST_F(FrameTest, CanUnloadOnlyWhenNoObjectIsAlive) {
  EXPECT_EQ(mod().canUnloadNow(), kResultOk);
  Ref<IZELREGISTER> a;
  ASSERT_EQ(host().create(CLSID_CSOUNDSERVICES, IID_IZELREGISTER, a), kResultOk);
  EXPECT_EQ(mod().canUnloadNow(), kResultObjectsAlive);
  // Read while the first object is alive, since the owner pointer lies in that object's record. It
  // is borrowed until the ADDREF further down.
  auto* instance = static_cast<IZELUNKNOWN*>(ownerOf(a.get()));
  Ref<IZELREGISTER> b;
  ASSERT_EQ(a->QUERYINTERFACE(&IID_IZELREGISTER, b.putVoid()), kResultOk);
  a.reset();
  EXPECT_EQ(mod().canUnloadNow(), kResultObjectsAlive);
  // Keep the instance alive past its last object: instances are not counted.
  instance->ADDREF();
  // Drops the last object. The instance now lives on the extra reference alone, so the host counts
  // one instance while the module says it can be unloaded.
  b.reset();
  EXPECT_EQ(host().counters().instances, 1);
  EXPECT_EQ(mod().canUnloadNow(), kResultOk);
  instance->RELEASE();
  EXPECT_EQ(host().counters().instances, 0);
}

TEST_F(FrameTest, SmallEntryPoints) {
  ZELID a = CLSID_WAVE;
  ZELID b = CLSID_WAVE;
  EXPECT_EQ(mod().equalId(&a, &b), 1u);
  // One bit is changed in the last byte here and one in the first byte below, so a comparison that
  // misses either end is caught.
  b.bytes[15] ^= 1;
  EXPECT_EQ(mod().equalId(&a, &b), 0u);
  b = a;
  b.bytes[0] ^= 0x80;
  EXPECT_EQ(mod().equalId(&a, &b), 0u);
  EXPECT_EQ(mod().equalId(&a, nullptr), 0u);

  int dummy = 0;
  EXPECT_EQ(mod().getClassObject(&dummy, &dummy, &dummy), kResultNoClass);
  EXPECT_EQ(mod().initialize(), 1);
  auto stub = exported<ZELRESULT (*)()>("___EXPORTEDSTUB");
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(stub(), kResultOk);
}

// Builds the full export list: 9 fixed names, a create and a destroy for each of 6 classes, 26
// builders from the rows and 1 from the extensions, 48 in all. The text idName gives must match
// the spelling in the builders' names.
std::set<std::string> expectedExports() {
  std::set<std::string> names = {"DLLINITIALIZE",   "DLLGETCLASSINFO",   "DLLGETCLASSFORM",
                                 "DLLGETINTERFACE", "DLLGETCLASSOBJECT", "DLLCANUNLOADNOW",
                                 "ZELEQUALID",      "___EXPORTEDSTUB",   "_ENUMREGISTRYENTRIES"};
  for (const ClassRow& row : classTable()) {
    names.insert("_ZELCREATE_" + std::string(row.name));
    names.insert("_ZELDESTROY_" + std::string(row.name));
    for (const ZELID* iid : row.interfaces) {
      names.insert("BUILD_" + std::string(row.name) + "_" + idName(*iid));
    }
  }
  for (const Extension& e : extensions())
    names.insert("BUILD_" + std::string(e.className) + "_" + idName(*e.iid));
  return names;
}

TEST_F(FrameTest, EntryPointsAndBuildersAreExportedByName) {
  for (const std::string& name : expectedExports()) {
    EXPECT_NE(mod().symbol(name.c_str()), nullptr) << name << " is not exported";
  }
}

TEST_F(FrameTest, NothingElseIsExported) {
  // Lists the dynamic symbols the module defines and leaves out those it imports. The quotes keep
  // a path with spaces in one piece.
  const std::string command = "nm -D --defined-only '" + mod().path() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) GTEST_SKIP() << "cannot run nm";
  const std::set<std::string> expected = expectedExports();
  std::vector<std::string> unexpected;
  size_t lines = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char kind[8];
    char name[1000];
    unsigned long long address;
    // The widths leave room for the terminating zero in both buffers. A line without an address, a
    // kind and a name is skipped and not counted.
    if (std::sscanf(line, "%llx %7s %999s", &address, kind, name) != 3) continue;
    ++lines;
    if (expected.count(name) == 0) unexpected.push_back(name);
  }
  // Skips only when nm failed and gave no symbol line. If it failed after some output, that output
  // is still judged.
  if (pclose(pipe) != 0 && lines == 0) GTEST_SKIP() << "nm is not available";
  // An empty or unparsed listing would hold no unexpected name and pass, so a minimum below the 48
  // expected is required.
  EXPECT_GT(lines, 30u);
  for (const std::string& name : unexpected) ADD_FAILURE() << "unexpected export " << name;
}

}  // namespace
