// The module's outer face: the walk over its class table, and the exported
// entry points that describe classes and build interface objects. Every
// module links this; each supplies its own table (moduleClassTable).
#include <cstring>

#include "frame/classtable.h"
#include "frame/object.h"
#include "tavsound/ids.h"

namespace tav {
namespace {

using ClassCallback = uint32_t (*)(const ZELID* classId, int32_t classVersion, uint32_t size,
                                   ZELCREATEPROC create, ZELDESTROYPROC destroy, void* context);
using InterfaceCallback = uint32_t (*)(const ZELID* classId, int32_t classVersion, const ZELID* iid,
                                       int32_t interfaceVersion, ZELBUILDERPROC builder,
                                       void* context);

// The tables hold no version numbers, so this one value is reported for every class and every
// interface.
constexpr int32_t kVersion = 1;

// Visits the rows matching the filter (none = every row): the class callback
// once per row, then the interface callback per interface; with askedFor, the
// interfaces answered only when asked for last. The first nonzero callback
// value ends the walk and is its result.
uint32_t WALKCLASSTABLE(const ZELID* filter, ClassCallback onClass, InterfaceCallback onInterface,
                        void* context, bool askedFor = false) {
  // Class rows go first, then extensions, then the askedFor rows. As a nonzero return ends the
  // walk, a lookup takes the earliest match: a class's own interface wins over an extension row
  // with the same ids.
  const ClassTable table = moduleClassTable();
  for (uint32_t r = 0; r < table.count; ++r) {
    const ClassRow& row = table.rows[r];
    // The null test must come first: ZELEQUALID gives 0 for a null pointer, so without it an
    // unfiltered walk would skip every row.
    if (filter != nullptr && ZELEQUALID(filter, row.classId) == 0) continue;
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
  // The remaining rows describe interfaces only, so a walk with just a class callback has nothing
  // more to visit.
  if (onInterface == nullptr) return 0;
  // These rows name their own class, so the filter is applied to each again; an extension is
  // visited even when no class row matched.
  const auto walk = [&](const ExtensionRow* rows, uint32_t count) -> uint32_t {
    for (uint32_t e = 0; e < count; ++e) {
      const ExtensionRow& row = rows[e];
      if (filter != nullptr && ZELEQUALID(filter, row.classId) == 0) continue;
      if (const uint32_t stop = onInterface(row.classId, kVersion, row.entry.iid, kVersion,
                                            row.entry.builder, context)) {
        return stop;
      }
    }
    return 0;
  };
  if (const uint32_t stop = walk(table.extensions, table.extensionCount)) return stop;
  return askedFor ? walk(table.askedFor, table.askedForCount) : 0;
}

// Points straight at the caller's outputs, which stay unwritten when no class row matches; found
// tells the two cases apart.
struct _NUBOGETCLASSFORMREC {
  uint32_t* sizeOut;
  ZELCREATEPROC* createOut;
  ZELDESTROYPROC* destroyOut;
  uint8_t found;
};

// interfaceId is the id sought; builder stays null until a matching row supplies one.
struct _NUBOGETCLASSINTERFACEREC {
  const ZELID* interfaceId;
  ZELBUILDERPROC builder;
};

// Serves both passes of DLLGETCLASSINFO: with next null entries are only counted, otherwise next
// is the slot to fill.
struct _NUBOGETCLASSINFOREC {
  uint32_t count;
  CLASSINFOENTRY* next;
};

// Returning 1 ends the walk, so the first row with the class id decides.
uint32_t DLL_NUBOGETCLASSFORM(const ZELID*, int32_t, uint32_t size, ZELCREATEPROC create,
                              ZELDESTROYPROC destroy, void* context) {
  auto* rec = static_cast<_NUBOGETCLASSFORMREC*>(context);
  *rec->sizeOut = size;
  *rec->createOut = create;
  *rec->destroyOut = destroy;
  rec->found = 1;
  return 1;
}

uint32_t DLL_NUBOGETCLASSINTERFACE(const ZELID*, int32_t, const ZELID* iid, int32_t,
                                   ZELBUILDERPROC builder, void* context) {
  auto* rec = static_cast<_NUBOGETCLASSINTERFACEREC*>(context);
  // The walk filters by class only, so the interface id is compared here; 0 moves on to the next
  // interface.
  if (ZELEQUALID(iid, rec->interfaceId) == 0) return 0;
  rec->builder = builder;
  return 1;
}

void putInfoEntry(_NUBOGETCLASSINFOREC* rec, const ZELID& classId, int32_t classVersion,
                  const ZELID& iid, int32_t interfaceVersion) {
  // Counted before the null test, so the measuring and the filling pass agree on what an entry is.
  ++rec->count;
  if (rec->next == nullptr) return;
  *rec->next = CLASSINFOENTRY{classId, classVersion, iid, interfaceVersion};
  ++rec->next;
}

// Lists the class itself as one entry under IID_ICLASSFACTORY, ahead of the entries for its row's
// interfaces. Returning 0 keeps the walk going through the whole table.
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

// Walks the table twice, first to count and then to fill an array from the caller's allocator,
// ended by an entry with null ids. With two classes of three interfaces each and one extension,
// the count is 2 + 6 + 1 = 9 and room for 10 entries is requested.
TAVSOUND_EXPORT ZELRESULT DLLGETCLASSINFO(IZELALLOCATOR* allocator, CLASSINFOENTRY** out) {
  using namespace tav;
  if (allocator == nullptr || out == nullptr) return kResultFailed;
  _NUBOGETCLASSINFOREC rec{0, nullptr};
  // askedFor stays false, so interfaces that DLLGETINTERFACE finds only in the askedFor rows are
  // not listed. Both walks must pass the same arguments, or the second could write past the array.
  WALKCLASSTABLE(nullptr, DLL_NUBOGCFINFO, DLL_NUBOGCIINFO, &rec);
  auto* table = static_cast<CLASSINFOENTRY*>(
      allocator->ALLOCATE((rec.count + 1) * static_cast<uint32_t>(sizeof(CLASSINFOENTRY))));
  *out = table;
  // *out has already been set, so the caller sees null on this failure.
  if (table == nullptr) return kResultOutOfMemory;
  rec = _NUBOGETCLASSINFOREC{0, table};
  // Leaves rec.next one past the last entry, which is where the terminator goes.
  WALKCLASSTABLE(nullptr, DLL_NUBOGCFINFO, DLL_NUBOGCIINFO, &rec);
  *rec.next = CLASSINFOENTRY{kNullId, 0, kNullId, 0};
  return kResultOk;
}

TAVSOUND_EXPORT ZELRESULT DLLGETCLASSFORM(const ZELID* classId, uint32_t* size,
                                          ZELCREATEPROC* create, ZELDESTROYPROC* destroy) {
  using namespace tav;
  if (classId == nullptr || size == nullptr || create == nullptr || destroy == nullptr) {
    return kResultFailed;
  }
  _NUBOGETCLASSFORMREC rec{size, create, destroy, 0};
  // The null interface callback limits the lookup to class rows; a class known only through
  // extensions gives kResultNoClass.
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
  // Includes the askedFor rows, searched last, so they answer only if no other row did.
  WALKCLASSTABLE(classId, nullptr, DLL_NUBOGETCLASSINTERFACE, &rec, /*askedFor=*/true);
  if (rec.builder == nullptr) return kResultNoInterface;
  // The builder's own result is passed on, so a failure to build reaches the caller unchanged.
  return rec.builder(instance, out);
}

// Ignores its arguments and refuses every request; classes are reached through DLLGETCLASSFORM and
// DLLGETINTERFACE instead.
TAVSOUND_EXPORT ZELRESULT DLLGETCLASSOBJECT(void*, void*, void*) {
  return kResultNoClass;
}

TAVSOUND_EXPORT ZELRESULT DLLCANUNLOADNOW() {
  // Relaxed order is enough to read the counter alone; the answer is a snapshot and orders no
  // other memory access.
  return tav::liveCount().load(std::memory_order_relaxed) == 0 ? kResultOk : kResultObjectsAlive;
}

// Compares the four 32-bit words in order; an empty pointer equals nothing.
TAVSOUND_EXPORT uint32_t ZELEQUALID(const ZELID* a, const ZELID* b) {
  if (a == nullptr || b == nullptr) return 0;
  for (int word = 0; word < 4; ++word) {
    uint32_t x;
    uint32_t y;
    // Copying avoids any alignment demand on the id's bytes; the offsets 0, 4, 8 and 12 cover 16
    // bytes. Only equality is tested, so byte order does not matter.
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
