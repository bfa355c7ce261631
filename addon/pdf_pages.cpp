#include "addon/pdf_pages.h"

#include "kit/file.h"
#include "kit/log.h"

using orlune::addon::kLogLevelAddonFailure;
using orlune::addon::Log;

namespace {

std::unique_ptr<CPdfPages> Refuse(std::unique_ptr<poppler::document>& document,
                                  std::vector<uint8_t>& bytes, std::string& reason,
                                  const char* why) {
  reason = why;
  document.reset();
  std::vector<uint8_t>().swap(bytes);
  return nullptr;
}

// The bytes of an open file of `length` bytes; on a short read the message
// is logged and the result is empty.
bool ReadWhole(orlune::vfs::CFile& file, const std::string& path, int64_t length,
               std::vector<uint8_t>& bytes) {
  bytes.assign(static_cast<size_t>(length), 0);
  uint64_t total = 0;
  for (;;) {
    const int64_t read = file.Read(bytes.data() + total, static_cast<size_t>(length - total));
    if (read <= 0) break;
    total += static_cast<uint64_t>(read);
    if (total >= static_cast<uint64_t>(length)) break;
  }
  if (total == static_cast<uint64_t>(length)) return true;
  Log(kLogLevelAddonFailure, "Read %zu of %zu bytes from \"%s\"", static_cast<size_t>(total),
      static_cast<size_t>(length), path.c_str());
  return false;
}

std::shared_ptr<CPdfPages> Load(const std::string& path) {
  orlune::vfs::CFile file;
  if (!file.Open(path, 0)) {
    Log(kLogLevelAddonFailure, "Failed to open \"%s\"", path.c_str());
    return nullptr;
  }
  const int64_t length = file.GetLength();
  // One unsigned test refuses 0, every negative length and anything too big.
  if (static_cast<uint64_t>(length) - 1 > static_cast<uint64_t>(kMaxPdfFileSize) - 1) {
    Log(kLogLevelAddonFailure, "Refusing \"%s\", size %lld bytes", path.c_str(),
        static_cast<long long>(length));
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWhole(file, path, length, bytes)) return nullptr;

  std::string reason;
  std::unique_ptr<CPdfPages> document = CPdfPages::Create(std::move(bytes), reason);
  if (!document) {
    Log(kLogLevelAddonFailure, "\"%s\": %s", path.c_str(), reason.c_str());
    return nullptr;
  }
  return std::shared_ptr<CPdfPages>(std::move(document));
}

}  // namespace

std::unique_ptr<CPdfPages> CPdfPages::Create(std::vector<uint8_t> bytes, std::string& reason) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), "", ""));
  if (!document) return Refuse(document, bytes, reason, "not a readable PDF");
  if (document->is_locked()) return Refuse(document, bytes, reason, "password protected");
  if (document->pages() <= 0) return Refuse(document, bytes, reason, "no pages");
  return std::make_unique<CPdfPages>(std::move(bytes), std::move(document));
}

CPdfPages::CPdfPages(std::vector<uint8_t> fileBytes, std::unique_ptr<poppler::document> parsed)
    : bytes(std::move(fileBytes)),
      document(std::move(parsed)),
      pageCount(document->pages() > 0 ? document->pages() : 0) {}

std::shared_ptr<CPdfPages> LoadPdfFile(const std::string& path) noexcept {
  try {
    return Load(path);
  } catch (...) {
    // Out of memory somewhere in the load: the file is closed and everything
    // allocated so far released by the unwinding; the caller sees a refusal.
    return nullptr;
  }
}
