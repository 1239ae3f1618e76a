// libsoxr, loaded at its first use (dlopen), so a command that does not
// resample neither links nor loads it.
#pragma once

#include <soxr.h>

#include <string>

namespace tavcore {

struct SoxrCalls {
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_io_spec) ioSpec = nullptr;
  decltype(&soxr_quality_spec) qualitySpec = nullptr;
};

// The library's calls, loaded once for the process; null with why when the
// library or one of its calls is missing.
const SoxrCalls* soxrCalls(std::string* why);

}  // namespace tavcore
