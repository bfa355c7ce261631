/*
 * Converts between zero-based page indexes and "%04u.jpg" file names, and decodes the
 * percent-encoded host part of a URL into a document path; PageIndexFromName accepts a name only
 * if PageFileName would form exactly it.
 */
#include "addon/page_names.h"

#include <cstdio>
#include <cstring>

namespace {

// A non-hex byte gives -1, so the decoder copies a bad escape through unchanged.
int HexValue(unsigned char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

std::string PageFileName(uint32_t index) {
  char name[16];
  // Four digits is a minimum width: index 41 gives "0042.jpg", index 9999 gives "10000.jpg".
  std::snprintf(name, sizeof name, "%04u.jpg", static_cast<unsigned int>(index + 1u));
  return name;
}

int PageIndexFromName(const std::string& name) {
  unsigned int number = 0;
  char extension[8] = {};
  if (std::sscanf(name.c_str(), "%u.%7s", &number, extension) != 2 || number == 0) return -1;
  if (std::strlen(extension) != 3 || std::memcmp(extension, "jpg", 3) != 0) return -1;
  // The scan lets blanks, signs, extra zeros and trailing text through; the
  // round trip refuses every name PageFileName would not have formed.
  const std::string formed = PageFileName(number - 1);
  // For example, "042.jpg" scans as 42 but forms "0042.jpg", so it is refused.
  if (formed.size() != name.size() || std::memcmp(formed.data(), name.data(), name.size()) != 0) {
    return -1;
  }
  return static_cast<int>(number - 1);
}

std::string DocumentPathFromUrl(const orlune::addon::VFSUrl& url) {
  const std::string encoded(url.record->hostName);
  const size_t n = encoded.size();
  std::string path;
  path.reserve(n);
  for (size_t i = 0; i < n;) {
    // The i + 2 < n test keeps both digits inside the text, so "a%2" at the end stays literal
    // while "a%20b" becomes "a b".
    if (encoded[i] == '%' && i + 2 < n) {
      const int high = HexValue(static_cast<unsigned char>(encoded[i + 1]));
      const int low = HexValue(static_cast<unsigned char>(encoded[i + 2]));
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    path.push_back(encoded[i]);
    ++i;
  }
  return path;
}
