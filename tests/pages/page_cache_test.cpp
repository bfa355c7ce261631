// The page cache as the host sees it through the built library: what a
// second request costs, which file a page comes from, what a page that
// does not render tells the log, and many threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/pages/driven_host.h"
#include "tests/support/start_line.h"

namespace docleaf::testing {
namespace {

using host::FileCall;
using host::LogLine;

class PageCache : public DrivenHostTest {};

std::vector<PageSetup> Strips(int count, int firstColour = 0) {
  std::vector<PageSetup> pages;
  for (int i = 0; i < count; ++i) pages.push_back(StripOf(StripColour(firstColour + i)));
  return pages;
}

::testing::AssertionResult PageIsColour(const std::optional<DecodedJpeg>& page, Rgb colour) {
  if (!page) return ::testing::AssertionFailure() << "the page did not open or decode";
  return IsUniform(*page, colour);
}

// A cached page costs the host one stat of the PDF (the document's version
// check) and nothing else; the bytes are the ones the first open served.
TEST_F(PageCache, SecondOpenOfAPageServesTheSameBytesWithoutReadingThePdf) {
  const std::string path = AddPdf("three.pdf", MakePdf(Strips(3)));
  const std::optional<std::vector<uint8_t>> first = ReadPage(path, 2);
  ASSERT_TRUE(first.has_value());
  host_.files().ResetCounters();

  const std::optional<std::vector<uint8_t>> second = ReadPage(path, 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(host_.files().Count(FileCall::Open, path), 0);
  EXPECT_EQ(host_.files().Count(FileCall::Read, path), 0);
  EXPECT_EQ(host_.files().Count(FileCall::Stat, path), 1);
  EXPECT_TRUE(host_.Logs().empty());
}

// ---------------------------------------------------------------------------
// Entries belong to one path: the same page number of another PDF is that
// PDF's page, however alike the two paths are.

struct PathPair {
  const char* name;
  std::string first;
  std::string second;
};

void PrintTo(const PathPair& pair, std::ostream* out) { *out << pair.name; }

class PagePaths : public PageCache, public ::testing::WithParamInterface<PathPair> {};

const PathPair kPathPairs[] = {
    {"Unrelated", "a.pdf", "b.pdf"},
    {"CaseOnly", "doc.pdf", "DOC.pdf"},
    {"OneIsAPrefix", "doc.pdf", "doc.pdf2"},
    {"SameLengthLastByte", "doc1.pdf", "doc2.pdf"},
    {"EncodedSpaceAndPercent", "my file.pdf", "my%20file.pdf"},
};

INSTANTIATE_TEST_SUITE_P(Pairs, PagePaths, ::testing::ValuesIn(kPathPairs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PagePaths, SamePageOfTwoPathsIsTwoEntries) {
  const std::string red = AddPdf(GetParam().first, MakePdf({StripOf(StripColour(0))}));
  const std::string blue = AddPdf(GetParam().second, MakePdf({StripOf(StripColour(1))}));
  // Interleaved, so each path is asked for while the other's page is cached.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(PageIsColour(DecodePage(red, 1), StripColour(0)));
    EXPECT_TRUE(PageIsColour(DecodePage(blue, 1), StripColour(1)));
  }
}

// ---------------------------------------------------------------------------
// A page that does not render.

struct EmptyBox {
  const char* name;
  Rect cropBox;
};

void PrintTo(const EmptyBox& box, std::ostream* out) { *out << box.name; }

class PageWithoutArea : public PageCache, public ::testing::WithParamInterface<EmptyBox> {};

const EmptyBox kEmptyBoxes[] = {
    {"ZeroWidth", {100, 0, 100, 32}},
    {"ZeroHeight", {0, 10, 640, 10}},
    {"ZeroBoth", {5, 5, 5, 5}},
};

INSTANTIATE_TEST_SUITE_P(CropBoxes, PageWithoutArea, ::testing::ValuesIn(kEmptyBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

// Page 3 of four has a crop box without area. Every request for it, open
// or stat, renders again, fails again and says so once, with the path as
// the host named it (the "%" must reach the log as itself); its neighbours
// render as usual.
TEST_P(PageWithoutArea, EveryRequestLogsOneLineAndNothingIsCached) {
  std::vector<PageSetup> pages = Strips(4);
  pages[2].cropBox = GetParam().cropBox;
  const std::string path = AddPdf("50% empty page.pdf", MakePdf(pages));
  const LogLine expected{3, "Page 3 of \"" + path + "\" did not render"};

  EXPECT_FALSE(ReadPage(path, 3).has_value());
  EXPECT_FALSE(ReadPage(path, 3).has_value());
  STAT_STRUCTURE status{};
  EXPECT_EQ(instance_.Stat(PageUrl(path, 3), &status), -1);

  const std::vector<LogLine> logs = host_.Logs();
  ASSERT_EQ(logs.size(), 3u);
  for (const LogLine& line : logs) {
    EXPECT_EQ(line.level, expected.level);
    EXPECT_EQ(line.text, expected.text);
  }
  EXPECT_TRUE(PageIsColour(DecodePage(path, 2), StripColour(1)));
  EXPECT_TRUE(PageIsColour(DecodePage(path, 4), StripColour(3)));
  EXPECT_EQ(host_.Logs().size(), 3u);
}

// ---------------------------------------------------------------------------
// Page numbers past the end: no page, and nothing to report.

class PagePastTheEnd : public PageCache, public ::testing::WithParamInterface<uint64_t> {};

// A five-page document: page 6 is the first index equal to the page count;
// 2147483647 is index 2147483646 and 2147483648 the largest index a name
// can give.
INSTANTIATE_TEST_SUITE_P(PageNumbers, PagePastTheEnd,
                         ::testing::Values(6u, 7u, 2147483647u, 2147483648u));

TEST_P(PagePastTheEnd, OpenAndStatFindNoPageAndLogNothing) {
  const std::string path = AddPdf("five.pdf", MakePdf(Strips(5)));
  ASSERT_TRUE(PageIsColour(DecodePage(path, 5), StripColour(4)));

  EXPECT_FALSE(ReadPage(path, GetParam()).has_value());
  STAT_STRUCTURE status{};
  EXPECT_EQ(instance_.Stat(PageUrl(path, GetParam()), &status), -1);
  EXPECT_TRUE(host_.Logs().empty());
}

// ---------------------------------------------------------------------------
// A PDF that changes on disk: every page comes from the new file, also one
// that was cached, and also when another page of it was asked for first.

struct FileChange {
  const char* name;
  bool sizeChanges;
  bool timeChanges;
};

void PrintTo(const FileChange& change, std::ostream* out) { *out << change.name; }

class ChangedPdf : public PageCache, public ::testing::WithParamInterface<FileChange> {};

const FileChange kChanges[] = {
    {"NewTimeSameSize", false, true},
    {"NewSizeSameTime", true, false},
    {"NewSizeAndTime", true, true},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangedPdf, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ChangedPdf, NextRequestRendersFromTheNewFile) {
  // Colours 0 and 1, then 2 and 3: the same page count and, every colour
  // being written with whole components, the same size.
  const std::string before = MakePdf(Strips(2, 0));
  std::string after = MakePdf(Strips(2, 2));
  ASSERT_EQ(after.size(), before.size());
  if (GetParam().sizeChanges) {
    std::vector<PageSetup> pages = Strips(2, 2);
    pages[0].extraPageEntries = "/Docleaf (size)";
    after = MakePdf(pages);
    ASSERT_NE(after.size(), before.size());
  }
  const int64_t newTime = GetParam().timeChanges ? 2 : 1;

  const std::string path = AddPdf("changing.pdf", before, 1);
  ASSERT_TRUE(PageIsColour(DecodePage(path, 1), StripColour(0)));
  ASSERT_TRUE(PageIsColour(DecodePage(path, 2), StripColour(1)));

  AddPdf("changing.pdf", after, newTime);
  EXPECT_TRUE(PageIsColour(DecodePage(path, 2), StripColour(3)));
  EXPECT_TRUE(PageIsColour(DecodePage(path, 1), StripColour(2)));
}

// ---------------------------------------------------------------------------
// Threads.

// Both threads miss the same page at the same moment; each must get the
// whole page, and both the same one.
TEST_F(PageCache, ThreadsMissingTheSamePageAllGetIt) {
  constexpr int kThreads = 2;
  const std::string path = AddPdf("shared.pdf", MakePdf(Strips(2)));
  StartLine start(kThreads);
  std::vector<std::optional<std::vector<uint8_t>>> pages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.ArriveAndWait();
      pages[t] = ReadPage(path, 2);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(pages[t].has_value()) << "thread " << t;
    const std::optional<DecodedJpeg> decoded = DecodeJpeg(*pages[t]);
    ASSERT_TRUE(decoded.has_value()) << "thread " << t;
    EXPECT_TRUE(IsUniform(*decoded, StripColour(1))) << "thread " << t;
  }
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_TRUE(host_.Logs().empty());
}

// Each thread reads every page of its own document, twice over. Four
// documents of three pages are more than the cache keeps of either, so
// documents and pages are dropped and loaded again while others render;
// every page must still be its own document's.
TEST_F(PageCache, ThreadsOnDifferentDocumentsEachGetTheirOwnPages) {
  constexpr int kThreads = 4;
  constexpr int kPages = 3;
  constexpr int kRounds = 2;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    paths.push_back(
        AddPdf("thread" + std::to_string(t) + ".pdf", MakePdf(Strips(kPages, t * kPages))));
  }
  StartLine start(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.ArriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        for (int page = 1; page <= kPages; ++page) {
          const std::optional<DecodedJpeg> decoded = DecodePage(paths[t], page);
          if (!decoded || !IsUniform(*decoded, StripColour(t * kPages + page - 1))) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_TRUE(host_.Logs().empty());
  EXPECT_EQ(host_.files().OpenHandles(), 0);
}

}  // namespace
}  // namespace docleaf::testing
