// Runs the benchmarks, then prints the figures that matter side by side:
// the ratios and speed-ups Google Benchmark's table leaves to the reader.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_host.h"

namespace {

// The median of each benchmark's repetitions (or its one run), by name.
struct Figures {
  // Keyed by the function name plus "/" and its argument string, for example "Scaling/2" or
  // "ColdPage/text".
  std::map<std::string, benchmark::UserCounters> counters;
  std::map<std::string, double> realNs;

  // Empty when that benchmark did not run or did not set the counter, which lets each Print
  // function skip its section.
  std::optional<double> Counter(const std::string& name, const std::string& counter) const {
    auto found = counters.find(name);
    if (found == counters.end()) return std::nullopt;
    auto value = found->second.find(counter);
    if (value == found->second.end()) return std::nullopt;
    return value->second.value;
  }
  std::optional<double> TimeNs(const std::string& name) const {
    auto found = realNs.find(name);
    if (found == realNs.end()) return std::nullopt;
    return found->second;
  }
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // OO_None turns off color and tabular columns, while the console table still prints.
  explicit CollectingReporter(Figures& figures) : ConsoleReporter(OO_None), figures_(figures) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, only the median aggregate is kept. With a single run, its one iteration
      // row stands in, and every other row is skipped, as are rows that reported an error.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || !(median || single)) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      figures_.counters[name] = run.counters;
      // The adjusted real time is per iteration in the run's unit. Dividing by the unit multiplier
      // gives seconds, and multiplying by 1e9 gives nanoseconds, so 3.5 ms becomes 3.5 / 1e3 * 1e9
      // = 3.5e6 ns.
      figures_.realNs[name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    }
  }

 private:
  Figures& figures_;
};

int AffinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The number of cores this process may run on, which a CPU mask can make smaller than
  // hardware_concurrency. It is 0 when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Prints nothing when the named ColdPage variant did not run.
void PrintCold(const Figures& f, const std::string& name, const char* what) {
  auto ratio = f.Counter(name, "ratio");
  if (!ratio) return;
  // same_jpeg_size is a fraction, shown multiplied by 100 as a percentage.
  std::printf(
      "cold page, %s:\n  docleaf %.2f ms, bare %.2f ms, ratio %.3f (pairwise median %.3f; "
      "goal <= 1.05); identical JPEG sizes %.0f%%, document loads per page %.2f\n",
      what, *f.Counter(name, "ours_ms"), *f.Counter(name, "bare_ms"), *ratio,
      *f.Counter(name, "pair_median"), 100 * *f.Counter(name, "same_jpeg_size"),
      *f.Counter(name, "loads_per_page"));
}

void PrintWarm(const Figures& f) {
  auto open = f.TimeNs("WarmOpenClose");
  auto stat = f.TimeNs("HostStat");
  // Times are in ns, and dividing by 1e3 gives microseconds. For example, 12000 ns for open +
  // close and 9500 ns for a stat print a difference of 2.50 us.
  if (open && stat) {
    std::printf(
        "warm page open + close: %.2f us; one host stat of the PDF: %.2f us; difference %.2f us\n",
        *open / 1e3, *stat / 1e3, (*open - *stat) / 1e3);
  }
  if (auto pageStat = f.TimeNs("WarmPageStat")) {
    std::printf("warm page stat through the add-on: %.2f us\n", *pageStat / 1e3);
  }
  auto read = f.Counter("WarmRead", "bytes_per_second");
  auto copy = f.Counter("WarmReadMemcpy", "bytes_per_second");
  // With read at 2.0e9 and memcpy at 8.0e9 bytes per second, this prints 2000 MB/s, 8000 MB/s and
  // 25% of memcpy.
  if (read && copy) {
    std::printf(
        "warm page read (%.0f KB page, 64 KB reads): %.0f MB/s; memcpy %.0f MB/s; "
        "%.0f%% of memcpy\n",
        *f.Counter("WarmRead", "page_kb"), *read / 1e6, *copy / 1e6, 100 * *read / *copy);
  }
}

void PrintListing(const Figures& f) {
  if (auto perEntry = f.Counter("ListCached", "ns_per_entry")) {
    std::printf(
        "cached listing of %.0f pages: %.1f ns per entry (entry 24 %.1f, entry 26 %.1f), "
        "%.2f ms per listing\n",
        *f.Counter("ListCached", "entries"), *perEntry,
        *f.Counter("ListCached", "list_ns_per_entry"),
        *f.Counter("ListCached", "free_ns_per_entry"), *f.TimeNs("ListCached") / 1e6);
  }
  if (auto uncached = f.TimeNs("ListUncached")) {
    std::printf("uncached listing of the same document: %.2f ms (poppler's load alone: %.2f ms)\n",
                *uncached / 1e6, *f.Counter("ListUncached", "bare_load_ms"));
  }
}

void PrintScaling(const Figures& f) {
  // The one-thread figures are the base of every speed-up, so without them the whole table is
  // skipped.
  auto oursOne = f.Counter("Scaling/1", "ours_pages_s");
  auto bareOne = f.Counter("Scaling/1", "bare_pages_s");
  auto pairedOne = f.Counter("Scaling/1", "ours_over_bare");
  if (!oursOne || !bareOne || !pairedOne) return;
  std::printf("scaling (each thread on its own document; %u hardware threads, %d usable):\n",
              std::thread::hardware_concurrency(), AffinityCores());
  std::printf(
      "  threads  docleaf pages/s  speed-up  bare pages/s  speed-up  relative  loads/page\n");
  for (int threads : {1, 2, 4}) {
    const std::string name = "Scaling/" + std::to_string(threads);
    auto ours = f.Counter(name, "ours_pages_s");
    auto bare = f.Counter(name, "bare_pages_s");
    auto paired = f.Counter(name, "ours_over_bare");
    if (!ours || !bare || !paired) continue;
    // Each speed-up is a rate divided by its one-thread rate. Relative divides the paired
    // ours-over-bare figure by its one-thread value, so 0.98 at 4 threads against 1.00 at one
    // prints 0.980.
    std::printf("  %7d  %15.1f  %8.2f  %12.1f  %8.2f  %8.3f  %10.2f\n", threads, *ours,
                *ours / *oursOne, *bare, *bare / *bareOne, *paired / *pairedOne,
                *f.Counter(name, "loads_per_page"));
  }
  std::printf(
      "  (relative = docleaf's speed-up / the bare speed-up, from the time-paired rates;\n"
      "   goal >= 0.95)\n");
}

void PrintBreakdown(const Figures& f) {
  auto render = f.TimeNs("BreakdownRender");
  auto bare = f.TimeNs("BreakdownEncodeBare");
  auto addon = f.TimeNs("BreakdownEncodeAddon");
  if (!render || !bare || !addon) return;
  std::printf(
      "breakdown of a text page: render %.2f ms; encode %.2f ms bare (B,G,R,X rows straight "
      "to libjpeg), %.2f ms by the add-on's encoder\n",
      *render / 1e6, *bare / 1e6, *addon / 1e6);
}

// Each section checks its own figures, so a run filtered to a few benchmarks prints only the lines
// it can fill.
void PrintSummary(const Figures& f) {
  std::printf("\n== summary (medians of the repetitions)\n");
  PrintCold(f, "ColdPage/text", "text pages, document cached");
  PrintCold(f, "ColdPage/sample", "examples/sample.pdf pages, document cached");
  PrintCold(f, "ColdPage/reload", "text pages, document read and parsed again for each");
  PrintBreakdown(f);
  PrintWarm(f);
  PrintListing(f);
  PrintScaling(f);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unrecognized flags end the run before the add-on is loaded.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // Creating the host before any benchmark runs makes a load failure throw here, and it means
    // Get is never first reached from benchmark threads.
    docleaf::bench::BenchHost::Get();
    Figures figures;
    CollectingReporter reporter(figures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The host is torn down after the benchmarks and before static destructors. The summary prints
    // last, so it follows Google Benchmark's own table.
    benchmark::Shutdown();
    docleaf::bench::BenchHost::Shutdown();
    PrintSummary(figures);
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "docleaf_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
