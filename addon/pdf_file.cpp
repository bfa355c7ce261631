#include "addon/pdf_file.h"

#include <cstring>
#include <optional>

#include "addon/page_names.h"
#include "addon/pdf_cache.h"
#include "kit/file.h"

using orlune::addon::VFSUrl;
using orlune::vfs::FileStatus;

namespace {

bool NamesFolder(const VFSUrl& url) { return url.record->fileName[0] == '\0'; }

int PageIndexOf(const VFSUrl& url) { return PageIndexFromName(std::string(url.record->fileName)); }

OpenPageContext* ContextOf(void* context) { return static_cast<OpenPageContext*>(context); }

int64_t LengthOf(const OpenPageContext& context) {
  return static_cast<int64_t>(context.bytes->size());
}

// The document a URL names, or none when its host part decodes to a zero
// byte: the host's file service takes NUL-terminated paths, so it would see
// the path cut short there and serve another file than the one the URL names.
// Like a file name that names no page, this is not logged.
std::optional<std::string> DocumentPathOf(const VFSUrl& url) {
  std::string path = DocumentPathFromUrl(url);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// The base every page path is built on: the URL text ending in one "/".
std::string FolderBase(const VFSUrl& url) {
  std::string base(url.record->url);
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base;
}

}  // namespace

void* CPdfFile::Open(const VFSUrl& url) {
  const int index = PageIndexOf(url);
  if (index < 0) return nullptr;
  const std::optional<std::string> path = DocumentPathOf(url);
  if (!path) return nullptr;
  std::shared_ptr<std::vector<uint8_t>> bytes =
      GetPdfCache().GetPage(*path, static_cast<uint32_t>(index));
  if (!bytes) return nullptr;
  // The host owns the context from here until it hands it to Close.
  return std::make_unique<OpenPageContext>(OpenPageContext{std::move(bytes), 0}).release();
}

bool CPdfFile::Close(void* context) {
  std::unique_ptr<OpenPageContext> closing(ContextOf(context));
  return true;
}

int64_t CPdfFile::Read(void* context, void* buffer, size_t size) {
  OpenPageContext* open = ContextOf(context);
  if (open == nullptr) return -1;
  const int64_t remaining = LengthOf(*open) - open->position;
  const int64_t wanted = static_cast<int64_t>(size);
  const int64_t count = wanted < remaining ? wanted : remaining;
  if (count <= 0) return 0;
  std::memcpy(buffer, open->bytes->data() + open->position, static_cast<size_t>(count));
  open->position += count;
  return count;
}

int64_t CPdfFile::Seek(void* context, int64_t offset, int whence) {
  OpenPageContext* open = ContextOf(context);
  if (open == nullptr) return -1;
  const int64_t length = LengthOf(*open);
  int64_t target = offset;
  // Position and length are never negative, so a sum can only overflow
  // upwards: past the end either way.
  if (whence == 1 && __builtin_add_overflow(open->position, offset, &target)) return -1;
  if (whence == 2 && __builtin_add_overflow(length, offset, &target)) return -1;
  if (target < 0 || target > length) return -1;
  open->position = target;
  return target;
}

int64_t CPdfFile::GetLength(void* context) {
  const OpenPageContext* open = ContextOf(context);
  return open == nullptr ? -1 : LengthOf(*open);
}

int64_t CPdfFile::GetPosition(void* context) {
  const OpenPageContext* open = ContextOf(context);
  return open == nullptr ? -1 : open->position;
}

int CPdfFile::Stat(const VFSUrl& url, FileStatus& status) {
  const std::optional<std::string> path = DocumentPathOf(url);
  if (!path) return -1;
  FileStatus pdf;
  if (!orlune::vfs::GetFileStatus(*path, pdf)) return -1;
  status.record->modificationTime = pdf.record->modificationTime;
  status.record->accessTime = pdf.record->accessTime;
  status.record->statusChangeTime = pdf.record->statusChangeTime;
  if (NamesFolder(url)) {
    status.record->isDirectory = 1;
    return 0;
  }
  const int index = PageIndexOf(url);
  if (index < 0) return -1;
  const std::shared_ptr<std::vector<uint8_t>> bytes =
      GetPdfCache().GetPage(*path, static_cast<uint32_t>(index));
  if (!bytes) return -1;
  status.record->isRegular = 1;
  status.record->size = bytes->size();
  return 0;
}

bool CPdfFile::Exists(const VFSUrl& url) {
  const int index = PageIndexOf(url);
  if (index < 0) return false;
  const std::optional<std::string> path = DocumentPathOf(url);
  if (!path) return false;
  const std::shared_ptr<CPdfPages> document = GetPdfCache().GetDocument(*path, nullptr);
  return document && index < document->pageCount;
}

bool CPdfFile::DirectoryExists(const VFSUrl& url) {
  if (!NamesFolder(url)) return false;
  const std::optional<std::string> path = DocumentPathOf(url);
  return path && GetPdfCache().GetDocument(*path, nullptr) != nullptr;
}

bool CPdfFile::GetDirectory(const VFSUrl& url, std::vector<DirectoryEntry>& entries, void*) {
  if (!NamesFolder(url)) return false;
  const std::optional<std::string> path = DocumentPathOf(url);
  if (!path) return false;
  const std::string base = FolderBase(url);
  int64_t time = 0;
  const std::shared_ptr<CPdfPages> document = GetPdfCache().GetDocument(*path, &time);
  if (document) {
    entries.reserve(entries.size() + static_cast<size_t>(document->pageCount));
    for (int i = 0; i < document->pageCount; ++i) {
      std::string label = PageFileName(static_cast<uint32_t>(i));
      std::string pagePath = base + label;
      entries.emplace_back(std::move(label), std::move(pagePath), false, -1, time);
    }
  }
  return !entries.empty();
}
