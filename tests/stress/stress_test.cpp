// Host threads hammer the library with every read-side call at once, over
// more documents and pages than its caches hold, while one of the documents
// keeps being replaced on disk. Whatever the interleaving, each answer must
// be one that some version of the file gives on its own: a page read is
// byte-identical to that page's render from some version, a listing has
// some version's page count. Built under ThreadSanitizer, this is also the
// race detector's workload.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/stress/driver_session.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::stress {
namespace {

using host::Instance;
using host::Url;
using testing::PageSetup;

constexpr int kWorkerThreads = 8;
// Bounds of the concurrent phase, whichever comes first. The time cap keeps
// a slow sanitizer build on a small machine within its budget; nothing here
// depends on how many operations fit into it.
constexpr int kMaxOperations = 100000;
constexpr auto kWallClockCap = std::chrono::seconds(18);
constexpr auto kRewriteInterval = std::chrono::milliseconds(250);
constexpr uint32_t kSeed = 20240608;

// Four documents that never change and one that is rewritten in turn with
// each of four versions, every version with its own page count. Five
// documents and 14 + 2..5 pages: more than the cache's 3 and 8.
const std::vector<int> kStaticPageCounts = {3, 4, 3, 4};
const std::vector<int> kVersionPageCounts = {2, 3, 4, 5};
constexpr int kRewrittenDocument = 4;
constexpr int kDocuments = 5;
constexpr int64_t kFirstRewriteTime = 1'500'000'000;

// Pages render at 2560 pixels on the long side whatever their size, so the
// strips are long and thin (2560 x 8 pixels) to keep every render cheap.
// Each (document, version, page) gets a colour of its own, so a page served
// for the wrong number, document or version cannot match by accident.
PageSetup StripPage(int document, int version, int page) {
  PageSetup setup;
  setup.mediaBox = {0, 0, 720, 2.25};
  setup.fills.push_back(
      testing::FillVisible(setup, (document + 1) / 6.0, (version + 1) / 5.0, (page + 1) / 6.0));
  return setup;
}

std::string StripDocument(int document, int version, int pageCount) {
  std::vector<PageSetup> pages;
  for (int page = 0; page < pageCount; ++page) pages.push_back(StripPage(document, version, page));
  return testing::MakePdf(pages);
}

std::string ToString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What any version of one document may answer.
struct Acceptable {
  std::string path;
  std::set<int> pageCounts;
  std::map<int, std::set<std::string>> pages;  // page number -> JPEG files of it
  std::set<int64_t> sizes(int page) const {
    std::set<int64_t> result;
    auto found = pages.find(page);
    if (found == pages.end()) return result;
    for (const std::string& bytes : found->second) {
      result.insert(static_cast<int64_t>(bytes.size()));
    }
    return result;
  }
  int fewestPages() const { return *pageCounts.begin(); }
  int mostPages() const { return *pageCounts.rbegin(); }
};

// The documents on disk, with every page of every version rendered once
// through the library before the concurrent phase.
class Corpus {
 public:
  explicit Corpus(DriverSession& session) {
    std::unique_ptr<Instance> reference = session.NewInstance();
    for (int document = 0; document < kDocuments; ++document) {
      Acceptable& acceptable = documents_.emplace_back();
      acceptable.path = directory_.Join("document" + std::to_string(document) + ".pdf");
      if (document == kRewrittenDocument) {
        for (size_t version = 0; version < kVersionPageCounts.size(); ++version) {
          versions_.push_back(
              StripDocument(document, static_cast<int>(version), kVersionPageCounts[version]));
          // Each version also gets a file of its own, for its reference render.
          const std::string own =
              directory_.Write("version" + std::to_string(version) + ".pdf", versions_.back());
          AddReferences(*reference, own, kVersionPageCounts[version], acceptable);
        }
        testing::WriteFile(acceptable.path, versions_.front());
      } else {
        testing::WriteFile(acceptable.path,
                           StripDocument(document, 0, kStaticPageCounts[document]));
        AddReferences(*reference, acceptable.path, kStaticPageCounts[document], acceptable);
      }
    }
  }

  const Acceptable& document(int index) const { return documents_[index]; }
  const std::string& version(int index) const { return versions_[index]; }
  int versionCount() const { return static_cast<int>(versions_.size()); }

  // Every reference render is a different file: otherwise a mix-up between
  // two pages could go unnoticed.
  size_t DistinctReferences() const {
    std::set<std::string> all;
    for (const Acceptable& document : documents_) {
      for (const auto& [page, files] : document.pages) all.insert(files.begin(), files.end());
    }
    return all.size();
  }
  size_t References() const {
    size_t count = 0;
    for (const Acceptable& document : documents_) {
      for (const auto& [page, files] : document.pages) count += files.size();
    }
    return count;
  }

 private:
  static void AddReferences(Instance& instance, const std::string& path, int pageCount,
                            Acceptable& acceptable) {
    acceptable.pageCounts.insert(pageCount);
    for (int page = 1; page <= pageCount; ++page) {
      auto bytes = instance.ReadFile(Url::ForPage(path, PageName(page)));
      if (!bytes || bytes->empty()) {
        throw std::runtime_error("no reference render of page " + std::to_string(page) + " of " +
                                 path);
      }
      acceptable.pages[page].insert(ToString(*bytes));
    }
  }

  testing::TempDir directory_;
  std::vector<Acceptable> documents_;
  std::vector<std::string> versions_;
};

// Counts wrong answers and keeps the first few for the failure message.
class Verdicts {
 public:
  void Wrong(const std::string& what) {
    ++wrong_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (examples_.size() < 10) examples_.push_back(what);
  }
  int wrong() const { return wrong_; }
  std::string Examples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& example : examples_) text += example + "\n";
    return text;
  }

 private:
  std::atomic<int> wrong_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> examples_;
};

enum Operation { kList, kStat, kExists, kDirectoryExists, kOpenRead, kOperationKinds };

// One host thread: random calls, each answer checked against the corpus.
class Worker {
 public:
  Worker(int id, Instance& instance, const Corpus& corpus, Verdicts& verdicts)
      : instance_(instance), corpus_(corpus), verdicts_(verdicts), random_(kSeed + id) {}

  void RunOne(std::array<std::atomic<int>, kOperationKinds>& counts) {
    const int document = Pick(0, kDocuments - 1);
    // One past the largest version, so refusals of missing pages are asked too.
    const int page = Pick(1, corpus_.document(document).mostPages() + 1);
    const auto operation = static_cast<Operation>(Pick(0, kOperationKinds - 1));
    ++counts[operation];
    switch (operation) {
      case kList:
        return List(document);
      case kStat:
        return Stat(document, page);
      case kExists:
        return Exists(document, page);
      case kDirectoryExists:
        return DirectoryExists(document);
      case kOpenRead:
        return OpenRead(document, page);
      case kOperationKinds:
        break;
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void Wrong(int document, int page, const std::string& what) {
    verdicts_.Wrong("document " + std::to_string(document) + " page " + std::to_string(page) +
                    ": " + what);
  }

  void List(int document) {
    const Acceptable& acceptable = corpus_.document(document);
    auto entries = instance_.GetDirectory(Url::ForPage(acceptable.path));
    if (!entries) return Wrong(document, 0, "listing failed");
    const int count = static_cast<int>(entries->size());
    if (acceptable.pageCounts.count(count) == 0) {
      return Wrong(document, 0, "listing of " + std::to_string(count) + " pages");
    }
    for (int page = 1; page <= count; ++page) {
      if ((*entries)[page - 1].label != PageName(page)) {
        return Wrong(document, page, "listed as " + (*entries)[page - 1].label);
      }
    }
  }

  void Stat(int document, int page) {
    const Acceptable& acceptable = corpus_.document(document);
    STAT_STRUCTURE status{};
    const int32_t answer = instance_.Stat(Url::ForPage(acceptable.path, PageName(page)), &status);
    if (answer != 0) {
      if (page <= acceptable.fewestPages()) Wrong(document, page, "stat failed");
      return;
    }
    if (page > acceptable.mostPages()) return Wrong(document, page, "stat of a missing page");
    if (!status.isRegular || acceptable.sizes(page).count(static_cast<int64_t>(status.size)) == 0) {
      Wrong(document, page, "stat size " + std::to_string(status.size));
    }
  }

  void Exists(int document, int page) {
    const Acceptable& acceptable = corpus_.document(document);
    const bool exists = instance_.Exists(Url::ForPage(acceptable.path, PageName(page)));
    if (!exists && page <= acceptable.fewestPages()) Wrong(document, page, "page missing");
    if (exists && page > acceptable.mostPages()) Wrong(document, page, "page beyond the last");
  }

  void DirectoryExists(int document) {
    if (!instance_.DirectoryExists(Url::ForPage(corpus_.document(document).path))) {
      Wrong(document, 0, "folder missing");
    }
  }

  // Reads the page in random chunks, then seeks around in it and checks
  // that each chunk read there is the same stretch of the whole.
  void OpenRead(int document, int page) {
    const Acceptable& acceptable = corpus_.document(document);
    void* context = instance_.Open(Url::ForPage(acceptable.path, PageName(page)));
    if (!context) {
      if (page <= acceptable.fewestPages()) Wrong(document, page, "open failed");
      return;
    }
    const std::string whole = ReadInChunks(context);
    const int64_t length = instance_.GetLength(context);
    if (page > acceptable.mostPages()) {
      Wrong(document, page, "opened a page beyond the last");
    } else if (acceptable.pages.at(page).count(whole) == 0) {
      Wrong(document, page, "bytes match no version (" + std::to_string(whole.size()) + " bytes)");
    } else if (length != static_cast<int64_t>(whole.size())) {
      Wrong(document, page, "length " + std::to_string(length));
    } else {
      SeekAndCompare(document, page, context, whole);
    }
    if (!instance_.Close(context)) Wrong(document, page, "close answered false");
  }

  std::string ReadInChunks(void* context) {
    std::string whole;
    for (;;) {
      const size_t size = static_cast<size_t>(Pick(1, static_cast<int>(buffer_.size())));
      const int64_t got = instance_.Read(context, buffer_.data(), size);
      if (got <= 0 || got > static_cast<int64_t>(size)) break;
      whole.append(reinterpret_cast<const char*>(buffer_.data()), static_cast<size_t>(got));
    }
    return whole;
  }

  void SeekAndCompare(int document, int page, void* context, const std::string& whole) {
    const int64_t length = static_cast<int64_t>(whole.size());
    for (int round = 0; round < 3; ++round) {
      const int64_t target = Pick(0, static_cast<int>(length));
      const int whence = Pick(0, 2);
      const int64_t from = whence == 0 ? 0 : whence == 1 ? instance_.GetPosition(context) : length;
      if (instance_.Seek(context, target - from, whence) != target) {
        return Wrong(document, page, "seek to " + std::to_string(target) + " failed");
      }
      const size_t size = static_cast<size_t>(Pick(1, 4096));
      const int64_t got = instance_.Read(context, buffer_.data(), size);
      const int64_t expected = std::min<int64_t>(static_cast<int64_t>(size), length - target);
      if (got != expected || whole.compare(static_cast<size_t>(target), static_cast<size_t>(got),
                                           reinterpret_cast<const char*>(buffer_.data()),
                                           static_cast<size_t>(got)) != 0) {
        return Wrong(document, page, "read after seek to " + std::to_string(target));
      }
    }
  }

  Instance& instance_;
  const Corpus& corpus_;
  Verdicts& verdicts_;
  std::mt19937 random_;
  // One buffer for every read: fresh large buffers cost dearly under TSan.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(16 * 1024);
};

// Replaces the rewritten document with its next version, with a new
// modification time, every few hundred milliseconds until told to stop. The
// first replacement happens at once, so even a short run sees some.
class Rewriter {
 public:
  explicit Rewriter(const Corpus& corpus) : corpus_(corpus), thread_([this] { Run(); }) {}
  ~Rewriter() { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int rewrites() const { return rewrites_; }
  // Empty unless a rewrite failed, which ends the rewriting.
  std::string error() const { return error_; }

 private:
  void Run() {
    const std::string& path = corpus_.document(kRewrittenDocument).path;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      while (!stopping_) {
        const int next = rewrites_ + 1;
        testing::ReplaceFileAtomically(path, corpus_.version(next % corpus_.versionCount()));
        testing::SetMtime(path, kFirstRewriteTime + next);
        rewrites_ = next;
        wake_.wait_for(lock, kRewriteInterval, [this] { return stopping_; });
      }
    } catch (const std::exception& failure) {
      error_ = failure.what();
    }
  }

  const Corpus& corpus_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  std::atomic<int> rewrites_{0};
  std::string error_;   // written by the thread, read after it is joined
  std::thread thread_;  // last, so it starts once everything above exists
};

TEST(Stress, ConcurrentCallsDuringRewritesOnlyEverSeeWholeVersions) {
  DriverSession session;
  const Corpus corpus(session);
  ASSERT_EQ(corpus.DistinctReferences(), corpus.References());
  session.host().ClearLogs();
  session.files().ResetCounters();

  Verdicts verdicts;
  std::array<std::atomic<int>, kOperationKinds> counts{};
  std::atomic<int> operations{0};
  const auto deadline = std::chrono::steady_clock::now() + kWallClockCap;
  int rewrites = 0;
  {
    Rewriter rewriter(corpus);
    std::vector<std::thread> threads;
    for (int id = 0; id < kWorkerThreads; ++id) {
      threads.emplace_back([&, id] {
        Worker worker(id, session.instance(), corpus, verdicts);
        while (operations.fetch_add(1) < kMaxOperations &&
               std::chrono::steady_clock::now() < deadline) {
          worker.RunOne(counts);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    rewriter.Stop();
    rewrites = rewriter.rewrites();
    EXPECT_EQ(rewriter.error(), "");
  }

  int counted = 0;
  for (const auto& count : counts) counted += count;
  std::printf(
      "stress: %d operations on %d threads (%d list, %d stat, %d exists, %d folder, %d open"
      "+read), %d rewrites, %zu reference pages\n",
      counted, kWorkerThreads, counts[kList].load(), counts[kStat].load(), counts[kExists].load(),
      counts[kDirectoryExists].load(), counts[kOpenRead].load(), rewrites, corpus.References());

  EXPECT_EQ(verdicts.wrong(), 0) << verdicts.Examples();
  for (const auto& count : counts) EXPECT_GT(count.load(), 0);
  EXPECT_GT(rewrites, 0);
  EXPECT_EQ(session.FailureLines(), std::vector<std::string>{});
  EXPECT_EQ(session.files().OpenHandles(), 0);
  EXPECT_EQ(session.files().BadCloses(), 0);
  EXPECT_EQ(session.files().Count(host::FileCall::Close),
            session.files().Count(host::FileCall::Open));
}

}  // namespace
}  // namespace docleaf::stress
