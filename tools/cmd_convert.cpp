#include <cstdio>

#include "commands.h"

namespace tavtool {

int runConvert(const GlobalOptions&, const std::vector<std::string>&) {
  std::fprintf(stderr, "tavsound: 'convert' is not available yet\n");
  return 1;
}

}  // namespace tavtool
