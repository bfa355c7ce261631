// What the page-file, status and command-line tests share: a host with one
// file-system instance of the built library, a scratch directory, and the
// few documents the tests keep coming back to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::files_test {

constexpr int32_t kVfsInstanceType = 1;
constexpr int kAddonFailureLevel = 3;
constexpr int kLongSide = 2560;

// A wide, shallow page renders to 2560 x 256 pixels: every test that needs
// a real page file but not a big one uses it, so the suite stays quick.
inline docleaf::testing::PageSetup Strip(double r, double g, double b) {
  docleaf::testing::PageSetup page;
  page.mediaBox = {0, 0, 400, 40};
  return docleaf::testing::SolidPage(page, r, g, b);
}

// A page whose crop box has no width: the document loads and counts it, but
// any attempt to render it fails and is logged. A test that must prove that
// nothing was rendered uses these pages and checks that the log stays empty.
inline docleaf::testing::PageSetup Unrenderable() {
  docleaf::testing::PageSetup page = docleaf::testing::Letter();
  page.cropBox = docleaf::testing::Rect{100, 100, 100, 700};
  return page;
}

inline std::string UnrenderablePdf(int pages) {
  return docleaf::testing::MakePdf(
      std::vector<docleaf::testing::PageSetup>(static_cast<size_t>(pages), Unrenderable()));
}

class AddonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Create(), 0);
    instance_.Create();
    ASSERT_TRUE(instance_.created());
  }

  docleaf::host::Host& host() { return host_; }
  docleaf::host::Instance& vfs() { return instance_; }
  docleaf::host::FileService& files() { return host_.files(); }
  const docleaf::testing::TempDir& dir() const { return dir_; }

  std::string WritePdf(const std::string& name, const std::string& pdf) {
    return dir_.Write(name, pdf);
  }

  static docleaf::host::Url PageUrl(const std::string& pdf, const std::string& name) {
    return docleaf::host::Url::ForPage(pdf, name);
  }

  std::vector<std::uint8_t> ReadPage(const std::string& pdf, const std::string& name) {
    auto bytes = instance_.ReadFile(PageUrl(pdf, name));
    EXPECT_TRUE(bytes.has_value()) << name << " of " << pdf << " did not open";
    return bytes.value_or(std::vector<std::uint8_t>());
  }

  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const docleaf::host::LogLine& line : host_.Logs()) texts.push_back(line.text);
    return texts;
  }

  // Both lists start empty, so that a test sees only what its own step did.
  void ForgetHistory() {
    files().ResetCounters();
    host_.ClearLogs();
  }

 private:
  docleaf::host::Host host_{docleaf::host::Host::DefaultLibraryPath()};
  docleaf::host::Instance instance_{host_, kVfsInstanceType};  // after host_: destroyed first
  docleaf::testing::TempDir dir_;
};

}  // namespace docleaf::files_test
