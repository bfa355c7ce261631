/*
 * Turns the add-on's listings into the malloc-owned VFS_DIRECTORY_ENTRY arrays the host receives,
 * and frees them when the host hands them back. Both listing entries ask the instance for a vector
 * of DirectoryEntry, then HandOver copies it through ListingArray. If a copy throws,
 * ListingArray's destructor releases the half-built array. Every text and array comes from malloc
 * or strdup, so vfs_free_directory releases them with free.
 */
#include "kit/directory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kit/guard.h"
#include "kit/instance_vfs.h"

namespace orlune::addon {

namespace {

void FreeProperties(VFS_DIRECTORY_ENTRY& entry) {
  if (entry.properties == nullptr) return;
  for (uint32_t i = 0; i < entry.propertyCount; ++i) {
    std::free(entry.properties[i].name);
    std::free(entry.properties[i].value);
  }
  std::free(entry.properties);
}

void FreeEntry(VFS_DIRECTORY_ENTRY& entry) {
  FreeProperties(entry);
  std::free(entry.label);
  std::free(entry.secondLabel);
  std::free(entry.path);
}

template <class T>
T* Allocate(size_t count) {
  // malloc(0) may answer null, which is not treated as a failure, so an empty listing or property
  // map gives no bad_alloc.
  void* memory = std::malloc(count * sizeof(T));
  if (memory == nullptr && count != 0) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

// Copies a text up to its first zero byte, as the host expects it.
char* Duplicate(const std::string& text) {
  char* copy = strdup(text.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

// The array being handed over. Until Release, it frees whatever it has
// filled so far, so a conversion that fails half-way leaves nothing behind.
// Every pointer of an element is nulled before anything is allocated for
// it, which keeps a half-filled element freeable.
class ListingArray {
 public:
  explicit ListingArray(size_t count) : entries_(Allocate<VFS_DIRECTORY_ENTRY>(count)) {}
  ~ListingArray() {
    // After Release both members are cleared, so a handed-over array is never freed here.
    // vfs_free_directory is given only the elements counted in filled_.
    if (entries_ != nullptr || filled_ != 0) vfs_free_directory(nullptr, entries_, filled_);
  }
  ListingArray(const ListingArray&) = delete;
  ListingArray& operator=(const ListingArray&) = delete;

  void Append(const DirectoryEntry& source) {
    VFS_DIRECTORY_ENTRY& entry = entries_[filled_];
    entry.label = entry.secondLabel = entry.path = nullptr;
    entry.properties = nullptr;
    entry.propertyCount = 0;
    // The element is counted before its texts are duplicated, so the destructor still frees it
    // when a later Duplicate throws. Its pointers that are still null are passed to free, which
    // ignores them.
    ++filled_;
    entry.label = Duplicate(source.label);
    entry.secondLabel = Duplicate(source.secondLabel);
    entry.path = Duplicate(source.path);
    entry.isFolder = source.isFolder ? 1 : 0;
    entry.dateTime = source.dateTime;
    entry.size = source.size;
    if (!source.properties.empty()) AppendProperties(entry, source.properties);
  }

  VFS_DIRECTORY_ENTRY* Release() {
    filled_ = 0;
    return std::exchange(entries_, nullptr);
  }

 private:
  static void AppendProperties(VFS_DIRECTORY_ENTRY& entry,
                               const std::map<std::string, std::string>& properties) {
    entry.properties = Allocate<VFS_ENTRY_PROPERTY>(properties.size());
    for (const auto& [name, value] : properties) {
      VFS_ENTRY_PROPERTY& property = entry.properties[entry.propertyCount];
      property.name = property.value = nullptr;
      // This follows the same order as Append: each property is counted while both its texts are
      // null, so FreeProperties can free a half-copied one.
      ++entry.propertyCount;
      property.name = Duplicate(name);
      property.value = Duplicate(value);
    }
  }

  VFS_DIRECTORY_ENTRY* entries_;
  int32_t filled_ = 0;
};

void HandOver(const std::vector<DirectoryEntry>& list, VFS_DIRECTORY_ENTRY** entries,
              int32_t* count) {
  ListingArray array(list.size());
  for (const DirectoryEntry& entry : list) array.Append(entry);
  *entries = array.Release();
  *count = static_cast<int32_t>(list.size());
}

void CopyRootPath(const std::string& root, char* buffer) {
  // A root longer than the buffer is cut to kVfsRootPathSize - 1 bytes, leaving a zero in the last
  // byte. A 5-byte root has every byte after its fifth zeroed.
  const size_t length = std::min(root.size(), kVfsRootPathSize - 1);
  std::memcpy(buffer, root.data(), length);
  std::memset(buffer + length, 0, kVfsRootPathSize - length);
}

}  // namespace

bool vfs_get_directory(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, VFS_DIRECTORY_ENTRY** entries,
                       int32_t* count, void* callbacks) noexcept {
  return HostCall(false, [&] {
    std::vector<DirectoryEntry> list;
    // On false neither entries nor count is written, and there is no array for the host to free.
    if (!InstanceOf(vfs).GetDirectory(VFSUrl(*url), list, callbacks)) return false;
    HandOver(list, entries, count);
    return true;
  });
}

bool vfs_list_with_root_path(VFS_INSTANCE_RECORD* vfs, const VFSURL* url,
                             VFS_DIRECTORY_ENTRY** entries, int32_t* count,
                             char* rootPath) noexcept {
  return HostCall(false, [&] {
    std::vector<DirectoryEntry> list;
    std::string root;
    if (!InstanceOf(vfs).ListWithRootPath(VFSUrl(*url), list, root)) return false;
    CopyRootPath(root, rootPath);
    HandOver(list, entries, count);
    return true;
  });
}

void vfs_free_directory(VFS_INSTANCE_RECORD*, VFS_DIRECTORY_ENTRY* entries,
                        int32_t count) noexcept {
  // The instance record is ignored. With count 0 only free(entries) runs.
  for (int32_t i = 0; i < count; ++i) FreeEntry(entries[i]);
  std::free(entries);
}

}  // namespace orlune::addon
