// Checks the test support code against the real poppler and libjpeg, so a
// failure elsewhere is never caused by a broken fixture.
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/hostile_pdfs.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/jpeg_encode.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::testing {
namespace {

using Document = std::unique_ptr<poppler::document>;
using Page = std::unique_ptr<poppler::page>;

// Discards poppler's error messages so damaged and hostile files do not flood the test log.
void QuietPoppler(const std::string&, void*) {}

class SupportTest : public ::testing::Test {
 protected:
  // Installed once for the whole suite, before any document is loaded.
  static void SetUpTestSuite() { poppler::set_debug_error_function(QuietPoppler, nullptr); }
};

// poppler keeps pointing into the buffer, so callers keep `pdf` alive.
Document Load(const std::string& pdf, const std::string& password = "") {
  // The same password is passed as both owner and user password, so either kind unlocks. A failed
  // load gives a null Document.
  return Document(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size()),
                                                        password, password));
}

Page FirstPage(const poppler::document& doc) { return Page(doc.create_page(0)); }

// poppler's rectf is origin plus width and height while Rect holds two corners, hence the
// differences.
void ExpectRect(const poppler::rectf& actual, const Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x(), expected.x1);
  EXPECT_DOUBLE_EQ(actual.y(), expected.y1);
  EXPECT_DOUBLE_EQ(actual.width(), expected.x2 - expected.x1);
  EXPECT_DOUBLE_EQ(actual.height(), expected.y2 - expected.y1);
}

// Centre pixel of the page rendered at 20 dpi, as argb32 (B, G, R, X bytes).
Rgb RenderedCentre(const poppler::page& page) {
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image = renderer.render_page(&page, 20, 20);
  // A render that fails yields a value-initialised Rgb instead of stopping here; the caller's
  // colour check then decides.
  if (!image.is_valid()) return {};
  // Reads the pixel at row height/2, column width/2. Each argb32 pixel is four bytes, so byte 2 is
  // red and byte 0 is blue.
  const char* row = image.const_data() + (image.height() / 2) * image.bytes_per_row();
  const auto* p = reinterpret_cast<const uint8_t*>(row + (image.width() / 2) * 4);
  return {p[2], p[1], p[0]};
}

std::string EncodeJpeg(int width, int height, Rgb colour, int quality) {
  const std::vector<uint8_t> jpeg =
      EncodeRgbJpeg(width, height, quality, [&](int, int) { return colour; });
  return std::string(jpeg.begin(), jpeg.end());
}

TEST_F(SupportTest, PageCountsMatch) {
  // 100 and 101 sit either side of the default fanout, so 101 and 250 need a second tree level.
  // The last page is opened to show the deepest leaf can be reached.
  for (int count : {1, 3, 100, 101, 250}) {
    const std::string pdf = MakePdf(std::vector<PageSetup>(count, Letter()));
    Document doc = Load(pdf);
    ASSERT_TRUE(doc) << count;
    EXPECT_EQ(doc->pages(), count);
    EXPECT_TRUE(Page(doc->create_page(count - 1)));
  }
}

TEST_F(SupportTest, LargeUniformDocumentLoadsWhole) {
  // With fanout 100, 10001 pages give a root with kids of 10000 pages and 1 page, and the first
  // kid splits again into 100-page nodes: three levels of /Pages.
  const int count = 10001;
  const std::string pdf = MakeUniformPdf(count, SolidPage(A4Landscape(), 0, 0, 1));
  // The size bound checks that the shared content stream keeps each page to a small page
  // dictionary.
  EXPECT_LT(pdf.size(), 2u * 1024 * 1024);

  const auto start = std::chrono::steady_clock::now();
  Document doc = Load(pdf);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), count);
  Page last(doc->create_page(count - 1));
  ASSERT_TRUE(last);
  ExpectRect(last->page_rect(poppler::media_box), {0, 0, 842, 595});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The timing is printed for information only, not asserted.
  std::printf("10001 pages: %zu bytes, loaded in %lld ms\n", pdf.size(),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

TEST_F(SupportTest, BoxesReadBack) {
  PageSetup page = A4Portrait();
  // A fractional coordinate checks that FormatNumber keeps decimals intact.
  page.cropBox = Rect{50, 60, 400, 500.5};
  const std::string pdf = MakePdf({Letter(), page});
  Document doc = Load(pdf);
  ASSERT_TRUE(doc);
  Page first = FirstPage(*doc);
  ExpectRect(first->page_rect(poppler::media_box), {0, 0, 612, 792});
  // The first page has no /CropBox, and poppler reports the media box in its place.
  ExpectRect(first->page_rect(poppler::crop_box), {0, 0, 612, 792});
  Page second(doc->create_page(1));
  ExpectRect(second->page_rect(poppler::media_box), {0, 0, 595, 842});
  ExpectRect(second->page_rect(poppler::crop_box), {50, 60, 400, 500.5});
}

TEST_F(SupportTest, RotationReadsBack) {
  const std::pair<int, poppler::page::orientation_enum> cases[] = {
      {0, poppler::page::portrait},
      {90, poppler::page::landscape},
      {180, poppler::page::upside_down},
      {270, poppler::page::seascape}};
  for (const auto& [rotate, orientation] : cases) {
    PageSetup page = Letter();
    page.rotate = rotate;
    const std::string pdf = MakePdf({page});
    Document doc = Load(pdf);
    ASSERT_TRUE(doc);
    EXPECT_EQ(FirstPage(*doc)->orientation(), orientation) << rotate;
  }
}

TEST_F(SupportTest, FilledPagesRenderInTheirColour) {
  PageSetup cropped = A4Landscape();
  cropped.cropBox = Rect{100, 100, 300, 200};
  // A blue fill covers the whole media box, then SolidPage paints green over just the crop box.
  // The test expects green at the centre, which shows the render covers only the crop box and that
  // later fills paint over earlier ones.
  cropped.fills.push_back({{0, 0, 842, 595}, 0, 0, 1});
  cropped = SolidPage(cropped, 0, 1, 0);  // only the crop box turns green
  const std::string pdf = MakePdf({RedLetter(), cropped});
  Document doc = Load(pdf);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(ColourNear(RenderedCentre(*FirstPage(*doc)), {255, 0, 0}, 2));
  EXPECT_TRUE(ColourNear(RenderedCentre(*Page(doc->create_page(1))), {0, 255, 0}, 2));
}

TEST_F(SupportTest, TextIsExtractable) {
  PageSetup page = Letter();
  // Parentheses and a backslash in the text must survive PdfString's escaping for the extracted
  // text to match.
  page.text = "Page 3 (of 4) \\ done";
  const std::string pdf = MakePdf({page});
  Document doc = Load(pdf);
  ASSERT_TRUE(doc);
  const auto text = FirstPage(*doc)->text().to_latin1();
  EXPECT_NE(text.find("Page 3 (of 4) \\ done"), std::string::npos) << text;
}

TEST_F(SupportTest, EmptyDocumentHasNoPages) {
  const std::string pdf = MakeEmptyDocumentPdf();
  Document doc = Load(pdf);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), 0);
}

TEST_F(SupportTest, EncryptionWithEmptyUserPasswordStaysOpen) {
  // With an empty user password poppler must open the file unlocked and render it; finding
  // /Encrypt confirms qpdf really encrypted it.
  const auto pdf = EncryptWithQpdf(MakePdf({RedLetter()}), "", "owner-secret");
  ASSERT_TRUE(pdf) << "qpdf missing or failed";
  EXPECT_NE(pdf->find("/Encrypt"), std::string::npos);
  Document doc = Load(*pdf);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->is_locked());
  EXPECT_EQ(doc->pages(), 1);
  EXPECT_TRUE(ColourNear(RenderedCentre(*FirstPage(*doc)), {255, 0, 0}, 2));
}

TEST_F(SupportTest, EncryptionWithUserPasswordLocks) {
  // A password with quotes, a semicolon and a shell substitution checks that arguments reach qpdf
  // literally, with no shell. The document must still load but report itself locked.
  const auto pdf = EncryptWithQpdf(MakePdf({RedLetter()}), "it's \"secret\"; $(rm -rf /)", "own");
  ASSERT_TRUE(pdf) << "qpdf missing or failed";
  Document doc = Load(*pdf);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->is_locked());
  EXPECT_FALSE(doc->unlock("", "it's \"secret\"; $(rm -rf /)"));
  EXPECT_EQ(doc->pages(), 1);
}

TEST_F(SupportTest, DamagedFilesAreRefused) {
  // Each of these named files must be refused by the loader outright.
  for (const char* name : {"empty_file", "not_a_pdf", "header_only", "truncated_half",
                           "truncated_before_xref", "garbage_after_header"}) {
    const auto pdf = HostilePdfNamed(name);
    ASSERT_TRUE(pdf) << name;
    EXPECT_FALSE(Load(*pdf)) << name;
  }
}

// Not a pass/fail list: records how poppler treats each hostile file and
// proves none of them crashes it.
TEST_F(SupportTest, HostileSurvey) {
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  for (const HostilePdf& hostile : HostilePdfs()) {
    const auto start = std::chrono::steady_clock::now();
    Document doc = Load(hostile.bytes);
    std::string outcome = "refused";
    if (doc) {
      outcome = "pages=" + std::to_string(doc->pages());
      // Only the first page is opened, and only if the document has one.
      Page page(doc->pages() > 0 ? doc->create_page(0) : nullptr);
      if (page && hostile.slowToRender) {
        outcome += " (render skipped: slow)";
      } else if (page) {
        const poppler::rectf crop = page->page_rect(poppler::crop_box);
        const poppler::rectf media = page->page_rect(poppler::media_box);
        const double longSide = std::max(crop.width(), crop.height());
        // Scales the crop box's longer side to 256 pixels: a 792-point side gives 256 * 72 / 792,
        // about 23.3 dpi. A zero or negative size falls back to 72 dpi.
        const double dpi = longSide > 0 ? 256 * 72 / longSide : 72;
        const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      " media(x,y,w,h)=%g,%g,%g,%g crop=%g,%g,%g,%g orient=%d render=%dx%d",
                      media.x(), media.y(), media.width(), media.height(), crop.x(), crop.y(),
                      crop.width(), crop.height(), static_cast<int>(page->orientation()),
                      image.is_valid() ? image.width() : -1,
                      image.is_valid() ? image.height() : -1);
        outcome += detail;
      }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("%-32s %7zu bytes %5lld ms  %s\n", hostile.name.c_str(), hostile.bytes.size(),
                static_cast<long long>(ms), outcome.c_str());
  }
}

TEST_F(SupportTest, HostileNamesAreUnique) {
  std::vector<std::string> names;
  for (const HostilePdf& pdf : HostilePdfs()) names.push_back(pdf.name);
  std::sort(names.begin(), names.end());
  // After sorting, any duplicate sits next to its twin, so adjacent_find returns end only when all
  // names differ.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_FALSE(HostilePdfNamed("no such file"));
}

TEST_F(SupportTest, JpegRoundTrip) {
  const std::string jpeg = EncodeJpeg(64, 32, {255, 0, 0}, 90);
  const auto image = DecodeJpeg(jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->components, 3);
  EXPECT_EQ(image->warnings, 0);
  EXPECT_FALSE(image->progressive);
  EXPECT_EQ(image->pixels.size(), 64u * 32 * 3);
  // Besides the pixel size, checks that libjpeg stores three components per pixel with no
  // warnings, that the file is baseline (not progressive), and that colour averages stay within 4
  // of the source.
  EXPECT_TRUE(ColourNear(image->Pixel(10, 10), {255, 0, 0}, 4));
  EXPECT_TRUE(ColourNear(image->AverageColour(), {255, 0, 0}, 4));
  EXPECT_TRUE(ColourNear(image->AverageColour({60, 30, 100, 100}), {255, 0, 0}, 4));
  // EstimateQuality must recover the quality used to encode, including for a minimal 8x8 image at
  // 75.
  EXPECT_EQ(EstimateQuality(*image), 90);
  EXPECT_EQ(EstimateQuality(*DecodeJpeg(EncodeJpeg(8, 8, {}, 75))), 75);
}

TEST_F(SupportTest, BadJpegsAreRejectedOrFlagged) {
  const std::string jpeg = EncodeJpeg(64, 64, {0, 0, 255}, 90);
  // Empty input, non-JPEG bytes and a 20-byte prefix must be rejected outright.
  EXPECT_FALSE(DecodeJpeg(std::string()));
  EXPECT_FALSE(DecodeJpeg(std::string("not a jpeg at all")));
  EXPECT_FALSE(DecodeJpeg(jpeg.substr(0, 20)));
  const auto truncated = DecodeJpeg(jpeg.substr(0, jpeg.size() / 2));
  // Half a file may either be refused or decode with warnings; both count as flagged.
  EXPECT_TRUE(!truncated || truncated->warnings > 0);
}

TEST_F(SupportTest, TempDirWritesAndCleansUp) {
  std::string root;
  {
    TempDir dir;
    root = dir.path();
    // Write creates the missing a/b directories and returns the joined path.
    const std::string path = dir.Write("a/b/doc.pdf", std::string("abc"));
    EXPECT_EQ(path, root + "/a/b/doc.pdf");
    EXPECT_EQ(ReadFile(path), "abc");

    // Sets an arbitrary whole-second time and reads it back through stat.
    SetMtime(path, 1234567890);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1234567890);

    ReplaceFileAtomically(path, "replaced");
    EXPECT_EQ(ReadFile(path), "replaced");
    // Only one entry may remain, showing ReplaceFileAtomically renamed its temporary file rather
    // than leaving it behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/a/b"),
                            std::filesystem::directory_iterator()),
              1);

    // The moved-from dir gives up its path, so only `moved` deletes the directory when the block
    // ends, and root must then be gone.
    TempDir moved = std::move(dir);
    EXPECT_EQ(moved.path(), root);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace docleaf::testing
