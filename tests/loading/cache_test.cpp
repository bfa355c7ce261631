// The document cache as the host sees it: which requests reach the host's
// file service, and which documents and pages come back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {
namespace {

using host::FileCall;
using host::FileFaults;
using host::ListedEntry;
using host::Url;
using testing::Rgb;

class CacheTest : public LoadingTest {
 protected:
  // The colour in the middle of a page file, read through the host's calls.
  void ExpectColour(const std::string& path, uint32_t pageNumber, Rgb expected) {
    SCOPED_TRACE(::testing::Message() << "page " << pageNumber);
    const auto bytes = ReadPage(path, pageNumber);
    ASSERT_TRUE(bytes.has_value());
    const auto image = testing::DecodeJpeg(*bytes);
    ASSERT_TRUE(image.has_value());
    const Rgb colour =
        image->AverageColour({image->width / 2 - 32, image->height / 2 - 32, 64, 64});
    EXPECT_TRUE(testing::ColourNear(colour, expected, 8))
        << int{colour.r} << "," << int{colour.g} << "," << int{colour.b};
  }
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};

std::vector<std::string> Labels(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> labels;
  for (const ListedEntry& entry : entries) labels.push_back(entry.label);
  return labels;
}

TEST_F(CacheTest, AnUnchangedFileCostsOneStatPerRequest) {
  const std::string path = WriteFile("a.pdf", PagesPdf(3));
  const auto first = List(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(Opens(path), 1);

  files().ResetCounters();
  const auto second = List(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(Labels(*second), Labels(*first));
  EXPECT_EQ(files().Count(FileCall::Stat, path), 1);
  EXPECT_EQ(files().TotalCalls(), 1);

  files().ResetCounters();
  EXPECT_TRUE(vfs().DirectoryExists(Url::ForPage(path)));
  EXPECT_TRUE(vfs().Exists(Url::ForPage(path, "0003.jpg")));
  EXPECT_FALSE(vfs().Exists(Url::ForPage(path, "0004.jpg")));
  EXPECT_EQ(files().Count(FileCall::Stat, path), 3);
  EXPECT_EQ(files().TotalCalls(), 3);
  EXPECT_TRUE(host().Logs().empty());
}

TEST_F(CacheTest, ARewrittenFileIsLoadedAgainOnlyWhenSizeOrTimeChanged) {
  struct Case {
    const char* name;
    std::string rewrite;
    int64_t mtime;
    bool reloads;
    int pages;
  };
  const std::string original = PagesPdf(3);
  const Case cases[] = {
      {"larger", PagesPdf(5), kFileTime, true, 5},
      {"smaller", PagesPdf(1), kFileTime, true, 1},
      {"later", original, kFileTime + 1, true, 3},
      {"earlier", original, kFileTime - 86400, true, 3},
      // A rewrite changes the access and change times, which are no part of
      // a file's version.
      {"same size and time", original, kFileTime, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".pdf";
    const std::string path = WriteFile(name, original);
    ASSERT_EQ(ListedPages(path), 3);
    WriteFile(name, c.rewrite, c.mtime);

    const auto listing = List(path);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(static_cast<int>(listing->size()), c.pages);
    EXPECT_EQ(listing->front().dateTime, c.mtime);
    EXPECT_EQ(Opens(path), c.reloads ? 2 : 1);
    EXPECT_EQ(ListedPages(path), c.pages);
    EXPECT_EQ(Opens(path), c.reloads ? 2 : 1);
  }
  EXPECT_TRUE(host().Logs().empty());
  ExpectHandlesBalanced();
}

TEST_F(CacheTest, ARewriteDropsEveryCachedPageOfThatFile) {
  const std::string path = WriteFile("pages.pdf", ColouredPdf({kRed, kGreen}));
  const auto cachedFirst = ReadPage(path, 1);
  ASSERT_TRUE(cachedFirst.has_value());
  ASSERT_TRUE(ReadPage(path, 2).has_value());
  EXPECT_EQ(ReadPage(path, 1), cachedFirst);
  EXPECT_EQ(Opens(path), 1);

  WriteFile("pages.pdf", ColouredPdf({kBlue, kYellow}), kFileTime + 1);
  const auto renderedFirst = ReadPage(path, 1);
  ASSERT_TRUE(renderedFirst.has_value());
  EXPECT_EQ(Opens(path), 2);
  EXPECT_NE(renderedFirst, cachedFirst);
  ExpectColour(path, 1, kBlue);
  ExpectColour(path, 2, kYellow);
  EXPECT_EQ(Opens(path), 2);
}

TEST_F(CacheTest, AReloadDropsPagesOfADocumentAlreadyTrimmedAway) {
  const std::string path = WriteFile("a.pdf", ColouredPdf({kRed}));
  ExpectColour(path, 1, kRed);
  for (const char* other : {"b.pdf", "c.pdf", "d.pdf"}) {
    ASSERT_EQ(ListedPages(WriteFile(other, PagesPdf(1))), 1);
  }
  WriteFile("a.pdf", ColouredPdf({kBlue}), kFileTime + 1);
  ExpectColour(path, 1, kBlue);
  EXPECT_EQ(Opens(path), 2);
}

// A script of listings: "A+" lists file A and expects it loaded from the
// host, "A-" expects it served from the cache, "X!" expects the load to
// fail. File A has 1 page, B 2, and so on; X is not a PDF.
TEST_F(CacheTest, KeepsTheThreeMostRecentlyUsedDocuments) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"the least recently used is dropped", "A+ B+ C+ D+ D- C- B- A+ D+"},
      {"a hit just before a load saves it", "A+ B+ C+ A- D+ A- C- B+"},
      {"the order follows the hits", "A+ B+ C+ B- D+ C- A+ B+ C- D+"},
      {"a failed load drops nothing", "A+ B+ C+ X! X! A- B- C- D+ B- C- A+"},
      {"a reload keeps one entry per file", "A+ A- B+ C+ A- B- C- D+ A+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh files per script; each script's first three loads push out
    // whatever an earlier one left.
    std::map<char, std::string> paths;
    const std::string prefix = std::to_string(&c - cases);
    for (char file : std::string("ABCD")) {
      paths[file] = WriteFile(prefix + file + ".pdf", PagesPdf(file - 'A' + 1));
    }
    paths['X'] = WriteFile(prefix + "X.pdf", "not a PDF, not at all");

    std::istringstream steps(c.script);
    std::map<char, int> opens;
    std::string step;
    while (steps >> step) {
      SCOPED_TRACE(step);
      const char file = step[0];
      const char expect = step[1];
      if (expect != '-') ++opens[file];
      const int pages = ListedPages(paths[file]);
      EXPECT_EQ(pages, expect == '!' ? -1 : file - 'A' + 1);
      EXPECT_EQ(Opens(paths[file]), opens[file]);
    }
  }
  ExpectHandlesBalanced();
}

TEST_F(CacheTest, AFailedStatLoadsUnderItsOwnKeyWithTimeZero) {
  const std::string path = WriteFile("a.pdf", PagesPdf(2));
  FileFaults statFails;
  statFails.onlyPath = path;
  statFails.statFails = true;

  struct Step {
    bool statFails;
    bool loads;
  };
  // Entries loaded while the stat fails are found only by requests whose
  // stat fails too; every switch is a miss.
  const Step steps[] = {{true, true},   {true, false}, {false, true},
                        {false, false}, {true, true},  {true, false}};
  int opens = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "stat fails " << step.statFails << ", open " << opens);
    files().SetFaults(step.statFails ? statFails : FileFaults{});
    if (step.loads) ++opens;
    const auto listing = List(path);
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 2u);
    for (const ListedEntry& entry : *listing) {
      EXPECT_EQ(entry.dateTime, step.statFails ? 0 : kFileTime);
    }
    EXPECT_EQ(Opens(path), opens);
  }
  EXPECT_TRUE(host().Logs().empty());
}

TEST_F(CacheTest, EveryChangeOfModificationTimeIsANewVersion) {
  const std::string path = dir().Join("memory.pdf");
  const std::vector<uint8_t> bytes = testing::ToBytes(PagesPdf(2));
  const int64_t times[] = {-7, 7, 0, INT64_MIN, INT64_MAX, -1, 1, INT64_MIN + 1};
  int opens = 0;
  for (int64_t mtime : times) {
    SCOPED_TRACE(mtime);
    files().AddMemoryFile(path, bytes, mtime);
    for (bool loads : {true, false}) {
      if (loads) ++opens;
      const auto listing = List(path);
      ASSERT_TRUE(listing.has_value());
      EXPECT_EQ(listing->back().dateTime, mtime);
      EXPECT_EQ(Opens(path), opens);
    }
  }
}

TEST_F(CacheTest, PathsAreComparedByteForByte) {
  const std::string canonical = WriteFile("sub/a.pdf", PagesPdf(2));
  const std::string folder = dir().Join("sub");
  ASSERT_EQ(::symlink(canonical.c_str(), (folder + "/A.pdf").c_str()), 0);
  const std::string variants[] = {
      folder + "/A.pdf",             // another case, the same file through a link
      folder + "//a.pdf",            // a doubled separator
      folder + "/./a.pdf",           // a "." step
      folder + "/../sub/a.pdf",      // a ".." step
      dir().path() + "//sub/a.pdf",  // a doubled separator further up
  };
  ASSERT_EQ(ListedPages(canonical), 2);
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(ListedPages(variant), 2);
    EXPECT_EQ(Opens(variant), 1);
    EXPECT_EQ(ListedPages(canonical), 2);
    EXPECT_EQ(ListedPages(variant), 2);
    EXPECT_EQ(Opens(variant), 1);
    EXPECT_EQ(Opens(canonical), 1);
  }
}

// The key is the decoded path: spellings of the host part that decode to
// the same bytes share one entry.
TEST_F(CacheTest, EncodingsOfOnePathShareOneEntry) {
  const std::string path = WriteFile("a b.pdf", PagesPdf(2));
  ASSERT_EQ(ListedPages(path), 2);
  std::string everyByte;
  std::string slashes;
  for (unsigned char c : path) {
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02x", c);
    everyByte += escape;
    slashes += c == '/' ? std::string("%2F") : std::string(1, static_cast<char>(c));
  }
  for (const std::string& hostName : {host::PercentEncode(path), everyByte, slashes}) {
    SCOPED_TRACE(hostName);
    const auto listing = vfs().GetDirectory(Url("pdf://x", hostName, ""));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->size(), 2u);
    EXPECT_EQ(listing->front().path, "pdf://x/0001.jpg");
  }
  EXPECT_EQ(Opens(path), 1);
}

// The host's file service would see a path with a zero byte cut short
// there, another file than the one the URL names, so such a host part names
// no document: every entry answers its failure value, the host is not asked,
// and nothing is logged. The document under the plain path is untouched.
TEST_F(CacheTest, AHostPartThatDecodesToAZeroByteNamesNoDocument) {
  const std::string path = WriteFile("a.pdf", PagesPdf(2));
  const std::string encoded = host::PercentEncode(path);
  ASSERT_EQ(ListedPages(path), 2);
  files().ResetCounters();
  host().ClearLogs();

  for (const std::string& hostName :
       {encoded + "%00junk", encoded + "%00", "%00" + encoded, std::string("%00"),
        encoded.substr(0, encoded.size() - 4) + "%00.pdf"}) {
    SCOPED_TRACE(hostName);
    const Url folder("pdf://" + hostName + "/", hostName, "");
    const Url page("pdf://" + hostName + "/0001.jpg", hostName, "0001.jpg");
    STAT_STRUCTURE status{};
    EXPECT_FALSE(vfs().GetDirectory(folder).has_value());
    EXPECT_FALSE(vfs().DirectoryExists(folder));
    EXPECT_FALSE(vfs().Exists(page));
    EXPECT_EQ(vfs().Stat(folder, &status), -1);
    EXPECT_EQ(vfs().Stat(page, &status), -1);
    EXPECT_EQ(vfs().Open(page), nullptr);
  }
  EXPECT_EQ(files().TotalCalls(), 0);
  EXPECT_TRUE(host().Logs().empty());

  EXPECT_EQ(ListedPages(path), 2);
  EXPECT_TRUE(ReadPage(path, 2).has_value());
  EXPECT_EQ(Opens(path), 0);
}

// A failed load touches neither list: once the file is back as it was, its
// old entry is still there and costs no load.
TEST_F(CacheTest, AFailedReloadKeepsTheOlderVersion) {
  const std::string path = dir().Join("memory.pdf");
  const std::vector<uint8_t> good = testing::ToBytes(PagesPdf(3));
  files().AddMemoryFile(path, good, 100);
  ASSERT_EQ(ListedPages(path), 3);
  ASSERT_TRUE(ReadPage(path, 2).has_value());

  files().AddMemoryFile(path, testing::ToBytes("garbage"), 200);
  EXPECT_EQ(ListedPages(path), -1);
  EXPECT_FALSE(ReadPage(path, 2).has_value());
  EXPECT_EQ(Opens(path), 3);

  files().AddMemoryFile(path, good, 100);
  EXPECT_EQ(ListedPages(path), 3);
  EXPECT_TRUE(ReadPage(path, 2).has_value());
  EXPECT_EQ(Opens(path), 3);
  EXPECT_EQ(LogTexts(kAddonFailureLevel).size(), 2u);
}

}  // namespace
}  // namespace docleaf::loading
