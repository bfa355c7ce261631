// A page as the user waits for it: cold (rendered on demand) against the
// bare pipeline, and warm (served from the page cache) against the host's
// own costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bare_pipeline.h"
#include "bench/bench_documents.h"
#include "bench/bench_host.h"
#include "tests/support/temp_dir.h"

namespace docleaf::bench {
namespace {

using Clock = std::chrono::steady_clock;
using host::Url;

constexpr int kTextPages = 12;     // more than the page cache holds, so each page is cold
constexpr int kColdDocuments = 4;  // more than the document cache holds
constexpr int kSampleCopies = 3;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

template <class Work>
double Time(Work&& work) {
  const Clock::time_point start = Clock::now();
  work();
  return Seconds(Clock::now() - start);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One page reached both ways: `ours` through the host, `bare` by the bare
// pipeline. Both answer the JPEG's size.
struct PagePair {
  std::function<size_t()> ours;
  std::function<size_t()> bare;
};

// The pages a cold benchmark cycles through, in order, the documents they
// come from, and what has to stay alive for them.
struct ColdSet {
  std::vector<PagePair> pages;
  std::vector<std::string> documents;
  std::vector<std::unique_ptr<BareDocument>> bareDocuments;
  std::vector<uint8_t> buffer;
};

PagePair ThroughHostAndBare(ColdSet& set, const std::string& path, BareDocument& bare, int index) {
  const Url url = Url::ForPage(path, PageNameAtIndex(index));
  return PagePair{[&set, url] { return BenchHost::Get().ReadPage(url, set.buffer); },
                  [&bare, index] { return bare.RenderPage(index); }};
}

// One document of ordinary pages: it stays in the document cache, its
// pages cycle through the page cache.
std::unique_ptr<ColdSet> TextSet() {
  auto set = std::make_unique<ColdSet>();
  const std::string path = BenchHost::Get().Document("text.pdf", OrdinaryDocument(kTextPages));
  set->documents.push_back(path);
  set->bareDocuments.push_back(BareDocument::FromFile(path));
  for (int i = 0; i < kTextPages; ++i) {
    set->pages.push_back(ThroughHostAndBare(*set, path, *set->bareDocuments[0], i));
  }
  return set;
}

// The committed example's few plain pages, in several copies so that
// together they overflow the page cache while every copy stays loaded.
std::unique_ptr<ColdSet> SampleSet() {
  auto set = std::make_unique<ColdSet>();
  const std::string sample =
      testing::ReadFile(std::string(DOCLEAF_SOURCE_DIR) + "/examples/sample.pdf");
  for (int copy = 0; copy < kSampleCopies; ++copy) {
    const std::string path =
        BenchHost::Get().Document("sample-" + std::to_string(copy) + ".pdf", sample);
    set->documents.push_back(path);
    set->bareDocuments.push_back(BareDocument::FromFile(path));
    BareDocument& bare = *set->bareDocuments.back();
    for (int i = 0; i < bare.pages(); ++i) {
      set->pages.push_back(ThroughHostAndBare(*set, path, bare, i));
    }
  }
  return set;
}

// More documents than the document cache holds, visited in turn: every
// page needs its document read and parsed again, and so does the bare
// pipeline's.
std::unique_ptr<ColdSet> ReloadSet() {
  auto set = std::make_unique<ColdSet>();
  for (int d = 0; d < kColdDocuments; ++d) {
    set->documents.push_back(BenchHost::Get().Document("reload-" + std::to_string(d) + ".pdf",
                                                       OrdinaryDocument(kTextPages, 100 * d + 1)));
  }
  for (int i = 0; i < kTextPages; ++i) {
    for (const std::string& path : set->documents) {
      const Url url = Url::ForPage(path, PageNameAtIndex(i));
      ColdSet* raw = set.get();
      set->pages.push_back(
          PagePair{[raw, url] { return BenchHost::Get().ReadPage(url, raw->buffer); },
                   [path, i] { return BareDocument::FromFile(path)->RenderPage(i); }});
    }
  }
  return set;
}

// Both pipelines do the same page back to back, taking turns at going
// first, so neither always inherits the other's freed memory.
void ColdPage(benchmark::State& state, std::unique_ptr<ColdSet> (*makeSet)()) {
  WarmUpPoppler();
  std::unique_ptr<ColdSet> set = makeSet();
  const size_t count = set->pages.size();
  // Untimed: the add-on's one-time warm-up and the documents' first loads
  // are not part of a page's cost.
  for (const std::string& path : set->documents) {
    BenchHost::Get().instance().DirectoryExists(Url::ForPage(path));
  }
  set->pages[count - 1].ours();
  set->pages[count - 1].bare();

  double oursTotal = 0, bareTotal = 0;
  std::vector<double> pairRatios;
  int sameSize = 0;
  const int loadsBefore = BenchHost::Get().Loads();
  size_t next = 0;
  for (auto _ : state) {
    PagePair& page = set->pages[next % count];
    size_t oursSize = 0, bareSize = 0;
    double ours = 0, bare = 0;
    // Turns flip every cycle too, so each page is timed going first and second.
    if ((next + next / count) % 2 == 0) {
      ours = Time([&] { oursSize = page.ours(); });
      bare = Time([&] { bareSize = page.bare(); });
    } else {
      bare = Time([&] { bareSize = page.bare(); });
      ours = Time([&] { oursSize = page.ours(); });
    }
    state.SetIterationTime(ours);
    oursTotal += ours;
    bareTotal += bare;
    pairRatios.push_back(ours / bare);
    sameSize += oursSize == bareSize;
    ++next;
  }
  const double pages = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1e3 * oursTotal / pages;
  state.counters["bare_ms"] = 1e3 * bareTotal / pages;
  state.counters["ratio"] = oursTotal / bareTotal;
  state.counters["pair_median"] = Median(pairRatios);
  state.counters["same_jpeg_size"] = sameSize / pages;
  state.counters["loads_per_page"] = (BenchHost::Get().Loads() - loadsBefore) / pages;
}

BENCHMARK_CAPTURE(ColdPage, text, &TextSet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4 * kTextPages)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(ColdPage, sample, &SampleSet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4 * kTextPages)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(ColdPage, reload, &ReloadSet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kColdDocuments* kTextPages)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// The cached page every warm benchmark uses: page 1 of the text document,
// rendered once before timing starts.
struct WarmPage {
  std::string path;
  Url url;
  std::vector<uint8_t> bytes;
};

WarmPage& CachedPage() {
  static WarmPage page = [] {
    const std::string path = BenchHost::Get().Document("text.pdf", OrdinaryDocument(kTextPages));
    WarmPage warm{path, Url::ForPage(path, PageNameAtIndex(0)), {}};
    warm.bytes.resize(BenchHost::Get().ReadPage(warm.url, warm.bytes));
    return warm;
  }();
  // Another benchmark may have pushed it out since.
  std::vector<uint8_t> scratch;
  BenchHost::Get().ReadPage(page.url, scratch);
  return page;
}

void WarmOpenClose(benchmark::State& state) {
  WarmPage& page = CachedPage();
  host::Instance& instance = BenchHost::Get().instance();
  for (auto _ : state) {
    void* context = instance.Open(page.url);
    if (context == nullptr) {
      state.SkipWithError("the cached page did not open");
      break;
    }
    instance.Close(context);
  }
}
BENCHMARK(WarmOpenClose)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The stat the add-on makes on every request, as our host serves it.
void HostStat(benchmark::State& state) {
  WarmPage& page = CachedPage();
  ADDON_HOST_FUNCTIONS& functions = BenchHost::Get().host().functions();
  for (auto _ : state) {
    STAT_STRUCTURE status{};
    benchmark::DoNotOptimize(
        functions.fileFunctions->stat(functions.hostHandle, page.path.c_str(), &status));
  }
}
BENCHMARK(HostStat)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The host asks for a page's status before opening it.
void WarmPageStat(benchmark::State& state) {
  WarmPage& page = CachedPage();
  host::Instance& instance = BenchHost::Get().instance();
  for (auto _ : state) {
    STAT_STRUCTURE status{};
    if (instance.Stat(page.url, &status) != 0) {
      state.SkipWithError("the cached page did not stat");
      break;
    }
  }
}
BENCHMARK(WarmPageStat)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Reading a cached page end to end in player-sized chunks.
void WarmRead(benchmark::State& state) {
  WarmPage& page = CachedPage();
  host::Instance& instance = BenchHost::Get().instance();
  std::vector<uint8_t> buffer(kReadChunk);
  void* context = instance.Open(page.url);
  if (context == nullptr) {
    state.SkipWithError("the cached page did not open");
    return;
  }
  for (auto _ : state) {
    instance.Seek(context, 0, SEEK_SET);
    while (instance.Read(context, buffer.data(), kReadChunk) > 0) {
    }
    benchmark::ClobberMemory();
  }
  instance.Close(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.bytes.size()));
  state.counters["page_kb"] = page.bytes.size() / 1024.0;
}
BENCHMARK(WarmRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The same bytes copied by memcpy in the same chunks: the ceiling for WarmRead.
void WarmReadMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> bytes = CachedPage().bytes;
  std::vector<uint8_t> buffer(kReadChunk);
  for (auto _ : state) {
    for (size_t offset = 0; offset < bytes.size(); offset += kReadChunk) {
      std::memcpy(buffer.data(), bytes.data() + offset,
                  std::min(kReadChunk, bytes.size() - offset));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(WarmReadMemcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
}  // namespace docleaf::bench
