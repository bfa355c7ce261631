#include "host/whole_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "host/file_descriptor.h"

namespace docleaf::host {
namespace {

namespace fs = std::filesystem;

constexpr int kTerminatingSignals[] = {SIGHUP, SIGINT, SIGTERM};

// The temporary a terminating signal must remove, or null. It is set and
// cleared only while the terminating signals are blocked, so a handler
// never sees a name that is not, or is no longer, ours to remove. Blocking
// holds for the calling thread only: this relies on docleaf-host writing
// its pages from its one and only thread.
std::atomic<const char*> temporaryInProgress{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

// Only async-signal-safe calls here. SA_RESETHAND has already restored the
// default action, and the signal stays blocked until the handler returns,
// so the raise ends the process of this signal right after.
extern "C" void RemoveTemporaryAndDie(int signal) {
  if (const char* name = temporaryInProgress.load()) ::unlink(name);
  ::raise(signal);
}

sigset_t TerminatingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

// Holds the terminating signals back for its lifetime; one that arrives
// meanwhile is delivered when it ends.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld() {
    const sigset_t set = TerminatingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~TerminatingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// ".0001.jpg.Xk3q9Z" beside "0001.jpg": hidden, and never a page's name.
std::string TemporaryNameFor(const fs::path& target) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string suffix(6, '\0');
  for (char& letter : suffix) letter = kLetters[random() % (sizeof kLetters - 1)];
  return (target.parent_path() / ("." + target.filename().string() + "." + suffix)).string();
}

// Writes all of `size` bytes; false with errno set on the first failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A file whose bytes go to a hidden temporary beside `target`, so a failure
// part-way (a full disk, a file-size limit, a signal) never leaves something
// that looks like a page, and the rename onto `target` stays within one file
// system and so is atomic. Unless committed, the temporary is removed.
class WholeFile {
 public:
  explicit WholeFile(fs::path target) : target_(std::move(target)) {}
  ~WholeFile() {
    if (!temporary_.empty()) {
      TerminatingSignalsHeld held;
      ::unlink(temporary_.c_str());
      temporaryInProgress.store(nullptr);
    }
  }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Each step answers false with errno set.
  bool Create() {
    // As many tries as it takes to miss a leftover of an interrupted run, or
    // of a run going on beside us, and no more.
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      std::string name = TemporaryNameFor(target_);
      TerminatingSignalsHeld held;
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        file_.emplace(fd);
        temporary_ = std::move(name);
        temporaryInProgress.store(temporary_.c_str());
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;  // errno is still EEXIST
  }

  bool Write(const std::vector<uint8_t>& bytes) {
    return WriteAll(file_->get(), bytes.data(), bytes.size());
  }

  // Some file systems report a lost write only when the file is closed, so
  // the close must succeed before the rename.
  bool Commit() {
    if (!file_->Close()) return false;
    TerminatingSignalsHeld held;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    temporaryInProgress.store(nullptr);
    temporary_.clear();
    return true;
  }

 private:
  fs::path target_;
  std::string temporary_;  // empty once renamed (or before it exists)
  std::optional<FileDescriptor> file_;
};

}  // namespace

void RemovePartialFileOnTerminatingSignals() {
  struct sigaction action {};
  action.sa_handler = &RemoveTemporaryAndDie;
  action.sa_mask = TerminatingSignalSet();
  action.sa_flags = SA_RESETHAND;
  for (int signal : kTerminatingSignals) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int WriteWholeFile(const fs::path& target, const std::vector<uint8_t>& bytes) {
  WholeFile file(target);
  if (!file.Create() || !file.Write(bytes) || !file.Commit()) return errno;
  return 0;
}

}  // namespace docleaf::host
