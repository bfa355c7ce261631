// Which page requests render and which are answered from the page cache.
//
// The host cannot tell the two apart: a cached page and a page rendered
// again from a cached document both cost one stat of the PDF and no open,
// and both give the same bytes. What does tell them apart is the byte
// vector itself: a hit hands out the cached vector, a render makes a new
// one. So these tests call the cache directly, on the static copy of the
// add-on's parts linked into this test, and keep every vector they were
// given so that a new one can never reuse an old one's address.
//
// That copy has its own kit globals. Pointing its hostInterface at the
// record of a driver Host gives it the driver's file and log services, the
// same ones the built library would use; the add-on object of the loaded
// library is never created, so the two copies never meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addon/pdf_cache.h"
#include "host/host_driver.h"
#include "kit/addon_base.h"
#include "tests/pages/driven_host.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/pdf_writer.h"

namespace docleaf::testing {
namespace {

using host::FileCall;
using Jpeg = std::shared_ptr<std::vector<uint8_t>>;

class PageCacheEntries : public ::testing::Test {
 protected:
  void SetUp() override { orlune::addon::hostInterface = &host_.interface(); }
  void TearDown() override { orlune::addon::hostInterface = nullptr; }

  std::string AddStrips(const std::string& name, int pages, int64_t mtime = 1) {
    std::vector<PageSetup> setups;
    for (int i = 0; i < pages; ++i) setups.push_back(StripOf(StripColour(i)));
    const std::string path = "/memory/entries/" + name;
    host_.files().AddMemoryFile(path, ToBytes(MakePdf(setups)), mtime);
    return path;
  }

  static Jpeg Page(const std::string& path, uint32_t index) {
    return GetPdfCache().GetPage(path, index);
  }

  host::Host host_{host::Host::DefaultLibraryPath()};
};

::testing::AssertionResult IsPageColour(const Jpeg& jpeg, Rgb colour) {
  if (!jpeg) return ::testing::AssertionFailure() << "no page";
  const std::optional<DecodedJpeg> decoded = DecodeJpeg(*jpeg);
  if (!decoded) return ::testing::AssertionFailure() << "not a JPEG";
  return IsUniform(*decoded, colour);
}

TEST_F(PageCacheEntries, SamePageTwiceIsTheSameVectorAndOneLoad) {
  const std::string path = AddStrips("twice.pdf", 3);
  const Jpeg first = Page(path, 1);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->empty());
  const Jpeg second = Page(path, 1);
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(host_.files().Count(FileCall::Open, path), 1);
  EXPECT_TRUE(IsPageColour(second, StripColour(1)));
}

// Pages 1 to 8 fill the list, page 1 is asked for again and page 9 pushes
// one out: page 2, the least recently used. The other eight are still the
// vectors first handed out; page 2 is rendered anew. The vector of a page
// that left the list stays whole for whoever still holds it.
TEST_F(PageCacheEntries, NinthPagePushesOutTheLeastRecentlyUsed) {
  const std::string path = AddStrips("nine.pdf", 9);
  std::vector<Jpeg> first(9);
  for (uint32_t i = 0; i < 8; ++i) first[i] = Page(path, i);
  EXPECT_EQ(Page(path, 0).get(), first[0].get());
  first[8] = Page(path, 8);
  for (const Jpeg& jpeg : first) ASSERT_TRUE(jpeg);

  for (uint32_t i : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    EXPECT_EQ(Page(path, i).get(), first[i].get()) << "page " << i + 1 << " was rendered again";
  }
  const Jpeg again = Page(path, 1);
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), first[1].get()) << "page 2 was still cached";
  EXPECT_EQ(*again, *first[1]);
  EXPECT_TRUE(IsPageColour(first[1], StripColour(1)));
  EXPECT_EQ(host_.files().Count(FileCall::Open, path), 1);
}

// Identical files under two paths: separate entries, each hit on its own.
TEST_F(PageCacheEntries, TwoPathsNeverShareAnEntry) {
  const std::string a = AddStrips("same-a.pdf", 2);
  const std::string b = AddStrips("same-b.pdf", 2);
  const Jpeg fromA = Page(a, 0);
  const Jpeg fromB = Page(b, 0);
  ASSERT_TRUE(fromA);
  ASSERT_TRUE(fromB);
  EXPECT_NE(fromA.get(), fromB.get());
  EXPECT_EQ(Page(a, 0).get(), fromA.get());
  EXPECT_EQ(Page(b, 0).get(), fromB.get());
}

// A failed render adds nothing: the eight pages cached before it are all
// still hits after it failed twice.
TEST_F(PageCacheEntries, PageThatDoesNotRenderTakesNoPlace) {
  std::vector<PageSetup> setups;
  for (int i = 0; i < 9; ++i) setups.push_back(StripOf(StripColour(i)));
  setups[8].cropBox = Rect{0, 0, 0, 32};
  const std::string path = "/memory/entries/failing.pdf";
  host_.files().AddMemoryFile(path, ToBytes(MakePdf(setups)), 1);

  std::vector<Jpeg> cached(8);
  for (uint32_t i = 0; i < 8; ++i) cached[i] = Page(path, i);
  EXPECT_FALSE(Page(path, 8));
  EXPECT_FALSE(Page(path, 8));
  EXPECT_EQ(host_.Logs().size(), 2u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Page(path, i).get(), cached[i].get()) << "page " << i + 1 << " was rendered again";
  }
}

// A new version of one file drops its pages, and only its pages.
TEST_F(PageCacheEntries, ChangedFileDropsOnlyItsOwnPages) {
  const std::string changing = AddStrips("changing.pdf", 2);
  const std::string steady = AddStrips("steady.pdf", 2);
  const Jpeg before = Page(changing, 0);
  const Jpeg other = Page(steady, 0);
  ASSERT_TRUE(before);
  ASSERT_TRUE(other);

  AddStrips("changing.pdf", 2, /*mtime=*/2);
  const Jpeg after = Page(changing, 0);
  ASSERT_TRUE(after);
  EXPECT_NE(after.get(), before.get());
  EXPECT_EQ(Page(changing, 0).get(), after.get());
  EXPECT_EQ(Page(steady, 0).get(), other.get());
}

}  // namespace
}  // namespace docleaf::testing
