// Listing a PDF's folder: one entry per page, in order, with the fields the
// host shows, and a false answer whenever there is no document to list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {
namespace {

using host::FileCall;
using host::ListedEntry;
using host::Url;

// The fixture's defaults are enough; every test here lists through vfs() or the List helpers.
class ListingTest : public LoadingTest {};

TEST_F(ListingTest, ListsEveryPageInOrderWithTheFileTime) {
  // The file is written with an explicit modification time, so every entry's dateTime can be
  // compared with a known value.
  const std::string path = WriteFile("three.pdf", PagesPdf(3), 1234567890);
  const Url url = Url::ForPage(path);
  const auto listing = vfs().GetDirectory(url);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->size(), 3u);
  const char* const names[] = {"0001.jpg", "0002.jpg", "0003.jpg"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const ListedEntry& entry = (*listing)[i];
    EXPECT_EQ(entry.label, names[i]);
    EXPECT_EQ(entry.secondLabel, "");
    EXPECT_EQ(entry.path, url.url() + names[i]);  // ForPage's url ends in "/"
    EXPECT_TRUE(entry.properties.empty());
    EXPECT_FALSE(entry.isFolder);
    // Every page entry has size -1, no properties and an empty second label; only the label, the
    // path and the time vary.
    EXPECT_EQ(entry.size, -1);
    EXPECT_EQ(entry.dateTime, 1234567890);
  }
  EXPECT_TRUE(host().Logs().empty());
  ExpectHandlesBalanced();
}

// Entry paths are the URL text as the host gave it, undecoded, with exactly
// one "/" added unless it already ends in one.
TEST_F(ListingTest, BuildsEntryPathsOnTheUrlText) {
  const std::string path = WriteFile("two.pdf", PagesPdf(2));
  const std::string hostName = host::PercentEncode(path);
  struct Case {
    std::string url;
    std::string base;
  };
  // The host part always names the real file, so only the URL text varies. For example, "" becomes
  // "/", which gives "/0001.jpg". "//" already ends in a slash and is kept as it is, and "%20" is
  // not decoded.
  const Case cases[] = {
      {"pdf://" + hostName, "pdf://" + hostName + "/"},
      {"pdf://" + hostName + "/", "pdf://" + hostName + "/"},
      {"pdf://" + hostName + "//", "pdf://" + hostName + "//"},
      {"", "/"},
      {"/", "/"},
      {"pdf://a%20b", "pdf://a%20b/"},
      {"anything at all", "anything at all/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url \"" + c.url + "\"");
    // The document is found through hostName. The URL text only serves as the base of the entry
    // paths.
    const auto listing = vfs().GetDirectory(Url(c.url, hostName, ""));
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 2u);
    EXPECT_EQ((*listing)[0].path, c.base + "0001.jpg");
    EXPECT_EQ((*listing)[1].path, c.base + "0002.jpg");
  }
}

// 10001 pages cross the point where labels grow from four digits to five, so 9999.jpg is followed
// by 10000.jpg.
TEST_F(ListingTest, NamesPagesPastTenThousandWithFiveDigits) {
  const int pageCount = 10001;
  const std::string path = WriteFile("long.pdf", PagesPdf(pageCount));
  const auto listing = List(path);
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->size(), static_cast<size_t>(pageCount));
  EXPECT_EQ((*listing)[9998].label, "9999.jpg");
  EXPECT_EQ((*listing)[9999].label, "10000.jpg");
  EXPECT_EQ((*listing)[10000].label, "10001.jpg");
  for (int i = 0; i < pageCount; ++i) {
    const ListedEntry& entry = (*listing)[static_cast<size_t>(i)];
    // Every label matches the fixture's PageName, and every path is the folder URL followed by
    // that label.
    ASSERT_EQ(entry.label, PageName(static_cast<uint32_t>(i) + 1));
    ASSERT_EQ(entry.path, Url::ForPage(path).url() + entry.label);
  }
}

TEST_F(ListingTest, AnswersFalseWithTheLoadersReasonWhenThereIsNoDocument) {
  const auto locked = testing::EncryptWithQpdf(PagesPdf(2), "secret", "owner");
  ASSERT_TRUE(locked.has_value()) << "qpdf failed";
  struct Case {
    const char* file;
    std::string bytes;
    std::string reason;  // after the quoted path
  };
  // The empty file is logged as "Refusing" with its size. The others are logged as the quoted path
  // followed by the parser's reason.
  const Case cases[] = {
      {"locked.pdf", *locked, ": password protected"},
      {"empty.pdf", "", ", size 0 bytes"},
      {"broken.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\nthis is where the objects would be\n",
       ": not a readable PDF"},
      {"no-pages.pdf", testing::MakeEmptyDocumentPdf(), ": no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    host().ClearLogs();
    const std::string path = WriteFile(c.file, c.bytes);
    EXPECT_FALSE(List(path).has_value());
    const std::string quoted = "\"" + path + "\"";
    const std::string expected =
        c.bytes.empty() ? "Refusing " + quoted + c.reason : quoted + c.reason;
    EXPECT_EQ(LogTexts(kAddonFailureLevel), std::vector<std::string>{expected});
    // Each failed listing makes exactly one log call.
    EXPECT_EQ(host().LogCalls(), 1);
  }
  host().ClearLogs();
  // A path with no file behind it fails at the host's open, which is reported as "Failed to open".
  const std::string missing = dir().Join("missing.pdf");
  EXPECT_FALSE(List(missing).has_value());
  EXPECT_EQ(LogTexts(kAddonFailureLevel),
            std::vector<std::string>{"Failed to open \"" + missing + "\""});
  ExpectHandlesBalanced();
}

TEST_F(ListingTest, ANamedFileInsideTheFolderIsNoListingAndAsksTheHostNothing) {
  const std::string path = WriteFile("two.pdf", PagesPdf(2));
  ASSERT_EQ(ListedPages(path), 2);
  files().ResetCounters();
  // Any non-empty file part means this is not a folder listing, even "/" or "sub/", and even when
  // no document exists at that path.
  for (const char* fileName : {"0001.jpg", "0003.jpg", "x", " ", "/", "sub/"}) {
    SCOPED_TRACE(fileName);
    EXPECT_FALSE(vfs().GetDirectory(Url::ForPage(path, fileName)).has_value());
    EXPECT_FALSE(vfs().GetDirectory(Url::ForPage(dir().Join("missing.pdf"), fileName)));
  }
  // The request is refused before any file access, so not even a stat reaches the host.
  EXPECT_EQ(files().TotalCalls(), 0);
  EXPECT_TRUE(host().Logs().empty());
}

}  // namespace
}  // namespace docleaf::loading
