// The file name the library gives a 1-based page number, written out here
// rather than taken from the add-on, so that a wrong name format fails the
// tests and checks that use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace docleaf::testing {

inline std::string PageName(uint64_t pageNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "%04llu.jpg", static_cast<unsigned long long>(pageNumber));
  return name;
}

}  // namespace docleaf::testing
