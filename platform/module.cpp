// Loading the module: dlopen, every entry point by name, initialisation.
#include <dlfcn.h>

#include <string>

#include "platform.h"

namespace tavplatform {
namespace {

template <class Proc>
bool bind(void* handle, const char* name, Proc& out, std::string* missing) {
  out = reinterpret_cast<Proc>(dlsym(handle, name));
  if (out == nullptr && missing->empty()) *missing = name;
  return out != nullptr;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  if (error) error->clear();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error) *error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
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
  if (canUnloadNow != nullptr && canUnloadNow() != kResultOk) return;
  dlclose(handle_);
}

void* Module::symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace tavplatform
