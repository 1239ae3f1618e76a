// Loads the TAVSOUND module with dlopen and prints how many classes its
// class table lists. Usage: host_app [MODULE]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "tavsound/tavsound.h"

namespace {

// The one host service DLLGETCLASSINFO needs: memory for the table.
struct Allocator final : IZELALLOCATOR {
  // Hands back this same object for either of the two ids it knows and nulls out for the rest. No
  // reference is added, since ADDREF and RELEASE do no counting.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return kResultFailed;
    *out = (*iid == IID_IZELUNKNOWN || *iid == IID_IZELALLOCATOR) ? this : nullptr;
    return *out ? kResultOk : kResultNoInterface;
  }
  uint32_t ADDREF() override { return 1; }  // lives on the stack of main
  uint32_t RELEASE() override { return 1; }
  // A request for 0 bytes is raised to 1, because calloc may answer a zero size with null, which
  // reads as out of memory.
  void* ALLOCATE(uint32_t size) override { return std::calloc(1, size ? size : 1); }
  void FREE(void* block) override { std::free(block); }
};

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TAVSOUND_MODULE_PATH;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "host_app: %s\n", dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<DLLINITIALIZEPROC>(dlsym(module, "DLLINITIALIZE"));
  auto classInfo = reinterpret_cast<DLLGETCLASSINFOPROC>(dlsym(module, "DLLGETCLASSINFO"));
  // The order matters: both symbols are checked before initialize is called through its pointer.
  if (initialize == nullptr || classInfo == nullptr || initialize() != 1) {
    std::fprintf(stderr, "host_app: %s is not a TAVSOUND module\n", path);
    dlclose(module);
    return 1;
  }
  Allocator allocator;
  CLASSINFOENTRY* table = nullptr;
  const ZELRESULT r = classInfo(&allocator, &table);
  if (r != kResultOk || table == nullptr) {
    std::fprintf(stderr, "host_app: DLLGETCLASSINFO failed: 0x%08X\n", static_cast<unsigned>(r));
    dlclose(module);
    return 1;
  }
  int classes = 0;
  int entries = 0;
  // The table carries no length: an entry with both ids null ends it, while one with a single null
  // id still counts.
  for (const CLASSINFOENTRY* e = table; !(isNullId(e->classId) && isNullId(e->interfaceId)); ++e) {
    ++entries;
    // The comparison adds 0 or 1, so a class listed under four interfaces, one of them
    // IID_ICLASSFACTORY, adds 4 to entries and 1 to classes.
    classes += e->interfaceId == IID_ICLASSFACTORY;
  }
  allocator.FREE(table);
  std::printf("%s: %d classes in a table of %d entries\n", path, classes, entries);
  dlclose(module);
  return 0;
}
