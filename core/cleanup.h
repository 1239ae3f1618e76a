// Temporary files that every signal ending the tool (an interrupt, a write
// into a closed pipe, the file size limit) and an exit remove before the
// tool ends, so a stopped run leaves no half-written file.
#pragma once

#include <cstddef>
#include <string>

namespace tavcore {

// Call once from the main thread before any other thread starts: signals
// sent to the process are then taken by a thread of their own, those a
// thread brings on itself (SIGPIPE, SIGXFSZ, SIGABRT) by a handler; both
// remove every registered temporary file and end the process as the signal
// would. Signals already ignored stay ignored.
void removeTempsOnInterrupt();

// mkstemp on pattern, the new file registered for removal on an interrupt;
// the descriptor, or -1 with errno set (also once an interrupt has come, or
// with EMFILE when 1024 are registered already).
int createTemp(std::string& pattern);

// A new empty file beside path (".NAME.tavsound-XXXXXX", made by createTemp)
// with the permissions of the file at path, or the usual ones for a new
// file. Its name and open descriptor, or an empty name with errno set.
std::string createTempBeside(const std::string& path, int* fd);

// Ends a registration when it goes: once the temporary file has been
// renamed into place or removed.
class TempRegistration {
 public:
  explicit TempRegistration(std::string path) : path_(std::move(path)) {}
  ~TempRegistration();
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;

 private:
  std::string path_;
};

}  // namespace tavcore
