// Malformed and extreme documents. Code that reads PDFs from users must
// survive each of these without crashing, hanging or allocating without
// bound; whether it shows a page or an error is up to each test.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace docleaf::testing {

struct HostilePdf {
  std::string name;  // unique, usable as a file name
  std::string bytes;
  // poppler spends tens of seconds rendering it whatever the resolution;
  // loops that render every file skip these unless they test a time limit.
  bool slowToRender = false;
};

std::vector<HostilePdf> HostilePdfs();
std::optional<std::string> HostilePdfNamed(const std::string& name);

}  // namespace docleaf::testing
