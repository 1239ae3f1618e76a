// The one option parser of the commands: each command lists its options in
// a table; what is not an option is a file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavtool {

struct Option {
  // How a value follows the option: none; the next argument ("-o X");
  // that or "--name=X"; any of those or "-nX" too; "--name=X" or none.
  enum class Value { None, Next, NextOrJoined, NextJoinedOrAttached, JoinedOrNone };
  const char* shortName;  // "-o", or nullptr
  const char* longName;   // "--output", or nullptr
  Value value;
  // Takes the option as spelled and its value (nullptr: none was given, or
  // the option takes none); 0, or the exit code of a usage error.
  std::function<int(const std::string& spelled, const std::string* value)> take;
};

// Returned by parseOptions when every argument was taken.
inline constexpr int kParsed = -1;

// Parses args by options: "--" ends the options; "-" names standard input,
// a file, unless dashIsOption. Help (-h, --help) prints the command's help.
// kParsed, or the exit code to end with: 2 after a usage error, 0 after help.
int parseOptions(const char* command, const std::vector<std::string>& args,
                 std::span<const Option> options, std::vector<std::string>& files,
                 bool dashIsOption = false);

// "--resource X" or "--resource=X": the snd resource to take.
Option resourceOption(const char* command, std::string& selector, bool& haveSelector);

// The count of -j N: a whole number from 1 to 256, digits only.
bool parseJobs(const std::string& text, unsigned* jobs);

}  // namespace tavtool
