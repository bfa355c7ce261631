/*
 * Renders one page with poppler-cpp and encodes its pixels with libjpeg, the baseline that the
 * add-on's figures are measured against. RenderBare scales a page so its crop box's long side
 * comes to kLongSide pixels, and EncodeBare hands the rows to a fresh Compressor. BareDocument
 * keeps the file's bytes alive under the parsed document, so its RenderPage can chain render and
 * encode. WarmUpPoppler renders one throwaway page, once per process, before any timed use.
 */
#include "bench/bare_pipeline.h"

#include <jpeglib.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::bench {
namespace {

// PDF user-space units per inch, so resolution in DPI is pixels per point times this.
constexpr double kPointsPerInch = 72.0;

// libjpeg's default error handler ends the process, which is what a
// benchmark wants when its own baseline breaks.
class Compressor {
 public:
  Compressor() {
    compressor_.err = jpeg_std_error(&errors_);
    jpeg_create_compress(&compressor_);
  }
  ~Compressor() {
    jpeg_destroy_compress(&compressor_);
    std::free(output_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Each call points the destination at output_ again, and jpeg_mem_dest grows or replaces that
  // buffer as needed; the destructor frees whatever is left. JCS_EXT_BGRX lets libjpeg-turbo read
  // poppler's rows directly, four bytes a pixel, with the fourth ignored.
  size_t Encode(const poppler::image& image) {
    jpeg_mem_dest(&compressor_, &output_, &outputSize_);
    compressor_.image_width = static_cast<JDIMENSION>(image.width());
    compressor_.image_height = static_cast<JDIMENSION>(image.height());
    compressor_.input_components = 4;
    compressor_.in_color_space = JCS_EXT_BGRX;
    // jpeg_set_defaults derives its settings from in_color_space, so it must come after that field
    // is set. The quality is set after it so the defaults do not replace it.
    jpeg_set_defaults(&compressor_);
    jpeg_set_quality(&compressor_, kQuality, TRUE);
    jpeg_start_compress(&compressor_, TRUE);
    const auto* pixels = reinterpret_cast<const JSAMPLE*>(image.const_data());
    const size_t stride = static_cast<size_t>(image.bytes_per_row());
    while (compressor_.next_scanline < compressor_.image_height) {
      // Each row starts `stride` bytes after the previous one, so any bytes past a row's pixels
      // are stepped over. The const_cast is there only because libjpeg's row type is non-const.
      JSAMPROW row = const_cast<JSAMPLE*>(pixels + compressor_.next_scanline * stride);
      jpeg_write_scanlines(&compressor_, &row, 1);
    }
    jpeg_finish_compress(&compressor_);
    return outputSize_;
  }

 private:
  jpeg_compress_struct compressor_{};
  jpeg_error_mgr errors_{};
  unsigned char* output_ = nullptr;
  unsigned long outputSize_ = 0;
};

}  // namespace

poppler::image RenderBare(poppler::document& document, int index) {
  std::unique_ptr<poppler::page> page(document.create_page(index));
  if (!page) throw std::runtime_error("no page " + std::to_string(index));
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  // For a Letter crop box of 612 x 792 points, longSide is 792, giving a resolution of 2560 / 792
  // * 72 ≈ 232.7 DPI and an image of about 1978 x 2560 pixels.
  const double longSide = box.height() > box.width() ? box.height() : box.width();
  const double resolution = (kLongSide / longSide) * kPointsPerInch;
  poppler::page_renderer renderer;
  // Opaque white, so any area the page does not paint comes out white.
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image image = renderer.render_page(page.get(), resolution, resolution);
  if (!image.is_valid())
    throw std::runtime_error("page " + std::to_string(index) + " did not render");
  return image;
}

size_t EncodeBare(const poppler::image& image) {
  Compressor compressor;
  return compressor.Encode(image);
}

BareDocument::BareDocument(std::string bytes) : bytes_(std::move(bytes)) {
  document_.reset(
      poppler::document::load_from_raw_data(bytes_.data(), static_cast<int>(bytes_.size())));
  // A locked document parses but cannot be rendered, so it is rejected along with a failed parse.
  if (!document_ || document_->is_locked()) throw std::runtime_error("unreadable PDF");
  pages_ = document_->pages();
}

std::unique_ptr<BareDocument> BareDocument::FromFile(const std::string& path) {
  return std::make_unique<BareDocument>(testing::ReadFile(path));
}

size_t BareDocument::RenderPage(int index) { return EncodeBare(RenderBare(*document_, index)); }

void WarmUpPoppler() {
  // A function-local static runs the lambda once, and concurrent first callers wait for it, so the
  // warm-up happens once per process even from several threads. Poppler's error output is silenced
  // for the whole process before the first render.
  static const bool done = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    testing::PageSetup page = testing::Letter();
    page.text = "warm";
    BareDocument document(testing::MakePdf({page}));
    document.RenderPage(0);
    return true;
  }();
  (void)done;
}

}  // namespace docleaf::bench
