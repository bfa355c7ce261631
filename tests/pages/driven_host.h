// The built library loaded by our host driver, with one file-system
// instance, and what the page tests ask of it: PDFs served from the host's
// memory, page files read whole and decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/page_name.h"
#include "tests/support/pdf_writer.h"

namespace docleaf::testing {

constexpr int32_t kFileSystemInstance = 1;

// Twelve colours that tell the strips of a test apart. The first six have
// only whole components, so swapping one of them for another leaves a PDF
// of the same length.
inline Rgb StripColour(int i) {
  const Rgb colours[] = {{255, 0, 0},   {0, 0, 255},   {0, 255, 0},   {255, 255, 0},
                         {255, 0, 255}, {0, 255, 255}, {128, 0, 0},   {0, 128, 0},
                         {0, 0, 128},   {128, 128, 0}, {0, 128, 128}, {128, 128, 128}};
  return colours[i % 12];
}

// A page of 640 x 32 points filled with one colour. It renders at
// 2560 x 128 pixels, cheap enough for tests that render many pages, under
// the sanitizers too.
inline PageSetup StripOf(Rgb colour) {
  PageSetup page;
  page.mediaBox = {0, 0, 640, 32};
  return SolidPage(page, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// The mean colour of the image and of small patches at its corners and
// centre all lie within `tolerance` of `expected`; the patches keep clear of
// the outermost pixels, where a fill ending exactly at the edge may be
// antialiased.
inline ::testing::AssertionResult IsUniform(const DecodedJpeg& image, Rgb expected,
                                            int tolerance = 6) {
  const int patch = 8;
  const int inset = 3;
  const Region regions[] = {
      {0, 0, image.width, image.height},
      {inset, inset, patch, patch},
      {image.width - inset - patch, inset, patch, patch},
      {inset, image.height - inset - patch, patch, patch},
      {image.width - inset - patch, image.height - inset - patch, patch, patch},
      {image.width / 2 - patch / 2, image.height / 2 - patch / 2, patch, patch},
  };
  for (const Region& region : regions) {
    const Rgb actual = image.AverageColour(region);
    if (!ColourNear(actual, expected, tolerance)) {
      return ::testing::AssertionFailure()
             << "region at " << region.x << "," << region.y << " of " << image.width << " x "
             << image.height << " is " << Describe(actual) << ", expected " << Describe(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

class DrivenHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.Create(), 0);
    ASSERT_EQ(instance_.Create(), 0);
  }

  // Serves `pdf` from the host's memory under a path of its own and answers
  // that path. The path lies in a folder named after the running test: the
  // library stays loaded for the whole test process, and its document cache
  // would take another test's PDF of the same name, size and time for this
  // one.
  std::string AddPdf(const std::string& name, const std::string& pdf, int64_t mtime = 1) {
    const std::string path = "/memory/pages/" + TestFolder() + "/" + name;
    host_.files().AddMemoryFile(path, ToBytes(pdf), mtime);
    return path;
  }

  // "<suite>.<test>", parameters included, so that no two tests of a binary
  // share it.
  static std::string TestFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
  }

  host::Url PageUrl(const std::string& path, uint64_t pageNumber) {
    return host::Url::ForPage(path, PageName(pageNumber));
  }

  // The page file's bytes as the host reads them: open, read to the end,
  // close. Empty when the open fails.
  std::optional<std::vector<uint8_t>> ReadPage(const std::string& path, uint64_t pageNumber) {
    return instance_.ReadFile(PageUrl(path, pageNumber));
  }

  std::optional<DecodedJpeg> DecodePage(const std::string& path, uint64_t pageNumber) {
    const std::optional<std::vector<uint8_t>> bytes = ReadPage(path, pageNumber);
    if (!bytes) return std::nullopt;
    return DecodeJpeg(*bytes);
  }

  host::Host host_{host::Host::DefaultLibraryPath()};
  host::Instance instance_{host_, kFileSystemInstance};
};

}  // namespace docleaf::testing
