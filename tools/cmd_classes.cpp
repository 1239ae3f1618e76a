#include <cstdio>

#include "commands.h"

namespace tavtool {

int runClasses(const GlobalOptions&, const std::vector<std::string>&) {
  std::fprintf(stderr, "tavsound: 'classes' is not available yet\n");
  return 1;
}

}  // namespace tavtool
