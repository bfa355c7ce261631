// Peak resident memory while every page of a long document is extracted
// through the host: once the caches are full it must stay flat, however
// many pages follow. A process of its own, so nothing else has raised the
// peak before it starts.
//
// Usage: docleaf_bench_memory [PAGES]   (default 100)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_documents.h"
#include "bench/bench_host.h"

namespace {

using docleaf::bench::BenchHost;
using docleaf::host::Url;

// A "Vm...:" line of /proc/self/status in MiB; -1 when missing.
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

void Report(const char* when, int pages) {
  std::printf("%-28s %6d  %10.1f  %10.1f\n", when, pages, StatusMiB("VmHWM"), StatusMiB("VmRSS"));
  std::fflush(stdout);
}

int Run(int pageCount) {
  const std::set<int> checkpoints = {1, 3, 8, 10, 20, 50, 100, 200, pageCount};
  std::printf("%-28s %6s  %10s  %10s\n", "", "pages", "peak MiB", "now MiB");
  Report("started", 0);
  BenchHost& bench = BenchHost::Get();
  const std::string path =
      bench.Document("memory.pdf", docleaf::bench::OrdinaryDocument(pageCount));
  Report("add-on loaded, PDF written", 0);
  auto listing = bench.instance().GetDirectory(Url::ForPage(path));
  if (!listing || static_cast<int>(listing->size()) != pageCount) {
    std::fprintf(stderr, "docleaf_bench_memory: the document did not list\n");
    return 1;
  }
  Report("listed", 0);
  std::vector<uint8_t> buffer;
  size_t total = 0;
  for (int i = 0; i < pageCount; ++i) {
    // A fresh buffer per page, as a player that keeps nothing would use.
    std::vector<uint8_t>().swap(buffer);
    total += bench.ReadPage(Url::ForPage(path, (*listing)[i].label), buffer);
    if (checkpoints.count(i + 1)) Report("extracted", i + 1);
  }
  BenchHost::Shutdown();
  std::printf("%d pages, %.1f MiB of JPEG in all\n", pageCount, total / 1048576.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  if (pages < 1) {
    std::fprintf(stderr, "usage: docleaf_bench_memory [PAGES]\n");
    return 2;
  }
  try {
    return Run(pages);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "docleaf_bench_memory: %s\n", error.what());
    return 1;
  }
}
