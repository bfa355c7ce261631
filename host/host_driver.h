// Our stand-in for the media-centre host: it loads an add-on library with
// dlopen and drives it only through the three exports and the records and
// tables the host hands over, exactly as the real host does. Its file and
// log services run over the real file system (plus in-memory files), count
// every call, and can be told to fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/host_records.h"

namespace docleaf::host {

struct LogLine {
  int level;
  std::string text;
};

// The five file entries the add-on may call.
enum class FileCall { Stat, Open, Read, GetLength, Close };

// Switchable faults of the host file service. All of them apply to every
// path unless `onlyPath` is set.
struct FileFaults {
  std::optional<std::string> onlyPath;  // faults apply to this path only
  bool statFails = false;               // stat answers false
  bool openFails = false;               // open answers null
  int openFailEvery = 0;                // >0: every Nth open (1-based count) answers null
  std::optional<int64_t> length;        // getLength answers this value
  size_t readChunk = 0;                 // >0: a read hands out at most this many bytes
  // The Nth read call on a handle (1-based) answers `readFailValue` without
  // touching the buffer; 0 disables. Values above the asked size are allowed
  // (a host that claims more than it wrote).
  int readFailAtCall = 0;
  int64_t readFailValue = 0;
  // Every read answers this many bytes more than it wrote (0: honest).
  int64_t readOverReport = 0;
};

// The host's file service: real files, plus in-memory files that shadow
// real paths. Thread-safe: counters and faults are guarded by one mutex.
class FileService {
 public:
  FileService();
  ~FileService();

  HOST_FILE_FUNCTIONS* table() { return table_.get(); }

  void SetFaults(const FileFaults& faults);
  FileFaults Faults() const;

  // Serves `bytes` under `path` with the given modification time.
  void AddMemoryFile(const std::string& path, std::vector<uint8_t> bytes, int64_t mtime = 1);
  void RemoveMemoryFile(const std::string& path);

  int Count(FileCall call) const;
  int Count(FileCall call, const std::string& path) const;  // path of the open for handle calls
  int TotalCalls() const;                                   // every entry, every path
  int OpenHandles() const;                                  // opened and not yet closed
  int BadCloses() const;                                    // closes of unknown or closed handles
  int NonZeroOpenFlags() const;                             // opens whose flags argument was not 0
  void ResetCounters();

 private:
  struct Handle;
  friend struct FileEntries;
  std::unique_ptr<HOST_FILE_FUNCTIONS> table_;
  mutable std::mutex mutex_;
  // mutex_ guards everything below.
  FileFaults faults_;
  std::map<std::string, std::pair<std::shared_ptr<const std::vector<uint8_t>>, int64_t>> memoryFiles_;
  std::map<std::pair<FileCall, std::string>, int> pathCounts_;
  std::map<FileCall, int> counts_;
  std::map<Handle*, std::unique_ptr<Handle>> handles_;
  int openCalls_ = 0;
  int badCloses_ = 0;
  int nonZeroOpenFlags_ = 0;
};

// A URL as the host hands it over: the record plus the texts it points at.
class Url {
 public:
  // host part = `pdfPath` percent-encoded; url = "pdf://" + host part + "/" + fileName.
  static Url ForPage(const std::string& pdfPath, const std::string& fileName = "");
  // Every text given as is.
  Url(std::string url, std::string hostName, std::string fileName);
  Url(const Url& other);
  Url& operator=(const Url&) = delete;

  const VFSURL* record() const { return &record_; }
  const std::string& url() const { return url_; }

 private:
  void Bind();
  std::string url_, hostName_, fileName_;
  VFSURL record_{};
};

std::string PercentEncode(const std::string& path);

// One listing entry as the host received it.
struct ListedEntry {
  std::string label, secondLabel, path;
  std::vector<std::pair<std::string, std::string>> properties;
  int64_t dateTime = 0;
  bool isFolder = false;
  int64_t size = 0;
};

class Host;

// One instance of the add-on: the host's instance record and tables, and
// typed calls through every VFS_CALLBACKS entry.
class Instance {
 public:
  Instance(Host& host, int32_t type, void* parentObject = nullptr);
  ~Instance();  // destroys the instance through the add-on if it was created
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int32_t Create();   // ADDON_CALLBACKS::createInstance
  void Destroy();     // ADDON_CALLBACKS::destroyInstance (once)
  bool created() const { return created_; }

  ADDON_INSTANCE_INFO& info() { return *info_; }
  ADDON_INSTANCE_RECORD& record() { return *record_; }
  INSTANCE_SETTING_CALLBACKS& settings() { return *settings_; }
  VFS_INSTANCE_RECORD& vfsRecord() { return *vfs_; }
  VFS_CALLBACKS& table() { return *table_; }

  void* Open(const Url& url);
  bool Close(void* context);
  int64_t Read(void* context, void* buffer, size_t size);
  int64_t Seek(void* context, int64_t offset, int whence);
  int64_t GetLength(void* context);
  int64_t GetPosition(void* context);
  int32_t Stat(const Url& url, STAT_STRUCTURE* status);
  bool Exists(const Url& url);
  bool DirectoryExists(const Url& url);
  // Entry 24, then entry 26 on success; nullopt when the listing answered false.
  std::optional<std::vector<ListedEntry>> GetDirectory(const Url& url);
  // Reads a whole page file through open/getLength/read/close; nullopt when open fails.
  std::optional<std::vector<uint8_t>> ReadFile(const Url& url);

 private:
  Host& host_;
  std::unique_ptr<ADDON_INSTANCE_INFO> info_;
  std::unique_ptr<ADDON_INSTANCE_RECORD> record_;
  std::unique_ptr<INSTANCE_SETTING_CALLBACKS> settings_;
  std::unique_ptr<VFS_INSTANCE_RECORD> vfs_;
  std::unique_ptr<VFS_CALLBACKS> table_;
  bool created_ = false;
};

// Converts a host listing array into owned entries (does not free it).
std::vector<ListedEntry> CopyListing(const VFS_DIRECTORY_ENTRY* entries, int32_t count);

// The host process: the loaded library, the interface record and the
// services. One per process and library.
class Host {
 public:
  // Loads the library; throws std::runtime_error with dlerror's text on failure.
  explicit Host(const std::string& libraryPath);
  ~Host();  // destroys the add-on object if created; the library stays loaded
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const char* TypeVersion(int32_t type) const;
  const char* TypeMinVersion(int32_t type) const;
  int32_t Create();   // ADDON_Create
  void Destroy();     // ADDON_CALLBACKS::destroy (once)

  ADDON_HOST_INTERFACE& interface() { return *interface_; }
  ADDON_HOST_FUNCTIONS& functions() { return *functions_; }
  ADDON_CALLBACKS& callbacks() { return *callbacks_; }
  void* addonObject() const { return interface_->addonObject; }
  FileService& files() { return files_; }

  std::vector<LogLine> Logs() const;
  void ClearLogs();
  int LogCalls() const;

  // Locates the built library: $DOCLEAF_LIBRARY, else the path the build baked in.
  static std::string DefaultLibraryPath();

 private:
  friend struct LogSink;
  void* library_ = nullptr;
  const char* (*typeVersion_)(int32_t) = nullptr;
  const char* (*typeMinVersion_)(int32_t) = nullptr;
  int32_t (*create_)(ADDON_HOST_INTERFACE*) = nullptr;
  std::unique_ptr<ADDON_HOST_INTERFACE> interface_;
  std::unique_ptr<ADDON_HOST_FUNCTIONS> functions_;
  std::unique_ptr<ADDON_CALLBACKS> callbacks_;
  FileService files_;
  mutable std::mutex logMutex_;
  std::vector<LogLine> logs_;  // guarded by logMutex_
  int logCalls_ = 0;           // guarded by logMutex_
  bool created_ = false;
  bool destroyed_ = false;
};

}  // namespace docleaf::host
