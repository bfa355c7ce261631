// The first-render race, run in many fresh processes. This process loads
// the library and lists two documents, as a host does before it opens any
// page, but never renders; every run is a child forked from it, in which two
// threads open page 1 of the two documents at the same moment, behind one
// barrier. Nothing has rendered in a child before its two first renders, so
// each run meets poppler's first-render state as a freshly started host
// does, without paying again for starting the process and loading the
// library.
//
// Usage: first_render_race [RUNS]   (default 1)
// Prints how many runs did not exit normally; exits 0 when every run got
// both its pages and exited normally, 1 when some did not, 2 when the
// library, its instance or the documents could not be set up.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/start_line.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOCLEAF_RACE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOCLEAF_RACE_ASAN 1
#endif
#endif
#ifdef DOCLEAF_RACE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Two threads released together reach their first renders side by side.
// More threads queue for cores, and the late ones arrive after the state
// exists: on a small machine they make the overlap rarer, not likelier.
constexpr int kThreads = 2;

// One run: every thread opens page 1 of its own document at once. Answers
// the exit code of the run.
int Race(docleaf::host::Instance& instance, const std::vector<std::string>& paths) {
  using docleaf::host::Url;
  docleaf::testing::StartLine start(kThreads);
  std::vector<int> opened(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const Url url = Url::ForPage(paths[i], "0001.jpg");
      start.ArriveAndWait();
      if (void* context = instance.Open(url)) {
        opened[i] = instance.GetLength(context) > 0;
        instance.Close(context);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    if (!opened[i]) {
      std::fprintf(stderr, "page 1 of %s did not open\n", paths[i].c_str());
      return 1;
    }
  }
  return 0;
}

// Runs at once: one per core the process may use. A run spends most of
// its time single-threaded (starting, tearing down, checking for leaks) and
// races on two threads only briefly, so one run per core keeps the cores
// busy, and the two racing threads of a run still often get a core each.
int RunsAtOnce() {
  int cores = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, cores);
}

// Under AddressSanitizer every run ends with a leak check, which symbolizes
// fontconfig's lifelong allocations to match them against the suppressions;
// the first symbolization in a process reads the symbol tables of every
// loaded module. Doing that here, once, before the first fork, lets every
// run inherit the tables instead of reading them anew.
void ReadSymbolTablesOnce() {
#ifdef DOCLEAF_RACE_ASAN
  char symbol[256];
  __sanitizer_symbolize_pc(reinterpret_cast<void*>(&Race), "%F", symbol, sizeof symbol);
#endif
}

bool EndedNormally(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

#ifdef DOCLEAF_RACE_ASAN
// Every run's leak check would otherwise list the suppressed fontconfig
// allocations, burying a real report among hundreds of those lists. The
// sanitizer runtime finds this by name, so it must stay visible although
// this build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

int main(int argc, char** argv) {
  using namespace docleaf;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  if (argc > 2 || runs < 1) {
    std::fprintf(stderr, "usage: %s [RUNS]\n", argv[0]);
    return 2;
  }

  host::Host host(host::Host::DefaultLibraryPath());
  if (host.Create() != 0) return 2;
  host::Instance instance(host, 1);
  if (instance.Create() != 0) return 2;

  std::vector<std::string> paths;
  for (int i = 0; i < kThreads; ++i) {
    // A thin strip: every render still starts the way a full page does, but
    // costs little, so the runs are quick.
    testing::PageSetup page;
    page.mediaBox = {0, 0, 1000, 4};
    page = testing::SolidPage(page, i / 2.0, 0.5, 1 - i / 2.0);
    paths.push_back("/memory/race-" + std::to_string(i) + ".pdf");
    host.files().AddMemoryFile(paths.back(), testing::ToBytes(testing::MakePdf({page})));
  }
  // Listing loads both documents (they stay cached) and poppler's global
  // parameters without rendering anything, so in every run both threads go
  // straight from the barrier into their first render.
  for (const std::string& path : paths) {
    if (!instance.DirectoryExists(host::Url::ForPage(path))) {
      std::fprintf(stderr, "%s did not load\n", path.c_str());
      return 2;
    }
  }
  ReadSymbolTablesOnce();

  // A run that could not be started or waited for counts as failed.
  const int atOnce = RunsAtOnce();
  int started = 0;
  int finished = 0;
  int failed = 0;
  auto finishOne = [&] {
    int status = 0;
    if (waitpid(-1, &status, 0) <= 0) return false;
    ++finished;
    if (!EndedNormally(status)) ++failed;
    return true;
  };
  std::fflush(nullptr);  // a child must not print this process's buffered output again
  while (started < runs) {
    if (started - finished >= atOnce && !finishOne()) break;
    const pid_t pid = fork();
    if (pid == 0) return Race(instance, paths);  // tears down like a host, then exits
    if (pid < 0) {
      std::perror("fork");
      break;
    }
    ++started;
  }
  while (finished < started && finishOne()) {
  }
  failed += runs - finished;

  std::printf("%d of %d runs did not exit normally\n", failed, runs);
  return failed == 0 ? 0 : 1;
}
