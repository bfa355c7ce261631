// Writes a document of ordinary pages for the whole-process comparison.
// Usage: docleaf_bench_document PAGES OUTPUT.pdf
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/bench_documents.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  const int pages = argc == 3 ? std::atoi(argv[1]) : 0;
  if (pages < 1) {
    std::fprintf(stderr, "usage: docleaf_bench_document PAGES OUTPUT.pdf\n");
    return 2;
  }
  try {
    docleaf::testing::WriteFile(argv[2], docleaf::bench::OrdinaryDocument(pages));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "docleaf_bench_document: %s\n", error.what());
    return 1;
  }
  return 0;
}
