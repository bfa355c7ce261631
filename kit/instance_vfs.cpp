/*
 * Connects the host's file-system calls to a CInstanceVFS object. The constructor writes the
 * object into the host's instance record and fills that record's VFS_CALLBACKS table with the
 * trampolines below. Each trampoline finds its object through InstanceOf and runs the matching
 * virtual method inside HostCall, which turns any exception into that entry's failure answer. Host
 * URL records are turned into VFSUrl values, and host status records are wrapped, before the
 * method sees them. The base class's methods give the answers a derived class inherits when it
 * does not serve an operation.
 */
#include "kit/instance_vfs.h"

#include <stdexcept>

#include "kit/guard.h"

namespace orlune::addon {

namespace {

using vfs::CacheStatus;
using vfs::FileStatus;

// VFSUrl(*url) is a temporary that lives to the end of the full expression, so the reference the
// method receives stays valid for the whole call.
void* vfs_open(VFS_INSTANCE_RECORD* vfs, const VFSURL* url) {
  return HostCall<void*>(nullptr, [&] { return InstanceOf(vfs).Open(VFSUrl(*url)); });
}

void* vfs_open_with_flag(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, unsigned int flag) {
  return HostCall<void*>(nullptr, [&] { return InstanceOf(vfs).OpenWithFlag(VFSUrl(*url), flag); });
}

int64_t vfs_read(VFS_INSTANCE_RECORD* vfs, void* context, void* buffer, size_t size) {
  return HostCall<int64_t>(-1, [&] { return InstanceOf(vfs).Read(context, buffer, size); });
}

int64_t vfs_seek(VFS_INSTANCE_RECORD* vfs, void* context, int64_t offset, int whence) {
  return HostCall<int64_t>(-1, [&] { return InstanceOf(vfs).Seek(context, offset, whence); });
}

int64_t vfs_get_length(VFS_INSTANCE_RECORD* vfs, void* context) {
  return HostCall<int64_t>(-1, [&] { return InstanceOf(vfs).GetLength(context); });
}

int64_t vfs_get_position(VFS_INSTANCE_RECORD* vfs, void* context) {
  return HostCall<int64_t>(-1, [&] { return InstanceOf(vfs).GetPosition(context); });
}

bool vfs_query_cache_status(VFS_INSTANCE_RECORD* vfs, void* context,
                            VFS_CACHE_STATUS_DATA* status) {
  // The wrapper is built inside the body so that an exception while building it also ends as
  // false.
  return HostCall(false, [&] {
    CacheStatus borrowed(status);
    return InstanceOf(vfs).QueryCacheStatus(context, borrowed);
  });
}

int32_t vfs_stat(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, STAT_STRUCTURE* status) {
  return HostCall<int32_t>(-1, [&] {
    FileStatus borrowed(status);
    return InstanceOf(vfs).Stat(VFSUrl(*url), borrowed);
  });
}

bool vfs_close(VFS_INSTANCE_RECORD* vfs, void* context) {
  return HostCall(false, [&] { return InstanceOf(vfs).Close(context); });
}

bool vfs_exists(VFS_INSTANCE_RECORD* vfs, const VFSURL* url) {
  return HostCall(false, [&] { return InstanceOf(vfs).Exists(VFSUrl(*url)); });
}

bool vfs_directory_exists(VFS_INSTANCE_RECORD* vfs, const VFSURL* url) {
  return HostCall(false, [&] { return InstanceOf(vfs).DirectoryExists(VFSUrl(*url)); });
}

int32_t vfs_two_url_pass_through(VFS_INSTANCE_RECORD* vfs, const VFSURL* first,
                                 const VFSURL* second) {
  // Both URLs are built as named values first, in a fixed order, before the call; built as
  // arguments to one call, their construction order would be unspecified.
  return HostCall<int32_t>(0, [&] {
    const VFSUrl firstCopy(*first);
    const VFSUrl secondCopy(*second);
    return InstanceOf(vfs).TwoUrlOperation22(firstCopy, secondCopy);
  });
}

// The operations the add-on gives no meaning: one function per entry, each
// bound to its own slot and answering that slot's default on failure.
template <class Result, Result (CInstanceVFS::*Slot)(VFS_ARG, VFS_ARG, VFS_ARG), Result Failure>
Result vfs_pass_through(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c) {
  // Slot and Failure are template arguments, not captured values, so each instantiation is a plain
  // function whose address fits the C table; for example vfs_pass_through<int32_t,
  // &C::Operation12, 1> answers 1 when Operation12 throws, which is also what the base Operation12
  // returns.
  return HostCall<Result>(Failure, [&] { return (InstanceOf(vfs).*Slot)(a, b, c); });
}

template <void (CInstanceVFS::*Slot)(VFS_ARG, VFS_ARG, VFS_ARG)>
void vfs_pass_through(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c) {
  // With no result to fall back on, an exception is only swallowed.
  HostCall([&] { (InstanceOf(vfs).*Slot)(a, b, c); });
}

template <int32_t (CInstanceVFS::*Slot)(const VFSUrl&)>
int32_t vfs_url_pass_through(VFS_INSTANCE_RECORD* vfs, const VFSURL* url) {
  // URL operations answer 0 on an exception, the same as every base URL operation.
  return HostCall<int32_t>(0, [&] { return (InstanceOf(vfs).*Slot)(VFSUrl(*url)); });
}

// Writes every one of the table's 27 entries, entry 0 being the object InstanceOf reads back on
// each host call.
void FillTable(VFS_CALLBACKS& table, CInstanceVFS* instance) {
  using C = CInstanceVFS;
  table.instance = instance;
  table.open = vfs_open;
  table.openWithFlag = vfs_open_with_flag;
  table.read = vfs_read;
  table.operation7 = vfs_pass_through<int64_t, &C::Operation7, -1>;
  table.seek = vfs_seek;
  table.operation9 = vfs_pass_through<int32_t, &C::Operation9, -1>;
  table.getLength = vfs_get_length;
  table.getPosition = vfs_get_position;
  table.operation12 = vfs_pass_through<int32_t, &C::Operation12, 1>;
  table.operation13 = vfs_pass_through<int32_t, &C::Operation13, 0>;
  table.queryCacheStatus = vfs_query_cache_status;
  table.operation15 = vfs_pass_through<int32_t, &C::Operation15, 0>;
  table.operation16 = vfs_pass_through<int32_t, &C::Operation16, 0>;
  table.stat = vfs_stat;
  table.close = vfs_close;
  table.exists = vfs_exists;
  table.operation19 = vfs_pass_through<&C::Operation19>;
  table.operation20 = vfs_pass_through<&C::Operation20>;
  table.urlOperation21 = vfs_url_pass_through<&C::UrlOperation21>;
  table.twoUrlOperation22 = vfs_two_url_pass_through;
  table.directoryExists = vfs_directory_exists;
  table.urlOperation24 = vfs_url_pass_through<&C::UrlOperation24>;
  table.urlOperation25 = vfs_url_pass_through<&C::UrlOperation25>;
  table.getDirectory = vfs_get_directory;
  table.listWithRootPath = vfs_list_with_root_path;
  table.freeDirectory = vfs_free_directory;
}

}  // namespace

CInstanceVFS::CInstanceVFS(const InstanceRef& instance)
    : IAddonInstance(instance), instanceRecord(nullptr) {
  // The check comes before any write, so a refused instance leaves the host's record and table as
  // they were.
  if (hostInterface->singleInstanceObject != nullptr) {
    throw std::logic_error(
        "orlune::addon::CInstanceVFS: Creation of multiple together with single instance way is "
        "not allowed!");
  }
  instanceRecord = instance.record;
  // Once these writes are done, the host reaches this object both through its record and through
  // entry 0 of its table.
  instanceRecord->instanceObject = this;
  FillTable(*instanceRecord->vfsRecord->callbacks, this);
}

// Base answers: each is what the host receives from an operation a derived class does not
// override, for example a null context from Open and -1 from Read and Seek.
void* CInstanceVFS::Open(const VFSUrl&) { return nullptr; }
void* CInstanceVFS::OpenWithFlag(const VFSUrl&, unsigned int) { return nullptr; }
bool CInstanceVFS::Close(void*) { return false; }
int64_t CInstanceVFS::Read(void*, void*, size_t) { return -1; }
int64_t CInstanceVFS::Operation7(VFS_ARG, VFS_ARG, VFS_ARG) { return -1; }
int64_t CInstanceVFS::Seek(void*, int64_t, int) { return -1; }
int32_t CInstanceVFS::Operation9(VFS_ARG, VFS_ARG, VFS_ARG) { return -1; }
int64_t CInstanceVFS::GetLength(void*) { return 0; }
int64_t CInstanceVFS::GetPosition(void*) { return 0; }
int32_t CInstanceVFS::Operation12(VFS_ARG, VFS_ARG, VFS_ARG) { return 1; }
int32_t CInstanceVFS::Operation13(VFS_ARG, VFS_ARG, VFS_ARG) { return 0; }
bool CInstanceVFS::QueryCacheStatus(void*, vfs::CacheStatus&) { return false; }
int32_t CInstanceVFS::Operation15(VFS_ARG, VFS_ARG, VFS_ARG) { return 0; }
int32_t CInstanceVFS::Operation16(VFS_ARG, VFS_ARG, VFS_ARG) { return 0; }
int CInstanceVFS::Stat(const VFSUrl&, vfs::FileStatus&) { return 0; }
bool CInstanceVFS::Exists(const VFSUrl&) { return false; }
void CInstanceVFS::Operation19(VFS_ARG, VFS_ARG, VFS_ARG) {}
void CInstanceVFS::Operation20(VFS_ARG, VFS_ARG, VFS_ARG) {}
int32_t CInstanceVFS::UrlOperation21(const VFSUrl&) { return 0; }
int32_t CInstanceVFS::TwoUrlOperation22(const VFSUrl&, const VFSUrl&) { return 0; }
bool CInstanceVFS::DirectoryExists(const VFSUrl&) { return false; }
int32_t CInstanceVFS::UrlOperation24(const VFSUrl&) { return 0; }
int32_t CInstanceVFS::UrlOperation25(const VFSUrl&) { return 0; }
// The listing methods leave the entries untouched and answer false.
bool CInstanceVFS::GetDirectory(const VFSUrl&, std::vector<DirectoryEntry>&, void*) {
  return false;
}
bool CInstanceVFS::ListWithRootPath(const VFSUrl&, std::vector<DirectoryEntry>&, std::string&) {
  return false;
}

}  // namespace orlune::addon
