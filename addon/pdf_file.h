// The file-system instance: one PDF seen as a folder of JPEG page files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/instance_vfs.h"

// The host's handle to one open page file.
struct OpenPageContext {
  std::shared_ptr<std::vector<uint8_t>> bytes;  // shared with the page cache
  int64_t position = 0;                         // always within 0..bytes->size()
};

class CPdfFile : public orlune::addon::CInstanceVFS {
 public:
  using CInstanceVFS::CInstanceVFS;

  void* Open(const orlune::addon::VFSUrl& url) override;
  bool Close(void* context) override;
  int64_t Read(void* context, void* buffer, size_t size) override;
  int64_t Seek(void* context, int64_t offset, int whence) override;
  int64_t GetLength(void* context) override;
  int64_t GetPosition(void* context) override;
  int Stat(const orlune::addon::VFSUrl& url, orlune::vfs::FileStatus& status) override;
  bool Exists(const orlune::addon::VFSUrl& url) override;
  bool DirectoryExists(const orlune::addon::VFSUrl& url) override;
  bool GetDirectory(const orlune::addon::VFSUrl& url, std::vector<DirectoryEntry>& entries,
                    void* callbacks) override;
};
