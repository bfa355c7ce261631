/*
 * Test file helpers built on POSIX calls. TempDir creates a unique directory under TMPDIR, or
 * /tmp, when constructed, and deletes it with all its contents when destroyed. The free functions
 * write, read, retime and replace files. On failure they throw std::runtime_error naming the call,
 * the path and errno's text. Moving a TempDir hands over its path and leaves the source empty, so
 * only the object that holds the path at the end removes the directory.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "host/file_descriptor.h"

namespace docleaf::testing {
namespace {

// errno must still hold the failing call's code, so callers invoke Fail right after that call and
// do nothing else first.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return dir && *dir ? dir : "/tmp";
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may store fewer bytes than asked, so the loop resumes at the new offset until every
    // byte is written; a call interrupted by a signal (EINTR) is retried.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write", path);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = TempRoot() + "/docleaf-test-XXXXXX";
  // mkdtemp rewrites the six X's in place in the buffer, which is why it gets pattern.data() and
  // why path_ is taken from pattern afterwards.
  if (!::mkdtemp(pattern.data())) Fail("mkdtemp", pattern);
  path_ = pattern;
}

TempDir::~TempDir() { Remove(); }

// The moved-from object is left with an empty path, so its destructor removes nothing.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The directory this object already owns is deleted before it takes over the other's path.
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::Remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  // Errors are ignored because Remove is noexcept and runs from the destructor; clearing path_
  // makes any later call do nothing.
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::string TempDir::Join(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Mkdir(const std::string& name) const {
  const std::string full = Join(name);
  std::filesystem::create_directories(full);
  return full;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string full = Join(name);
  // Missing parent directories of a nested name such as "a/b/doc.pdf" are created first.
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  WriteFile(full, bytes);
  return full;
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  host::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) Fail("open", path);
  WriteAll(fd.get(), bytes, path);
  // A failed close is reported as an error, just like a failed write.
  if (!fd.Close()) Fail("close", path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SetMtime(const std::string& path, int64_t seconds) {
  const timespec when{static_cast<time_t>(seconds), 0};
  const timespec times[2] = {when, when};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("utimensat", path);
}

void ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  // Same directory, so the rename never crosses file systems.
  std::string temp = path + ".tmp-XXXXXX";
  // mkstemp creates the file with mode 0600, so fchmod below widens it to 0644, the same mode
  // WriteFile uses.
  host::FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) Fail("mkstemp", temp);
  try {
    WriteAll(fd.get(), bytes, temp);
    if (::fchmod(fd.get(), 0644) != 0) Fail("fchmod", temp);
    if (!fd.Close()) Fail("close", temp);
    // rename swaps the target in one step, so a reader sees either the old content or the new,
    // never a partial file.
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("rename", path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace docleaf::testing
