// The add-on's URL conventions as pure functions: page file names both
// ways, and the percent-decoding of the host part into a document path.
#include "addon/page_names.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/host_records.h"
#include "kit/struct_handle.h"

namespace {

// Shows unprintable bytes, so a failing case says which bytes differ.
std::string Visible(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return "\"" + shown + "\"";
}

TEST(PageFileNameTest, FormsFourDigitNamesFromTheOneBasedNumber) {
  struct Case {
    uint32_t index;
    const char* name;
  };
  const Case cases[] = {
      {0, "0001.jpg"},
      {41, "0042.jpg"},
      {998, "0999.jpg"},
      {9998, "9999.jpg"},
      {9999, "10000.jpg"},
      {2147483646, "2147483647.jpg"},
      {2147483647, "2147483648.jpg"},
      {4294967294, "4294967295.jpg"},  // the longest name, 14 characters
      {4294967295, "0000.jpg"},        // index + 1 wraps in 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageFileName(c.index), c.name) << "index " << c.index;
  }
}

TEST(PageIndexFromNameTest, AcceptsExactlyTheNamesPageFileNameForms) {
  struct Case {
    std::string name;
    int index;
  };
  const std::vector<Case> cases = {
      // Accepted.
      {"0001.jpg", 0},
      {"0042.jpg", 41},
      {"9999.jpg", 9998},
      {"10000.jpg", 9999},
      {"12345.jpg", 12344},
      {"2147483648.jpg", 2147483647},
      // Accepted, but the index does not fit an int: negative, never -1.
      {"2147483649.jpg", INT_MIN},
      {"4294967295.jpg", -2},
      // Wrong number of leading zeros.
      {"1.jpg", -1},
      {"01.jpg", -1},
      {"001.jpg", -1},
      {"00001.jpg", -1},
      {"010000.jpg", -1},
      {"00010.jpg", -1},
      // Number 0, or past 32 bits.
      {"0000.jpg", -1},
      {"4294967296.jpg", -1},
      {"99999999999.jpg", -1},
      // Extension.
      {"0001.JPG", -1},
      {"0001.Jpg", -1},
      {"0001.jpeg", -1},
      {"0001.jp", -1},
      {"0001.png", -1},
      {"0001.jpgx", -1},
      {"0001.jpgjpg", -1},
      // No extension, or no point.
      {"", -1},
      {"0001", -1},
      {"0001jpg", -1},
      {"0001.", -1},
      {".jpg", -1},
      {"jpg", -1},
      // Anything in front of the number.
      {"x0001.jpg", -1},
      {" 0001.jpg", -1},
      {"\t0001.jpg", -1},
      {"+0001.jpg", -1},
      {"-0001.jpg", -1},
      {"-4294967295.jpg", -1},  // scans as 1
      {"sub/0001.jpg", -1},
      {"/0001.jpg", -1},
      // Anything after the extension.
      {"0001.jpg ", -1},
      {"0001.jpg\n", -1},
      {"0001.jpg x", -1},
      {"0001.jpg/", -1},
      {std::string("0001.jpg\0", 9), -1},
      {std::string("0001.jpg\0x", 10), -1},
      // Blanks inside.
      {"0001. jpg", -1},
      {"0001 .jpg", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageIndexFromName(c.name), c.index) << Visible(c.name);
  }
}

// Every formed name parses back to its index; the near misses around it do
// not. Runs over the decimal boundaries, the int boundary and the top of the
// 32-bit range, and over a fixed pseudo-random sample in between.
TEST(PageIndexFromNameTest, RoundTripsEveryFormedName) {
  std::vector<uint32_t> indexes;
  for (uint32_t i = 0; i < 12000; ++i) indexes.push_back(i);
  for (uint32_t base : {99998u, 999998u, 9999998u, 99999998u, 999999998u}) {
    for (uint32_t i = base - 2; i <= base + 2; ++i) indexes.push_back(i);
  }
  for (uint32_t i = 2147483645u; i <= 2147483650u; ++i) indexes.push_back(i);
  for (uint32_t i = 4294967290u; i <= 4294967294u; ++i) indexes.push_back(i);
  std::mt19937 random(20240601);
  std::uniform_int_distribution<uint32_t> any(0, 4294967294u);
  for (int i = 0; i < 20000; ++i) indexes.push_back(any(random));

  for (uint32_t index : indexes) {
    const std::string name = PageFileName(index);
    ASSERT_EQ(PageIndexFromName(name), static_cast<int>(index)) << name;
    ASSERT_GE(name.size(), 8u) << name;
    ASSERT_LE(name.size(), 14u) << name;
    for (const std::string& miss : {"0" + name, " " + name, "+" + name, name + " ", name + "x",
                                    name.substr(0, name.size() - 3) + "JPG", "a/" + name}) {
      ASSERT_EQ(PageIndexFromName(miss), -1) << Visible(miss);
    }
  }
  EXPECT_EQ(PageIndexFromName(PageFileName(4294967295u)), -1);  // "0000.jpg"
}

// The host's URL record with only the host part set, as the kit copies it.
class HostPart {
 public:
  explicit HostPart(std::string hostName) : hostName_(std::move(hostName)) {
    std::memset(static_cast<void*>(&record_), 0x5A, sizeof record_);
    record_.url = "pdf://ignored/";
    record_.hostName = hostName_.c_str();
    record_.fileName = "";
  }
  const VFSURL& record() const { return record_; }

 private:
  std::string hostName_;
  VFSURL record_;
};

std::string Decode(const std::string& hostName) {
  const HostPart part(hostName);
  const orlune::addon::VFSUrl url(part.record());
  return DocumentPathFromUrl(url);
}

TEST(DocumentPathFromUrlTest, DecodesOnlyPercentFollowedByTwoHexDigits) {
  struct Case {
    std::string hostName;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"/docs/a.pdf", "/docs/a.pdf"},
      {"C%3A%5Cdocs%5Ca.pdf", "C:\\docs\\a.pdf"},
      {"%2f", "/"},
      {"%2F", "/"},
      {"%41", "A"},  // an escape that ends the text exactly
      {"%41%42", "AB"},
      {"%20x%20", " x "},
      {"a+b.pdf", "a+b.pdf"},
      {"100%", "100%"},
      {"%", "%"},
      {"%%", "%%"},
      {"%4", "%4"},
      {"ab%4", "ab%4"},
      {"%G1", "%G1"},
      {"%4G", "%4G"},
      {"%-1", "%-1"},
      {"%%41", "%A"},
      {"%%%41", "%%A"},
      {"%4%41", "%4A"},
      {"%2541", "%41"},  // decoded once
      {"%252F", "%2F"},
      {"%00", std::string(1, '\0')},
      {"a%00b.pdf", std::string("a\0b.pdf", 7)},
      {"%FF", "\xFF"},
      {"%ff", "\xFF"},
      {"%fF%Ff", "\xFF\xFF"},
      {"%C3%A9t%C3%A9.pdf", "\xC3\xA9t\xC3\xA9.pdf"},
      {"\xC3\xA9t\xC3\xA9.pdf", "\xC3\xA9t\xC3\xA9.pdf"},  // high bytes copied as they are
      {"%\xB0\xB1", "%\xB0\xB1"},  // high bytes are not digits, whatever the sign of char
      {"%\xC1"
       "1",
       "%\xC1"
       "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.hostName), c.path)
        << Visible(c.hostName) << " gave " << Visible(Decode(c.hostName));
  }
}

TEST(DocumentPathFromUrlTest, DecodesEveryByteValue) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  for (int value = 0; value < 256; ++value) {
    for (const char* digits : {kUpper, kLower}) {
      const std::string escape = {'%', digits[value >> 4], digits[value & 15]};
      const std::string path = Decode("<" + escape + ">");
      ASSERT_EQ(path, std::string({'<', static_cast<char>(value), '>'})) << escape;
    }
  }
}

}  // namespace
