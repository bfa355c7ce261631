/*
 * Keeps two most-recently-used lists under one mutex: loaded documents keyed by path and file
 * version, and encoded page JPEGs keyed by path and index. GetPage goes through GetDocument, which
 * stats, looks up and otherwise loads and inserts; it then looks up the page and, on a miss,
 * renders it and inserts the result. Each lookup and insert holds the lock only briefly; loading
 * and rendering run outside it. Inserting a document for a path drops every older document and
 * page of that path.
 */
#include "addon/pdf_cache.h"

#include <iterator>

#include "kit/file.h"
#include "kit/log.h"

namespace {

// The version of a file as the cache sees it: size and modification time.
std::string VersionKey(const STAT_STRUCTURE& status) {
  // A 2048-byte file with modification time 17 gives "2048:17". A change in either value yields a
  // new key, so FindDocument misses and the file is loaded again.
  return std::to_string(status.size) + ":" + std::to_string(status.modificationTime);
}

template <class Entry>
void DestroyFrontToBack(std::list<Entry>& list) {
  while (!list.empty()) list.pop_front();
}

}  // namespace

CPdfCache& GetPdfCache() {
  static CPdfCache cache;
  return cache;
}

CPdfCache::~CPdfCache() {
  // Pages are released before documents.
  DestroyFrontToBack(pages);
  DestroyFrontToBack(documents);
}

std::shared_ptr<CPdfPages> CPdfCache::GetDocument(const std::string& path, int64_t* time) {
  orlune::vfs::FileStatus status;
  const bool statted = orlune::vfs::GetFileStatus(path, status);
  // The time is stored before the lookup, so a cache hit still reports the time from this stat.
  if (time != nullptr) *time = statted ? status.record->modificationTime : 0;
  // A failed stat gives an empty key, which matches only an entry that was also stored after a
  // failed stat.
  std::string key = statted ? VersionKey(*status.record) : std::string();

  if (std::shared_ptr<CPdfPages> cached = FindDocument(path, key)) return cached;
  // Two callers can both miss and load the same path; the later InsertDocument removes the earlier
  // entry, so each path keeps one.
  std::shared_ptr<CPdfPages> loaded = LoadPdfFile(path);
  if (!loaded) return nullptr;
  InsertDocument(path, std::move(key), loaded);
  return loaded;
}

std::shared_ptr<CPdfPages> CPdfCache::FindDocument(const std::string& path,
                                                   const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto entry = documents.begin(); entry != documents.end(); ++entry) {
    if (entry->path == path && entry->key == key) {
      // splice moves the hit to the front without copying, and the iterator stays valid for the
      // return.
      documents.splice(documents.begin(), documents, entry);
      return entry->document;
    }
  }
  return nullptr;
}

void CPdfCache::InsertDocument(const std::string& path, std::string key,
                               const std::shared_ptr<CPdfPages>& document) {
  std::lock_guard<std::mutex> lock(mutex);
  // A new version of a file makes every older document and page of it stale.
  documents.remove_if([&](const DocumentEntry& entry) { return entry.path == path; });
  pages.remove_if([&](const PageEntry& entry) { return entry.path == path; });
  documents.push_front(DocumentEntry{path, std::move(key), document});
  // Each insert adds one entry, so one pop_back restores the bound. An evicted document lives on
  // while callers still hold it.
  if (documents.size() > kMaxCachedDocuments) documents.pop_back();
}

std::shared_ptr<std::vector<uint8_t>> CPdfCache::GetPage(const std::string& path,
                                                         uint32_t index) noexcept {
  std::shared_ptr<CPdfPages> document;
  try {
    // GetDocument may throw, and catching here keeps the noexcept promise.
    document = GetDocument(path, nullptr);
  } catch (...) {
    return nullptr;
  }
  if (!document || index >= static_cast<uint32_t>(document->pageCount)) return nullptr;
  try {
    if (std::shared_ptr<std::vector<uint8_t>> cached = FindPage(path, index)) return cached;
    if (std::shared_ptr<std::vector<uint8_t>> rendered = RenderMissingPage(path, index, document)) {
      return rendered;
    }
  } catch (...) {
  }
  // A failure inside logging is swallowed for the same reason.
  try {
    orlune::addon::Log(orlune::addon::kLogLevelAddonFailure, "Page %u of \"%s\" did not render",
                       static_cast<unsigned int>(index + 1u), path.c_str());
  } catch (...) {
  }
  return nullptr;
}

std::shared_ptr<std::vector<uint8_t>> CPdfCache::RenderMissingPage(
    const std::string& path, uint32_t index, const std::shared_ptr<CPdfPages>& document) {
  auto jpeg = std::make_shared<std::vector<uint8_t>>();
  // The render runs without the cache mutex, as the header requires.
  if (!document->RenderPage(index, *jpeg)) return nullptr;
  InsertPage(path, index, jpeg, document);
  return jpeg;
}

std::shared_ptr<std::vector<uint8_t>> CPdfCache::FindPage(const std::string& path, uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto entry = pages.begin(); entry != pages.end(); ++entry) {
    if (entry->index == index && entry->path == path) {
      pages.splice(pages.begin(), pages, entry);
      return entry->jpeg;
    }
  }
  return nullptr;
}

void CPdfCache::InsertPage(const std::string& path, uint32_t index,
                           const std::shared_ptr<std::vector<uint8_t>>& jpeg,
                           const std::shared_ptr<CPdfPages>& renderedFrom) {
  std::lock_guard<std::mutex> lock(mutex);
  // A reload of this path while the page rendered has purged its pages; a
  // page of the replaced document must not slip back in behind it.
  for (const DocumentEntry& entry : documents) {
    // Only the first entry for the path is checked, since documents holds at most one per path. If
    // the document was evicted, no entry matches and the page is still inserted.
    if (entry.path == path) {
      if (entry.document != renderedFrom) return;
      break;
    }
  }
  pages.push_front(PageEntry{path, index, jpeg});
  if (pages.size() > kMaxCachedPages) pages.pop_back();
}
