// Several host threads listing at once, over more documents than the cache
// keeps, so hits, misses, evictions and failed loads overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {
namespace {

using host::FileCall;
using host::Instance;
using host::ListedEntry;
using host::Url;

// Holds every thread until all are ready, so their requests overlap.
class StartGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct Document {
  std::string path;
  int pages;  // 0: no document
  int64_t mtime;
};

// Whether `listing` is exactly what `document` must list.
bool ListsCorrectly(const std::optional<std::vector<ListedEntry>>& listing,
                    const Document& document) {
  if (document.pages == 0) return !listing.has_value();
  if (!listing || listing->size() != static_cast<size_t>(document.pages)) return false;
  const std::string base = Url::ForPage(document.path).url();
  for (size_t i = 0; i < listing->size(); ++i) {
    const ListedEntry& entry = (*listing)[i];
    const std::string name = PageName(static_cast<uint32_t>(i) + 1);
    if (entry.label != name || entry.path != base + name || entry.isFolder || entry.size != -1 ||
        entry.dateTime != document.mtime) {
      return false;
    }
  }
  return true;
}

class ThreadsTest : public LoadingTest {};

TEST_F(ThreadsTest, ConcurrentListingsOfSharedAndDistinctDocumentsAreAllCorrect) {
  std::vector<Document> documents;
  for (int pages = 1; pages <= 5; ++pages) {
    const int64_t mtime = kFileTime + pages;
    documents.push_back(
        {WriteFile("doc" + std::to_string(pages) + ".pdf", PagesPdf(pages), mtime), pages, mtime});
  }
  documents.push_back({dir().Join("missing.pdf"), 0, 0});
  documents.push_back({WriteFile("broken.pdf", "no PDF in here"), 0, 0});

  Instance second(host(), kVfsType);
  ASSERT_EQ(second.Create(), 0);

  constexpr int kThreads = 6;
  constexpr int kRounds = 14;
  StartGate gate;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    Instance& instance = t % 2 == 0 ? vfs() : second;
    threads.emplace_back([&, t, instanceRef = &instance] {
      gate.Wait();
      for (int round = 0; round < kRounds; ++round) {
        // Half the threads walk the documents in step, so they ask for the
        // same one at once; the others each take their own stride.
        const size_t pick = t < kThreads / 2 ? round : round * (t + 1) + t;
        const Document& document = documents[pick % documents.size()];
        const Url url = Url::ForPage(document.path);
        if (!ListsCorrectly(instanceRef->GetDirectory(url), document)) ++wrong;
        if (instanceRef->DirectoryExists(url) != (document.pages > 0)) ++wrong;
      }
    });
  }
  gate.Open();
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  ExpectHandlesBalanced();
  const int failedOpens = Opens(documents[5].path);
  EXPECT_GT(failedOpens, 0);
  EXPECT_EQ(files().Count(FileCall::Close), files().Count(FileCall::Open) - failedOpens);
  // Only the two unloadable files were ever complained about, once per try.
  const std::string missing = "Failed to open \"" + documents[5].path + "\"";
  const std::string broken = "\"" + documents[6].path + "\": not a readable PDF";
  int missingLines = 0;
  int brokenLines = 0;
  for (const host::LogLine& line : host().Logs()) {
    EXPECT_EQ(line.level, kAddonFailureLevel);
    if (line.text == missing) {
      ++missingLines;
    } else if (line.text == broken) {
      ++brokenLines;
    } else {
      ADD_FAILURE() << "unexpected log line: " << line.text;
    }
  }
  EXPECT_EQ(missingLines, failedOpens);
  EXPECT_EQ(brokenLines, Opens(documents[6].path));

  // Afterwards the cache still answers from its entries.
  const Document& last = documents[4];
  ASSERT_TRUE(ListsCorrectly(List(last.path), last));
  files().ResetCounters();
  EXPECT_TRUE(ListsCorrectly(List(last.path), last));
  EXPECT_EQ(files().Count(FileCall::Open), 0);
}

}  // namespace
}  // namespace docleaf::loading
