#include <cstdio>

#include "commands.h"

namespace tavtool {

int runInfo(const GlobalOptions&, const std::vector<std::string>&) {
  std::fprintf(stderr, "tavsound: 'info' is not available yet\n");
  return 1;
}

}  // namespace tavtool
