// Why an operation failed: a result code and the reason in words. The code's
// name is made only where the failure is shown.
#pragma once

#include <string>

#include "tavsound/types.h"

namespace tavcore {

struct Failure {
  ZELRESULT code = kResultFailed;
  // Whether the code is shown before the reason; false for the system's
  // failures (a file that cannot be opened) and for refusals told in words.
  bool coded = false;
  std::string reason;

  // Told by its reason alone, with the generic failure code.
  static Failure plain(std::string reason) { return {kResultFailed, false, std::move(reason)}; }
  static Failure of(ZELRESULT code, std::string reason) { return {code, true, std::move(reason)}; }
  // An input no class reads, or a sound that cannot be read.
  static Failure refused(std::string reason) { return of(kResultSourceRefused, std::move(reason)); }

  // The code's name; empty when it is not shown.
  std::string name() const;
  // "CODE (reason)", or the reason alone.
  std::string text() const;
};

// The step of work on a file that failed.
enum class Step { ReadingHeader, Decoding, Writing, LoadingModule, NamingOutput, ChoosingEncoding };
// "reading the header", "decoding", "writing", ...
const char* stepText(Step step);
// The reason to show for a code that ended a step: the code's own reason,
// or for the generic failure code what it means in that step.
std::string stepReason(Step step, ZELRESULT code);

// A failed step on a file, for the immediate message and a summary.
struct StepFailure {
  std::string file;  // the file at fault: the input, or the output
  Step step = Step::ReadingHeader;
  Failure why;

  // A code that ended step on file, with its reason in that step.
  static StepFailure ofCode(std::string file, Step step, ZELRESULT code) {
    return {std::move(file), step, Failure::of(code, stepReason(step, code))};
  }
  // "FILE: STEP failed: CODE (reason)".
  std::string line() const { return file + ": " + stepText(step) + " failed: " + why.text(); }
};

}  // namespace tavcore
