// Inside of our host: the per-host state behind Host, and the factories of
// the host's interface objects. Only platform/*.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform.h"

namespace tavplatform {

// The host's IZELHOST: one per host, lives as long as the host, not counted.
class HostServices final : public IZELHOST {
 public:
  explicit HostServices(HostImpl& impl) : impl_(impl) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  ZELRESULT NEWINSTANCE(const ZELID* classId, const ZELID* iid, void** out) override;
  IZELCACHE* GETREGISTRY() override;

 private:
  HostImpl& impl_;
};

// The host's IZELALLOCATOR: one per host, not counted; its blocks are.
class HostAllocator final : public IZELALLOCATOR {
 public:
  explicit HostAllocator(HostImpl& impl) : impl_(impl) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  void* ALLOCATE(uint32_t size) override;
  void FREE(void* block) override;

 private:
  HostImpl& impl_;
};

// Large transfer buffers (block memory for samples and compressed input, the
// file streams' buffer) start on a page boundary, so that the kernel's copies
// between them and the page cache see nearly the same page offset on both
// sides: a copy whose destination lies 1 to 31 bytes past its source within
// a page runs many times slower on some processors, and malloc puts every
// large block 16 bytes into its page.
inline constexpr size_t kTransferAlignment = 4096;

struct MemoryBlock {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t locks = 0;
};

struct RegistryEntry {
  ZELID classId;
  ZELID iid;
  Ref<IZELDICT> dict;  // not counted: the registry keeps it
};

// Numbers GETFORMATNUMBER hands out, in registration order from here.
inline constexpr uint32_t kFirstFormatNumber = 0xC000;

class HostImpl {
 public:
  HostImpl(Host& host, std::vector<Module*> modules);
  ~HostImpl();

  Host& host;
  std::vector<Module*> modules;  // never empty
  Counters counters;
  FaultInjector faults;
  HostServices services;
  HostAllocator allocator;

  std::unordered_map<uint32_t, MemoryBlock> blocks;
  uint32_t nextHandle = 1;
  uint32_t blockLimit = UINT32_MAX;

  std::vector<std::string> formatNames;

  std::vector<RegistryEntry> registry;
  Ref<IZELDICT> registryDict;
  bool registryAvailable = true;

  std::vector<CLASSINFOENTRY> classTable;
  struct ClassOwner {
    ZELID classId;
    Module* module;
  };
  std::vector<ClassOwner> classOwners;  // filled by registerAll

  // The module that creates the class: its registrant, else the first
  // module whose class table has it.
  Module* moduleOf(const ZELID& classId) const;
  ZELRESULT newInstance(const ZELID& classId, const ZELID& iid, void** out);
  // GETREGISTRY: a counted view of the registry, or none (why says why).
  IZELCACHE* getRegistry(ZELRESULT* why = nullptr);
  void freeAllBlocks();
};

// Factories of the host's interface objects (each in its own file). All
// return a new counted reference, or none when memory runs out.
IZELDICT* makeDict(Host& host, bool counted);
IZELBLOCKMEMORY* makeBlockMemory(Host& host);
IZELCACHE* makeRegistryView(Host& host);
// create: writing makes the file when it is missing.
IZELSTREAM* makeFileStream(Host& host, const std::string& path, bool create = true);
IZELSTREAM* makeMemoryStream(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes);
IZELDATAOBJECT* makeFileDataObject(Host& host, const std::string& path);
IZELSTREAM* makeSpansStream(Host& host, std::shared_ptr<const Spans> spans);
IZELDATAOBJECT* makeSpansDataObject(Host& host, std::shared_ptr<const Spans> spans,
                                    const std::string* name);
IZELDATAOBJECT* makeMemoryDataObject(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes,
                                     const std::string* name = nullptr);
// NEWINSTANCE of HOSTSERVICES for one of its interfaces.
ZELRESULT newHostServices(Host& host, const ZELID& iid, void** out);

// The content of a data object made by our host: a file path, bytes, or
// spans of files and memory.
struct DataContent {
  const std::string* path = nullptr;
  std::shared_ptr<std::vector<uint8_t>> bytes;
  std::shared_ptr<const Spans> spans;
  const std::string* name = nullptr;  // the sound's name, when the object has one
};
bool dataContentOf(IZELDATAOBJECT* object, DataContent* content);

}  // namespace tavplatform
