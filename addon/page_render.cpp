// Rendering one page of a loaded document at a fixed long side.
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "addon/jpeg_encoder.h"
#include "addon/pdf_pages.h"

namespace {

constexpr double kRenderLongSide = 2560.0;
constexpr double kPointsPerInch = 72.0;
#ifdef DOCLEAF_DISABLE_WARMUP
constexpr bool kWarmUpRenderer = false;  // a test build that shows why it is needed
#else
constexpr bool kWarmUpRenderer = true;
#endif

// A one-page PDF that paints a rectangle and a line of text: enough to make
// poppler build all of its lazily created process-wide rendering state.
std::string WarmUpPdf() {
  const char* const objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R"
       " /Resources << /Font << /F1 5 0 R >> >> >>"),
      "<< /Length 52 >>\nstream\n0.5 g 8 8 56 56 re f BT /F1 12 Tf 10 30 Td (w) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  int number = 1;
  for (const char* object : objects) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", pdf.size());
    xref += offset;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const size_t xrefOffset = pdf.size();
  return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xrefOffset) + "\n%%EOF\n";
}

struct WarmUpFailed {};

void RenderWarmUpPage() {
  const std::string pdf = WarmUpPdf();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!document) throw WarmUpFailed{};
  std::unique_ptr<poppler::page> page(document->create_page(0));
  if (!page) throw WarmUpFailed{};
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  if (!renderer.render_page(page.get(), 8.0, 8.0).is_valid()) throw WarmUpFailed{};
}

// Poppler (22.12) creates process-wide colour-management state on the first
// render, guarded by nothing but a null test, so first renders racing on
// different documents can corrupt the heap. One throwaway render, once, on
// one thread, before any real render, makes that state exist; every other
// render waits here until it has. A failed warm-up throws out of call_once,
// which lets the next render try again, and never fails the real render.
void WarmUpRendererOnce() noexcept {
  if (!kWarmUpRenderer) return;
  static std::once_flag warmedUp;
  try {
    std::call_once(warmedUp, RenderWarmUpPage);
  } catch (...) {
  }
}

bool IsDrawable(double side) { return side > 0 && std::isfinite(side); }

}  // namespace

bool CPdfPages::RenderPage(uint32_t index, std::vector<uint8_t>& jpeg) noexcept {
  if (index >= static_cast<uint32_t>(pageCount)) return false;
  WarmUpRendererOnce();
  try {
    std::unique_ptr<poppler::page> page;
    std::unique_ptr<poppler::page_renderer> renderer;
    poppler::image image;
    {
      std::lock_guard<std::mutex> lock(mutex);
      page.reset(document->create_page(static_cast<int>(index)));
      if (!page) return false;
      const poppler::rectf box = page->page_rect(poppler::crop_box);
      const double width = box.width();
      const double height = box.height();
      const double longSide = height > width ? height : width;
      const double resolution = (kRenderLongSide / longSide) * kPointsPerInch;
      // A side too small to divide by (a subnormal number of points) makes
      // the resolution infinite, which poppler answers with a 1 x 1 image.
      if (!IsDrawable(width) || !IsDrawable(height) || !std::isfinite(resolution)) {
        page.reset();
        return false;
      }
      renderer = std::make_unique<poppler::page_renderer>();
      renderer->set_paper_color(0xffffffff);
      renderer->set_render_hint(poppler::page_renderer::antialiasing, true);
      renderer->set_render_hint(poppler::page_renderer::text_antialiasing, true);
      renderer->set_image_format(poppler::image::format_argb32);
      image = renderer->render_page(page.get(), resolution, resolution);
    }
    const bool ok = image.is_valid() && image.format() == poppler::image::format_argb32 &&
                    EncodeJpeg(image, jpeg);
    image = poppler::image();
    renderer.reset();
    page.reset();
    return ok;
  } catch (...) {
    return false;
  }
}
