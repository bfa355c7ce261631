// Page file names both ways. PageIndexFromName must accept a text exactly
// when PageFileName forms it, and name the index it was formed from; the
// judge here reads names digit by digit, without scanf, so the two cannot
// share a mistake.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "addon/page_names.h"

namespace {

constexpr char kExtension[] = ".jpg";
constexpr size_t kExtensionLength = sizeof kExtension - 1;
constexpr size_t kMinDigits = 4;   // "%04u" pads to four
constexpr size_t kMaxDigits = 10;  // 4294967295
constexpr uint32_t kLargestNonNegativeNumber = 2147483648u;

// The 1-based page number `name` spells, or 0 when it spells none.
uint32_t PageNumberSpelledBy(const std::string& name) {
  if (name.size() < kMinDigits + kExtensionLength || name.size() > kMaxDigits + kExtensionLength) {
    return 0;
  }
  const size_t digitCount = name.size() - kExtensionLength;
  if (name.compare(digitCount, kExtensionLength, kExtension) != 0) return 0;
  // Zeros only pad up to four digits; a longer number starts with its first
  // significant digit.
  if (digitCount > kMinDigits && name[0] == '0') return 0;
  uint64_t number = 0;
  for (size_t i = 0; i < digitCount; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(number);
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

[[noreturn]] void Fail(const char* what, const std::string& name, long long detail) {
  std::fprintf(stderr, "page names: %s: \"%s\" (%lld)\n", what, Printable(name).c_str(), detail);
  std::abort();
}

void CheckParse(const std::string& name) {
  const int index = PageIndexFromName(name);
  const uint32_t number = PageNumberSpelledBy(name);
  if (number == 0) {
    if (index != -1) Fail("accepted a text that is no page name", name, index);
    return;
  }
  const uint32_t expected = number - 1;
  if (index != static_cast<int>(expected)) Fail("wrong index for a page name", name, index);
  if (index < 0 && number <= kLargestNonNegativeNumber) {
    Fail("negative index for a small page number", name, index);
  }
  if (PageFileName(expected) != name) Fail("the name does not come back", name, expected);
}

// Every index but the last (whose number wraps to 0) forms a name that
// parses back to it.
void CheckFormat(uint32_t index) {
  const std::string name = PageFileName(index);
  if (index == std::numeric_limits<uint32_t>::max()) {
    if (name != "0000.jpg") Fail("the wrapped number is not 0000", name, index);
    return;
  }
  if (PageNumberSpelledBy(name) != index + 1) Fail("formed a malformed name", name, index);
  if (PageIndexFromName(name) != static_cast<int>(index)) Fail("formed name refused", name, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  CheckParse(name);
  if (size >= sizeof(uint32_t)) {
    uint32_t index;
    std::memcpy(&index, data, sizeof index);
    CheckFormat(index);
  }
  return 0;
}
