/*
 * Makes the PDFs the loading tests share and implements the fixture. SetUp loads the library and
 * creates one instance, and the helpers write scratch files with a fixed time. Other helpers list
 * or read pages through that instance and inspect the host's logs and file counters.
 */
#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {

std::string PagesPdf(int pageCount) {
  return testing::MakeUniformPdf(pageCount, testing::Letter());
}

std::string ColouredPdf(const std::vector<testing::Rgb>& colours) {
  std::vector<testing::PageSetup> pages;
  for (const testing::Rgb& colour : colours) {
    // Components are scaled from 0..255 to 0..1, so 128 becomes about 0.502.
    pages.push_back(testing::SolidPage(testing::Letter(), colour.r / 255.0, colour.g / 255.0,
                                       colour.b / 255.0));
  }
  return testing::MakePdf(pages);
}

void LoadingTest::SetUp() {
  host_ = std::make_unique<host::Host>(host::Host::DefaultLibraryPath());
  // An ASSERT failure ends SetUp here, so no instance is created over a host that failed.
  ASSERT_EQ(host_->Create(), 0);
  instance_ = std::make_unique<host::Instance>(*host_, kVfsType);
  ASSERT_EQ(instance_->Create(), 0);
}

std::string LoadingTest::WriteFile(const std::string& name, const std::string& bytes,
                                   int64_t mtime) {
  const std::string path = dir_.Write(name, bytes);
  testing::SetMtime(path, mtime);
  return path;
}

std::optional<std::vector<host::ListedEntry>> LoadingTest::List(const std::string& path) {
  return instance_->GetDirectory(host::Url::ForPage(path));
}

int LoadingTest::ListedPages(const std::string& path) {
  const auto listing = List(path);
  // -1 keeps a failed listing apart from an empty one, which gives 0.
  return listing ? static_cast<int>(listing->size()) : -1;
}

std::optional<std::vector<uint8_t>> LoadingTest::ReadPage(const std::string& path,
                                                          uint32_t pageNumber) {
  return instance_->ReadFile(host::Url::ForPage(path, PageName(pageNumber)));
}

std::vector<std::string> LoadingTest::LogTexts(int level) const {
  std::vector<std::string> texts;
  for (const host::LogLine& line : host_->Logs()) {
    // Only lines of exactly this level are kept, not higher ones.
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

void LoadingTest::ExpectHandlesBalanced() {
  // EXPECT rather than ASSERT, so all three counters are reported on failure.
  EXPECT_EQ(files().OpenHandles(), 0);
  EXPECT_EQ(files().BadCloses(), 0);
  EXPECT_EQ(files().NonZeroOpenFlags(), 0);
}

}  // namespace docleaf::loading
