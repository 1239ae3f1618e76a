// Text helpers shared by the tests.
#pragma once

#include <string>

namespace tavtest {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tavtest
