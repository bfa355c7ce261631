// A loaded PDF: the whole file in memory and the poppler document parsed
// over it in place.
#pragma once

#include <poppler-document.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The largest PDF file that is read, in bytes; the smallest is 1 byte.
constexpr int64_t kMaxPdfFileSize = 0x10000000;

class CPdfPages {
 public:
  // The document over `bytes`, or null with `reason` set to why not.
  static std::unique_ptr<CPdfPages> Create(std::vector<uint8_t> bytes, std::string& reason);

  CPdfPages(std::vector<uint8_t> bytes, std::unique_ptr<poppler::document> document);
  CPdfPages(const CPdfPages&) = delete;
  CPdfPages& operator=(const CPdfPages&) = delete;

  // Renders page `index` at kRenderLongSide pixels on its crop box's long
  // side and encodes it into `jpeg`; false when the page did not render.
  bool RenderPage(uint32_t index, std::vector<uint8_t>& jpeg) noexcept;

  // The document reads straight from `bytes`, so `bytes` is declared first
  // and dies last.
  const std::vector<uint8_t> bytes;
  const std::unique_ptr<poppler::document> document;
  const int pageCount;
  // Every use of `document` after construction happens under this mutex:
  // a poppler document is not safe to use from two threads at once.
  std::mutex mutex;
};

// Reads the file at `path` whole through the host and parses it. Empty on
// every failure, each told to the host log once; never throws.
std::shared_ptr<CPdfPages> LoadPdfFile(const std::string& path) noexcept;
