// Our host platform: loads the modules with dlopen and offers the services a
// host application gives it (allocator, block memory, dictionaries, streams,
// data objects, format names, registry). Everything the module sees goes
// through the ABI interfaces; this header is the C++ face for the tool and
// the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavsound/ref.h"
#include "tavsound/tavsound.h"

namespace tavplatform {

using tav::Ref;

// The code an injected fault returns (allocations report none instead).
inline constexpr ZELRESULT kResultInjectedFault = 0x8004FFFF;

// Kinds of host calls that can be made to fail.
enum class Call : uint32_t {
  Allocate = 1u << 0,       // IZELALLOCATOR::ALLOCATE
  NewBlock = 1u << 1,       // IZELBLOCKMEMORY::NEWBLOCK, LOCKBLOCK
  BlockMemory = 1u << 2,    // IZELHOST QUERYINTERFACE for block memory
  NewInstance = 1u << 3,    // IZELHOST::NEWINSTANCE (module and host classes)
  NewDict = 1u << 4,        // NEWDICT and NEWSUBDICT
  DictPut = 1u << 5,        // PUTVALUE
  DictGet = 1u << 6,        // GETVALUE, GETVALUEINFO, GETNTHKEY, COUNTKEYS
  DictRemove = 1u << 7,     // REMOVEKEY
  StreamOpen = 1u << 8,     // OPEN, CLOSE
  StreamRead = 1u << 9,     // READ, READAHEAD
  StreamWrite = 1u << 10,   // WRITE, FLUSH
  StreamSeek = 1u << 11,    // GETPOSITION, SETPOSITION, GETEND
  DataServices = 1u << 12,  // GETDATASTREAM, GETMEDIUMSTREAM, GETFORMATNUMBER
  Registry = 1u << 13,      // ADDENTRY, ENUMENTRIES, GETREGISTRY
};
inline constexpr uint32_t kAllCalls = 0x3FFF;

// Makes the Nth counted host call (of the kinds in the mask) fail. Counting
// starts when armed; N = 0 disarms. Thread-compatible per host.
class FaultInjector {
 public:
  void arm(uint64_t nth, uint32_t mask = kAllCalls);
  void disarm();
  // Called at the entry of every service operation of that kind: true when
  // this call is the one to fail.
  bool shouldFail(Call call) {
    if ((mask_ & static_cast<uint32_t>(call)) == 0) return false;
    return countCall();
  }
  // Calls of the armed kinds counted since arming.
  uint64_t calls() const { return calls_; }
  // Whether the armed fault has fired.
  bool fired() const { return fired_; }

 private:
  bool countCall();

  uint32_t mask_ = 0;
  uint64_t nth_ = 0;
  uint64_t calls_ = 0;
  bool fired_ = false;
};

// Live host objects, for leak checks: all zero once everything is released.
struct Counters {
  int64_t instances = 0;    // module class instances
  int64_t objects = 0;      // host interface objects of every kind (dicts, streams too)
  int64_t allocations = 0;  // ALLOCATE blocks not yet freed
  int64_t blocks = 0;       // block-memory blocks not yet freed
  int64_t dicts = 0;        // dictionaries alive
  int64_t streams = 0;      // streams alive
  bool allZero() const {
    return instances == 0 && objects == 0 && allocations == 0 && blocks == 0 && dicts == 0 &&
           streams == 0;
  }
  std::string describe() const;
};

// A loaded module and its entry points. Several hosts may share one.
class Module {
 public:
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  // The file name without its extension ("TAVSOUND").
  std::string name() const;
  void* symbol(const char* name) const;

  DLLINITIALIZEPROC initialize = nullptr;
  DLLGETCLASSINFOPROC getClassInfo = nullptr;
  DLLGETCLASSFORMPROC getClassForm = nullptr;
  DLLGETINTERFACEPROC getInterface = nullptr;
  DLLGETCLASSOBJECTPROC getClassObject = nullptr;
  DLLCANUNLOADNOWPROC canUnloadNow = nullptr;
  ZELEQUALIDPROC equalId = nullptr;

 private:
  Module() = default;
  void* handle_ = nullptr;
  std::string path_;
};

// The modules a host works with, loaded together and in a fixed order:
// TAVSOUND first, then the others by file name.
class ModuleSet {
 public:
  // A folder: every module ("*.so") in it. A file: that module alone.
  static std::unique_ptr<ModuleSet> load(const std::string& path, std::string* error);
  static std::unique_ptr<ModuleSet> loadFiles(std::vector<std::string> paths, std::string* error);

  const std::vector<Module*>& modules() const { return modules_; }
  // kResultOk when no module has live objects, else the first module's refusal.
  ZELRESULT canUnloadNow() const;

 private:
  ModuleSet() = default;
  std::vector<std::unique_ptr<Module>> owned_;
  std::vector<Module*> modules_;
};

// A file held open for reading, shared by the streams that read ranges of it.
class ReadFile {
 public:
  // The file opened read-only, or none (error says why).
  static std::shared_ptr<const ReadFile> open(const std::string& path, std::string* error);
  explicit ReadFile(int fd) : fd_(fd) {}
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  int fd() const { return fd_; }
  uint64_t size() const;  // as it is now (0 when it cannot be told)

 private:
  int fd_ = -1;
};

// Read-only bytes laid end to end: ranges of open files (a fork's extents on
// a disk image, a data file) and bytes in memory (a header made before them).
struct Span {
  std::shared_ptr<const ReadFile> file;  // a range of this file at offset,
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;  // or these bytes, which keep holds
  std::shared_ptr<const void> keep;
  uint64_t size = 0;
};
using Spans = std::vector<Span>;
uint64_t spansSize(const Spans& spans);
// Fills out with the n bytes at offset at (all inside); false, with errno
// set, when a file cannot be read or has become shorter.
bool readSpans(const Spans& spans, uint64_t at, uint8_t* out, size_t n);

class HostImpl;

// One host instance over its modules: its services, its registry, its
// counters and its fault injector. Hosts are independent of each other.
class Host {
 public:
  explicit Host(Module& module);  // a host with this module alone
  explicit Host(const ModuleSet& modules);
  explicit Host(std::vector<Module*> modules);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The first module (TAVSOUND in a module folder) and all of them, in order.
  Module& module();
  const std::vector<Module*>& modules() const;
  // kResultOk when no module of this host has live objects.
  ZELRESULT canUnloadNow() const;
  IZELHOST* services();        // not counted: valid while the host lives
  IZELALLOCATOR* allocator();  // likewise
  FaultInjector& faults();
  Counters counters() const;

  // Reads every module's class table (DLLGETCLASSINFO), module by module, and
  // calls REGISTER of every class into this host's one registry. The tables
  // are kept, one after the other, for classTable(); each class is created
  // through the module that registered it (the first one listing it).
  ZELRESULT registerAll();
  const std::vector<CLASSINFOENTRY>& classTable() const;
  // The module that creates a class (none when no module has it).
  Module* moduleOf(const ZELID& classId) const;
  // Counted reference to the registry, as GETREGISTRY gives it.
  ZELRESULT registry(Ref<IZELCACHE>& out);
  // The dictionary REGISTER passes on to every ADDENTRY (kept by the host).
  IZELDICT* registryDict();
  // false: GETREGISTRY gives none (and registry() fails), as a host without
  // a registry would.
  void setRegistryAvailable(bool available);
  // NEWBLOCK fails for sizes above maxBytes (the default takes any size).
  void setBlockLimit(uint32_t maxBytes);

  // NEWINSTANCE: a module class (through its module's DLLGETCLASSFORM and
  // DLLGETINTERFACE) or HOSTSERVICES. The instance lives while any object built on it does.
  ZELRESULT newInstance(const ZELID& classId, const ZELID& iid, void** out);
  template <class I>
  ZELRESULT create(const ZELID& classId, const ZELID& iid, Ref<I>& out) {
    return newInstance(classId, iid, out.putVoid());
  }

  ZELRESULT newDict(Ref<IZELDICT>& out);
  // Data objects over a file's bytes or a copy of bytes in memory.
  ZELRESULT newFileDataObject(const std::string& path, Ref<IZELDATAOBJECT>& out);
  // name: the name the sound is known by (its title), when it has one.
  ZELRESULT newMemoryDataObject(const void* bytes, uint32_t size, Ref<IZELDATAOBJECT>& out,
                                const std::string* name = nullptr);
  // A data object over spans, read where they are (never copied); its
  // streams only read.
  ZELRESULT newSpansDataObject(std::shared_ptr<const Spans> spans, Ref<IZELDATAOBJECT>& out,
                               const std::string* name = nullptr);
  // A file stream: OPEN(0, 2) reads the file, OPEN(2, 0) writes it anew.
  // Existing: writing never makes the file (a temporary file that a signal
  // removed is not made again by a write in flight).
  enum class FileCreation { Create, Existing };
  ZELRESULT newFileStream(const std::string& path, Ref<IZELSTREAM>& out,
                          FileCreation creation = FileCreation::Create);
  // A growable memory stream; its bytes stay readable through memoryBytes.
  ZELRESULT newMemoryStream(Ref<IZELSTREAM>& out);
  ZELRESULT newMemoryStream(const void* bytes, uint32_t size, Ref<IZELSTREAM>& out);
  // The bytes of a memory stream made by this host (none for other streams);
  // valid until the stream is written to or opened again.
  static const std::vector<uint8_t>* memoryBytes(IZELSTREAM* stream);
  // The errno of the last failure of the system in a file stream made by a
  // host (0: none, or not such a stream), so a failure can say why.
  static int streamError(IZELSTREAM* stream);

  // Host-side counting for objects the tool and tests implement themselves
  // (receptors, readers): call from their constructors and destructors.
  void objectCreated();
  void objectDestroyed();

  HostImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<HostImpl> impl_;
};

// Base of host-side interface objects: a counted reference, a host that counts
// it alive, and QUERYINTERFACE answering the interfaces listed by Derived
// (static bool answers(const ZELID&)) plus IZELUNKNOWN.
template <class Derived, class Iface>
class HostObject : public Iface {
 public:
  explicit HostObject(Host& host) : host_(host) { host_.objectCreated(); }
  // counted = false: an object the host keeps for its whole life (registry
  // dictionaries), left out of the live counts.
  HostObject(Host& host, bool counted) : host_(host), counted_(counted) {
    if (counted_) host_.objectCreated();
  }
  virtual ~HostObject() {
    if (counted_) host_.objectDestroyed();
  }
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (out == nullptr || iid == nullptr) return kResultFailed;
    if (*iid == IID_IZELUNKNOWN || Derived::answers(*iid)) {
      this->ADDREF();
      *out = static_cast<Iface*>(this);
      return kResultOk;
    }
    *out = nullptr;
    return kResultNoInterface;
  }
  uint32_t ADDREF() override { return ++refs_; }
  uint32_t RELEASE() override {
    const uint32_t n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

  Host& host() const { return host_; }
  bool counted() const { return counted_; }

 private:
  Host& host_;
  bool counted_ = true;
  std::atomic<uint32_t> refs_{1};
};

// Text of a result code: its name, or the hex value for a code we don't know.
const char* resultName(ZELRESULT code);
// A short human reason for a code ("the data ends before the header says").
const char* resultReason(ZELRESULT code);
std::string idToString(const ZELID& id);
// Role name of a known identifier ("WAVE", "IZELREADER"), else the hex text.
std::string idName(const ZELID& id);

}  // namespace tavplatform
