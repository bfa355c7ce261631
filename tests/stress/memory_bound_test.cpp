// The caches hold at most 3 documents and 8 pages, whatever the host reads.
// Documents are counted through the host's file service: a cached document
// costs a stat, an evicted one a new open. Pages never touch the host, so
// they are counted through the process heap instead: opening a cached page
// and keeping it open costs a few bytes, rendering it again costs a whole
// JPEG that the open file then keeps alive.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/stress/driver_session.h"
#include "tests/support/pdf_writer.h"

// Provided by the sanitizer runtimes, which keep their own heap; absent
// otherwise, when glibc's counters tell the same thing.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace docleaf::stress {
namespace {

using host::FileCall;
using host::Url;

size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    return __sanitizer_get_current_allocated_bytes();
  }
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

int64_t HeapGrowthSince(size_t before) {
  return static_cast<int64_t>(HeapInUse()) - static_cast<int64_t>(before);
}

// A square of the page's colour grid, in a random colour.
testing::FilledRect Cell(int column, int row, std::mt19937& random) {
  constexpr double kSide = 22.5;
  std::uniform_real_distribution<double> channel(0, 1);
  testing::FilledRect cell;
  cell.rect = {column * kSide, row * kSide, (column + 1) * kSide, (row + 1) * kSide};
  cell.r = channel(random);
  cell.g = channel(random);
  cell.b = channel(random);
  return cell;
}

// Pages whose JPEG is over ten kilobytes, far above the heap's noise: a
// coarse grid of random colours, quick to render.
std::string GridPdf(int pageCount, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<testing::PageSetup> pages;
  for (int page = 0; page < pageCount; ++page) {
    testing::PageSetup setup;
    setup.mediaBox = {0, 0, 720, 90};
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 32; ++column) setup.fills.push_back(Cell(column, row, random));
    }
    pages.push_back(setup);
  }
  return testing::MakePdf(pages);
}

class MemoryBoundTest : public ::testing::Test {
 protected:
  std::string Serve(const std::string& name, int pageCount) {
    const std::string path = "/docleaf-memory/" + name + ".pdf";
    const auto seed = static_cast<uint32_t>(std::hash<std::string>{}(name));
    session_.files().AddMemoryFile(path, testing::ToBytes(GridPdf(pageCount, seed)));
    return path;
  }

  int Opens(const std::string& path) { return session_.files().Count(FileCall::Open, path); }

  // Reads a whole page file through open, read and close.
  size_t ReadPage(const std::string& path, int pageNumber) {
    const auto bytes = instance().ReadFile(Url::ForPage(path, PageName(pageNumber)));
    return bytes ? bytes->size() : 0;
  }

  host::Instance& instance() { return session_.instance(); }

  DriverSession session_;
};

// ----------------------------------------------------------------------------
// Documents: which requests need the host to open the file again.

struct DocumentStep {
  char document;
  bool loads;  // a host open: the document was not cached
};

// Front to back, the cache holds (most recent first):
const DocumentStep kDocumentSteps[] = {
    {'a', true},  {'b', true},  {'c', true},   // c b a
    {'a', false},                              // a c b: a hit moves to the front
    {'d', true},                               // d a c: b, the least recent, goes
    {'c', false}, {'a', false}, {'d', false},  // d a c: three stay
    {'b', true},                               // b d a: c goes
    {'c', true},                               // c b d: a goes
    {'d', false}, {'b', false}, {'c', false},  // c b d
    {'a', true},                               // a c b: d goes
    {'e', true},                               // e a c
    {'b', true},                               // b e a
};

TEST_F(MemoryBoundTest, DocumentCacheKeepsTheThreeMostRecentlyUsed) {
  std::map<char, std::string> paths;
  for (char name : std::string("abcde")) paths[name] = Serve(std::string(1, name), 2);

  int step = 0;
  for (const DocumentStep& expected : kDocumentSteps) {
    const std::string& path = paths[expected.document];
    SCOPED_TRACE("step " + std::to_string(step) + ": " + expected.document);
    const int opensBefore = Opens(path);
    // Every request that names a document goes through the same cache.
    switch (step++ % 3) {
      case 0:
        EXPECT_TRUE(instance().GetDirectory(Url::ForPage(path)).has_value());
        break;
      case 1:
        EXPECT_TRUE(instance().DirectoryExists(Url::ForPage(path)));
        break;
      case 2:
        EXPECT_TRUE(instance().Exists(Url::ForPage(path, PageName(2))));
        break;
    }
    EXPECT_EQ(Opens(path) - opensBefore, expected.loads ? 1 : 0);
  }
  EXPECT_EQ(session_.files().OpenHandles(), 0);
}

// ----------------------------------------------------------------------------
// Pages: the eight most recently used stay. Each open below is kept open, so
// a page that has to be rendered again shows as a whole JPEG more on the
// heap, even when its render pushes another page out of the cache.

TEST_F(MemoryBoundTest, PageCacheKeepsTheEightMostRecentlyUsed) {
  constexpr int kCachedPages = 8;
  const std::string path = Serve("pages", kCachedPages + 2);
  // Pages 1 to 9 once: the cache is left with 9 down to 2, page 1 gone.
  size_t smallest = SIZE_MAX;
  for (int page = 1; page <= kCachedPages + 1; ++page) {
    smallest = std::min(smallest, ReadPage(path, page));
  }
  ASSERT_GT(smallest, 8000u);
  const int64_t hitAllowance = static_cast<int64_t>(smallest / 8);

  std::vector<void*> open;
  for (int page = kCachedPages + 1; page >= 2; --page) {
    const size_t before = HeapInUse();
    open.push_back(instance().Open(Url::ForPage(path, PageName(page))));
    ASSERT_NE(open.back(), nullptr);
    EXPECT_LT(HeapGrowthSince(before), hitAllowance) << "page " << page << " was rendered again";
  }
  const size_t before = HeapInUse();
  open.push_back(instance().Open(Url::ForPage(path, PageName(1))));
  ASSERT_NE(open.back(), nullptr);
  const int64_t length = instance().GetLength(open.back());
  EXPECT_GE(HeapGrowthSince(before), length) << "page 1 was still cached";

  for (void* context : open) EXPECT_TRUE(instance().Close(context));
  EXPECT_EQ(Opens(path), 1);
}

// ----------------------------------------------------------------------------
// Everything, twice: five documents of three pages, listed and read page by
// page. Once three documents and eight pages are in, the heap stops growing.

TEST_F(MemoryBoundTest, ReadingEverythingLeavesTheHeapFlat) {
  constexpr int kDocuments = 5;
  constexpr int kPagesEach = 3;
  constexpr int kPasses = 2;
  std::vector<std::string> paths;
  for (int document = 0; document < kDocuments; ++document) {
    paths.push_back(Serve("everything" + std::to_string(document), kPagesEach));
  }

  std::vector<int64_t> heap;  // after each page read
  size_t largestPage = 0;
  const size_t start = HeapInUse();
  for (int pass = 0; pass < kPasses; ++pass) {
    for (const std::string& path : paths) {
      const auto listing = instance().GetDirectory(Url::ForPage(path));
      ASSERT_TRUE(listing.has_value());
      ASSERT_EQ(listing->size(), static_cast<size_t>(kPagesEach));
      for (int page = 1; page <= kPagesEach; ++page) {
        const size_t size = ReadPage(path, page);
        ASSERT_GT(size, 0u);
        largestPage = std::max(largestPage, size);
        heap.push_back(HeapGrowthSince(start));
      }
    }
  }

  // From the third document on, the caches are full: every page read adds
  // one page and drops one, every new document drops one. Unbounded caches
  // would add a page's worth for each of the 21 reads that follow.
  const size_t full = 3 * kPagesEach - 1;
  const int64_t plateau = heap[full];
  const int64_t highest = *std::max_element(heap.begin() + full, heap.end());
  std::printf("heap growth: %lld bytes when full, at most %lld after, pages up to %zu bytes\n",
              static_cast<long long>(plateau), static_cast<long long>(highest), largestPage);
  EXPECT_LT(highest - plateau, static_cast<int64_t>(2 * largestPage));

  // Every document was loaded once per pass: nothing outlived its turn.
  for (const std::string& path : paths) EXPECT_EQ(Opens(path), kPasses) << path;
  EXPECT_EQ(session_.files().OpenHandles(), 0);
}

}  // namespace
}  // namespace docleaf::stress
