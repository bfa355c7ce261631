#include "kit/file.h"

#include "kit/addon_base.h"

namespace orlune::vfs {

namespace {

// Read anew on every call: the kit keeps no copy of the host's tables.
ADDON_HOST_FUNCTIONS& Host() { return *addon::hostInterface->hostFunctions; }
HOST_FILE_FUNCTIONS& Files() { return *Host().fileFunctions; }

}  // namespace

bool CFile::Open(const std::string& path, unsigned int flags) {
  Close();  // one handle at a time, so none is ever left unclosed
  handle = Files().open(Host().hostHandle, path.c_str(), flags);
  return handle != nullptr;
}

int64_t CFile::GetLength() {
  if (handle == nullptr) return -1;
  return Files().getLength(Host().hostHandle, handle);
}

int64_t CFile::Read(void* buffer, size_t size) {
  if (handle == nullptr) return -1;
  return Files().read(Host().hostHandle, handle, buffer, size);
}

void CFile::Close() noexcept {
  if (handle == nullptr) return;
  void* const closing = handle;
  handle = nullptr;
  Files().close(Host().hostHandle, closing);
}

bool GetFileStatus(const std::string& path, FileStatus& status) {
  return Files().stat(Host().hostHandle, path.c_str(), status.record) != 0;
}

}  // namespace orlune::vfs
