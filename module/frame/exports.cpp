// The module's outer face: the fixed class table, the walk over it, and the
// exported entry points that describe classes and build interface objects.
#include <cstring>
#include <type_traits>

#include "frame/builders.h"
#include "frame/instance.h"
#include "frame/object.h"
#include "tavsound/ids.h"

// ---- Create and destroy functions of the six classes ------------------------

namespace tav {
namespace {

// Zeroes the class fields of an instance record, leaving the host header.
template <class Record>
ZELRESULT zeroClassFields(void* instance) {
  // Clearing raw bytes is valid only for a trivially copyable record: a member with its own
  // constructor or a virtual function stops the build here.
  static_assert(std::is_trivially_copyable_v<Record>);
  // The length below is an unsigned difference, so a record smaller than the header would wrap it
  // to a huge count.
  static_assert(sizeof(Record) > sizeof(ZELHOSTHEADER));
  if (instance == nullptr) return kResultFailed;
  // Starts just past the header, so what the host stored there survives creation.
  std::memset(static_cast<char*>(instance) + sizeof(ZELHOSTHEADER), 0,
              sizeof(Record) - sizeof(ZELHOSTHEADER));
  return kResultOk;
}

}  // namespace
}  // namespace tav

extern "C" {

// This class, IMA4 and ADPCM succeed without touching the instance, so a null pointer passes here,
// while the three sound classes refuse it.
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_CSOUNDSERVICES(void*) {
  return kResultOk;
}
TAVSOUND_EXPORT void _ZELDESTROY_CSOUNDSERVICES(void*) {}
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_IMA4(void*) {
  return kResultOk;
}
TAVSOUND_EXPORT void _ZELDESTROY_IMA4(void*) {}
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_ADPCM(void*) {
  return kResultOk;
}
TAVSOUND_EXPORT void _ZELDESTROY_ADPCM(void*) {}

// The cleared record is a valid empty one: writeWaveHeader takes a null anchorDict as no markers.
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_WAVE(void* instance) {
  return tav::zeroClassFields<tav::WaveInstance>(instance);
}
// The header writer releases the collection only after the cue points and labels are written. An
// instance that never exported, or whose export returned early, gets here without that release.
TAVSOUND_EXPORT void _ZELDESTROY_WAVE(void* instance) {
  if (instance != nullptr) tav::releaseAnchorCollection(*static_cast<tav::WaveInstance*>(instance));
}
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_SNDAGENT(void* instance) {
  return tav::zeroClassFields<tav::SoundInstance>(instance);
}
// Nothing to release: the snd parser is given no anchor dictionary to fill.
TAVSOUND_EXPORT void _ZELDESTROY_SNDAGENT(void*) {}

TAVSOUND_EXPORT ZELRESULT _ZELCREATE_AIFF(void* instance) {
  return tav::zeroClassFields<tav::AiffInstance>(instance);
}
TAVSOUND_EXPORT void _ZELDESTROY_AIFF(void* instance) {
  if (instance != nullptr) tav::releaseAnchorCollection(*static_cast<tav::AiffInstance*>(instance));
}

}  // extern "C"

// ---- The class table and its walk ---------------------------------------------

namespace tav {
namespace {

using ClassCallback = uint32_t (*)(const ZELID* classId, int32_t classVersion, uint32_t size,
                                   ZELCREATEPROC create, ZELDESTROYPROC destroy, void* context);
using InterfaceCallback = uint32_t (*)(const ZELID* classId, int32_t classVersion, const ZELID* iid,
                                       int32_t interfaceVersion, ZELBUILDERPROC builder,
                                       void* context);

// Reported for every class and interface alike, the class factory entries included.
constexpr int32_t kVersion = 1;

struct InterfaceRow {
  const ZELID* iid;
  ZELBUILDERPROC builder;
};

// One class as the host sees it: the byte size of its instance record, the pair that sets it up
// and tears it down, and a borrowed static array of interfaces whose length must match
// interfaceCount.
struct ClassRow {
  const ZELID* classId;
  uint32_t size;
  ZELCREATEPROC create;
  ZELDESTROYPROC destroy;
  const InterfaceRow* interfaces;
  uint32_t interfaceCount;
};

// The order inside each of these arrays shows too: the walk reports interfaces in this sequence,
// right after their class.
const InterfaceRow kServicesInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_CSOUNDSERVICES_IZELREGISTER},
    {&IID_IDECOMPSERVICES, BUILD_CSOUNDSERVICES_IDECOMPSERVICES},
    {&IID_IZELSTREAM, BUILD_CSOUNDSERVICES_IZELSTREAM},
};
const InterfaceRow kIma4Interfaces[] = {
    {&IID_IZELREGISTER, BUILD_IMA4_IZELREGISTER},
    {&IID_IZELSOUNDDECOMPRESS, BUILD_IMA4_IZELSOUNDDECOMPRESS},
};
const InterfaceRow kAiffInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_AIFF_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_AIFF_IZELAGENT},
    {&IID_IZELREADER, BUILD_AIFF_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_AIFF_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_AIFF_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_AIFF_IZELRECEPTORSOUNDBUFFER},
    {&IID_IZELRECEPTORANCHOR, BUILD_AIFF_IZELRECEPTORANCHOR},
};
const InterfaceRow kSndInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_SNDAGENT_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_SNDAGENT_IZELAGENT},
    {&IID_IZELREADER, BUILD_SNDAGENT_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_SNDAGENT_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_SNDAGENT_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_SNDAGENT_IZELRECEPTORSOUNDBUFFER},
};
// The anchor receptor is missing here on purpose and comes from kExtensions, so a walk filtered on
// CLSID_WAVE yields six interfaces from this array and a seventh at the end.
const InterfaceRow kWaveInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_WAVE_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_WAVE_IZELAGENT},
    {&IID_IZELREADER, BUILD_WAVE_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_WAVE_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_WAVE_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_WAVE_IZELRECEPTORSOUNDBUFFER},
};
const InterfaceRow kAdpcmInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_ADPCM_IZELREGISTER},
    {&IID_IZELSOUNDDECOMPRESS, BUILD_ADPCM_IZELSOUNDDECOMPRESS},
};

// Interfaces added to classes after the table above was fixed. They follow
// every row in the walk, so each entry of the table keeps its index.
struct ExtensionRow {
  const ZELID* classId;
  InterfaceRow entry;
};
// The table gives 6 class entries and 3 + 2 + 7 + 6 + 6 + 2 = 26 interface entries, indexes 0 to
// 31, so this row lands at index 32. Append new rows after it to keep that index.
const ExtensionRow kExtensions[] = {
    {&CLSID_WAVE, {&IID_IZELRECEPTORANCHOR, BUILD_WAVE_IZELRECEPTORANCHOR}},
};

// Takes the array by reference, so the length follows the initializer and a plain pointer does not
// compile.
template <size_t N>
constexpr uint32_t countOf(const InterfaceRow (&)[N]) {
  return static_cast<uint32_t>(N);
}

constexpr uint32_t kServicesSize = sizeof(ServicesInstance);
constexpr uint32_t kSoundSize = sizeof(SoundInstance);
// Serves the WAVE row as well, so WaveInstance must not outgrow AiffInstance: _ZELCREATE_WAVE
// clears sizeof(WaveInstance) bytes.
constexpr uint32_t kAiffSize = sizeof(AiffInstance);

// The order is observable: it is the order of DLLGETCLASSINFO's entries.
const ClassRow kClassTable[] = {
    {&CLSID_CSOUNDSERVICES, kServicesSize, _ZELCREATE_CSOUNDSERVICES, _ZELDESTROY_CSOUNDSERVICES,
     kServicesInterfaces, countOf(kServicesInterfaces)},
    {&CLSID_IMA4, kServicesSize, _ZELCREATE_IMA4, _ZELDESTROY_IMA4, kIma4Interfaces,
     countOf(kIma4Interfaces)},
    {&CLSID_AIFF, kAiffSize, _ZELCREATE_AIFF, _ZELDESTROY_AIFF, kAiffInterfaces,
     countOf(kAiffInterfaces)},
    {&CLSID_SNDAGENT, kSoundSize, _ZELCREATE_SNDAGENT, _ZELDESTROY_SNDAGENT, kSndInterfaces,
     countOf(kSndInterfaces)},
    {&CLSID_WAVE, kAiffSize, _ZELCREATE_WAVE, _ZELDESTROY_WAVE, kWaveInterfaces,
     countOf(kWaveInterfaces)},
    {&CLSID_ADPCM, kServicesSize, _ZELCREATE_ADPCM, _ZELDESTROY_ADPCM, kAdpcmInterfaces,
     countOf(kAdpcmInterfaces)},
};

// Visits the rows matching the filter (none = every row): the class callback
// once per row, then the interface callback per interface. The first nonzero
// callback value ends the walk and is its result.
uint32_t WALKCLASSTABLE(const ZELID* filter, ClassCallback onClass, InterfaceCallback onInterface,
                        void* context) {
  for (const ClassRow& row : kClassTable) {
    // A filter that matches no row calls nothing and the walk returns 0, so callers detect a miss
    // through their own record.
    if (filter != nullptr && ZELEQUALID(filter, row.classId) == 0) continue;
    // Either callback may be null: DLLGETCLASSFORM needs only the class data, DLLGETINTERFACE only
    // the interfaces.
    if (onClass != nullptr) {
      if (const uint32_t stop =
              onClass(row.classId, kVersion, row.size, row.create, row.destroy, context)) {
        return stop;
      }
    }
    if (onInterface == nullptr) continue;
    for (uint32_t i = 0; i < row.interfaceCount; ++i) {
      const InterfaceRow& entry = row.interfaces[i];
      if (const uint32_t stop =
              onInterface(row.classId, kVersion, entry.iid, kVersion, entry.builder, context)) {
        return stop;
      }
    }
  }
  // Extension rows carry an interface but no class data, so a walk for classes alone ends here.
  if (onInterface == nullptr) return 0;
  for (const ExtensionRow& row : kExtensions) {
    // The filter applies here again, or a lookup for another class would find the WAVE receptor.
    if (filter != nullptr && ZELEQUALID(filter, row.classId) == 0) continue;
    if (const uint32_t stop = onInterface(row.classId, kVersion, row.entry.iid, kVersion,
                                          row.entry.builder, context)) {
      return stop;
    }
  }
  return 0;
}

struct _NUBOGETCLASSFORMREC {
  uint32_t* sizeOut;
  ZELCREATEPROC* createOut;
  ZELDESTROYPROC* destroyOut;
  // Set on a match. The caller's outputs cannot show a miss, because they stay untouched then.
  uint8_t found;
};

struct _NUBOGETCLASSINTERFACEREC {
  const ZELID* interfaceId;
  // Null until a row matches, which is how DLLGETINTERFACE recognises a miss.
  ZELBUILDERPROC builder;
};

struct _NUBOGETCLASSINFOREC {
  uint32_t count;
  // Null during the counting pass, then the next free slot of the allocated table.
  CLASSINFOENTRY* next;
};

uint32_t DLL_NUBOGETCLASSFORM(const ZELID*, int32_t, uint32_t size, ZELCREATEPROC create,
                              ZELDESTROYPROC destroy, void* context) {
  auto* rec = static_cast<_NUBOGETCLASSFORMREC*>(context);
  *rec->sizeOut = size;
  *rec->createOut = create;
  *rec->destroyOut = destroy;
  rec->found = 1;
  // The filter has already chosen the class, so the first call is the answer and ends the walk.
  return 1;
}

uint32_t DLL_NUBOGETCLASSINTERFACE(const ZELID*, int32_t, const ZELID* iid, int32_t,
                                   ZELBUILDERPROC builder, void* context) {
  auto* rec = static_cast<_NUBOGETCLASSINTERFACEREC*>(context);
  // Zero lets the walk go on to the class's other interfaces and then to the extension rows.
  if (ZELEQUALID(iid, rec->interfaceId) == 0) return 0;
  rec->builder = builder;
  return 1;
}

// Serves both passes of DLLGETCLASSINFO, so the count and the fill go through the same steps and
// cannot disagree on the number of entries.
void putInfoEntry(_NUBOGETCLASSINFOREC* rec, const ZELID& classId, int32_t classVersion,
                  const ZELID& iid, int32_t interfaceVersion) {
  ++rec->count;
  if (rec->next == nullptr) return;
  *rec->next = CLASSINFOENTRY{classId, classVersion, iid, interfaceVersion};
  ++rec->next;
}

// Puts a class factory entry ahead of each class's own interfaces. It returns 0 because any other
// value would cut the listing short.
uint32_t DLL_NUBOGCFINFO(const ZELID* classId, int32_t classVersion, uint32_t, ZELCREATEPROC,
                         ZELDESTROYPROC, void* context) {
  putInfoEntry(static_cast<_NUBOGETCLASSINFOREC*>(context), *classId, classVersion,
               IID_ICLASSFACTORY, kVersion);
  return 0;
}

uint32_t DLL_NUBOGCIINFO(const ZELID* classId, int32_t classVersion, const ZELID* iid,
                         int32_t interfaceVersion, ZELBUILDERPROC, void* context) {
  putInfoEntry(static_cast<_NUBOGETCLASSINFOREC*>(context), *classId, classVersion, *iid,
               interfaceVersion);
  return 0;
}

}  // namespace
}  // namespace tav

// ---- Exported entry points ------------------------------------------------------

extern "C" {

TAVSOUND_EXPORT int32_t DLLINITIALIZE() {
  return 1;
}

TAVSOUND_EXPORT ZELRESULT DLLGETCLASSINFO(IZELALLOCATOR* allocator, CLASSINFOENTRY** out) {
  using namespace tav;
  if (allocator == nullptr || out == nullptr) return kResultFailed;
  // First pass: with no table to write to, the walk only counts.
  _NUBOGETCLASSINFOREC rec{0, nullptr};
  WALKCLASSTABLE(nullptr, DLL_NUBOGCFINFO, DLL_NUBOGCIINFO, &rec);
  // One slot more than counted, for the null entry that ends the list: 33 entries take 34 slots.
  auto* table = static_cast<CLASSINFOENTRY*>(
      allocator->ALLOCATE((rec.count + 1) * static_cast<uint32_t>(sizeof(CLASSINFOENTRY))));
  *out = table;
  // By now the caller's pointer is already null, so a failed allocation leaves no stale address
  // behind.
  if (table == nullptr) return kResultOutOfMemory;
  // The second pass must use the same filter and callbacks as the first, or it could write past
  // the table.
  rec = _NUBOGETCLASSINFOREC{0, table};
  WALKCLASSTABLE(nullptr, DLL_NUBOGCFINFO, DLL_NUBOGCIINFO, &rec);
  *rec.next = CLASSINFOENTRY{kNullId, 0, kNullId, 0};
  return kResultOk;
}

TAVSOUND_EXPORT ZELRESULT DLLGETCLASSFORM(const ZELID* classId, uint32_t* size,
                                          ZELCREATEPROC* create, ZELDESTROYPROC* destroy) {
  using namespace tav;
  // Checked before the walk because the callback writes through these pointers without a test.
  if (classId == nullptr || size == nullptr || create == nullptr || destroy == nullptr) {
    return kResultFailed;
  }
  _NUBOGETCLASSFORMREC rec{size, create, destroy, 0};
  WALKCLASSTABLE(classId, DLL_NUBOGETCLASSFORM, nullptr, &rec);
  return rec.found == 1 ? kResultOk : kResultNoClass;
}

TAVSOUND_EXPORT ZELRESULT DLLGETINTERFACE(void* instance, const ZELID* classId, const ZELID* iid,
                                          void** out) {
  using namespace tav;
  if (instance == nullptr || classId == nullptr || iid == nullptr || out == nullptr) {
    return kResultFailed;
  }
  _NUBOGETCLASSINTERFACEREC rec{iid, nullptr};
  WALKCLASSTABLE(classId, nullptr, DLL_NUBOGETCLASSINTERFACE, &rec);
  // An unknown class and a known class without this interface give the same result, and the output
  // is not written.
  if (rec.builder == nullptr) return kResultNoInterface;
  return rec.builder(instance, out);
}

TAVSOUND_EXPORT ZELRESULT DLLGETCLASSOBJECT(void*, void*, void*) {
  return kResultNoClass;
}

TAVSOUND_EXPORT ZELRESULT DLLCANUNLOADNOW() {
  // Relaxed order is enough to read the count itself, but it orders no other memory between
  // threads.
  return tav::liveCount().load(std::memory_order_relaxed) == 0 ? kResultOk : kResultObjectsAlive;
}

// Compares the four 32-bit words in order; an empty pointer equals nothing.
TAVSOUND_EXPORT uint32_t ZELEQUALID(const ZELID* a, const ZELID* b) {
  // Two null pointers also compare as different.
  if (a == nullptr || b == nullptr) return 0;
  for (int word = 0; word < 4; ++word) {
    uint32_t x;
    uint32_t y;
    // Copying avoids an unaligned or aliased read of the byte array. Byte order does not matter,
    // since the words are tested only for equality.
    std::memcpy(&x, a->bytes + 4 * word, sizeof x);
    std::memcpy(&y, b->bytes + 4 * word, sizeof y);
    if (x != y) return 0;
  }
  return 1;
}

TAVSOUND_EXPORT ZELRESULT ___EXPORTEDSTUB() {
  return kResultOk;
}

}  // extern "C"
