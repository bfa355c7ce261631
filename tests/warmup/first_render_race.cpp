// One run of the first-render race: a fresh process loads the library, and
// 16 threads open page 1 of 16 different PDFs at the same moment, behind
// one barrier, before anything has rendered in this process. Exits 0 when
// every thread got its page; a crash shows as an abnormal exit.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/pdf_writer.h"

namespace {

constexpr int kThreads = 16;

class Barrier {
 public:
  explicit Barrier(int count) : waiting_(count) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      released_.notify_all();
      return;
    }
    released_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int waiting_;  // guarded by mutex_
};

}  // namespace

int main() {
  using namespace docleaf;
  host::Host host(host::Host::DefaultLibraryPath());
  if (host.Create() != 0) return 2;
  host::Instance instance(host, 1);
  if (instance.Create() != 0) return 2;

  std::vector<std::string> paths;
  for (int i = 0; i < kThreads; ++i) {
    // A thin strip: every render still starts the way a full page does, but
    // costs little, so the runs are quick and the renders overlap tightly.
    testing::PageSetup page;
    page.mediaBox = {0, 0, 1000, 4};
    page = testing::SolidPage(page, i / 16.0, 0.5, 1 - i / 16.0);
    paths.push_back("/memory/race-" + std::to_string(i) + ".pdf");
    host.files().AddMemoryFile(paths.back(), testing::ToBytes(testing::MakePdf({page})));
  }

  Barrier barrier(kThreads);
  std::vector<int> opened(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const host::Url url = host::Url::ForPage(paths[i], "0001.jpg");
      barrier.ArriveAndWait();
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
