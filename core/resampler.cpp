/*
 * Resolves five libsoxr functions with dlopen and dlsym on the first request and keeps the
 * outcome, good or bad, in one static record that later callers share.
 */
#include "resampler.h"

#include <dlfcn.h>

namespace tavcore {

namespace {

struct Loaded {
  SoxrCalls calls;
  bool ok = false;
  std::string why;
};

template <class F>
bool load(void* library, const char* name, F* out, std::string* why) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  if (*out == nullptr) *why = std::string("libsoxr.so.0 lacks ") + name;
  return *out != nullptr;
}

Loaded loadSoxr() {
  Loaded l;
  // Kept loaded for the life of the process: resamplers may run on any thread.
  void* library = dlopen("libsoxr.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    l.why = std::string("resampling needs libsoxr (libsoxr.so.0), which cannot be loaded") +
            (error ? std::string(": ") + error : std::string());
    return l;
  }
  // The chain stops at the first symbol that cannot be found, so why names that one and ok stays
  // false.
  l.ok = load(library, "soxr_create", &l.calls.create, &l.why) &&
         load(library, "soxr_process", &l.calls.process, &l.why) &&
         load(library, "soxr_delete", &l.calls.destroy, &l.why) &&
         load(library, "soxr_io_spec", &l.calls.ioSpec, &l.why) &&
         load(library, "soxr_quality_spec", &l.calls.qualitySpec, &l.why);
  return l;
}

}  // namespace

// A failed load is remembered too: later calls return null with the same text and do not try
// again.
const SoxrCalls* soxrCalls(std::string* why) {
  static const Loaded loaded = loadSoxr();
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  return loaded.ok ? &loaded.calls : nullptr;
}

}  // namespace tavcore
