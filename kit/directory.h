// A listing as the kit's instances build it, and its hand-over to the host
// as one flat malloc'd array (VFS_CALLBACKS entries 24 to 26).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kit/host_records.h"

struct DirectoryEntry {
  DirectoryEntry(std::string label, std::string path, bool isFolder, int64_t size, int64_t dateTime)
      : label(std::move(label)),
        path(std::move(path)),
        isFolder(isFolder),
        size(size),
        dateTime(dateTime) {}

  std::string label;
  std::string secondLabel;
  std::string path;
  std::map<std::string, std::string> properties;
  bool isFolder;
  int64_t size;  // -1: no size
  int64_t dateTime;
};

namespace orlune::addon {

bool vfs_get_directory(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, VFS_DIRECTORY_ENTRY** entries,
                       int32_t* count, void* callbacks) noexcept;
bool vfs_list_with_root_path(VFS_INSTANCE_RECORD* vfs, const VFSURL* url,
                             VFS_DIRECTORY_ENTRY** entries, int32_t* count,
                             char* rootPath) noexcept;
void vfs_free_directory(VFS_INSTANCE_RECORD* vfs, VFS_DIRECTORY_ENTRY* entries,
                        int32_t count) noexcept;

}  // namespace orlune::addon
