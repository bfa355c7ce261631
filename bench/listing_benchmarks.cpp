// Listing a long document: the host fetches the whole array through entry
// 24 and hands it back through entry 26.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "bench/bare_pipeline.h"
#include "bench/bench_documents.h"
#include "bench/bench_host.h"
#include "tests/support/temp_dir.h"

namespace docleaf::bench {
namespace {

using Clock = std::chrono::steady_clock;
using host::Url;

// Ten thousand copies of page 1, written once to the scratch directory and reused by both listing
// benchmarks and every repetition.
constexpr int kLongDocumentPages = 10000;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The static makes the document be built and written only on the first call.
const std::string& LongDocument() {
  static const std::string path = BenchHost::Get().Document(
      "long.pdf", testing::MakeUniformPdf(kLongDocumentPages, OrdinaryPage(1)));
  return path;
}

struct ListingTimes {
  double list = 0;
  double free = 0;
  int32_t entries = 0;
};

// Entry 24, then entry 26 on the array it answered.
bool ListOnce(const Url& url, ListingTimes& times) {
  BenchHost& bench = BenchHost::Get();
  VFS_DIRECTORY_ENTRY* entries = nullptr;
  int32_t count = 0;
  // The clock is read at the return of getDirectory, so listing and freeing are timed separately,
  // and both add to running totals across calls.
  const Clock::time_point start = Clock::now();
  const bool listed =
      bench.table().getDirectory(bench.vfs(), url.record(), &entries, &count, nullptr);
  const Clock::time_point listedAt = Clock::now();
  // A failed listing leaves the totals untouched and frees nothing.
  if (!listed) return false;
  bench.table().freeDirectory(bench.vfs(), entries, count);
  const Clock::time_point freedAt = Clock::now();
  times.list += Seconds(listedAt - start);
  times.free += Seconds(freedAt - listedAt);
  // Each successful listing overwrites the count rather than adding to it.
  times.entries = count;
  return true;
}

void SetListingCounters(benchmark::State& state, const ListingTimes& times) {
  // Per-entry figures divide the accumulated time by iterations times entries. For example, 5
  // listings of 10000 entries taking 0.1 s in all give 1e9 * 0.1 / 50000 = 2000 ns per entry.
  const double listings = static_cast<double>(state.iterations());
  const double entries = listings * times.entries;
  state.counters["entries"] = times.entries;
  state.counters["list_ns_per_entry"] = 1e9 * times.list / entries;
  state.counters["free_ns_per_entry"] = 1e9 * times.free / entries;
  state.counters["ns_per_entry"] = 1e9 * (times.list + times.free) / entries;
  state.SetItemsProcessed(static_cast<int64_t>(entries));
}

void ListCached(benchmark::State& state) {
  const Url url = Url::ForPage(LongDocument());
  ListingTimes times;
  if (!ListOnce(url, times)) {  // loads the document into the cache
    state.SkipWithError("the long document did not list");
    return;
  }
  // The loading listing is discarded, so only listings served from the cache are counted.
  times = ListingTimes{};
  for (auto _ : state) {
    const double before = times.list + times.free;
    if (!ListOnce(url, times)) {
      state.SkipWithError("the long document did not list");
      break;
    }
    // Manual time: an iteration counts only what its two calls added to the running totals.
    state.SetIterationTime(times.list + times.free - before);
  }
  SetListingCounters(state, times);
}
BENCHMARK(ListCached)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// A new modification time makes the add-on load the document again; the
// bare figure is poppler reading and parsing the same file, the part of
// the listing that is not ours.
void ListUncached(benchmark::State& state) {
  WarmUpPoppler();
  const std::string& path = LongDocument();
  const Url url = Url::ForPage(path);
  // Starting from the current time and adding one second before each listing makes every
  // modification time differ from the last.
  int64_t mtime = static_cast<int64_t>(std::time(nullptr));
  ListingTimes times;
  double bareTotal = 0;
  for (auto _ : state) {
    testing::SetMtime(path, ++mtime);
    const double before = times.list + times.free;
    if (!ListOnce(url, times)) {
      state.SkipWithError("the long document did not list");
      break;
    }
    state.SetIterationTime(times.list + times.free - before);
    // The bare load runs outside the manual iteration time, so it shows up only in bare_load_ms,
    // averaged per iteration.
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(BareDocument::FromFile(path)->pages());
    bareTotal += Seconds(Clock::now() - start);
  }
  SetListingCounters(state, times);
  state.counters["bare_load_ms"] = 1e3 * bareTotal / static_cast<double>(state.iterations());
}
BENCHMARK(ListUncached)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace docleaf::bench
