// Loading modules: dlopen, every entry point by name, initialisation; a
// module folder as one set.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform.h"

namespace tavplatform {
namespace {

// The first missing name wins: once missing is non-empty, later failures leave it alone, so load
// can bind every entry point in a row and test the string once.
template <class Proc>
bool bind(void* handle, const char* name, Proc& out, std::string* missing) {
  out = reinterpret_cast<Proc>(dlsym(handle, name));
  if (out == nullptr && missing->empty()) *missing = name;
  return out != nullptr;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  if (error) error->clear();
  // RTLD_NOW resolves every symbol here, so an unresolved function fails the load rather than a
  // later call. RTLD_LOCAL keeps the identically named entry points of several modules out of each
  // other's symbol lookup.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error) *error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  // From here the Module owns the handle, so each early return below goes through ~Module.
  std::unique_ptr<Module> module(new Module());
  module->handle_ = handle;
  module->path_ = path;
  std::string missing;
  bind(handle, "DLLINITIALIZE", module->initialize, &missing);
  bind(handle, "DLLGETCLASSINFO", module->getClassInfo, &missing);
  bind(handle, "DLLGETCLASSFORM", module->getClassForm, &missing);
  bind(handle, "DLLGETINTERFACE", module->getInterface, &missing);
  bind(handle, "DLLGETCLASSOBJECT", module->getClassObject, &missing);
  bind(handle, "DLLCANUNLOADNOW", module->canUnloadNow, &missing);
  bind(handle, "ZELEQUALID", module->equalId, &missing);
  if (!missing.empty()) {
    if (error) *error = "module " + path + " lacks the entry point " + missing;
    return nullptr;
  }
  // Success is exactly 1; any other value, 0 included, refuses the module.
  const int32_t init = module->initialize();
  if (init != 1) {
    if (error) {
      *error = "module " + path + " failed to initialise (DLLINITIALIZE returned " +
               std::to_string(init) + ")";
    }
    return nullptr;
  }
  return module;
}

Module::~Module() {
  // Unloading while module objects live would leave their code unmapped:
  // such a module stays loaded.
  if (handle_ == nullptr) return;
  // canUnloadNow is null when load gave up because that entry point was missing; the library is
  // then closed without asking.
  if (canUnloadNow != nullptr && canUnloadNow() != kResultOk) return;
  dlclose(handle_);
}

std::string Module::name() const {
  return std::filesystem::path(path_).stem().string();
}

void* Module::symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::unique_ptr<ModuleSet> ModuleSet::load(const std::string& path, std::string* error) {
  if (error) error->clear();
  std::error_code ec;
  // A path that does not exist also lands here, since is_directory answers false, and dlopen then
  // supplies the reason.
  if (!std::filesystem::is_directory(path, ec)) return loadFiles({path}, error);
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    // Only the last extension counts: "a.so" is taken, "a.so.1" is not, and neither is a directory
    // named "a.so".
    if (entry.path().extension() == ".so" && !entry.is_directory(ec)) {
      paths.push_back(entry.path().string());
    }
  }
  if (ec) {
    if (error) *error = "cannot read the module folder " + path + ": " + ec.message();
    return nullptr;
  }
  if (paths.empty()) {
    if (error) *error = "no module in the module folder " + path;
    return nullptr;
  }
  return loadFiles(std::move(paths), error);
}

std::unique_ptr<ModuleSet> ModuleSet::loadFiles(std::vector<std::string> paths,
                                                std::string* error) {
  if (error) error->clear();
  // TAVSOUND first, then the others by file name: the registry keeps this order.
  const auto rank = [](const std::string& p) {
    // false sorts before true, so b.so, TAVSOUND.so, a.so become TAVSOUND.so, a.so, b.so. Files
    // with equal names in different folders keep the order given.
    const std::string file = std::filesystem::path(p).filename().string();
    return std::make_pair(file != "TAVSOUND.so", file);
  };
  std::stable_sort(paths.begin(), paths.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  std::unique_ptr<ModuleSet> set(new ModuleSet());
  for (const std::string& p : paths) {
    std::unique_ptr<Module> module = Module::load(p, error);
    // One failure fails the whole set; the modules loaded so far are destroyed with it, and error
    // keeps the text from Module::load.
    if (!module) return nullptr;
    // The plain pointer is taken before the move, which leaves module empty. It stays valid as
    // long as the set lives.
    set->modules_.push_back(module.get());
    set->owned_.push_back(std::move(module));
  }
  if (set->modules_.empty()) {
    if (error) *error = "no module to load";
    return nullptr;
  }
  return set;
}

// Stops at the first refusal, so later modules are not asked.
ZELRESULT ModuleSet::canUnloadNow() const {
  for (Module* m : modules_) {
    if (const ZELRESULT r = m->canUnloadNow(); r != kResultOk) return r;
  }
  return kResultOk;
}

}  // namespace tavplatform
