/*
 * Sorts a command's arguments into files and options by walking a table the command supplies.
 * parseOptions matches each option against the table's rows, works out where its value comes from
 * and hands both to the row's take function, which stores the value or returns an exit code that
 * stops the parse. resourceOption builds one such row, and parseJobs checks the text of a count.
 * Files and options may be mixed freely until "--".
 */
#include "options.h"

#include <cstring>

#include "commands.h"

namespace tavtool {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

int parseOptions(const char* command, const std::vector<std::string>& args,
                 std::span<const Option> options, std::vector<std::string>& files,
                 bool dashIsOption) {
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (endOfOptions || a.empty() || a[0] != '-' || (a == "-" && !dashIsOption)) {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      printCommandHelp(command, stdout);
      return 0;
    }
    const Option* found = nullptr;
    std::string joined;  // a value given in the same argument
    bool hasJoined = false;
    for (const Option& o : options) {
      // The first matching row wins, so a row with an attached value also catches longer spellings
      // listed after it. With "-j" as such a row, "-j8" gives the value "8", and "--jobs=8" does
      // the same through the long name.
      if ((o.shortName && a == o.shortName) || (o.longName && a == o.longName)) {
        found = &o;
      } else if ((o.value == Option::Value::NextOrJoined ||
                  o.value == Option::Value::NextJoinedOrAttached ||
                  o.value == Option::Value::JoinedOrNone) &&
                 o.longName && startsWith(a, o.longName) && a.size() > std::strlen(o.longName) &&
                 a[std::strlen(o.longName)] == '=') {
        found = &o, joined = a.substr(std::strlen(o.longName) + 1), hasJoined = true;
      } else if (o.value == Option::Value::NextJoinedOrAttached && o.shortName &&
                 startsWith(a, o.shortName)) {
        found = &o, joined = a.substr(std::strlen(o.shortName)), hasJoined = true;
      }
      if (found) break;
    }
    if (found == nullptr) return usageError(command, "unknown option '%s'", a.c_str());
    // Stays null when no value was given, while "--name=" gives an empty string, so take can tell
    // the two apart.
    const std::string* value = nullptr;
    if (hasJoined) {
      value = &joined;
    } else if (found->value != Option::Value::None && found->value != Option::Value::JoinedOrNone &&
               i + 1 < args.size()) {
      // The next argument is consumed whatever it looks like, even "--" or "-h", and the loop does
      // not see it again.
      value = &args[++i];
    }
    if (const int status = found->take(a, value); status != 0) return status;
  }
  return kParsed;
}

// The returned option keeps references to selector and haveSelector, so both must outlive it. When
// the option is repeated, the last value stays.
Option resourceOption(const char* command, std::string& selector, bool& haveSelector) {
  return {nullptr, "--resource", Option::Value::NextOrJoined,
          [command, &selector, &haveSelector](const std::string&, const std::string* value) {
            if (value == nullptr || value->empty())
              return usageError(command, "--resource needs an id or a name");
            selector = *value;
            haveSelector = true;
            return 0;
          }};
}

bool parseJobs(const std::string& text, unsigned* jobs) {
  // Four digits at most keep n at 9999 or below, so the sum below cannot overflow; "0008" still
  // passes as 8. On failure *jobs is left untouched.
  if (text.empty() || text.size() > 4) return false;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > 256) return false;
  *jobs = n;
  return true;
}

}  // namespace tavtool
