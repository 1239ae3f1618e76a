/* The host services of the C host (see c_services.h). Every object is a
   struct whose first member is its interface, so a pointer to the object is
   a pointer to the interface; the service objects live inside the host and
   are not counted. */
#define _POSIX_C_SOURCE 200809L

#include "c_services.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Numbers are this base plus the name's index in Host.names, so the first name gets 0xC000 and the
   third 0xC002. Requests carry the number in 16 bits, which leaves room for 0x4000 (16384) names
   above the base. */
#define FIRST_FORMAT_NUMBER 0xC000u
/* Steps back from an embedded interface to the struct around it. The pointer must really be that
   member of such a struct: if blocks sat 16 bytes into Host, OWNER(Host, blocks, p) would give p -
   16. */
#define OWNER(type, member, pointer) ((type*)((char*)(pointer)-offsetof(type, member)))

/* One slot of the handle table. A freed slot stays in the list with used cleared, so the handles
   behind it keep their numbers. */
typedef struct Block {
  void* data;
  /* The size reported to callers. It can be smaller than the allocation after a block was shrunk
     while locked. */
  uint32_t size;
  /* While this is not zero, blocksSetSize leaves data at its address. */
  uint32_t locks;
  int used;
} Block;

/* The host object with its services embedded. iface must stay first because the IZELHOST methods
   cast their self pointer straight to Host; the other interfaces can sit at any offset, since
   OWNER works out the way back from each. */
typedef struct Host {
  IZELHOST iface; /* first */
  IZELALLOCATOR allocator;
  IZELBLOCKMEMORY blocks;
  IZELDICTSERVICES dictServices;
  IZELFORMATNAMES formatNames;
  IZELDATASERVICES dataServices;
  /* The dlopen handle, held until cHostFree because the two procedures below and the instances'
     code lie in that library. */
  void* module;
  DLLGETCLASSFORMPROC getClassForm;
  DLLGETINTERFACEPROC getInterface;
  /* Counts module instances, allocator blocks, handle blocks, dictionaries, file streams and data
     objects that are not yet released. The code that creates one adds 1 and the code that frees it
     takes 1 away, so a new kind of object has to do both. */
  long live;
  char** names; /* format names, numbered from FIRST_FORMAT_NUMBER */
  uint32_t nameCount;
  Block* blockList; /* handle n is blockList[n - 1] */
  uint32_t blockCount;
} Host;

/* Compares the raw bytes, which is enough as long as ZELID has no padding. */
static int sameId(const ZELID* a, const ZELID* b) {
  return memcmp(a, b, sizeof *a) == 0;
}

/* ---- Instances of the module's classes ---------------------------------- */

/* Kept after the instance record: the record's first six words are the host
   header, word 0 the instance's own table. */
typedef struct InstanceState {
  Host* host;
  /* Handed back to the module on each interface query, since getInterface wants the class as well
     as the instance. */
  ZELID classId;
  uint32_t refs;
  /* Stays NULL until create has succeeded, and after that too if the module supplies no destroy
     procedure. */
  ZELDESTROYPROC destroy;
} InstanceState;

/* Works on the start of a record whose header newModuleInstance has filled in; hostWord1 is the
   link from the record to the state behind it. */
static InstanceState* stateOf(IZELUNKNOWN* instance) {
  return (InstanceState*)((ZELHOSTHEADER*)instance)->hostWord1;
}
/* The host keeps no list of a class's interfaces: the query goes on to the module's getInterface.
   *out is cleared first, so a refused query with a valid out does not leave an old pointer there. */
static ZELRESULT instanceQueryInterface(IZELUNKNOWN* self, const ZELID* iid, void** out) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  if (iid == NULL) return TAV_RESULT_FAILED;
  InstanceState* state = stateOf(self);
  return state->host->getInterface(self, &state->classId, iid, out);
}
static uint32_t instanceAddRef(IZELUNKNOWN* self) {
  return ++stateOf(self)->refs;
}
/* At the last release destroy runs while the record and its state are still whole. The live count
   has to change before free, because the host pointer is read from the memory being freed. */
static uint32_t instanceRelease(IZELUNKNOWN* self) {
  InstanceState* state = stateOf(self);
  const uint32_t refs = --state->refs;
  if (refs == 0) {
    if (state->destroy) state->destroy(self);
    /* Must come before the free below, which takes state with it. */
    --state->host->live;
    free(self); /* the state lies in the same allocation */
  }
  return refs;
}
static const IZELUNKNOWNVtbl kInstanceTable = {instanceQueryInterface, instanceAddRef,
                                               instanceRelease};

/* Adds 15 and clears the low four bits: 100 becomes 115 and then 112, while 112 stays 112. */
static size_t roundUp16(size_t n) {
  return (n + 15) & ~(size_t)15;
}

/* Builds an instance in one allocation, the module's record followed by the host's InstanceState,
   and asks the module for the wanted interface. The host holds a reference of its own during
   construction and drops it at the end, so the caller is left with just what getInterface gave
   out. */
static ZELRESULT newModuleInstance(Host* h, const ZELID* classId, const ZELID* iid, void** out) {
  uint32_t size = 0;
  ZELCREATEPROC create = NULL;
  ZELDESTROYPROC destroy = NULL;
  ZELRESULT r = h->getClassForm(classId, &size, &create, &destroy);
  if (r != TAV_RESULT_OK) return r;
  /* The header is written at the start of the record, so a smaller record would be overrun. */
  if (size < sizeof(ZELHOSTHEADER)) return TAV_RESULT_FAILED;
  /* Rounding the record puts the state on a 16-byte boundary as well. With a record of 100 bytes
     the state starts at 112; if the state takes 40 bytes, the sum of 152 is rounded to 160,
     because aligned_alloc is given a multiple of its alignment. */
  const size_t recordBytes = roundUp16(size);
  unsigned char* record = aligned_alloc(16, roundUp16(recordBytes + sizeof(InstanceState)));
  if (record == NULL) return TAV_RESULT_OUT_OF_MEMORY;
  /* Gives create a zeroed record and leaves state->destroy NULL until it is set below. */
  memset(record, 0, recordBytes + sizeof(InstanceState));
  InstanceState* state = (InstanceState*)(record + recordBytes);
  state->host = h;
  state->classId = *classId;
  /* The construction reference. It keeps a balanced ADDREF and RELEASE during create or
     getInterface from bringing the count to zero and freeing the record early. */
  state->refs = 1;
  /* The header is complete before create runs, so the module's code can use the host, its
     allocator and the reference count from the start. */
  ZELHOSTHEADER* header = (ZELHOSTHEADER*)record;
  header->hostObject = &kInstanceTable;
  header->hostWord1 = state;
  header->hostServices = &h->iface;
  header->hostAllocator = &h->allocator;
  ++h->live;
  /* A failed create is undone by hand, not through instanceRelease: the count is taken back and
     the memory freed without a call to destroy. */
  if (create != NULL && (r = create(record)) != TAV_RESULT_OK) {
    --h->live;
    free(record);
    return r;
  }
  state->destroy = destroy; /* only an instance whose create ran is destroyed */
  r = h->getInterface(record, classId, iid, out);
  if (r != TAV_RESULT_OK) *out = NULL;
  /* If getInterface failed, this drops the last reference and the instance is destroyed here.
     Either way record may be gone afterwards, which is why the result is kept in r. */
  instanceRelease((IZELUNKNOWN*)record); /* the interface object holds its own reference */
  return r;
}

/* ---- Services that live as long as the host (not counted) ---------------- */

static uint32_t staticRef(void* self) {
  (void)self;
  /* No count is kept, so releasing a service does not tear it down; the services end with the Host
     they are embedded in, in cHostFree. */
  return 1;
}

/* Maps an identifier to the service embedded in this host. NULL means the host has no such
   service, which answer turns into TAV_RESULT_NO_INTERFACE. IZELHOST and IZELUNKNOWN are not in
   the list; the callers that support IZELUNKNOWN test for it first. */
static void* serviceFor(Host* h, const ZELID* iid) {
  if (sameId(iid, &IID_IZELDICTSERVICES)) return &h->dictServices;
  if (sameId(iid, &IID_IZELFORMATNAMES)) return &h->formatNames;
  if (sameId(iid, &IID_IZELDATASERVICES)) return &h->dataServices;
  if (sameId(iid, &IID_IZELBLOCKMEMORY)) return &h->blocks;
  if (sameId(iid, &IID_IZELALLOCATOR)) return &h->allocator;
  return NULL;
}

/* Writes *out in both cases, so a failed query leaves NULL there. It takes no reference: a caller
   with a counted object has to add one before, as COUNTED_UNKNOWN does. */
static ZELRESULT answer(void* object, void** out) {
  *out = object;
  return object ? TAV_RESULT_OK : TAV_RESULT_NO_INTERFACE;
}

/* IZELHOST */
static ZELRESULT hostQueryInterface(IZELHOST* self, const ZELID* iid, void** out) {
  if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;
  Host* h = (Host*)self;
  if (sameId(iid, &IID_IZELUNKNOWN) || sameId(iid, &IID_IZELHOST)) return answer(self, out);
  /* The host itself answers for just these two services. The dictionary, format name and data
     services are reached through hostNewInstance with CLSID_HOSTSERVICES, or from another service
     object. */
  if (sameId(iid, &IID_IZELBLOCKMEMORY)) return answer(&h->blocks, out);
  if (sameId(iid, &IID_IZELALLOCATOR)) return answer(&h->allocator, out);
  return answer(NULL, out);
}
static uint32_t hostAddRef(IZELHOST* self) {
  return staticRef(self);
}
static uint32_t hostRelease(IZELHOST* self) {
  return staticRef(self);
}
/* Serves two kinds of request: CLSID_HOSTSERVICES gives one of the embedded services, with nothing
   created or counted, and any other class identifier is passed on to the module. */
static ZELRESULT hostNewInstance(IZELHOST* self, const ZELID* classId, const ZELID* iid,
                                 void** out) {
  if (classId == NULL || iid == NULL || out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  Host* h = (Host*)self;
  if (sameId(classId, &CLSID_HOSTSERVICES)) return answer(serviceFor(h, iid), out);
  return newModuleInstance(h, classId, iid, out);
}
static IZELCACHE* hostGetRegistry(IZELHOST* self) {
  (void)self;
  return NULL; /* no registry */
}
static const IZELHOSTVtbl kHostTable = {hostQueryInterface, hostAddRef, hostRelease,
                                        hostNewInstance, hostGetRegistry};

/* Every service object answers for the others. */
#define SERVICE_UNKNOWN(I, member)                                                 \
  static ZELRESULT member##QueryInterface(I* self, const ZELID* iid, void** out) { \
    if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;                      \
    if (sameId(iid, &IID_IZELUNKNOWN)) return answer(self, out);                   \
    return answer(serviceFor(OWNER(Host, member, self), iid), out);                \
  }                                                                                \
  static uint32_t member##AddRef(I* self) {                                        \
    return staticRef(self);                                                        \
  }                                                                                \
  static uint32_t member##Release(I* self) {                                       \
    return staticRef(self);                                                        \
  }

/* QUERYINTERFACE, ADDREF and RELEASE of a counted object of type T, whose
   interface I has the identifier IID; T##Free tears it down at the last
   release. */
#define COUNTED_UNKNOWN(T, I, IID)                                            \
  static void T##Free(T* object);                                             \
  static ZELRESULT T##QueryInterface(I* self, const ZELID* iid, void** out) { \
    if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;                 \
    if (sameId(iid, &IID_IZELUNKNOWN) || sameId(iid, &IID)) {                 \
      ++((T*)self)->refs;                                                     \
      return answer(self, out);                                               \
    }                                                                         \
    return answer(NULL, out);                                                 \
  }                                                                           \
  static uint32_t T##AddRef(I* self) {                                        \
    return ++((T*)self)->refs;                                                \
  }                                                                           \
  static uint32_t T##Release(I* self) {                                       \
    T* object = (T*)self;                                                     \
    const uint32_t refs = --object->refs;                                     \
    if (refs == 0) {                                                          \
      --object->host->live;                                                   \
      T##Free(object);                                                        \
    }                                                                         \
    return refs;                                                              \
  }

/* IZELALLOCATOR */
SERVICE_UNKNOWN(IZELALLOCATOR, allocator)
static void* allocatorAllocate(IZELALLOCATOR* self, uint32_t size) {
  /* Memory is zeroed, and a request for 0 bytes still gets one byte, so NULL means failure and
     nothing else. */
  void* p = calloc(1, size ? size : 1);
  if (p) ++OWNER(Host, allocator, self)->live;
  return p;
}
static void allocatorFree(IZELALLOCATOR* self, void* block) {
  /* Returning before the count changes keeps live right, since no allocation was counted for NULL. */
  if (block == NULL) return;
  --OWNER(Host, allocator, self)->live;
  free(block);
}
static const IZELALLOCATORVtbl kAllocatorTable = {
    allocatorQueryInterface, allocatorAddRef, allocatorRelease, allocatorAllocate, allocatorFree};

/* IZELBLOCKMEMORY: handles count from 1. */
SERVICE_UNKNOWN(IZELBLOCKMEMORY, blocks)
static Block* blockOf(IZELBLOCKMEMORY* self, uint32_t handle) {
  Host* h = OWNER(Host, blocks, self);
  if (handle == 0 || handle > h->blockCount || !h->blockList[handle - 1].used) return NULL;
  return &h->blockList[handle - 1];
}
/* Takes the first free slot before growing the table. With handles 1 to 3 given out and 2 freed,
   the next call stops at n = 1 and returns 2 again, so an old handle may come to name a newer
   block. 0 reports failure. */
static uint32_t blocksNew(IZELBLOCKMEMORY* self, uint32_t size) {
  Host* h = OWNER(Host, blocks, self);
  uint32_t n = 0;
  while (n < h->blockCount && h->blockList[n].used) ++n;
  if (n == h->blockCount) {
    /* The result goes into a separate variable because a failed realloc leaves the old table valid
       and still in use. */
    Block* grown = realloc(h->blockList, (h->blockCount + 1) * sizeof *grown);
    if (grown == NULL) return 0;
    h->blockList = grown;
    ++h->blockCount;
  }
  void* data = calloc(1, size ? size : 1);
  if (data == NULL) return 0;
  h->blockList[n] = (Block){data, size, 0, 1};
  ++h->live;
  return n + 1;
}
/* An unlocked block may move, and bytes gained by growth read as zero. Going from 60 to 80 bytes
   clears offsets 60 to 79. */
static ZELRESULT blocksSetSize(IZELBLOCKMEMORY* self, uint32_t handle, uint32_t size) {
  Block* b = blockOf(self, handle);
  if (b == NULL || size == 0) return TAV_RESULT_FAILED;
  if (b->locks != 0) { /* a locked block keeps its address: it only shrinks */
    /* Compares with the current size, not with the allocation: a block of 100 shrunk to 60 under a
       lock cannot go back to 80 until it is unlocked. */
    if (size > b->size) return TAV_RESULT_FAILED;
    b->size = size;
    return TAV_RESULT_OK;
  }
  void* data = realloc(b->data, size);
  if (data == NULL) return TAV_RESULT_OUT_OF_MEMORY;
  if (size > b->size) memset((char*)data + b->size, 0, size - b->size);
  b->data = data;
  b->size = size;
  return TAV_RESULT_OK;
}
/* Frees the data but leaves the slot in the table for blocksNew to use again. */
static ZELRESULT blocksFree(IZELBLOCKMEMORY* self, uint32_t handle) {
  Block* b = blockOf(self, handle);
  if (b == NULL) return TAV_RESULT_FAILED;
  free(b->data);
  b->used = 0;
  --OWNER(Host, blocks, self)->live;
  return TAV_RESULT_OK;
}
/* 0 stands for an unknown handle, but also for a block created with size 0. */
static uint32_t blocksGetSize(IZELBLOCKMEMORY* self, uint32_t handle) {
  Block* b = blockOf(self, handle);
  return b ? b->size : 0;
}
static uint32_t blocksGetLockCount(IZELBLOCKMEMORY* self, uint32_t handle) {
  Block* b = blockOf(self, handle);
  return b ? b->locks : 0;
}
/* Locks nest by counting: after two calls it takes two unlocks before the block may move again.
   The address returned holds across blocksSetSize while a lock remains. */
static void* blocksLock(IZELBLOCKMEMORY* self, uint32_t handle) {
  Block* b = blockOf(self, handle);
  if (b == NULL) return NULL;
  ++b->locks;
  return b->data;
}
static ZELRESULT blocksUnlock(IZELBLOCKMEMORY* self, uint32_t handle) {
  Block* b = blockOf(self, handle);
  /* An unlock without a matching lock is refused, which keeps the unsigned count from wrapping
     below zero. */
  if (b == NULL || b->locks == 0) return TAV_RESULT_FAILED;
  --b->locks;
  return TAV_RESULT_OK;
}
static const IZELBLOCKMEMORYVtbl kBlocksTable = {
    blocksQueryInterface, blocksAddRef,  blocksRelease,      blocksNew,  blocksSetSize,
    blocksFree,           blocksGetSize, blocksGetLockCount, blocksLock, blocksUnlock};

/* ---- Dictionaries ---------------------------------------------------------- */

typedef struct Entry {
  char* key;
  uint32_t type;
  uint8_t* bytes; /* every type but interfaces */
  /* The length of bytes, with the terminator counted for strings. It is 0 for interfaces, so the
     query methods report TAV_INTERFACE_VALUE_SIZE for them instead. */
  uint32_t size;
  IZELUNKNOWN* object; /* TAV_VALUE_INTERFACE, held counted */
} Entry;

/* A counted dictionary over a plain array that is searched from the front. iface must be first, as
   COUNTED_UNKNOWN and the dict methods cast between the two pointers. */
typedef struct Dict {
  IZELDICT iface;
  uint32_t refs;
  Host* host;
  Entry* entries; /* in insertion order */
  uint32_t count;
} Dict;

/* Declared ahead of its contents because newDict needs the address, while the methods listed in
   the table come later. */
static const IZELDICTVtbl kDictTable;

/* The new dictionary starts with one reference, which belongs to the caller. The live count added
   here is taken back by the last DictRelease. */
static IZELDICT* newDict(Host* h) {
  Dict* d = calloc(1, sizeof *d);
  if (d == NULL) return NULL;
  d->iface.lpVtbl = &kDictTable;
  d->refs = 1;
  d->host = h;
  ++h->live;
  return &d->iface;
}

/* The exact size a type demands, or 0 for types of variable length such as strings and identifier
   lists. */
static uint32_t fixedSize(uint32_t type) {
  switch (type) {
    case TAV_VALUE_INTERFACE:
      return TAV_INTERFACE_VALUE_SIZE;
    case TAV_VALUE_LONG:
      return 4;
    case TAV_VALUE_BOOL:
      return 1;
    case TAV_VALUE_ID:
      return 16;
    case TAV_VALUE_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

/* Compares keys exactly, case included. The pointer goes stale when slot grows the array or an
   entry is removed. */
static Entry* findEntry(Dict* d, const char* key) {
  for (uint32_t i = 0; i < d->count; ++i)
    if (strcmp(d->entries[i].key, key) == 0) return &d->entries[i];
  return NULL;
}

/* The entry of key: an existing one keeps its place, a new one goes last. */
static Entry* slot(Dict* d, const char* key) {
  Entry* e = findEntry(d, key);
  if (e != NULL) return e;
  /* The key is copied before the array grows, so either failure leaves the dictionary as it was:
     count is unchanged, and d->entries stays valid if realloc fails. */
  char* copy = strdup(key);
  Entry* grown = copy ? realloc(d->entries, (d->count + 1) * sizeof *grown) : NULL;
  if (grown == NULL) {
    free(copy);
    return NULL;
  }
  d->entries = grown;
  e = &d->entries[d->count++];
  /* Zeroed so that store finds no old bytes or object to drop. A new entry has type 0, which
     dictPutValue refuses as a value type, until store fills it. */
  memset(e, 0, sizeof *e);
  e->key = copy;
  return e;
}

/* Replaces the entry's value; what it held is released last. */
static void store(Entry* e, uint32_t type, IZELUNKNOWN* object, uint8_t* bytes, uint32_t size) {
  /* Saved because a release can run other code, even code that comes back to this dictionary. By
     then the entry is consistent again and e is no longer needed. */
  IZELUNKNOWN* old = e->object;
  free(e->bytes);
  e->type = type;
  e->object = object;
  e->bytes = bytes;
  e->size = size;
  if (old) old->lpVtbl->RELEASE(old);
}

static void clearEntries(Dict* d) {
  Entry* entries = d->entries;
  const uint32_t count = d->count;
  /* The array is detached first, so a release in the loop that leads back to this dictionary finds
     it empty and not half freed. */
  d->entries = NULL;
  d->count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    free(entries[i].key);
    free(entries[i].bytes);
    if (entries[i].object) entries[i].object->lpVtbl->RELEASE(entries[i].object);
  }
  free(entries);
}

/* The generated methods rely on Dict having iface first and fields named refs and host. */
COUNTED_UNKNOWN(Dict, IZELDICT, IID_IZELDICT)
static void DictFree(Dict* d) {
  clearEntries(d);
  free(d);
}
static ZELRESULT dictClear(IZELDICT* self) {
  clearEntries((Dict*)self);
  return TAV_RESULT_OK;
}
/* Creates an empty dictionary under key, replacing any value already there. The caller gets the
   pointer without a reference of its own, so it must ADDREF the dictionary to keep it beyond the
   life of the entry. */
static ZELRESULT dictNewSubDict(IZELDICT* self, IZELDICT** out, const char* key) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  if (key == NULL) return TAV_RESULT_FAILED;
  Dict* d = (Dict*)self;
  Entry* e = slot(d, key);
  IZELDICT* sub = e ? newDict(d->host) : NULL;
  if (sub == NULL) return TAV_RESULT_OUT_OF_MEMORY;
  store(e, TAV_VALUE_INTERFACE, (IZELUNKNOWN*)sub, NULL, 0); /* the entry takes its reference */
  *out = sub;
  return TAV_RESULT_OK;
}
static ZELRESULT dictGetValue(IZELDICT* self, uint32_t type, void* buffer, uint32_t size,
                              const char* key) {
  if (key == NULL || (buffer == NULL && size != 0)) return TAV_RESULT_FAILED;
  /* The type must match exactly; nothing is converted between types. */
  const Entry* e = findEntry((Dict*)self, key);
  if (e == NULL || e->type != type) return TAV_RESULT_FAILED;
  if (type == TAV_VALUE_INTERFACE) {
    if (size < TAV_INTERFACE_VALUE_SIZE) return TAV_RESULT_FAILED;
    /* The pointer is copied without an ADDREF. It stays good while the entry holds the object; a
       caller that needs it longer takes its own reference. */
    memcpy(buffer, &e->object, sizeof e->object);
    return TAV_RESULT_OK;
  }
  /* With no room asked for, a call succeeds as a test that key exists with this type; interfaces
     have been dealt with above and do need the room. */
  if (size == 0) return TAV_RESULT_OK;
  /* Stored "hello" has size 6. Read into 4 bytes, it gives "hel" and a terminator. */
  if (type == TAV_VALUE_STRING && e->size > size) { /* cut to fit, still terminated */
    memcpy(buffer, e->bytes, size - 1);
    ((char*)buffer)[size - 1] = 0;
    return TAV_RESULT_OK;
  }
  /* Other types copy the smaller of the two sizes, and the rest of a larger buffer is left
     untouched. The caller is not told how much was copied; dictGetValueInfo gives the stored size. */
  memcpy(buffer, e->bytes, e->size < size ? e->size : size);
  return TAV_RESULT_OK;
}
/* Checks the arguments, then stores a private copy of the bytes, or a counted reference for an
   interface. A size of 0 means the natural size for types of fixed size and "measure it" for
   strings. */
static ZELRESULT dictPutValue(IZELDICT* self, uint32_t type, const void* value, uint32_t size,
                              const char* key) {
  if (key == NULL || type == 0 || type == 2 || type == 4 || type == 5 || type > 10)
    return TAV_RESULT_FAILED;
  const uint32_t fixed = fixedSize(type);
  /* NULL is accepted just for an empty value of variable length that is not a string. */
  if (value == NULL && (size != 0 || type == TAV_VALUE_STRING || fixed != 0))
    return TAV_RESULT_FAILED;
  if (fixed != 0) {
    if (size == 0) size = fixed;
    if (size != fixed) return TAV_RESULT_FAILED;
  }
  if (type == TAV_VALUE_ID_LIST && size % 16 != 0) return TAV_RESULT_FAILED;
  Entry* e = slot((Dict*)self, key);
  if (e == NULL) return TAV_RESULT_OUT_OF_MEMORY;
  if (type == TAV_VALUE_INTERFACE) {
    IZELUNKNOWN* object = NULL;
    memcpy(&object, value, sizeof object);
    /* The new reference is taken before store releases the old one. If the same object is stored
       again under its key, the reverse order could destroy it in between. */
    if (object) object->lpVtbl->ADDREF(object);
    store(e, type, object, NULL, 0);
    return TAV_RESULT_OK;
  }
  /* For strings length becomes the stored size with its terminator. "abc" with size 3 has no zero
     at the end, so 4 bytes are stored; with size 4 or 0 it is also 4. */
  uint32_t length = size;
  if (type == TAV_VALUE_STRING) {
    if (size == 0) length = (uint32_t)strlen(value) + 1;
    if (((const char*)value)[length - 1] != 0) ++length; /* stored terminated */
  }
  uint8_t* copy = malloc(length ? length : 1);
  if (copy == NULL) return TAV_RESULT_OUT_OF_MEMORY;
  /* How many bytes may be read from value: a string passed with a size may have no terminator, so
     the extra byte counted in length must not be read from it. */
  const uint32_t given = type == TAV_VALUE_STRING && size != 0 ? size : length;
  memcpy(copy, value, given < length ? given : length);
  if (type == TAV_VALUE_STRING) copy[length - 1] = 0;
  store(e, type, NULL, copy, length);
  return TAV_RESULT_OK;
}
static ZELRESULT dictRemoveKey(IZELDICT* self, const char* key) {
  if (key == NULL) return TAV_RESULT_FAILED;
  Dict* d = (Dict*)self;
  Entry* e = findEntry(d, key);
  if (e == NULL) return TAV_RESULT_FAILED;
  /* Works on a copy, since the memmove overwrites the slot. The object is released last, when the
     array and count are already in order for any code the release runs. */
  Entry gone = *e;
  /* Closes the gap and keeps insertion order. With 4 entries, removing index 1 moves the 2 behind
     it down. */
  memmove(e, e + 1, (size_t)(d->entries + d->count - (e + 1)) * sizeof *e);
  --d->count;
  free(gone.key);
  free(gone.bytes);
  if (gone.object) gone.object->lpVtbl->RELEASE(gone.object);
  return TAV_RESULT_OK;
}
static ZELRESULT dictCountKeys(IZELDICT* self, uint32_t* count) {
  if (count == NULL) return TAV_RESULT_FAILED;
  *count = ((Dict*)self)->count;
  return TAV_RESULT_OK;
}
/* Walks the keys in insertion order, with index from 0. The key returned still belongs to the
   entry: it survives the addition of others but not the removal of its own. Removing an entry
   shifts the later indexes down by one. */
static ZELRESULT dictGetNthKey(IZELDICT* self, uint32_t index, uint32_t* type, uint32_t* size,
                               const char** key) {
  Dict* d = (Dict*)self;
  if (type == NULL || key == NULL || index >= d->count) return TAV_RESULT_FAILED;
  const Entry* e = &d->entries[index];
  *type = e->type;
  if (size) *size = e->type == TAV_VALUE_INTERFACE ? TAV_INTERFACE_VALUE_SIZE : e->size;
  *key = e->key;
  return TAV_RESULT_OK;
}
static ZELRESULT dictGetValueInfo(IZELDICT* self, uint32_t* type, uint32_t* size, const char* key) {
  if (size == NULL || key == NULL) return TAV_RESULT_FAILED;
  const Entry* e = findEntry((Dict*)self, key);
  if (e == NULL) return TAV_RESULT_FAILED;
  if (type) *type = e->type;
  *size = e->type == TAV_VALUE_INTERFACE ? TAV_INTERFACE_VALUE_SIZE : e->size;
  return TAV_RESULT_OK;
}
static const IZELDICTVtbl kDictTable = {
    DictQueryInterface, DictAddRef,    DictRelease,   dictClear,     dictNewSubDict,  dictGetValue,
    dictPutValue,       dictRemoveKey, dictCountKeys, dictGetNthKey, dictGetValueInfo};

/* IZELDICTSERVICES */
SERVICE_UNKNOWN(IZELDICTSERVICES, dictServices)
static ZELRESULT dictServicesNewDict(IZELDICTSERVICES* self, IZELDICT** out) {
  /* The caller owns the single reference of the new dictionary. */
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = newDict(OWNER(Host, dictServices, self));
  return *out ? TAV_RESULT_OK : TAV_RESULT_OUT_OF_MEMORY;
}
static const IZELDICTSERVICESVtbl kDictServicesTable = {
    dictServicesQueryInterface, dictServicesAddRef, dictServicesRelease, dictServicesNewDict};

/* IZELFORMATNAMES: every name gets the next number. */
SERVICE_UNKNOWN(IZELFORMATNAMES, formatNames)
static ZELRESULT formatNamesGetNumber(IZELFORMATNAMES* self, const char* name,
                                      ZELFORMATREQUEST* request) {
  if (name == NULL || request == NULL) return TAV_RESULT_FAILED;
  Host* h = OWNER(Host, formatNames, self);
  uint32_t n = 0;
  while (n < h->nameCount && strcmp(h->names[n], name) != 0) ++n;
  if (n == h->nameCount) {
    char* copy = strdup(name);
    char** grown = copy ? realloc(h->names, (n + 1) * sizeof *grown) : NULL;
    if (grown == NULL) {
      free(copy);
      return TAV_RESULT_OUT_OF_MEMORY;
    }
    /* n still equals the old count here, so it is also the index of the name just added and the
       sum below fits both cases. */
    h->names = grown;
    h->names[h->nameCount++] = copy;
  }
  request->formatNumber = (uint16_t)(FIRST_FORMAT_NUMBER + n);
  return TAV_RESULT_OK;
}
static const IZELFORMATNAMESVtbl kFormatNamesTable = {formatNamesQueryInterface, formatNamesAddRef,
                                                      formatNamesRelease, formatNamesGetNumber};

/* The reverse of formatNamesGetNumber. Testing the lower bound first keeps the unsigned
   subtraction from wrapping. The text belongs to the host. */
static const char* formatName(Host* h, uint32_t number) {
  if (number < FIRST_FORMAT_NUMBER || number - FIRST_FORMAT_NUMBER >= h->nameCount) return NULL;
  return h->names[number - FIRST_FORMAT_NUMBER];
}

/* ---- File streams and data objects --------------------------------------- */

typedef struct FileStream {
  IZELSTREAM iface;
  uint32_t refs;
  Host* host;
  char* path;
  FILE* file;
  /* position and end are kept here and not read back from file. end is measured at opening and
     raised by writes through this stream, so growth of the file by other means goes unnoticed
     until it is opened again. */
  uint32_t mode, options, position, end;
} FileStream;

COUNTED_UNKNOWN(FileStream, IZELSTREAM, IID_IZELSTREAM)
static void FileStreamFree(FileStream* s) {
  if (s->file) fclose(s->file);
  free(s->path);
  free(s);
}
static ZELRESULT fsOpen(IZELSTREAM* self, uint32_t mode, uint32_t options) {
  FileStream* s = (FileStream*)self;
  if (s->file) return TAV_RESULT_ALREADY_OPEN;
  if (mode != TAV_STREAM_OPEN_READ && mode != TAV_STREAM_OPEN_WRITE) return TAV_RESULT_FAILED;
  /* Opening for writing creates the file or empties an existing one, and the + lets the same
     stream read back what it wrote. */
  s->file = fopen(s->path, mode == TAV_STREAM_OPEN_READ ? "rb" : "w+b");
  if (s->file == NULL) return TAV_RESULT_FAILED;
  long end = 0;
  /* Measures the file and refuses one whose length does not fit the 32-bit positions. The later
     reads and writes seek for themselves, so the FILE may stay at its end. */
  if (fseek(s->file, 0, SEEK_END) != 0 || (end = ftell(s->file)) < 0 || end > (long)UINT32_MAX) {
    fclose(s->file);
    s->file = NULL;
    return TAV_RESULT_FAILED;
  }
  s->mode = mode;
  s->options = options;
  s->position = 0;
  s->end = (uint32_t)end;
  return TAV_RESULT_OK;
}
static ZELRESULT fsClose(IZELSTREAM* self) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const int failed = fclose(s->file) != 0;
  /* Cleared even when fclose fails, because the FILE may not be used again after that call. */
  s->file = NULL;
  return failed ? TAV_RESULT_FAILED : TAV_RESULT_OK;
}
/* Shared by fsRead and fsReadAhead, which differ just in whether the position moves. A short read
   is a success: at position 90 of 100, a request for 16 gives 10, and the next fsRead reports the
   end of the stream. */
static ZELRESULT fsReadCommon(FileStream* s, void* buffer, uint32_t count, uint32_t* read,
                              int advance) {
  if (read) *read = 0;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  if (buffer == NULL && count != 0) return TAV_RESULT_FAILED;
  /* Tested before count matters, so even a read of 0 bytes at the end reports the end of the
     stream. */
  if (s->position >= s->end) return TAV_RESULT_END_OF_STREAM;
  const uint32_t n = count < s->end - s->position ? count : s->end - s->position;
  /* Seeking each time makes position the one that counts, and C also requires a seek or flush
     between writing and reading on the same update stream. */
  if (n != 0 &&
      (fseek(s->file, (long)s->position, SEEK_SET) != 0 || fread(buffer, 1, n, s->file) != n))
    return TAV_RESULT_FAILED;
  if (advance) s->position += n;
  if (read) *read = n;
  return TAV_RESULT_OK;
}
static ZELRESULT fsRead(IZELSTREAM* self, void* buffer, uint32_t count, uint32_t* read) {
  return fsReadCommon((FileStream*)self, buffer, count, read, 1);
}
static ZELRESULT fsReadAhead(IZELSTREAM* self, void* buffer, uint32_t count, uint32_t* read) {
  return fsReadCommon((FileStream*)self, buffer, count, read, 0);
}
static ZELRESULT fsWrite(IZELSTREAM* self, const void* buffer, uint32_t count, uint32_t* written) {
  FileStream* s = (FileStream*)self;
  if (written) *written = 0;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  if (s->mode == TAV_STREAM_OPEN_READ || (buffer == NULL && count != 0)) return TAV_RESULT_FAILED;
  if (count == 0) return TAV_RESULT_OK;
  /* Summed in 64 bits, as a 32-bit sum could wrap and pass the test. */
  if ((uint64_t)s->position + count > UINT32_MAX) return TAV_RESULT_FAILED;
  if (fseek(s->file, (long)s->position, SEEK_SET) != 0 ||
      fwrite(buffer, 1, count, s->file) != count)
    return TAV_RESULT_FAILED;
  s->position += count;
  /* Overwriting inside the file leaves the end alone: with the end at 120, writing 10 bytes at 100
     moves the position to 110 and nothing else. */
  if (s->position > s->end) s->end = s->position;
  if (written) *written = count;
  return TAV_RESULT_OK;
}
static ZELRESULT fsGetPosition(IZELSTREAM* self, uint32_t* position) {
  FileStream* s = (FileStream*)self;
  if (position == NULL) return TAV_RESULT_FAILED;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  *position = s->position;
  return TAV_RESULT_OK;
}
static ZELRESULT fsSetPosition(IZELSTREAM* self, uint32_t position) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  /* The end itself is allowed, for appending, but nothing past it, so a write cannot leave a gap. */
  if (position > s->end) return TAV_RESULT_END_OF_STREAM;
  s->position = position;
  return TAV_RESULT_OK;
}
static ZELRESULT fsGetEnd(IZELSTREAM* self, uint32_t* end) {
  FileStream* s = (FileStream*)self;
  if (end == NULL) return TAV_RESULT_FAILED;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  *end = s->end;
  return TAV_RESULT_OK;
}
static ZELRESULT fsFlush(IZELSTREAM* self) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  return fflush(s->file) == 0 ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsGetModes(IZELSTREAM* self, uint32_t* mode, uint32_t* options) {
  FileStream* s = (FileStream*)self;
  if (mode == NULL || options == NULL) return TAV_RESULT_FAILED;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  *mode = s->mode;
  *options = s->options;
  return TAV_RESULT_OK;
}
static const IZELSTREAMVtbl kFileStreamTable = {FileStreamQueryInterface,
                                                FileStreamAddRef,
                                                FileStreamRelease,
                                                fsOpen,
                                                fsClose,
                                                fsRead,
                                                fsReadAhead,
                                                fsWrite,
                                                fsGetPosition,
                                                fsSetPosition,
                                                fsGetEnd,
                                                fsFlush,
                                                fsGetModes};

/* Creates a closed stream with one reference for the caller; the file is not touched until fsOpen,
   so a missing file shows up there. path must not be NULL and is copied. host must come from
   cHostNew, as it is cast to Host. */
IZELSTREAM* cFileStreamNew(IZELHOST* host, const char* path) {
  FileStream* s = calloc(1, sizeof *s);
  char* copy = strdup(path);
  if (s == NULL || copy == NULL) {
    free(s);
    free(copy);
    return NULL;
  }
  *s = (FileStream){{&kFileStreamTable}, 1, (Host*)host, copy, NULL, 0, 0, 0, 0};
  ++s->host->live;
  return &s->iface;
}

/* A data object: its content is a file. */
typedef struct DataObject {
  IZELDATAOBJECT iface;
  uint32_t refs;
  Host* host;
  char* path;
} DataObject;

COUNTED_UNKNOWN(DataObject, IZELDATAOBJECT, IID_IZELDATAOBJECT)
static void DataObjectFree(DataObject* d) {
  free(d->path);
  free(d);
}
static const IZELDATAOBJECTVtbl kDataObjectTable = {DataObjectQueryInterface, DataObjectAddRef,
                                                    DataObjectRelease};

/* Recognises this host's own data objects by the address of their table. Any other object gives
   NULL, because its memory cannot be read as a DataObject. */
static const DataObject* ourData(IZELDATAOBJECT* object) {
  return object && object->lpVtbl == &kDataObjectTable ? (const DataObject*)object : NULL;
}

/* IZELDATASERVICES */
SERVICE_UNKNOWN(IZELDATASERVICES, dataServices)
static ZELRESULT dsNewFileDataObject(IZELDATASERVICES* self, const char* path,
                                     IZELDATAOBJECT** out) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  if (path == NULL) return TAV_RESULT_FAILED;
  DataObject* d = calloc(1, sizeof *d);
  char* copy = strdup(path);
  if (d == NULL || copy == NULL) {
    free(d);
    free(copy);
    return TAV_RESULT_OUT_OF_MEMORY;
  }
  *d = (DataObject){{&kDataObjectTable}, 1, OWNER(Host, dataServices, self), copy};
  ++d->host->live;
  *out = &d->iface;
  return TAV_RESULT_OK;
}
static ZELRESULT dsNewMemoryDataObject(IZELDATASERVICES* self, const void* bytes, uint32_t size,
                                       IZELDATAOBJECT** out) {
  (void)self, (void)bytes, (void)size;
  if (out) *out = NULL;
  return TAV_RESULT_FAILED; /* this host keeps sounds in files */
}
static ZELRESULT dsNewFileStream(IZELDATASERVICES* self, const char* path, IZELSTREAM** out) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = path ? cFileStreamNew(&OWNER(Host, dataServices, self)->iface, path) : NULL;
  /* A missing path and a lack of memory give the same result here, whereas dsGetDataStream reports
     the latter as TAV_RESULT_OUT_OF_MEMORY. */
  return *out ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT dsNewMemoryStream(IZELDATASERVICES* self, IZELSTREAM** out) {
  (void)self;
  if (out) *out = NULL;
  return TAV_RESULT_FAILED;
}
static ZELRESULT dsGetFormatName(IZELDATASERVICES* self, uint16_t number, char* name,
                                 uint32_t size) {
  const char* text = formatName(OWNER(Host, dataServices, self), number);
  if (name == NULL || size == 0 || text == NULL) return TAV_RESULT_FAILED;
  /* A name too long for the buffer is cut and still terminated, and the call succeeds. */
  snprintf(name, size, "%s", text);
  return TAV_RESULT_OK;
}
static ZELRESULT dsGetDataSize(IZELDATASERVICES* self, IZELDATAOBJECT* object, uint32_t* size) {
  (void)self;
  const DataObject* d = ourData(object);
  struct stat info;
  /* Asks the file system at each call, so the size follows the file. Sizes beyond 32 bits are
     refused, not truncated. */
  if (d == NULL || size == NULL || stat(d->path, &info) != 0 || info.st_size > (off_t)UINT32_MAX)
    return TAV_RESULT_FAILED;
  *size = (uint32_t)info.st_size;
  return TAV_RESULT_OK;
}
static ZELRESULT dsGetDataStream(IZELDATASERVICES* self, IZELDATAOBJECT* object,
                                 ZELFORMATREQUEST* request, IZELSTREAM** out) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  Host* h = OWNER(Host, dataServices, self);
  const DataObject* d = ourData(object);
  /* The format must already have a number from formatNamesGetNumber. Apart from the name tested
     below, any registered format gets the file's bytes. */
  const char* name = request ? formatName(h, request->formatNumber) : NULL;
  if (d == NULL || name == NULL) return TAV_RESULT_FAILED;
  /* A file has no name to offer beside its content. */
  if (strcmp(name, "kZelCfFormat_SoundName") == 0) return TAV_RESULT_NO_INTERFACE;
  *out = cFileStreamNew(&h->iface, d->path);
  return *out ? TAV_RESULT_OK : TAV_RESULT_OUT_OF_MEMORY;
}
static ZELRESULT dsGetMediumStream(IZELDATASERVICES* self, ZELSTORAGEMEDIUM* medium,
                                   IZELSTREAM** out) {
  if (out == NULL) return TAV_RESULT_FAILED;
  *out = NULL;
  if (medium == NULL) return TAV_RESULT_FAILED;
  /* A file medium gives a new, closed stream; a stream medium gives the very stream it holds, in
     whatever state that is. In both cases the caller ends up with one reference to release. */
  if (medium->kind == TAV_MEDIUM_FILE && medium->fileName)
    return dsNewFileStream(self, medium->fileName, out);
  if (medium->kind == TAV_MEDIUM_STREAM && medium->stream) {
    medium->stream->lpVtbl->ADDREF(medium->stream);
    *out = medium->stream;
    return TAV_RESULT_OK;
  }
  return TAV_RESULT_FAILED;
}
static const IZELDATASERVICESVtbl kDataServicesTable = {dataServicesQueryInterface,
                                                        dataServicesAddRef,
                                                        dataServicesRelease,
                                                        dsNewFileDataObject,
                                                        dsNewMemoryDataObject,
                                                        dsNewFileStream,
                                                        dsNewMemoryStream,
                                                        dsGetFormatName,
                                                        dsGetDataSize,
                                                        dsGetDataStream,
                                                        dsGetMediumStream};

/* ---- The host ---------------------------------------------------------------- */

IZELHOST* cHostNew(const char* modulePath, char* error, size_t errorSize) {
  /* RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
     module's symbols out of the lookup for other libraries. */
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    snprintf(error, errorSize, "%s", dlerror());
    return NULL;
  }
  DLLINITIALIZEPROC initialize = (DLLINITIALIZEPROC)dlsym(module, "DLLINITIALIZE");
  DLLGETCLASSFORMPROC getClassForm = (DLLGETCLASSFORMPROC)dlsym(module, "DLLGETCLASSFORM");
  DLLGETINTERFACEPROC getInterface = (DLLGETINTERFACEPROC)dlsym(module, "DLLGETINTERFACE");
  Host* h = calloc(1, sizeof *h);
  /* The order counts: initialize is last, so it runs only when the three procedures and the host's
     memory are there. One exit serves all the failures, since free accepts a NULL h. */
  if (initialize == NULL || getClassForm == NULL || getInterface == NULL || h == NULL ||
      initialize() != 1) {
    snprintf(error, errorSize, "%s: not a module this host can load", modulePath);
    free(h);
    dlclose(module);
    return NULL;
  }
  /* calloc left the rest zero, which is the right start for the name list, the block table and the
     live count. */
  h->iface.lpVtbl = &kHostTable;
  h->allocator.lpVtbl = &kAllocatorTable;
  h->blocks.lpVtbl = &kBlocksTable;
  h->dictServices.lpVtbl = &kDictServicesTable;
  h->formatNames.lpVtbl = &kFormatNamesTable;
  h->dataServices.lpVtbl = &kDataServicesTable;
  h->module = module;
  h->getClassForm = getClassForm;
  h->getInterface = getInterface;
  return &h->iface;
}

/* 0 means that what was created through the host has been released, so read it before cHostFree.
   The embedded services and the format names are not included. */
long cHostLiveObjects(IZELHOST* host) {
  return ((Host*)host)->live;
}

/* Release the counted objects first: they keep a pointer to the host, and module instances run
   code that dlclose may unload. Blocks still in use are freed here, but memory from the allocator
   service is not tracked and stays with its owner. */
void cHostFree(IZELHOST* host) {
  Host* h = (Host*)host;
  if (h == NULL) return;
  for (uint32_t n = 0; n < h->nameCount; ++n) free(h->names[n]);
  free(h->names);
  for (uint32_t n = 0; n < h->blockCount; ++n)
    if (h->blockList[n].used) free(h->blockList[n].data);
  free(h->blockList);
  dlclose(h->module);
  free(h);
}
