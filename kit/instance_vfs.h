// The base of every file-system instance: 28 virtual operations, each with
// the answer the host gets when a derived class does not serve it, and the
// host's VFS_CALLBACKS table filled with trampolines that reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/addon_base.h"
#include "kit/directory.h"
#include "kit/host_records.h"
#include "kit/struct_handle.h"

namespace orlune::addon {

class CInstanceVFS : public IAddonInstance {
 public:
  // Enters the instance in the host's record and table. Throws
  // std::logic_error, writing nothing, while the host runs a single instance.
  explicit CInstanceVFS(const InstanceRef& instance);
  ~CInstanceVFS() override = default;

  virtual void* Open(const VFSUrl& url);
  virtual void* OpenWithFlag(const VFSUrl& url, unsigned int flag);
  virtual bool Close(void* context);
  virtual int64_t Read(void* context, void* buffer, size_t size);
  virtual int64_t Operation7(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int64_t Seek(void* context, int64_t offset, int whence);
  virtual int32_t Operation9(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int64_t GetLength(void* context);
  virtual int64_t GetPosition(void* context);
  virtual int32_t Operation12(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int32_t Operation13(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual bool QueryCacheStatus(void* context, vfs::CacheStatus& status);
  virtual int32_t Operation15(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int32_t Operation16(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int Stat(const VFSUrl& url, vfs::FileStatus& status);
  virtual bool Exists(const VFSUrl& url);
  virtual void Operation19(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual void Operation20(VFS_ARG a, VFS_ARG b, VFS_ARG c);
  virtual int32_t UrlOperation21(const VFSUrl& url);
  virtual int32_t TwoUrlOperation22(const VFSUrl& first, const VFSUrl& second);
  virtual bool DirectoryExists(const VFSUrl& url);
  virtual int32_t UrlOperation24(const VFSUrl& url);
  virtual int32_t UrlOperation25(const VFSUrl& url);
  virtual bool GetDirectory(const VFSUrl& url, std::vector<DirectoryEntry>& entries,
                            void* callbacks);
  virtual bool ListWithRootPath(const VFSUrl& url, std::vector<DirectoryEntry>& entries,
                                std::string& rootPath);

  ADDON_INSTANCE_RECORD* instanceRecord;
};

// The instance a host call is for: entry 0 of the record's table, looked up
// anew on every call so one set of trampolines serves every instance.
inline CInstanceVFS& InstanceOf(const VFS_INSTANCE_RECORD* vfs) {
  return *static_cast<CInstanceVFS*>(vfs->callbacks->instance);
}

}  // namespace orlune::addon
