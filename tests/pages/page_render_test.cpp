// Page files as the host reads them through the built library: their size
// in pixels follows the crop box and the page's rotation, their colours
// are the page's.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/pages/driven_host.h"

namespace docleaf::testing {
namespace {

constexpr int kLongSide = 2560;

PageSetup Rotated(PageSetup page, int degrees) {
  page.rotate = degrees;
  return page;
}

PageSetup WithBoxes(Rect mediaBox, std::optional<Rect> cropBox) {
  PageSetup page;
  page.mediaBox = mediaBox;
  page.cropBox = cropBox;
  return page;
}

// ---------------------------------------------------------------------------
// Size in pixels.

struct SizeCase {
  const char* name;
  PageSetup page;
  int width;
  int height;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class RenderedSize : public DrivenHostTest, public ::testing::WithParamInterface<SizeCase> {};

// The short sides are the long side scaled by the crop box's proportions:
// 2560 x 612 / 792 = 1978.2, 2560 x 595 / 842 = 1809.0.
const SizeCase kSizes[] = {
    {"UsLetter", Letter(), 1978, kLongSide},
    {"A4Portrait", A4Portrait(), 1809, kLongSide},
    {"A4Landscape", A4Landscape(), kLongSide, 1809},
    {"Square", WithBoxes({0, 0, 300, 300}, std::nullopt), kLongSide, kLongSide},
    {"TinyPageIsScaledUp", WithBoxes({0, 0, 10, 20}, std::nullopt), 1280, kLongSide},
    {"HugePageIsScaledDown", WithBoxes({0, 0, 14400, 7200}, std::nullopt), kLongSide, 1280},
    {"MediaBoxAwayFromOrigin", WithBoxes({50, 50, 662, 842}, std::nullopt), 1978, kLongSide},
    {"Rotated90SwapsTheSides", Rotated(Letter(), 90), kLongSide, 1978},
    {"Rotated270SwapsTheSides", Rotated(Letter(), 270), kLongSide, 1978},
    {"Rotated180KeepsTheSides", Rotated(Letter(), 180), 1978, kLongSide},
    {"RotatedLandscapeStandsUp", Rotated(A4Landscape(), 90), 1809, kLongSide},
    // A crop box of other proportions than its media box decides alone.
    {"LandscapeCropBoxOnPortraitMedia", WithBoxes({0, 0, 612, 792}, Rect{100, 100, 500, 300}),
     kLongSide, 1280},
    {"HalfSizeCropBox", WithBoxes({0, 0, 612, 792}, Rect{153, 198, 459, 594}), 1978, kLongSide},
    {"RotatedCropBox", Rotated(WithBoxes({0, 0, 612, 792}, Rect{100, 100, 500, 300}), 90), 1280,
     kLongSide},
};

INSTANTIATE_TEST_SUITE_P(Pages, RenderedSize, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// The long side is exact; the short one may come out a pixel either side of
// the proportional length, depending on how poppler rounds the page.
TEST_P(RenderedSize, LongerSideIs2560AndTheShorterKeepsTheProportions) {
  const std::string path = AddPdf("size.pdf", MakePdf({GetParam().page}));
  const std::optional<DecodedJpeg> decoded = DecodePage(path, 1);
  ASSERT_TRUE(decoded.has_value());
  if (GetParam().width == kLongSide) {
    EXPECT_EQ(decoded->width, kLongSide);
    EXPECT_NEAR(decoded->height, GetParam().height, 1);
  } else {
    EXPECT_EQ(decoded->height, kLongSide);
    EXPECT_NEAR(decoded->width, GetParam().width, 1);
  }
}

// ---------------------------------------------------------------------------
// Colours.

class PageRender : public DrivenHostTest {};

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};

TEST_F(PageRender, PageFilledRedIsRed) {
  const std::optional<DecodedJpeg> decoded =
      DecodePage(AddPdf("red.pdf", MakePdf({RedLetter()})), 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(IsUniform(*decoded, kRed));
}

TEST_F(PageRender, BlankPageIsWhite) {
  const std::optional<DecodedJpeg> decoded =
      DecodePage(AddPdf("blank.pdf", MakePdf({Letter()})), 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(IsUniform(*decoded, kWhite, 2));
}

// Blue everywhere on the media box, red over the crop box: only the crop
// box may show, at the crop box's own scale (465 dpi rather than the media
// box's 233).
TEST_F(PageRender, OnlyTheCropBoxIsRendered) {
  PageSetup page = WithBoxes({0, 0, 612, 792}, Rect{153, 198, 459, 594});
  page.fills.push_back({{0, 0, 612, 792}, 0, 0, 1});
  page.fills.push_back({{153, 198, 459, 594}, 1, 0, 0});
  const std::optional<DecodedJpeg> decoded = DecodePage(AddPdf("crop.pdf", MakePdf({page})), 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->height, kLongSide);
  EXPECT_NEAR(decoded->width, 1978, 1);
  EXPECT_TRUE(IsUniform(*decoded, kRed));
}

// Red above the middle, blue below. Turned a quarter clockwise, the top of
// the page lies on the right of the image.
TEST_F(PageRender, PageRotationTurnsTheContent) {
  PageSetup page = Rotated(Letter(), 90);
  page.fills.push_back({{0, 396, 612, 792}, 1, 0, 0});
  page.fills.push_back({{0, 0, 612, 396}, 0, 0, 1});
  const std::optional<DecodedJpeg> decoded = DecodePage(AddPdf("turned.pdf", MakePdf({page})), 1);
  ASSERT_TRUE(decoded.has_value());
  const int quarter = decoded->width / 4;
  const Region left{0, 0, quarter, decoded->height};
  const Region right{decoded->width - quarter, 0, quarter, decoded->height};
  EXPECT_TRUE(ColourNear(decoded->AverageColour(right), kRed, 6))
      << Describe(decoded->AverageColour(right));
  EXPECT_TRUE(ColourNear(decoded->AverageColour(left), kBlue, 6))
      << Describe(decoded->AverageColour(left));
}

// What the host receives is a plain baseline colour JPEG at quality 90.
TEST_F(PageRender, PageFileIsABaselineColourJpegAtQuality90) {
  PageSetup page = Letter();
  page.text = "Quality";
  const std::optional<DecodedJpeg> decoded = DecodePage(AddPdf("q.pdf", MakePdf({page})), 1);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->components, 3);
  EXPECT_FALSE(decoded->progressive);
  EXPECT_EQ(decoded->warnings, 0);
  EXPECT_EQ(EstimateQuality(*decoded), std::optional<int>(90));
}

}  // namespace
}  // namespace docleaf::testing
