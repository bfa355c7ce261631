// Preloaded into docleaf-host by the command-line tests, to make the file
// system misbehave at a chosen moment. Each fault is off unless its
// variable is set:
//   DOCLEAF_FAULT_REFUSE_FCHMOD=1  every fchmod fails with EPERM, as on a
//                                  FAT partition mounted with a fixed owner
//   DOCLEAF_FAULT_SIGNAL=N         the first write to the Kth file written in
//   DOCLEAF_FAULT_FOLDER=DIR       DIR (K from DOCLEAF_FAULT_SIGNAL_AT_FILE,
//   DOCLEAF_FAULT_SIGNAL_AT_FILE=K default 1) writes half its bytes and then
//                                  raises signal N, so the signal lands in
//                                  the middle of that file's bytes
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using FchmodFunction = int (*)(int, mode_t);

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

long Setting(const char* variable, long fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// The file `fd` is open on, if it lies directly in `folder`.
bool IsInFolder(int fd, const std::string& folder, std::string* path) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  path->assign(target, static_cast<size_t>(length));
  return path->size() > folder.size() + 1 && path->compare(0, folder.size(), folder) == 0 &&
         (*path)[folder.size()] == '/' && path->find('/', folder.size() + 1) == std::string::npos;
}

// The signal to interrupt this write with, or 0 to let it be.
int SignalForWrite(int fd) {
  static const char* folder = std::getenv("DOCLEAF_FAULT_FOLDER");
  static const int signal = static_cast<int>(Setting("DOCLEAF_FAULT_SIGNAL", 0));
  static const long atFile = Setting("DOCLEAF_FAULT_SIGNAL_AT_FILE", 1);
  if (!folder || signal <= 0) return 0;

  static std::mutex mutex;  // guards the three below
  static std::string lastFile;
  static long filesSeen = 0;
  static bool fired = false;
  std::string path;
  if (!IsInFolder(fd, folder, &path)) return 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (fired) return 0;
  if (path != lastFile) {
    lastFile = path;
    ++filesSeen;
  }
  fired = filesSeen == atFile;
  return fired ? signal : 0;
}

}  // namespace

// The project builds with hidden symbols; these two must stand in for libc's.
#define INTERPOSED extern "C" __attribute__((visibility("default")))

INTERPOSED ssize_t write(int fd, const void* data, size_t size) {
  static const WriteFunction next = Next<WriteFunction>("write");
  const int signal = SignalForWrite(fd);
  if (signal == 0) return next(fd, data, size);
  const ssize_t written = next(fd, data, size / 2);
  ::raise(signal);
  return written;
}

INTERPOSED int fchmod(int fd, mode_t mode) {
  static const FchmodFunction next = Next<FchmodFunction>("fchmod");
  if (Setting("DOCLEAF_FAULT_REFUSE_FCHMOD", 0) != 0) {
    errno = EPERM;
    return -1;
  }
  return next(fd, mode);
}
