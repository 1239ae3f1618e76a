// The options the commands share.
#include <string>
#include <vector>

#include "commands.h"

namespace tavtool {

bool resourceOption(const std::vector<std::string>& args, size_t& n, std::string* selector) {
  const std::string& a = args[n];
  if (a != "--resource") {
    *selector = a.substr(a.find('=') + 1);
  } else if (n + 1 < args.size()) {
    *selector = args[++n];
  } else {
    return false;
  }
  return !selector->empty();
}

}  // namespace tavtool
