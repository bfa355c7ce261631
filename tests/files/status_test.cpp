// Stat, exists and directory-exists of a PDF's folder and of its page files,
// through the instance's call table of the loaded library.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "tests/files/addon_fixture.h"
#include "tests/support/jpeg_decode.h"

namespace docleaf::files_test {
namespace {

using docleaf::host::FileCall;
using docleaf::host::FileFaults;
using docleaf::host::FileService;
using docleaf::testing::MakePdf;
using docleaf::testing::TempDir;

// 0x77 is non-zero, so a field the add-on clears or writes shows up in SameBytes.
constexpr uint8_t kCallerFill = 0x77;
// Both times are fixed and far apart, so neither can be mistaken for the other or for the change
// time, which the system sets to the moment of the change.
constexpr int64_t kAccessTime = 1000000000;
constexpr int64_t kModificationTime = 1200000000;

// A record as a caller hands it over: full of its own bytes, none of them zero.
STAT_STRUCTURE Prefilled() {
  STAT_STRUCTURE status;
  // memset through void* fills padding bytes too, so SameBytes can compare the whole record byte
  // by byte.
  std::memset(static_cast<void*>(&status), kCallerFill, sizeof status);
  return status;
}

::testing::AssertionResult SameBytes(const STAT_STRUCTURE& actual, const STAT_STRUCTURE& expected) {
  const auto* a = reinterpret_cast<const uint8_t*>(&actual);
  const auto* e = reinterpret_cast<const uint8_t*>(&expected);
  std::ostringstream differences;
  // Lists each differing byte offset with both values, e.g. " [8] 0 instead of 119;" where 119 is
  // the caller fill.
  for (size_t i = 0; i < sizeof(STAT_STRUCTURE); ++i) {
    if (a[i] != e[i]) {
      differences << " [" << i << "] " << int{a[i]} << " instead of " << int{e[i]} << ";";
    }
  }
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "record bytes differ:" << differences.str();
}

// Gives `path` three different time stamps, so that a field copied into the
// wrong place shows, and returns a caller's record that holds them besides
// its own bytes. Call it before the add-on reads the file: reading moves the
// access time on.
STAT_STRUCTURE PrefilledWithTimesOf(const std::string& path) {
  const timespec times[2] = {{kAccessTime, 0}, {kModificationTime, 0}};
  // Flags 0 follow a symbolic link; this call also moves the change time to now, which is why that
  // time is read back below instead of set.
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  STAT_STRUCTURE status = Prefilled();
  // The expected times are the ones the host reports for the file, which is what the tests require
  // the add-on to copy.
  status.accessTime = info.st_atime;
  status.modificationTime = info.st_mtime;
  status.statusChangeTime = info.st_ctime;
  EXPECT_EQ(status.accessTime, kAccessTime);
  EXPECT_EQ(status.modificationTime, kModificationTime);
  return status;
}

std::string OnePagePdf() { return MakePdf({Strip(0.3, 0.3, 0.8)}); }

// ---------------------------------------------------------------------------
// Stat

TEST_F(AddonTest, FolderOfAFileThatIsNoPdfStatsAsADirectoryButDoesNotExist) {
  const std::string path = dir().Write("notes.txt", "not a PDF, only words\n");
  STAT_STRUCTURE expected = PrefilledWithTimesOf(path);
  STAT_STRUCTURE status = Prefilled();
  ForgetHistory();

  // The folder of a text file: Stat answers from the host's stat alone and marks it a directory,
  // while DirectoryExists, which needs the document to load, says no.
  ASSERT_EQ(vfs().Stat(PageUrl(path, ""), &status), 0);
  expected.isDirectory = 1;
  EXPECT_TRUE(SameBytes(status, expected)) << "only the times and isDirectory may change";
  EXPECT_EQ(files().Count(FileCall::Stat), 1);
  EXPECT_EQ(files().Count(FileCall::Open), 0) << "the folder's stat loaded the document";

  EXPECT_FALSE(vfs().DirectoryExists(PageUrl(path, "")));
}

struct UnstattableCase {
  const char* name;
  const char* fileName;
  bool fileExists;  // false: no such path; true: a readable PDF the host refuses to stat
};

void PrintTo(const UnstattableCase& c, std::ostream* out) { *out << c.name; }

class UnstattableTest : public AddonTest, public ::testing::WithParamInterface<UnstattableCase> {};

TEST_P(UnstattableTest, StatAnswersMinusOneAndLeavesTheRecordAlone) {
  const UnstattableCase& c = GetParam();
  std::string path = dir().Join("missing.pdf");
  // With fileExists the PDF is readable, but every host stat fails, so no times are available to
  // copy either.
  if (c.fileExists) {
    path = WritePdf("refused.pdf", OnePagePdf());
    FileFaults faults;
    faults.statFails = true;
    files().SetFaults(faults);
  }
  STAT_STRUCTURE status = Prefilled();
  EXPECT_EQ(vfs().Stat(PageUrl(path, c.fileName), &status), -1);
  // Not even the times may change, since there is no host record to take them from.
  EXPECT_TRUE(SameBytes(status, Prefilled()));
  // Without a stat the document is never opened.
  EXPECT_EQ(files().Count(FileCall::Open), 0);
  EXPECT_TRUE(LogTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Stat, UnstattableTest,
                         ::testing::Values(UnstattableCase{"MissingFolder", "", false},
                                           UnstattableCase{"MissingPage", "0001.jpg", false},
                                           UnstattableCase{"HostRefusesFolder", "", true},
                                           UnstattableCase{"HostRefusesPage", "0001.jpg", true}),
                         [](const ::testing::TestParamInfo<UnstattableCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(AddonTest, PageStatGivesTheJpegSizeAndTheOpenRightAfterRendersNothingNew) {
  const std::string pdf = WritePdf("one.pdf", OnePagePdf());
  STAT_STRUCTURE expected = PrefilledWithTimesOf(pdf);
  STAT_STRUCTURE status = Prefilled();
  ForgetHistory();

  ASSERT_EQ(vfs().Stat(PageUrl(pdf, "0001.jpg"), &status), 0);
  expected.isRegular = 1;
  // size is taken from the answer itself; later lines check it against GetLength and the bytes
  // Read delivers.
  expected.size = status.size;
  EXPECT_TRUE(SameBytes(status, expected)) << "only the times, isRegular and size may change";
  // Its own stat and the one of the document lookup; one load.
  EXPECT_EQ(files().Count(FileCall::Stat, pdf), 2);
  EXPECT_EQ(files().Count(FileCall::Open, pdf), 1);

  ForgetHistory();
  // An Open right after the Stat, with the counts reset in between.
  void* context = vfs().Open(PageUrl(pdf, "0001.jpg"));
  ASSERT_NE(context, nullptr);
  // Served from the caches: one stat to see that the file is unchanged and nothing else.
  EXPECT_EQ(files().Count(FileCall::Stat, pdf), 1);
  EXPECT_EQ(files().TotalCalls(), 1);
  // Asking for 10 bytes more than the stat size must give exactly the stat size, which ties stat,
  // length and content together.
  EXPECT_EQ(vfs().GetLength(context), static_cast<int64_t>(status.size));
  std::vector<uint8_t> bytes(status.size + 10);
  EXPECT_EQ(vfs().Read(context, bytes.data(), bytes.size()), static_cast<int64_t>(status.size));
  bytes.resize(status.size);
  EXPECT_TRUE(vfs().Close(context));
  EXPECT_TRUE(LogTexts().empty());

  const auto image = docleaf::testing::DecodeJpeg(bytes);
  ASSERT_TRUE(image.has_value());
  // Here the width is the long side, while the letter page in the page-file tests has the long
  // side as its height.
  EXPECT_EQ(image->width, kLongSide);
}

struct FailedPageStatCase {
  const char* name;
  const char* fileName;
  // True only for the well-formed name, where only the document's page count can refuse the page.
  bool loadsDocument;
};

void PrintTo(const FailedPageStatCase& c, std::ostream* out) { *out << c.name; }

class FailedPageStatTest : public AddonTest,
                           public ::testing::WithParamInterface<FailedPageStatCase> {};

TEST_P(FailedPageStatTest, WritesOnlyTheTimesAndSaysNothing) {
  const FailedPageStatCase& c = GetParam();
  const std::string pdf = WritePdf("one.pdf", OnePagePdf());
  const STAT_STRUCTURE expected = PrefilledWithTimesOf(pdf);
  STAT_STRUCTURE status = Prefilled();
  ForgetHistory();

  // The three times are written even though the answer is -1, unlike the unstattable cases where
  // the record stays as it was.
  EXPECT_EQ(vfs().Stat(PageUrl(pdf, c.fileName), &status), -1);
  EXPECT_TRUE(SameBytes(status, expected)) << "only the three time stamps may change";
  EXPECT_EQ(files().Count(FileCall::Open, pdf), c.loadsDocument ? 1 : 0);
  // A render of a page that does not exist would have been logged as failed.
  EXPECT_TRUE(LogTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stat, FailedPageStatTest,
    ::testing::Values(FailedPageStatCase{"PageBeyondTheLast", "0002.jpg", true},
                      FailedPageStatCase{"UnpaddedNumber", "1.jpg", false},
                      FailedPageStatCase{"PageZero", "0000.jpg", false},
                      FailedPageStatCase{"OtherExtension", "0001.png", false},
                      FailedPageStatCase{"UpperCaseExtension", "0001.JPG", false}),
    [](const ::testing::TestParamInfo<FailedPageStatCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(AddonTest, PageOfPasswordProtectedPdfDoesNotStat) {
  const auto locked = docleaf::testing::EncryptWithQpdf(OnePagePdf(), "secret", "owner");
  // Skipped rather than failed when qpdf is missing.
  if (!locked) GTEST_SKIP() << "qpdf is not available";
  const std::string pdf = WritePdf("locked.pdf", *locked);
  const STAT_STRUCTURE expected = PrefilledWithTimesOf(pdf);
  STAT_STRUCTURE status = Prefilled();
  ForgetHistory();

  EXPECT_EQ(vfs().Stat(PageUrl(pdf, "0001.jpg"), &status), -1);
  EXPECT_TRUE(SameBytes(status, expected));
  const auto logs = host().Logs();
  // Exactly one message, at the failure level, naming the reason.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, kAddonFailureLevel);
  EXPECT_NE(logs[0].text.find("password protected"), std::string::npos) << logs[0].text;
}

// ---------------------------------------------------------------------------
// Exists and DirectoryExists

// The pages of these documents cannot be rendered, so the tests below would
// see a "did not render" line if a check rendered anything.
TEST_F(AddonTest, UnrenderablePageIsLoggedWhenOpened) {
  // Control for the tests below: it shows that rendering such a page does log, so their empty logs
  // show nothing was rendered.
  const std::string pdf = WritePdf("blank.pdf", UnrenderablePdf(1));
  EXPECT_EQ(vfs().Open(PageUrl(pdf, "0001.jpg")), nullptr);
  const auto logs = host().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, kAddonFailureLevel);
  EXPECT_NE(logs[0].text.find("did not render"), std::string::npos) << logs[0].text;
}

struct ThirdPageCase {
  int pageCount;
  bool exists;
};

void PrintTo(const ThirdPageCase& c, std::ostream* out) { *out << c.pageCount << " pages"; }

class ThirdPageTest : public AddonTest, public ::testing::WithParamInterface<ThirdPageCase> {};

TEST_P(ThirdPageTest, ExistsOnlyWhenTheDocumentHasItAndRendersNothing) {
  const std::string pdf = WritePdf("pages.pdf", UnrenderablePdf(GetParam().pageCount));
  // Exists needs the page count, so it loads the document once but must not render: with 2 pages
  // page 3 is missing, with 3 it is present.
  EXPECT_EQ(vfs().Exists(PageUrl(pdf, "0003.jpg")), GetParam().exists);
  EXPECT_EQ(files().Count(FileCall::Open, pdf), 1);
  EXPECT_TRUE(LogTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Exists, ThirdPageTest,
                         ::testing::Values(ThirdPageCase{2, false}, ThirdPageCase{3, true}),
                         [](const ::testing::TestParamInfo<ThirdPageCase>& info) {
                           return std::to_string(info.param.pageCount) + "Pages";
                         });

TEST_F(AddonTest, ChecksOfTheWrongKindOfNameAskTheHostNothing) {
  const std::string pdf = WritePdf("one.pdf", OnePagePdf());
  struct Check {
    const char* what;
    bool (docleaf::host::Instance::*call)(const docleaf::host::Url&);
    const char* fileName;
  };
  // All must be refused from the name alone: 2147483649 lies past 2147483647, the largest 32-bit
  // signed value, 4294967296 is 2^32, and a page name or any other name under a PDF is never a
  // directory here.
  const Check checks[] = {
      {"Exists", &docleaf::host::Instance::Exists, "2147483649.jpg"},
      {"Exists", &docleaf::host::Instance::Exists, "4294967296.jpg"},
      {"Exists", &docleaf::host::Instance::Exists, ""},
      {"Exists", &docleaf::host::Instance::Exists, "1.jpg"},
      {"Exists", &docleaf::host::Instance::Exists, "0001.JPG"},
      {"DirectoryExists", &docleaf::host::Instance::DirectoryExists, "0001.jpg"},
      {"DirectoryExists", &docleaf::host::Instance::DirectoryExists, "notes"},
      {"DirectoryExists", &docleaf::host::Instance::DirectoryExists, "/"},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(std::string(check.what) + " of \"" + check.fileName + "\"");
    ForgetHistory();
    // The member pointer lets one loop drive both checks.
    EXPECT_FALSE((vfs().*check.call)(PageUrl(pdf, check.fileName)));
    EXPECT_EQ(files().TotalCalls(), 0);
    EXPECT_TRUE(LogTexts().empty());
  }
}

struct FolderCase {
  const char* name;
  // Puts the file in place and returns its path; nullopt skips the case.
  std::optional<std::string> (*prepare)(const TempDir& dir, FileService& files);
  bool exists;
  const char* logged;  // part of the loader's one message; null when nothing is logged
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class FolderExistsTest : public AddonTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  // Prepare runs in the test body, so the faults it sets are in place for the DirectoryExists
  // call.
  std::optional<std::string> Prepare() { return GetParam().prepare(dir(), files()); }
};

TEST_P(FolderExistsTest, AnswersWhetherTheDocumentLoads) {
  const FolderCase& c = GetParam();
  const std::optional<std::string> path = Prepare();
  if (!path) GTEST_SKIP() << "qpdf is not available";

  EXPECT_EQ(vfs().DirectoryExists(PageUrl(*path, "")), c.exists);
  const auto logs = host().Logs();
  if (c.logged == nullptr) {
    // gtest evaluates the streamed logs.front() only when the expectation fails, that is when logs
    // is not empty.
    EXPECT_TRUE(logs.empty()) << logs.front().text;
    return;
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, kAddonFailureLevel);
  EXPECT_NE(logs[0].text.find(c.logged), std::string::npos) << logs[0].text;
  // The message must quote the PDF's path in double quotes.
  EXPECT_NE(logs[0].text.find("\"" + *path + "\""), std::string::npos) << logs[0].text;
  // A failed load must leave no host file handle open.
  EXPECT_EQ(files().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    DirectoryExists, FolderExistsTest,
    ::testing::Values(
        FolderCase{"ReadablePdf",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     return dir.Write("two.pdf", UnrenderablePdf(2));
                   },
                   true, nullptr},
        FolderCase{"EmptyFile",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     // A zero-byte file is refused, with its size in the message.
                     return dir.Write("empty.pdf", std::string());
                   },
                   false, "size 0"},
        FolderCase{"LargerThanTheLimit",
                   [](const TempDir& dir, FileService& files) -> std::optional<std::string> {
                     FileFaults faults;
                     // The file service reports 0x10000001 bytes, which is 268435457, the figure
                     // the expected message quotes; the content is a valid one-page PDF, so only
                     // the reported length decides.
                     faults.length = int64_t{0x10000001};
                     files.SetFaults(faults);
                     return dir.Write("huge.pdf", OnePagePdf());
                   },
                   false, "size 268435457"},
        FolderCase{"NotAPdf",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     return dir.Write("notes.pdf", "only words, no PDF\n");
                   },
                   false, "not a readable PDF"},
        FolderCase{"PasswordProtected",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     const auto locked =
                         docleaf::testing::EncryptWithQpdf(OnePagePdf(), "secret", "owner");
                     if (!locked) return std::nullopt;
                     return dir.Write("locked.pdf", *locked);
                   },
                   false, "password protected"},
        FolderCase{"NoPages",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     return dir.Write("none.pdf", docleaf::testing::MakeEmptyDocumentPdf());
                   },
                   false, "no pages"},
        FolderCase{"MissingFile",
                   [](const TempDir& dir, FileService&) -> std::optional<std::string> {
                     // Join only builds the path; nothing is written, so the open fails.
                     return dir.Join("missing.pdf");
                   },
                   false, "Failed to open"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docleaf::files_test
