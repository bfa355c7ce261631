// Cold pages on several threads at once, each thread on its own document,
// beside the bare pipeline doing the same with the same threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_pipeline.h"
#include "bench/bench_documents.h"
#include "bench/bench_host.h"

namespace docleaf::bench {
namespace {

using Clock = std::chrono::steady_clock;
using host::Url;

constexpr int kMaxThreads = 4;
constexpr int kPagesPerThread = 12;  // more than the page cache holds
// Each thread goes through its document this many times per batch, so the
// threads' uneven finishing weighs little against the batch.
constexpr int kCyclesPerBatch = 2;

struct ThreadDocument {
  std::string path;
  std::vector<Url> urls;
  std::unique_ptr<BareDocument> bare;
};

std::vector<ThreadDocument>& Documents() {
  static std::vector<ThreadDocument> documents = [] {
    std::vector<ThreadDocument> made;
    for (int t = 0; t < kMaxThreads; ++t) {
      ThreadDocument document;
      document.path = BenchHost::Get().Document("thread-" + std::to_string(t) + ".pdf",
                                                OrdinaryDocument(kPagesPerThread, 1000 * t + 1));
      for (int i = 0; i < kPagesPerThread; ++i) {
        document.urls.push_back(Url::ForPage(document.path, PageNameAtIndex(i)));
      }
      document.bare = BareDocument::FromFile(document.path);
      made.push_back(std::move(document));
    }
    return made;
  }();
  return documents;
}

// Runs `work(thread)` on `threads` threads at once; the wall time.
double OnThreads(int threads, const std::function<void(int)>& work) {
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back(work, t);
  for (std::thread& thread : running) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void OursOnThread(int thread) {
  ThreadDocument& document = Documents()[thread];
  std::vector<uint8_t> buffer;
  for (int cycle = 0; cycle < kCyclesPerBatch; ++cycle) {
    for (const Url& url : document.urls) BenchHost::Get().ReadPage(url, buffer);
  }
}

void BareOnThread(int thread) {
  ThreadDocument& document = Documents()[thread];
  for (int cycle = 0; cycle < kCyclesPerBatch; ++cycle) {
    for (int i = 0; i < kPagesPerThread; ++i) document.bare->RenderPage(i);
  }
}

// One iteration: every thread renders each page of its document
// kCyclesPerBatch times through the host, and as often through the bare
// pipeline; the two batches take turns at going first.
void Scaling(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  WarmUpPoppler();
  // Untimed: the first load of document 0 and the renderer's first use.
  std::vector<uint8_t> scratch;
  BenchHost::Get().ReadPage(Documents()[0].urls[0], scratch);
  Documents()[0].bare->RenderPage(0);
  double oursTotal = 0, bareTotal = 0;
  const int loadsBefore = BenchHost::Get().Loads();
  int64_t round = 0;
  for (auto _ : state) {
    double ours = 0, bare = 0;
    if (round++ % 2 == 0) {
      ours = OnThreads(threads, OursOnThread);
      bare = OnThreads(threads, BareOnThread);
    } else {
      bare = OnThreads(threads, BareOnThread);
      ours = OnThreads(threads, OursOnThread);
    }
    state.SetIterationTime(ours);
    oursTotal += ours;
    bareTotal += bare;
  }
  const double pages =
      static_cast<double>(state.iterations()) * threads * kPagesPerThread * kCyclesPerBatch;
  state.counters["threads"] = threads;
  state.counters["ours_pages_s"] = pages / oursTotal;
  state.counters["bare_pages_s"] = pages / bareTotal;
  // Paired in time, so steadier than the two rates' own medians.
  state.counters["ours_over_bare"] = bareTotal / oursTotal;
  state.counters["loads_per_page"] = (BenchHost::Get().Loads() - loadsBefore) / pages;
}
BENCHMARK(Scaling)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace docleaf::bench
