// Loading a PDF through the host's file service: every way the host or the
// file can let a load down, seen as the host sees it: the answer, the one
// log line, and the calls made on the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {
namespace {

using host::FileCall;
using host::FileFaults;
using host::Url;

constexpr int64_t kLimit = 0x10000000;

struct LoadCase {
  std::string name;
  // The file's bytes; nullopt leaves no file at the path.
  std::function<std::optional<std::string>()> bytes;
  FileFaults faults;
  // The one level-3 line, from the path and the file's size; empty when the
  // document loads.
  std::function<std::string(const std::string& path, size_t size)> message;
  int pages = 0;       // when it loads
  bool opened = true;  // the host's open succeeded
  int reads = -1;      // exact read calls on the first load, -1: not checked
  bool fileExists = true;
  // Ask a second time, to see that a refusal is not remembered.
  bool retry = true;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

auto FailedToOpen() {
  return [](const std::string& path, size_t) { return "Failed to open " + Quoted(path); };
}

auto Refusing(const std::string& size) {
  return [size](const std::string& path, size_t) {
    return "Refusing " + Quoted(path) + ", size " + size + " bytes";
  };
}

// "Read T of L bytes", with T and L computed from the file's size.
auto ReadShort(std::function<uint64_t(size_t)> total, std::function<uint64_t(size_t)> length) {
  return [total, length](const std::string& path, size_t size) {
    return "Read " + std::to_string(total(size)) + " of " + std::to_string(length(size)) +
           " bytes from " + Quoted(path);
  };
}

auto Refused(const std::string& reason) {
  return [reason](const std::string& path, size_t) { return Quoted(path) + ": " + reason; };
}

auto Bytes(std::string bytes) {
  return [bytes]() -> std::optional<std::string> { return bytes; };
}

auto ThreePages() { return Bytes(PagesPdf(3)); }

// nullopt unless qpdf really encrypted the document.
auto Encrypted(const std::string& userPassword) {
  return [userPassword]() -> std::optional<std::string> {
    auto pdf = testing::EncryptWithQpdf(PagesPdf(2), userPassword, "owner");
    if (!pdf || pdf->find("/Encrypt") == std::string::npos) return std::nullopt;
    return pdf;
  };
}

FileFaults Length(int64_t length) {
  FileFaults faults;
  faults.length = length;
  return faults;
}

FileFaults Reads(size_t chunk, int failAtCall = 0, int64_t failValue = 0, int64_t overReport = 0) {
  FileFaults faults;
  faults.readChunk = chunk;
  faults.readFailAtCall = failAtCall;
  faults.readFailValue = failValue;
  faults.readOverReport = overReport;
  return faults;
}

FileFaults OpenFails() {
  FileFaults faults;
  faults.openFails = true;
  return faults;
}

uint64_t FileSize(size_t size) { return size; }

std::vector<LoadCase> LoadCases() {
  const auto loads = [](const std::string&, size_t) { return std::string(); };
  std::vector<LoadCase> cases = {
      {"Plain", ThreePages(), {}, loads, 3, true, 1},
      {"ReadInSmallChunks", ThreePages(), Reads(7), loads, 3, true,
       static_cast<int>((PagesPdf(3).size() + 6) / 7)},
      {"OpenFails", ThreePages(), OpenFails(), FailedToOpen(), 0, false, 0},
      {"NoSuchFile", [] { return std::nullopt; }, {}, FailedToOpen(), 0, false, 0, false},
      {"EmptyFile", Bytes(""), {}, Refusing("0"), 0, true, 0},
      {"LengthZero", ThreePages(), Length(0), Refusing("0"), 0, true, 0},
      {"LengthMinusOne", ThreePages(), Length(-1), Refusing("-1"), 0, true, 0},
      {"LengthMostNegative", ThreePages(), Length(INT64_MIN), Refusing("-9223372036854775808"), 0,
       true, 0},
      {"LengthLargest", ThreePages(), Length(INT64_MAX), Refusing("9223372036854775807"), 0, true,
       0},
      {"LengthPastLimit", ThreePages(), Length(kLimit + 1), Refusing("268435457"), 0, true, 0},
      // The largest length is accepted and read; the file behind it is
      // shorter, so the read comes up short. One attempt only: zeroing the
      // 256 MiB buffer is most of the cost.
      {"LengthAtLimit", ThreePages(), Length(kLimit),
       ReadShort(FileSize, [](size_t) { return uint64_t{kLimit}; }), 0, true, 2, true, false},
      {"ReadReturnsZeroEarly", ThreePages(), Reads(100, 2, 0),
       ReadShort([](size_t) { return 100; }, FileSize), 0, true, 2},
      {"ReadFailsAtOnce", ThreePages(), Reads(0, 1, -1),
       ReadShort([](size_t) { return 0; }, FileSize), 0, true, 1},
      {"ReadFailsLater", ThreePages(), Reads(64, 3, -5),
       ReadShort([](size_t) { return 128; }, FileSize), 0, true, 3},
      {"ReadReportsMoreThanAsked", ThreePages(), Reads(0, 0, 0, 5),
       ReadShort([](size_t size) { return size + 5; }, FileSize), 0, true, 1},
      {"LaterReadReportsMoreThanAsked", ThreePages(), Reads(100, 2, 1000000),
       ReadShort([](size_t) { return 1000100; }, FileSize), 0, true, 2},
      {"NotAPdf",
       Bytes("This is plain text, not a PDF at all.\n"),
       {},
       Refused("not a readable PDF")},
      {"EncryptedWithoutUserPassword", Encrypted(""), {}, loads, 2},
      {"EncryptedWithUserPassword", Encrypted("secret"), {}, Refused("password protected")},
      {"NoPages", Bytes(testing::MakeEmptyDocumentPdf()), {}, Refused("no pages")},
  };
  // Too short for any PDF: read whole, then refused by the parser.
  const std::string valid = PagesPdf(1);
  for (size_t size = 1; size <= 9; ++size) {
    cases.push_back({"Bytes" + std::to_string(size),
                     Bytes(valid.substr(0, size)),
                     {},
                     Refused("not a readable PDF"),
                     0,
                     true,
                     1});
  }
  return cases;
}

class LoadTest : public LoadingTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, AnswersLogsAndClosesAsTheHostExpects) {
  const LoadCase& c = GetParam();
  const std::optional<std::string> bytes = c.bytes();
  const std::string path = dir().Join("doc.pdf");
  if (c.fileExists) {
    ASSERT_TRUE(bytes.has_value()) << "could not make the file (is qpdf installed?)";
    WriteFile("doc.pdf", *bytes);
  }
  FileFaults faults = c.faults;
  faults.onlyPath = path;
  files().SetFaults(faults);

  const bool loads = c.message(path, 0).empty();
  const std::string message = c.message(path, bytes ? bytes->size() : 0);
  const Url folder = Url::ForPage(path);

  EXPECT_EQ(vfs().DirectoryExists(folder), loads);
  EXPECT_EQ(Opens(path), 1);
  EXPECT_EQ(Closes(path), c.opened ? 1 : 0);
  if (c.reads >= 0) {
    EXPECT_EQ(files().Count(FileCall::Read, path), c.reads);
  }
  ExpectHandlesBalanced();
  const std::vector<std::string> expectedLog =
      loads ? std::vector<std::string>{} : std::vector<std::string>{message};
  EXPECT_EQ(LogTexts(kAddonFailureLevel), expectedLog);
  EXPECT_EQ(host().LogCalls(), loads ? 0 : 1);

  // A document is kept; a refusal is not, so the listing tries again and
  // tells the same reason once more.
  if (!c.retry) return;
  host().ClearLogs();
  files().ResetCounters();
  const auto listing = vfs().GetDirectory(folder);
  if (loads) {
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(static_cast<int>(listing->size()), c.pages);
    EXPECT_EQ(Opens(path), 0);
    EXPECT_TRUE(host().Logs().empty());
  } else {
    EXPECT_FALSE(listing.has_value());
    EXPECT_EQ(Opens(path), 1);
    EXPECT_EQ(Closes(path), c.opened ? 1 : 0);
    EXPECT_EQ(LogTexts(kAddonFailureLevel), expectedLog);
    EXPECT_EQ(host().LogCalls(), 1);
  }
  ExpectHandlesBalanced();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                           return info.param.name;
                         });

// The refusal leaves no trace: a good file at the same path afterwards
// loads normally.
TEST_F(LoadingTest, ARefusedFileLoadsOnceRepaired) {
  const std::string path = WriteFile("doc.pdf", "%PDF-");
  EXPECT_EQ(ListedPages(path), -1);
  WriteFile("doc.pdf", PagesPdf(4), kFileTime + 1);
  EXPECT_EQ(ListedPages(path), 4);
  EXPECT_EQ(LogTexts(kAddonFailureLevel),
            std::vector<std::string>{Quoted(path) + ": not a readable PDF"});
  EXPECT_EQ(Opens(path), 2);
  EXPECT_EQ(Closes(path), 2);
}

}  // namespace
}  // namespace docleaf::loading
