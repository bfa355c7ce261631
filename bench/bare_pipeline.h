// The floor a page costs: poppler-cpp renders it and libjpeg-turbo encodes
// it, with nothing around them. Every figure the add-on reaches through the
// host is compared with this pipeline doing the same page the same way:
// 2560 pixels on the crop box's long side, white paper, antialiased
// graphics and text, 32-bit pixels, JPEG quality 90.
#pragma once

#include <poppler-document.h>
#include <poppler-image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace docleaf::bench {

constexpr double kLongSide = 2560.0;
constexpr int kQuality = 90;

// Renders page `index` of `document`; throws std::runtime_error when it
// does not render.
poppler::image RenderBare(poppler::document& document, int index);

// Encodes a format_argb32 image straight from poppler's rows (libjpeg-turbo
// reads the B,G,R,X pixels itself) and returns the JPEG's size in bytes.
size_t EncodeBare(const poppler::image& image);

// One parsed document over bytes it owns.
class BareDocument {
 public:
  explicit BareDocument(std::string bytes);  // throws std::runtime_error when unreadable
  static std::unique_ptr<BareDocument> FromFile(const std::string& path);
  BareDocument(const BareDocument&) = delete;
  BareDocument& operator=(const BareDocument&) = delete;

  int pages() const { return pages_; }
  // Render + encode; the JPEG's size in bytes.
  size_t RenderPage(int index);
  poppler::document& document() { return *document_; }

 private:
  std::string bytes_;  // poppler reads from it in place, so it outlives document_
  std::unique_ptr<poppler::document> document_;
  int pages_ = 0;
};

// What the add-on's first render does once: poppler builds process-wide
// state lazily and unguarded, so threads must not be the first to render.
void WarmUpPoppler();

}  // namespace docleaf::bench
