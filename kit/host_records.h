// The host's records and call tables, laid out exactly as the 64-bit host
// process lays them out. Every offset and size is pinned below: a mismatch
// here corrupts the host's memory, so the build refuses to go on instead.
#pragma once

#include <cstddef>
#include <cstdint>

// The host holds instance objects as opaque pointers; the kit types them so
// that its out arguments can point straight at the host's fields.
namespace orlune::addon {
class IAddonInstance;
}

extern "C" {

struct ADDON_INSTANCE_RECORD;
struct VFS_INSTANCE_RECORD;
struct VFSURL;
struct STAT_STRUCTURE;
struct VFS_CACHE_STATUS_DATA;
struct VFS_DIRECTORY_ENTRY;

// A flag byte as the host passes it: zero is false, anything else is true.
typedef uint8_t ADDON_FLAG;

// A flag byte passed as an argument. The host puts it in the low 8 bits of
// the argument register and leaves the bits above as they happen to be, while
// a compiler may assume a byte argument arrives zero-extended and test the
// whole register. Taking all 32 bits and looking at the low 8 only reads
// the flag the same way under every compiler.
typedef uint32_t ADDON_FLAG_ARGUMENT;

typedef void (*ADDON_LOG_FN)(void* hostHandle, int32_t level, const char* text);

typedef ADDON_FLAG (*HOST_FILE_STAT_FN)(void* hostHandle, const char* path, STAT_STRUCTURE* status);
typedef void* (*HOST_FILE_OPEN_FN)(void* hostHandle, const char* path, unsigned int flags);
typedef int64_t (*HOST_FILE_READ_FN)(void* hostHandle, void* file, void* buffer, size_t size);
typedef int64_t (*HOST_FILE_GET_LENGTH_FN)(void* hostHandle, void* file);
typedef void (*HOST_FILE_CLOSE_FN)(void* hostHandle, void* file);

// The host's file service. Only five entries are ever called; the rest are
// the host's own and stay untouched.
struct HOST_FILE_FUNCTIONS {
  void* reserved0[7];
  HOST_FILE_STAT_FN stat;  // 7
  void* reserved8[19];
  HOST_FILE_OPEN_FN open;  // 27
  void* reserved28;
  HOST_FILE_READ_FN read;  // 29
  void* reserved30[6];
  HOST_FILE_GET_LENGTH_FN getLength;  // 36
  void* reserved37;
  HOST_FILE_CLOSE_FN close;  // 38
};

struct ADDON_HOST_FUNCTIONS {
  void* hostHandle;
  uint8_t reserved8[16];
  ADDON_LOG_FN log;
  uint8_t reserved32[24];
  HOST_FILE_FUNCTIONS* fileFunctions;
};

struct ADDON_CALLBACKS {
  void* reserved;
  void (*destroy)(void* addonObject);
  int32_t (*createInstance)(void* addonObject, ADDON_INSTANCE_RECORD* record);
  void (*destroyInstance)(void* addonObject, ADDON_INSTANCE_RECORD* record);
  int32_t (*settingChangedString)(void* addonObject, const char* name, const char* value);
  int32_t (*settingChangedBool)(void* addonObject, const char* name, ADDON_FLAG_ARGUMENT value);
  int32_t (*settingChangedInt)(void* addonObject, const char* name, int32_t value);
  int32_t (*settingChangedFloat)(void* addonObject, const char* name, float value);
};

struct ADDON_HOST_INTERFACE {
  ADDON_INSTANCE_RECORD* firstInstance;
  void* addonObject;
  orlune::addon::IAddonInstance* singleInstanceObject;
  ADDON_HOST_FUNCTIONS* hostFunctions;
  ADDON_CALLBACKS* addonCallbacks;
};

struct ADDON_INSTANCE_INFO {
  int32_t type;
  uint8_t reserved4[28];
  orlune::addon::IAddonInstance* parentObject;
};

struct INSTANCE_SETTING_CALLBACKS {
  int32_t (*settingChangedString)(void* instanceObject, const char* name, const char* value);
  int32_t (*settingChangedBool)(void* instanceObject, const char* name, ADDON_FLAG_ARGUMENT value);
  int32_t (*settingChangedInt)(void* instanceObject, const char* name, int32_t value);
  int32_t (*settingChangedFloat)(void* instanceObject, const char* name, float value);
};

struct ADDON_INSTANCE_RECORD {
  ADDON_INSTANCE_INFO* info;
  orlune::addon::IAddonInstance* instanceObject;
  INSTANCE_SETTING_CALLBACKS* settingCallbacks;
  VFS_INSTANCE_RECORD* vfsRecord;
};

struct VFSURL {
  const char* url;
  uint8_t reserved8[8];
  const char* hostName;
  const char* fileName;
  uint8_t reserved32[56];
};

struct STAT_STRUCTURE {
  uint8_t reserved0[8];
  uint64_t size;
  int64_t accessTime;
  int64_t modificationTime;
  int64_t statusChangeTime;
  ADDON_FLAG isDirectory;
  uint8_t reserved41[4];
  ADDON_FLAG isRegular;
  uint8_t reserved46[10];
};

struct VFS_CACHE_STATUS_DATA {
  uint8_t opaque[24];
};

struct VFS_ENTRY_PROPERTY {
  char* name;
  char* value;
};

struct VFS_DIRECTORY_ENTRY {
  char* label;
  char* secondLabel;
  char* path;
  uint32_t propertyCount;
  uint8_t padding28[4];
  VFS_ENTRY_PROPERTY* properties;
  int64_t dateTime;
  ADDON_FLAG isFolder;
  uint8_t padding49[7];
  int64_t size;
};

// The operations the host may call without giving them a meaning to this
// add-on take up to three integer or pointer arguments after the record; they
// are forwarded unchanged.
typedef uint64_t VFS_ARG;

// Entry 0 holds the instance object; entries 1 to 26 are the operations.
struct VFS_CALLBACKS {
  void* instance;
  void* (*open)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  void* (*openWithFlag)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, unsigned int flag);
  int64_t (*read)(VFS_INSTANCE_RECORD* vfs, void* context, void* buffer, size_t size);
  int64_t (*operation7)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int64_t (*seek)(VFS_INSTANCE_RECORD* vfs, void* context, int64_t offset, int whence);
  int32_t (*operation9)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int64_t (*getLength)(VFS_INSTANCE_RECORD* vfs, void* context);
  int64_t (*getPosition)(VFS_INSTANCE_RECORD* vfs, void* context);
  int32_t (*operation12)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int32_t (*operation13)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  bool (*queryCacheStatus)(VFS_INSTANCE_RECORD* vfs, void* context, VFS_CACHE_STATUS_DATA* status);
  int32_t (*operation15)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int32_t (*operation16)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int32_t (*stat)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, STAT_STRUCTURE* status);
  bool (*close)(VFS_INSTANCE_RECORD* vfs, void* context);
  bool (*exists)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  void (*operation19)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  void (*operation20)(VFS_INSTANCE_RECORD* vfs, VFS_ARG a, VFS_ARG b, VFS_ARG c);
  int32_t (*urlOperation21)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  int32_t (*twoUrlOperation22)(VFS_INSTANCE_RECORD* vfs, const VFSURL* first, const VFSURL* second);
  bool (*directoryExists)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  int32_t (*urlOperation24)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  int32_t (*urlOperation25)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url);
  bool (*getDirectory)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url, VFS_DIRECTORY_ENTRY** entries,
                       int32_t* count, void* callbacks);
  bool (*listWithRootPath)(VFS_INSTANCE_RECORD* vfs, const VFSURL* url,
                           VFS_DIRECTORY_ENTRY** entries, int32_t* count, char* rootPath);
  void (*freeDirectory)(VFS_INSTANCE_RECORD* vfs, VFS_DIRECTORY_ENTRY* entries, int32_t count);
};

struct VFS_INSTANCE_RECORD {
  uint8_t reserved0[16];
  VFS_CALLBACKS* callbacks;
};

}  // extern "C"

// The size of the root-path buffer the host hands to a rooted listing.
constexpr size_t kVfsRootPathSize = 1024;

static_assert(sizeof(void*) == 8, "the host is a 64-bit process");

static_assert(offsetof(ADDON_HOST_INTERFACE, firstInstance) == 0);
static_assert(offsetof(ADDON_HOST_INTERFACE, addonObject) == 8);
static_assert(offsetof(ADDON_HOST_INTERFACE, singleInstanceObject) == 16);
static_assert(offsetof(ADDON_HOST_INTERFACE, hostFunctions) == 24);
static_assert(offsetof(ADDON_HOST_INTERFACE, addonCallbacks) == 32);

static_assert(offsetof(ADDON_HOST_FUNCTIONS, hostHandle) == 0);
static_assert(offsetof(ADDON_HOST_FUNCTIONS, log) == 24);
static_assert(offsetof(ADDON_HOST_FUNCTIONS, fileFunctions) == 56);

static_assert(sizeof(ADDON_CALLBACKS) == 64);
static_assert(offsetof(ADDON_CALLBACKS, destroy) == 8);
static_assert(offsetof(ADDON_CALLBACKS, createInstance) == 16);
static_assert(offsetof(ADDON_CALLBACKS, destroyInstance) == 24);
static_assert(offsetof(ADDON_CALLBACKS, settingChangedString) == 32);
static_assert(offsetof(ADDON_CALLBACKS, settingChangedBool) == 40);
static_assert(offsetof(ADDON_CALLBACKS, settingChangedInt) == 48);
static_assert(offsetof(ADDON_CALLBACKS, settingChangedFloat) == 56);

static_assert(offsetof(ADDON_INSTANCE_RECORD, info) == 0);
static_assert(offsetof(ADDON_INSTANCE_RECORD, instanceObject) == 8);
static_assert(offsetof(ADDON_INSTANCE_RECORD, settingCallbacks) == 16);
static_assert(offsetof(ADDON_INSTANCE_RECORD, vfsRecord) == 24);

static_assert(offsetof(ADDON_INSTANCE_INFO, type) == 0);
static_assert(offsetof(ADDON_INSTANCE_INFO, parentObject) == 32);

static_assert(sizeof(INSTANCE_SETTING_CALLBACKS) == 32);
static_assert(offsetof(INSTANCE_SETTING_CALLBACKS, settingChangedBool) == 8);
static_assert(offsetof(INSTANCE_SETTING_CALLBACKS, settingChangedInt) == 16);
static_assert(offsetof(INSTANCE_SETTING_CALLBACKS, settingChangedFloat) == 24);

static_assert(offsetof(VFS_INSTANCE_RECORD, callbacks) == 16);

static_assert(sizeof(VFS_CALLBACKS) == 216);
static_assert(offsetof(VFS_CALLBACKS, open) == 1 * 8);
static_assert(offsetof(VFS_CALLBACKS, read) == 3 * 8);
static_assert(offsetof(VFS_CALLBACKS, seek) == 5 * 8);
static_assert(offsetof(VFS_CALLBACKS, getLength) == 7 * 8);
static_assert(offsetof(VFS_CALLBACKS, queryCacheStatus) == 11 * 8);
static_assert(offsetof(VFS_CALLBACKS, stat) == 14 * 8);
static_assert(offsetof(VFS_CALLBACKS, close) == 15 * 8);
static_assert(offsetof(VFS_CALLBACKS, exists) == 16 * 8);
static_assert(offsetof(VFS_CALLBACKS, twoUrlOperation22) == 20 * 8);
static_assert(offsetof(VFS_CALLBACKS, directoryExists) == 21 * 8);
static_assert(offsetof(VFS_CALLBACKS, getDirectory) == 24 * 8);
static_assert(offsetof(VFS_CALLBACKS, listWithRootPath) == 25 * 8);
static_assert(offsetof(VFS_CALLBACKS, freeDirectory) == 26 * 8);

static_assert(sizeof(VFSURL) == 88);
static_assert(offsetof(VFSURL, url) == 0);
static_assert(offsetof(VFSURL, hostName) == 16);
static_assert(offsetof(VFSURL, fileName) == 24);

static_assert(sizeof(STAT_STRUCTURE) == 56);
static_assert(offsetof(STAT_STRUCTURE, size) == 8);
static_assert(offsetof(STAT_STRUCTURE, accessTime) == 16);
static_assert(offsetof(STAT_STRUCTURE, modificationTime) == 24);
static_assert(offsetof(STAT_STRUCTURE, statusChangeTime) == 32);
static_assert(offsetof(STAT_STRUCTURE, isDirectory) == 40);
static_assert(offsetof(STAT_STRUCTURE, isRegular) == 45);

static_assert(sizeof(VFS_CACHE_STATUS_DATA) == 24);

static_assert(sizeof(HOST_FILE_FUNCTIONS) == 39 * 8);
static_assert(offsetof(HOST_FILE_FUNCTIONS, stat) == 56);
static_assert(offsetof(HOST_FILE_FUNCTIONS, open) == 216);
static_assert(offsetof(HOST_FILE_FUNCTIONS, read) == 232);
static_assert(offsetof(HOST_FILE_FUNCTIONS, getLength) == 288);
static_assert(offsetof(HOST_FILE_FUNCTIONS, close) == 304);

static_assert(sizeof(VFS_ENTRY_PROPERTY) == 16);
static_assert(offsetof(VFS_ENTRY_PROPERTY, value) == 8);

static_assert(sizeof(VFS_DIRECTORY_ENTRY) == 64);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, secondLabel) == 8);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, path) == 16);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, propertyCount) == 24);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, properties) == 32);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, dateTime) == 40);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, isFolder) == 48);
static_assert(offsetof(VFS_DIRECTORY_ENTRY, size) == 56);

namespace orlune::addon {

// Status numbers between host, kit and add-on.
enum AddonStatus : int32_t {
  STATUS_OK = 0,
  STATUS_UNHANDLED = 4,
  STATUS_FAILED = 5,
  STATUS_NOT_IMPLEMENTED = 6,
};

// Log levels on the host's scale.
constexpr int kLogLevelAddonFailure = 3;
constexpr int kLogLevelKitRefusal = 4;

}  // namespace orlune::addon
