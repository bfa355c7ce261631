// What the host finds by name in the built libraries: exactly the three
// exports, and the interface version tables behind the two version queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

// Checks what the built libraries expose to a host by name and what the two version queries
// answer. Run feeds a shell command through popen and keeps its exit status and output.
// DefinedDynamicSymbols parses readelf's dynamic symbol listing into the set of defined names, and
// ExportsTest compares that set with the three entry names for both the default library and the
// test add-on. TypeVersionTest loads the default library through Host without any create call and
// checks each type number's version and minimum version texts, including numbers beside the table,
// the int32 extremes and numbers that match a row only in their low byte.
struct CommandResult {
  int status;
  std::string output;
};

CommandResult Run(const std::string& command) {
  CommandResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

// The names the dynamic symbol table defines with global or weak binding,
// version suffixes removed.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  const CommandResult readelf = Run("readelf --dyn-syms -W '" + library + "' 2>&1");
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
  // void; on failure parsing goes on, and the empty or partial set then fails the caller's
  // comparison.
  EXPECT_EQ(readelf.status, 0) << readelf.output;
  std::set<std::string> names;
  std::istringstream lines(readelf.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, index, name;
    if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name)) {
      continue;
    }
    if (number.empty() || number.back() != ':' || index == "UND") continue;
    // The column header also parses into eight fields with 'Num:' first, but its bind text 'Bind'
    // drops it here, as LOCAL symbols are dropped.
    if (bind != "GLOBAL" && bind != "WEAK" && bind != "UNIQUE" && bind != "GNU_UNIQUE") continue;
    // Cuts at the first '@', so 'f@@V' and 'f@V' both become 'f'; a name without '@' is kept whole
    // because find gives npos.
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

class ExportsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportsTest, DefinesExactlyTheThreeEntryPoints) {
  const std::string library =
      GetParam() == "docleaf" ? Host::DefaultLibraryPath() : TestAddonPath();
  const std::set<std::string> expected = {"ADDON_Create", "ADDON_GetTypeVersion",
                                          "ADDON_GetTypeMinVersion"};
  EXPECT_EQ(DefinedDynamicSymbols(library), expected) << library;
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExportsTest, ::testing::Values("docleaf", "kit_test_addon"));

struct VersionRow {
  int32_t type;
  const char* version;
  const char* minVersion;
};
void PrintTo(const VersionRow& row, std::ostream* os) { *os << "type " << row.type; }

class TypeVersionTest : public ::testing::TestWithParam<VersionRow> {};

TEST_P(TypeVersionTest, AnswersTheTableWithoutCreate) {
  // No ADDON_Create: the version queries stand on their own.
  const Host host(Host::DefaultLibraryPath());
  const VersionRow& row = GetParam();
  const char* version = host.TypeVersion(row.type);
  const char* minVersion = host.TypeMinVersion(row.type);
  ASSERT_NE(version, nullptr);
  ASSERT_NE(minVersion, nullptr);
  EXPECT_STREQ(version, row.version);
  EXPECT_STREQ(minVersion, row.minVersion);
  // The texts are the library's constants: asking again gives the same ones.
  EXPECT_EQ(host.TypeVersion(row.type), version);
  EXPECT_EQ(host.TypeMinVersion(row.type), minVersion);
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Rows 0 to 6 and 102 to 113 are the table, and -1, 7, 101 and 114 sit beside it. 256 + 5 = 261
// has low byte 5, and kMin + 110 = -2147483538 is 0x8000006E with low byte 110, so a lookup on the
// low byte alone would answer row 5's or row 110's texts instead of 0.0.0.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeVersionTest,
    ::testing::Values(VersionRow{0, "2.0.4", "2.0.3"}, VersionRow{1, "0.0.0", "5.15.0"},
                      VersionRow{2, "0.0.0", "1.1.0"}, VersionRow{3, "1.0.6", "1.0.4"},
                      VersionRow{4, "0.0.0", "1.0.0"}, VersionRow{5, "1.1.11", "1.1.11"},
                      VersionRow{6, "0.0.0", "1.0.0"}, VersionRow{102, "0.0.0", "4.0.0"},
                      VersionRow{103, "0.0.0", "3.0.0"}, VersionRow{104, "0.0.0", "8.2.0"},
                      VersionRow{105, "0.0.0", "3.4.0"}, VersionRow{106, "0.0.0", "3.0.0"},
                      VersionRow{107, "0.0.0", "9.2.0"}, VersionRow{108, "0.0.0", "2.2.0"},
                      VersionRow{109, "0.0.0", "5.0.0"}, VersionRow{110, "3.0.1", "3.0.1"},
                      VersionRow{111, "0.0.0", "3.1.0"}, VersionRow{112, "0.0.0", "2.1.0"},
                      VersionRow{113, "0.0.0", "1.1.0"},
                      // Around the table: no version on either side.
                      VersionRow{-1, "0.0.0", "0.0.0"}, VersionRow{7, "0.0.0", "0.0.0"},
                      VersionRow{101, "0.0.0", "0.0.0"}, VersionRow{114, "0.0.0", "0.0.0"},
                      VersionRow{kMin, "0.0.0", "0.0.0"}, VersionRow{kMax, "0.0.0", "0.0.0"},
                      // Type numbers that are table rows in their low byte only.
                      VersionRow{256 + 5, "0.0.0", "0.0.0"},
                      VersionRow{kMin + 110, "0.0.0", "0.0.0"}),
    [](const ::testing::TestParamInfo<VersionRow>& info) {
      // Test names allow only letters, digits and underscores, so negatives get 'minus'; widening
      // to int64 before negating keeps kMin valid as 'minus2147483648', where negating the int32
      // would overflow.
      const int32_t type = info.param.type;
      return type < 0 ? "minus" + std::to_string(-static_cast<int64_t>(type))
                      : std::to_string(type);
    });

}  // namespace
}  // namespace kit_test
