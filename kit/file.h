// The host's file service: one open file, and the stat of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/struct_handle.h"

namespace orlune::vfs {

// Owns at most one host file handle and closes it exactly once, also when
// an exception ends its owner.
class CFile {
 public:
  CFile() = default;
  virtual ~CFile() { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  bool Open(const std::string& path, unsigned int flags);
  int64_t GetLength();
  int64_t Read(void* buffer, size_t size);
  void Close() noexcept;

  void* handle = nullptr;
};

// The host's stat of `path` into `status` (a fresh record); true on success.
bool GetFileStatus(const std::string& path, FileStatus& status);

}  // namespace orlune::vfs
