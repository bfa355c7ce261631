// The process-wide cache of loaded documents and encoded pages, shared by
// every instance.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addon/pdf_pages.h"

constexpr size_t kMaxCachedDocuments = 3;
constexpr size_t kMaxCachedPages = 8;

class CPdfCache {
 public:
  struct DocumentEntry {
    std::string path;  // decoded host path, compared byte for byte
    std::string key;   // "size:mtime" when loaded, empty when the stat failed
    std::shared_ptr<CPdfPages> document;
  };
  struct PageEntry {
    std::string path;
    uint32_t index;  // zero-based
    std::shared_ptr<std::vector<uint8_t>> jpeg;
  };

  CPdfCache() = default;
  ~CPdfCache();
  CPdfCache(const CPdfCache&) = delete;
  CPdfCache& operator=(const CPdfCache&) = delete;

  // The document at `path`, from the cache when its size and modification
  // time are unchanged, else loaded anew. Stats the file on every call and
  // stores its modification time (0 when the stat failed) through `time`
  // when that is not null. Empty when no document can be had; may throw on
  // exhausted memory or a failed lock.
  std::shared_ptr<CPdfPages> GetDocument(const std::string& path, int64_t* time);

  // The JPEG bytes of page `index` of the document at `path`, rendered on a
  // miss; empty when there is no document, no such page, or it did not
  // render. Never throws.
  std::shared_ptr<std::vector<uint8_t>> GetPage(const std::string& path, uint32_t index) noexcept;

 private:
  std::shared_ptr<CPdfPages> FindDocument(const std::string& path, const std::string& key);
  void InsertDocument(const std::string& path, std::string key,
                      const std::shared_ptr<CPdfPages>& document);
  std::shared_ptr<std::vector<uint8_t>> FindPage(const std::string& path, uint32_t index);
  void InsertPage(const std::string& path, uint32_t index,
                  const std::shared_ptr<std::vector<uint8_t>>& jpeg,
                  const std::shared_ptr<CPdfPages>& renderedFrom);
  std::shared_ptr<std::vector<uint8_t>> RenderMissingPage(
      const std::string& path, uint32_t index, const std::shared_ptr<CPdfPages>& document);

  // mutex protects the two lists and every entry in them, and nothing else:
  // it is never held while a file is stat'd, read or parsed, or a page is
  // rendered or encoded, nor together with a CPdfPages mutex.
  // Invariants whenever it is free: both lists run from most to least
  // recently used; `documents` holds at most kMaxCachedDocuments entries
  // and at most one per path; `pages` holds at most kMaxCachedPages entries.
  std::mutex mutex;
  std::list<DocumentEntry> documents;
  std::list<PageEntry> pages;
};

// The one cache, built on first use and torn down when the library unloads.
CPdfCache& GetPdfCache();
