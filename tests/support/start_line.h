// Holds every thread until all have arrived, so that what they do next
// overlaps as closely as the scheduler allows.
#pragma once

#include <condition_variable>
#include <mutex>

namespace docleaf::testing {

class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      all_.notify_all();
      return;
    }
    all_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int waiting_;  // guarded by mutex_
};

}  // namespace docleaf::testing
