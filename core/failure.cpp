/*
 * Puts failures into words for display. StepFailure::ofCode takes its reason from stepReason, and
 * line() later joins stepText's phrase with the failure's text.
 */
#include "failure.h"

#include "platform.h"

namespace tavcore {

std::string Failure::name() const {
  return coded ? tavplatform::resultName(code) : "";
}

std::string Failure::text() const {
  return coded ? name() + " (" + reason + ")" : reason;
}

const char* stepText(Step step) {
  switch (step) {
    case Step::ReadingHeader:
      return "reading the header";
    case Step::Decoding:
      return "decoding";
    case Step::Writing:
      return "writing";
    case Step::LoadingModule:
      return "loading the module";
    case Step::NamingOutput:
      return "naming the output";
    case Step::ChoosingEncoding:
      return "choosing the encoding";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "working";
}

std::string stepReason(Step step, ZELRESULT code) {
  if (code == kResultFailed) {
    switch (step) {
      case Step::ReadingHeader:
        return "the header is damaged or describes no sound";
      case Step::Decoding:
        return "the sample data cannot be decoded";
      case Step::Writing:
        return "the output cannot be written";
      // The other steps, such as LoadingModule, have no wording here, so even kResultFailed gets
      // the platform's general reason below.
      default:
        break;
    }
  }
  return tavplatform::resultReason(code);
}

}  // namespace tavcore
