// The host's log and file services as the add-on reaches them: Log's text
// and level, CFile closing each handle exactly once, GetFileStatus.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

using docleaf::host::FileCall;
using docleaf::host::FileFaults;

// Drives the add-on's use of the host's log and file services through the 'test.log' and
// 'test.file' setting commands and checks what the host recorded. LogTest feeds texts of chosen
// lengths and formats and expects one host call carrying the whole text at level 3, while
// LogLevelTest passes levels from INT_MIN to INT_MAX. The file tests run on FileServiceTest, whose
// host serves one in-memory document. They count the host's open, close and stat calls per
// scenario, with FileFaults making the host answer oddly or refuse.
struct LogCase {
  const char* name;
  const char* kind;
  std::string expected;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogTest : public KitTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogTest, SendsOneLineWithTheWholeText) {
  ASSERT_EQ(Command("test.log", std::string("3|") + GetParam().kind), 0);
  // Counts calls into the host, so a long text sent in pieces fails here.
  ASSERT_EQ(host_.LogCalls(), 1) << "exactly one host call per Log";
  const std::vector<LogLine> lines = host_.Logs();
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].text, GetParam().expected);
  EXPECT_EQ(lines[0].text.size(), GetParam().expected.size());
}

// tail:600 gives 600 letters then '|-17|end', 608 characters, and tail:504 gives 504 + 8 = 512,
// the same length as text:512. The last four kinds expect one call with empty text rather than
// none.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogTest,
    ::testing::Values(
        LogCase{"EmptyArgument", "text:0", ""}, LogCase{"OneCharacter", "text:1", Pattern(1)},
        LogCase{"FitsTheFirstBuffer", "text:511", Pattern(511)},
        LogCase{"OneTooManyForTheFirstBuffer", "text:512", Pattern(512)},
        LogCase{"BeyondTheFirstBuffer", "text:513", Pattern(513)},
        LogCase{"Long", "text:5000", Pattern(5000)},
        // The second pass formats every argument again, not only the first.
        LogCase{"ArgumentsAfterALongOne", "tail:600", Pattern(600) + "|-17|end"},
        LogCase{"ArgumentsEndingAtTheBoundary", "tail:504", Pattern(504) + "|-17|end"},
        LogCase{"Conversions", "fmt", "Failed to open \"/a b/c.pdf\" 7 123456789012 -42"},
        LogCase{"NullFormat", "null", ""}, LogCase{"EmptyFormat", "empty", ""},
        LogCase{"WidthTheFormatterRefuses", "bad-width", ""},
        LogCase{"WideTextTheFormatterCannotEncode", "bad-wide", ""}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

class LogLevelTest : public KitTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogLevelTest, ReachesTheHostUnchanged) {
  // A formatted text, a 600-letter text and a null format, so the level is checked on each of
  // these paths.
  for (const char* kind : {"fmt", "text:600", "null"}) {
    host_.ClearLogs();
    ASSERT_EQ(Command("test.log", std::to_string(GetParam()) + "|" + kind), 0);
    const std::vector<LogLine> lines = host_.Logs();
    ASSERT_EQ(lines.size(), 1u) << kind;
    EXPECT_EQ(lines[0].level, GetParam()) << kind;
  }
}

// Extremes, zero and negatives show the level is passed on without clamping.
INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
                         ::testing::Values(INT_MIN, -1, 0, 1, 3, 4, 1000, INT_MAX));

// --- CFile ------------------------------------------------------------------

constexpr const char* kDocument = "/memory/doc.pdf";
constexpr const char* kMissing = "/no/such/dir/doc.pdf";

// One scenario: the status the command answers, the expected reports, and how many open and close
// calls the host sees.
struct FileCase {
  const char* name;
  const char* scenario;
  const char* path;
  int expectedStatus;
  std::vector<std::string> reports;
  int opens;
  int closes;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The host serves one in-memory document.
class FileServiceTest : public KitTest {
 protected:
  // Base SetUp first creates the add-on and clears the log; then the 11-byte 'hello world'
  // document is added with 1234, which the stat test reads back as mtime.
  void SetUp() override {
    KitTest::SetUp();
    host_.files().AddMemoryFile(kDocument, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
                                1234);
  }
};

class FileTest : public FileServiceTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileTest, ClosesEveryOpenedHandleExactlyOnce) {
  const FileCase& c = GetParam();
  EXPECT_EQ(Command("test.file", std::string(c.scenario) + "|" + c.path), c.expectedStatus);
  EXPECT_EQ(Reports(), c.reports);
  const auto& files = host_.files();
  EXPECT_EQ(files.Count(FileCall::Open), c.opens);
  EXPECT_EQ(files.Count(FileCall::Close), c.closes);
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_EQ(files.BadCloses(), 0);
  EXPECT_EQ(files.NonZeroOpenFlags(), 0);
}

// For a missing path the host still sees one open call but, since it failed, no close.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, FileTest,
    ::testing::Values(
        FileCase{"CloseThenDestructor", "close", kDocument, 0, {"open=1", "closed"}, 1, 1},
        FileCase{"DestructorCloses", "keep", kDocument, 0, {"open=1"}, 1, 1},
        // The exception ends the owner; the setting change answers failed.
        FileCase{"ExceptionWhileOpen", "throw", kDocument, 5, {"open=1"}, 1, 1},
        FileCase{"ReadsThroughTheHost",
                 "read",
                 kDocument,
                 0,
                 {"open=1", "length=11 read=11 text=hello world"},
                 1,
                 1},
        FileCase{"FailedOpenIsNeverClosed", "close", kMissing, 0, {"open=0"}, 1, 0},
        FileCase{"FailedOpenThenDestructor", "keep", kMissing, 0, {"open=0"}, 1, 0}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(FileServiceTest, HostAnswersPassUnchanged) {
  FileFaults faults;
  // A length of -7 and reads of 4 bytes at a time must reach the report unchanged, as 'length=-7
  // read=4 text=hell'.
  faults.length = -7;
  faults.readChunk = 4;
  host_.files().SetFaults(faults);
  EXPECT_EQ(Command("test.file", std::string("read|") + kDocument), 0);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"open=1", "length=-7 read=4 text=hell"}));
  EXPECT_EQ(host_.files().Count(FileCall::Close), 1);
}

TEST_F(FileServiceTest, OpenRefusedByTheHostIsNeverClosed) {
  FileFaults faults;
  // The host refuses the open of an existing document; the add-on reports open=0 and issues no
  // close.
  faults.openFails = true;
  host_.files().SetFaults(faults);
  EXPECT_EQ(Command("test.file", std::string("keep|") + kDocument), 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"open=0"});
  EXPECT_EQ(host_.files().Count(FileCall::Close), 0);
  EXPECT_EQ(host_.files().BadCloses(), 0);
}

// --- GetFileStatus ----------------------------------------------------------

TEST_F(FileServiceTest, StatFillsAFreshRecord) {
  EXPECT_EQ(Command("test.file", std::string("stat|") + kDocument), 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"stat=1 fresh=1 owner=1 size=11 mtime=1234"});
  // Stat costs one host call for this path, with no open or close.
  EXPECT_EQ(host_.files().Count(FileCall::Stat, kDocument), 1);
  EXPECT_EQ(host_.files().TotalCalls(), 1);
}

struct StatFailure {
  const char* name;
  const char* path;
  bool statFails;
};
void PrintTo(const StatFailure& c, std::ostream* os) { *os << c.name; }

class StatFailureTest : public FileServiceTest,
                        public ::testing::WithParamInterface<StatFailure> {};

TEST_P(StatFailureTest, AnswersFalse) {
  FileFaults faults;
  faults.statFails = GetParam().statFails;
  host_.files().SetFaults(faults);
  EXPECT_EQ(Command("test.file", std::string("stat|") + GetParam().path), 0);
  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // rfind at position 0 is a prefix test; the size and mtime after the prefix are left unchecked.
  EXPECT_EQ(reports[0].rfind("stat=0 fresh=1 owner=1 ", 0), 0u) << reports[0];
  EXPECT_EQ(host_.files().TotalCalls(), 1);
}

// A missing path and a host refusal for the existing document both expect a report starting
// 'stat=0 fresh=1 owner=1'.
INSTANTIATE_TEST_SUITE_P(Paths, StatFailureTest,
                         ::testing::Values(StatFailure{"Missing", kMissing, false},
                                           StatFailure{"HostRefuses", kDocument, true}),
                         [](const ::testing::TestParamInfo<StatFailure>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kit_test
