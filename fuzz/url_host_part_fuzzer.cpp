// Host-part decoding against a second decoder written another way: a
// byte-at-a-time state machine that holds back a '%' and its first digit
// until it knows whether they start an escape. Also checks that any byte
// string, zero bytes included, survives percent-encoding and decoding.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addon/page_names.h"
#include "kit/host_records.h"
#include "kit/struct_handle.h"

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

char DecodePair(char high, char low) {
  const char pair[3] = {high, low, '\0'};
  return static_cast<char>(std::strtoul(pair, nullptr, 16));
}

class ReferenceDecoder {
 public:
  std::string Decode(const std::string& text) {
    for (char c : text) Feed(c);
    out_ += held_;  // an escape cut short by the end stays as it is
    return out_;
  }

 private:
  void Feed(char c) {
    if (held_.empty()) {
      if (c == '%') {
        held_ = c;
      } else {
        out_ += c;
      }
      return;
    }
    if (IsHexDigit(c)) {
      if (held_.size() == 1) {
        held_ += c;
      } else {
        out_ += DecodePair(held_[1], c);
        held_.clear();
      }
      return;
    }
    // Not an escape after all: what was held goes out as it is, and this
    // byte starts afresh (it may be the '%' of the next escape).
    out_ += held_;
    held_.clear();
    Feed(c);
  }

  std::string out_;
  std::string held_;  // "%" or "%" plus one hex digit
};

std::string DecodeWithProduct(const std::string& hostName) {
  VFSURL record{};
  record.url = "";
  record.hostName = hostName.c_str();
  record.fileName = "";
  return DocumentPathFromUrl(orlune::addon::VFSUrl(&record));
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

[[noreturn]] void Fail(const char* what, const std::string& input, const std::string& got,
                       const std::string& expected) {
  std::fprintf(stderr, "host part: %s\n  input    %s\n  got      %s\n  expected %s\n", what,
               Hex(input).c_str(), Hex(got).c_str(), Hex(expected).c_str());
  std::abort();
}

// Every byte escaped, with digit case picked by the byte's position so
// upper, lower and mixed pairs all occur.
std::string EscapeEveryByte(const std::string& bytes) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += '%';
    out += (i & 1) ? kLower[c >> 4] : kUpper[c >> 4];
    out += (i & 2) ? kLower[c & 0x0F] : kUpper[c & 0x0F];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The host part is a NUL-terminated text, so only what precedes the
  // first zero byte can reach the decoder as a host part.
  const std::string hostName(bytes.c_str());
  const std::string decoded = DecodeWithProduct(hostName);
  const std::string expected = ReferenceDecoder().Decode(hostName);
  if (decoded != expected) Fail("decoders disagree", hostName, decoded, expected);
  if (hostName.find('%') == std::string::npos && decoded != hostName) {
    Fail("changed a text without escapes", hostName, decoded, hostName);
  }

  const std::string escaped = EscapeEveryByte(bytes);
  const std::string roundTrip = DecodeWithProduct(escaped);
  if (roundTrip != bytes) Fail("escaped bytes did not come back", escaped, roundTrip, bytes);
  return 0;
}
