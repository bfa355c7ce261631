/*
 * Loads an add-on library with dlopen, gives it a table of host functions for logging and file
 * access, and drives its VFS instance through the callback tables the add-on fills in. Host owns
 * the library, the interface records, a FileService and the collected log lines. FileService
 * answers the add-on's file calls from in-memory files or real regular files, counting each call
 * and applying configured faults under one mutex. Instance wraps one add-on instance and holds a
 * reference to its Host, so it must be destroyed first; Host::Create must succeed before
 * Instance::Create. Url keeps a record whose pointers point into its own strings.
 */
#include "host/host_driver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/file_descriptor.h"

#ifndef DOCLEAF_LIBRARY_PATH
// Only a compile outside the build system lands here; the build bakes in the real path.
#define DOCLEAF_LIBRARY_PATH "docleaf.so"
#endif

namespace docleaf::host {
namespace {

// Recognisable fill bytes: a test that finds them where the add-on should
// have written (or finds them changed where it should not) knows who did it.
constexpr uint8_t kAddonCallbacksFill = 0xAB;
constexpr uint8_t kInstanceTableFill = 0xCD;
// Url records get this fill before their three pointers are set, so every other field of the
// record holds it.
constexpr uint8_t kUrlReservedFill = 0x5A;

// ReadFile grows its buffer by this much and asks for exactly this many bytes per Read call.
constexpr size_t kReadFileChunk = 64 * 1024;
// A length hint above this is not trusted for reserving memory up front.
constexpr int64_t kMaxReserve = int64_t{256} * 1024 * 1024;

// The record is value-initialised and then every byte is overwritten, so even pointer fields hold
// the fill pattern rather than null until the add-on writes them.
template <typename T>
std::unique_ptr<T> MakeFilled(uint8_t byte) {
  auto record = std::make_unique<T>();
  std::memset(static_cast<void*>(record.get()), byte, sizeof(T));
  return record;
}

// A null text becomes empty, so a null path from the add-on is counted under the empty name.
std::string OrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// Reads up to `size` bytes at `offset`; -1 on an I/O error.
int64_t ReadAt(const FileDescriptor& file, void* buffer, size_t size, int64_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // pread may return fewer bytes than asked, so the loop continues from offset + done; EINTR is
  // retried and 0 means end of file. Example: size 100 with preads of 60 and then 0 returns 60.
  while (done < size) {
    ssize_t got = ::pread(file.get(), out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void FillStatus(STAT_STRUCTURE* status, uint64_t size, int64_t accessTime, int64_t modificationTime,
                int64_t statusChangeTime, bool isDirectory, bool isRegular) {
  // Zeroing first means fields not set below are zero rather than whatever the caller left there.
  std::memset(static_cast<void*>(status), 0, sizeof(*status));
  status->size = size;
  status->accessTime = accessTime;
  status->modificationTime = modificationTime;
  status->statusChangeTime = statusChangeTime;
  status->isDirectory = isDirectory ? 1 : 0;
  status->isRegular = isRegular ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// FileService

struct FileService::Handle {
  std::string path;
  // Memory and file are shared, so replacing or removing a memory file, or closing, never frees
  // data a read is still using.
  std::shared_ptr<const std::vector<uint8_t>> memory;  // set for in-memory files
  // Set for real files. Shared with any read in flight, so a close racing a
  // read never lets the number be reused under it.
  std::shared_ptr<const FileDescriptor> file;
  // Taken from the memory vector or from fstat at open time, and reported by GetLength unless a
  // length fault applies.
  int64_t size = 0;
  int64_t position = 0;
  // Per-handle count, compared against readFailAtCall.
  int readCalls = 0;
};

// The C entries of the file table. The add-on calls them from any thread and
// they must never let an exception unwind into it.
struct FileEntries {
  // hostHandle is the Host pointer that the Host constructor stores in functions_->hostHandle.
  static FileService& Service(void* hostHandle) { return static_cast<Host*>(hostHandle)->files(); }

  // Callers hold mutex_.
  static bool FaultsApply(const FileService& service, const std::string& path) {
    // With no onlyPath set, faults apply to every path.
    return !service.faults_.onlyPath || *service.faults_.onlyPath == path;
  }
  static void CountLocked(FileService& service, FileCall call, const std::string& path) {
    ++service.counts_[call];
    ++service.pathCounts_[{call, path}];
  }
  // Looking the pointer up in handles_ means a pointer never handed out, or already closed, gives
  // nullptr instead of being dereferenced.
  static FileService::Handle* FindLocked(FileService& service, void* file) {
    auto it = service.handles_.find(static_cast<FileService::Handle*>(file));
    return it == service.handles_.end() ? nullptr : it->second.get();
  }

  static ADDON_FLAG Stat(void* hostHandle, const char* path, STAT_STRUCTURE* status) try {
    FileService& service = Service(hostHandle);
    const std::string name = OrEmpty(path);
    {
      std::lock_guard<std::mutex> lock(service.mutex_);
      // Counted before the null checks, so even a refused call shows up in the counts.
      CountLocked(service, FileCall::Stat, name);
      if (!path || !status) return 0;
      if (FaultsApply(service, name) && service.faults_.statFails) return 0;
      auto it = service.memoryFiles_.find(name);
      if (it != service.memoryFiles_.end()) {
        // A memory file reports its one mtime for all three times and is always regular, never a
        // directory.
        const int64_t mtime = it->second.second;
        FillStatus(status, it->second.first->size(), mtime, mtime, mtime, false, true);
        return 1;
      }
    }
    // The real stat runs after the lock is released, so a slow filesystem does not hold up other
    // file calls.
    struct stat info {};
    if (::stat(path, &info) != 0) return 0;
    FillStatus(status, static_cast<uint64_t>(info.st_size), info.st_atime, info.st_mtime,
               info.st_ctime, S_ISDIR(info.st_mode), S_ISREG(info.st_mode));
    return 1;
  } catch (...) {
    return 0;
  }

  static void* Open(void* hostHandle, const char* path, unsigned int flags) try {
    FileService& service = Service(hostHandle);
    const std::string name = OrEmpty(path);
    auto handle = std::make_unique<FileService::Handle>();
    handle->path = name;
    {
      std::lock_guard<std::mutex> lock(service.mutex_);
      CountLocked(service, FileCall::Open, name);
      // openCalls_ is service-wide, so openFailEvery = 3 fails the 3rd, 6th and later opens when
      // faults apply to their paths.
      const int call = ++service.openCalls_;
      if (flags != 0) ++service.nonZeroOpenFlags_;
      if (!path) return nullptr;
      if (FaultsApply(service, name)) {
        const FileFaults& faults = service.faults_;
        if (faults.openFails) return nullptr;
        if (faults.openFailEvery > 0 && call % faults.openFailEvery == 0) return nullptr;
      }
      auto it = service.memoryFiles_.find(name);
      if (it != service.memoryFiles_.end()) {
        handle->memory = it->second.first;
        handle->size = static_cast<int64_t>(handle->memory->size());
      }
    }
    // The real open runs outside the lock; the handle is registered only on success, and its
    // address is both the key in handles_ and the value handed to the add-on.
    if (!handle->memory && !OpenRealFile(*handle)) return nullptr;
    std::lock_guard<std::mutex> lock(service.mutex_);
    FileService::Handle* raw = handle.get();
    service.handles_.emplace(raw, std::move(handle));
    return raw;
  } catch (...) {
    return nullptr;
  }

  // Only regular files: the real host refuses to open directories and devices.
  // Anything else is refused before it is opened, since opening a device can
  // act on it; and the open itself must not wait, since a FIFO without a
  // writer would hold an ordinary open (and the add-on's caller) forever.
  static bool OpenRealFile(FileService::Handle& handle) {
    const char* path = handle.path.c_str();
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // O_NONBLOCK keeps the open of a FIFO from waiting; O_NOCTTY keeps a terminal from becoming
    // the controlling one.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    // Wrapping the number at once means every later return false closes it.
    auto file = std::make_shared<const FileDescriptor>(fd);
    // The path may name something else by now.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!ClearNonBlocking(fd)) return false;
    handle.file = std::move(file);
    // The size comes from the fstat of the opened descriptor, not from the stat of the path.
    handle.size = static_cast<int64_t>(info.st_size);
    return true;
  }

  // Reads of the file then behave as they would on any ordinary open.
  static bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }

  // What a read decided under the lock, carried out after it is released.
  struct ReadPlan {
    std::shared_ptr<const std::vector<uint8_t>> memory;
    std::shared_ptr<const FileDescriptor> file;
    int64_t position = 0;
    size_t limit = 0;
    // Added to the returned count after the position is updated, so a read can claim more than it
    // delivered while the position stays true.
    int64_t overReport = 0;
  };

  static int64_t Read(void* hostHandle, void* file, void* buffer, size_t size) try {
    FileService& service = Service(hostHandle);
    ReadPlan plan;
    {
      std::lock_guard<std::mutex> lock(service.mutex_);
      FileService::Handle* handle = FindLocked(service, file);
      if (!handle) {
        ++service.counts_[FileCall::Read];
        return -1;
      }
      CountLocked(service, FileCall::Read, handle->path);
      const int call = ++handle->readCalls;
      plan.limit = size;
      if (FaultsApply(service, handle->path)) {
        const FileFaults& faults = service.faults_;
        // readFailAtCall = 2 fails the second read of each affected handle, returning
        // readFailValue without moving the position.
        if (faults.readFailAtCall > 0 && call == faults.readFailAtCall) return faults.readFailValue;
        // readChunk caps each read, e.g. a request of 65536 with readChunk 1000 transfers at most
        // 1000 bytes.
        if (faults.readChunk > 0) plan.limit = std::min(plan.limit, faults.readChunk);
        plan.overReport = faults.readOverReport;
      }
      // Copies of the shared pointers keep the data and descriptor alive while Transfer runs
      // outside the lock.
      plan.memory = handle->memory;
      plan.file = handle->file;
      plan.position = handle->position;
    }
    // A null buffer is accepted only when nothing is to be transferred.
    if (!buffer && plan.limit > 0) return -1;
    const int64_t got = Transfer(plan, buffer);
    if (got < 0) return -1;
    {
      std::lock_guard<std::mutex> lock(service.mutex_);
      // The handle is looked up again because a Close may have removed it during the transfer;
      // then the position update is simply dropped.
      if (FileService::Handle* handle = FindLocked(service, file)) handle->position += got;
    }
    return got + plan.overReport;
  } catch (...) {
    return -1;
  }

  static int64_t Transfer(const ReadPlan& plan, void* buffer) {
    if (plan.file) return ReadAt(*plan.file, buffer, plan.limit, plan.position);
    const int64_t available = static_cast<int64_t>(plan.memory->size()) - plan.position;
    // At or past the end nothing is copied. Example: a 10-byte file at position 8 with limit 5
    // copies 2 bytes.
    const size_t count = available <= 0 ? 0 : std::min(plan.limit, static_cast<size_t>(available));
    if (count > 0) std::memcpy(buffer, plan.memory->data() + plan.position, count);
    return static_cast<int64_t>(count);
  }

  static int64_t GetLength(void* hostHandle, void* file) try {
    FileService& service = Service(hostHandle);
    std::lock_guard<std::mutex> lock(service.mutex_);
    FileService::Handle* handle = FindLocked(service, file);
    if (!handle) {
      ++service.counts_[FileCall::GetLength];
      return -1;
    }
    CountLocked(service, FileCall::GetLength, handle->path);
    // A configured length overrides the real size for affected paths.
    if (FaultsApply(service, handle->path) && service.faults_.length) {
      return *service.faults_.length;
    }
    return handle->size;
  } catch (...) {
    return -1;
  }

  static void Close(void* hostHandle, void* file) try {
    FileService& service = Service(hostHandle);
    // Locals are destroyed in reverse order, so the lock is released before this handle dies; the
    // descriptor itself closes only when the last shared copy, possibly held by a read, goes away.
    std::unique_ptr<FileService::Handle> released;  // dies after the lock, closing the file
    std::lock_guard<std::mutex> lock(service.mutex_);
    auto it = service.handles_.find(static_cast<FileService::Handle*>(file));
    if (it == service.handles_.end()) {
      // An unknown or repeated close is counted only here, not in counts_.
      ++service.badCloses_;
      return;
    }
    CountLocked(service, FileCall::Close, it->second->path);
    released = std::move(it->second);
    service.handles_.erase(it);
  } catch (...) {
  }
};

// The entries are static members of FileEntries, which reach this service through the hostHandle
// they are given.
FileService::FileService() : table_(std::make_unique<HOST_FILE_FUNCTIONS>()) {
  table_->stat = &FileEntries::Stat;
  table_->open = &FileEntries::Open;
  table_->read = &FileEntries::Read;
  table_->getLength = &FileEntries::GetLength;
  table_->close = &FileEntries::Close;
}

FileService::~FileService() = default;

void FileService::SetFaults(const FileFaults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
}

FileFaults FileService::Faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

void FileService::AddMemoryFile(const std::string& path, std::vector<uint8_t> bytes,
                                int64_t mtime) {
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  std::lock_guard<std::mutex> lock(mutex_);
  // Replacing a path affects only later opens; handles already open keep the old bytes.
  memoryFiles_[path] = {std::move(shared), mtime};
}

void FileService::RemoveMemoryFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  memoryFiles_.erase(path);
}

int FileService::Count(FileCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

int FileService::Count(FileCall call, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pathCounts_.find({call, path});
  return it == pathCounts_.end() ? 0 : it->second;
}

int FileService::TotalCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int total = 0;
  // The total includes reads and length queries on unknown handles, but not bad closes.
  for (const auto& entry : counts_) total += entry.second;
  return total;
}

int FileService::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(handles_.size());
}

int FileService::BadCloses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badCloses_;
}

int FileService::NonZeroOpenFlags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nonZeroOpenFlags_;
}

// Faults, open handles and the per-handle read counts are left as they are.
void FileService::ResetCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_.clear();
  pathCounts_.clear();
  openCalls_ = 0;
  badCloses_ = 0;
  nonZeroOpenFlags_ = 0;
}

// ---------------------------------------------------------------------------
// Url

std::string PercentEncode(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (unsigned char c : path) {
    // Letters, digits, "-_.~" and "/" are kept; every other byte becomes "%" plus two uppercase
    // hex digits, so "a b" becomes "a%20b".
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

Url Url::ForPage(const std::string& pdfPath, const std::string& fileName) {
  std::string hostName = PercentEncode(pdfPath);
  std::string url = "pdf://" + hostName + "/" + fileName;
  return Url(std::move(url), std::move(hostName), fileName);
}

Url::Url(std::string url, std::string hostName, std::string fileName)
    : url_(std::move(url)), hostName_(std::move(hostName)), fileName_(std::move(fileName)) {
  Bind();
}

Url::Url(const Url& other)
    : url_(other.url_), hostName_(other.hostName_), fileName_(other.fileName_) {
  // Rebinding makes the copy's record point at the copy's own strings, not at those of other.
  Bind();
}

// The record must point at this object's own texts, never at a copy's.
void Url::Bind() {
  std::memset(static_cast<void*>(&record_), kUrlReservedFill, sizeof(record_));
  record_.url = url_.c_str();
  record_.hostName = hostName_.c_str();
  record_.fileName = fileName_.c_str();
}

// ---------------------------------------------------------------------------
// Listing

std::vector<ListedEntry> CopyListing(const VFS_DIRECTORY_ENTRY* entries, int32_t count) {
  std::vector<ListedEntry> copies;
  // A null array or a count of zero or less gives an empty listing.
  if (!entries || count <= 0) return copies;
  copies.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const VFS_DIRECTORY_ENTRY& entry = entries[i];
    ListedEntry copy;
    copy.label = OrEmpty(entry.label);
    copy.secondLabel = OrEmpty(entry.secondLabel);
    copy.path = OrEmpty(entry.path);
    // Properties are copied only when the array pointer is non-null, taking propertyCount entries.
    if (entry.properties) {
      for (uint32_t p = 0; p < entry.propertyCount; ++p) {
        copy.properties.emplace_back(OrEmpty(entry.properties[p].name),
                                     OrEmpty(entry.properties[p].value));
      }
    }
    copy.dateTime = entry.dateTime;
    copy.isFolder = entry.isFolder != 0;
    copy.size = entry.size;
    copies.push_back(std::move(copy));
  }
  return copies;
}

// ---------------------------------------------------------------------------
// Instance

Instance::Instance(Host& host, int32_t type, void* parentObject)
    : host_(host),
      info_(std::make_unique<ADDON_INSTANCE_INFO>()),
      record_(std::make_unique<ADDON_INSTANCE_RECORD>()),
      settings_(MakeFilled<INSTANCE_SETTING_CALLBACKS>(kInstanceTableFill)),
      vfs_(std::make_unique<VFS_INSTANCE_RECORD>()),
      table_(MakeFilled<VFS_CALLBACKS>(kInstanceTableFill)) {
  info_->type = type;
  // The host never looks inside the parent; it only hands it back.
  info_->parentObject = static_cast<orlune::addon::IAddonInstance*>(parentObject);
  // Links the records so the add-on can reach each of them through record_, and the VFS callbacks
  // through vfs_.
  vfs_->callbacks = table_.get();
  record_->info = info_.get();
  record_->instanceObject = nullptr;
  record_->settingCallbacks = settings_.get();
  record_->vfsRecord = vfs_.get();
}

Instance::~Instance() { Destroy(); }

int32_t Instance::Create() {
  const int32_t status = host_.callbacks().createInstance(host_.addonObject(), record_.get());
  // The instance counts as created only when the status is 0 and the add-on set instanceObject;
  // otherwise Destroy does nothing.
  created_ = status == 0 && record_->instanceObject != nullptr;
  return status;
}

void Instance::Destroy() {
  if (!created_) return;
  // Cleared before the call, so a second Destroy, including the one in the destructor, does
  // nothing.
  created_ = false;
  host_.callbacks().destroyInstance(host_.addonObject(), record_.get());
}

// Each wrapper passes vfs_ first and calls whatever the add-on wrote into table_ during Create, so
// call these only after a successful Create.
void* Instance::Open(const Url& url) { return table_->open(vfs_.get(), url.record()); }

bool Instance::Close(void* context) { return table_->close(vfs_.get(), context); }

int64_t Instance::Read(void* context, void* buffer, size_t size) {
  return table_->read(vfs_.get(), context, buffer, size);
}

int64_t Instance::Seek(void* context, int64_t offset, int whence) {
  return table_->seek(vfs_.get(), context, offset, whence);
}

int64_t Instance::GetLength(void* context) { return table_->getLength(vfs_.get(), context); }

int64_t Instance::GetPosition(void* context) { return table_->getPosition(vfs_.get(), context); }

int32_t Instance::Stat(const Url& url, STAT_STRUCTURE* status) {
  return table_->stat(vfs_.get(), url.record(), status);
}

bool Instance::Exists(const Url& url) { return table_->exists(vfs_.get(), url.record()); }

bool Instance::DirectoryExists(const Url& url) {
  return table_->directoryExists(vfs_.get(), url.record());
}

std::optional<std::vector<ListedEntry>> Instance::GetDirectory(const Url& url) {
  VFS_DIRECTORY_ENTRY* entries = nullptr;
  int32_t count = 0;
  if (!table_->getDirectory(vfs_.get(), url.record(), &entries, &count, nullptr)) {
    return std::nullopt;
  }
  std::vector<ListedEntry> copies = CopyListing(entries, count);
  // The array belongs to the add-on: only it may free it.
  table_->freeDirectory(vfs_.get(), entries, count);
  return copies;
}

std::optional<std::vector<uint8_t>> Instance::ReadFile(const Url& url) {
  void* context = Open(url);
  if (!context) return std::nullopt;
  std::vector<uint8_t> bytes;
  const int64_t length = GetLength(context);
  // The length is only a hint for reserving: values up to 0 or above 256 MiB reserve nothing and
  // the buffer just grows chunk by chunk.
  if (length > 0 && length <= kMaxReserve) bytes.reserve(static_cast<size_t>(length));
  for (;;) {
    const size_t used = bytes.size();
    // Grow by one chunk, read into the new tail, then shrink to what arrived. Example: a
    // 100000-byte page gives reads of 65536, 34464 and 0, leaving 100000 bytes.
    bytes.resize(used + kReadFileChunk);
    const int64_t got = Read(context, bytes.data() + used, kReadFileChunk);
    // An answer above the asked size is a broken read; keep only what is known good.
    const bool usable = got > 0 && got <= static_cast<int64_t>(kReadFileChunk);
    bytes.resize(used + (usable ? static_cast<size_t>(got) : 0));
    if (!usable) break;
  }
  Close(context);
  return bytes;
}

// ---------------------------------------------------------------------------
// Host

// The log entry of the host functions. Never lets an exception reach the add-on.
struct LogSink {
  static void Log(void* hostHandle, int32_t level, const char* text) try {
    Host& host = *static_cast<Host*>(hostHandle);
    // The line is built before taking the lock, so copying the text does not happen under it.
    LogLine line{level, OrEmpty(text)};
    std::lock_guard<std::mutex> lock(host.logMutex_);
    ++host.logCalls_;
    host.logs_.push_back(std::move(line));
  } catch (...) {
  }
};

namespace {

template <typename Function>
Function LoadSymbol(void* library, const char* name) {
  // Clearing dlerror first keeps a stale error from being reported for this lookup.
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* error = dlerror();
    throw std::runtime_error(error ? error : std::string("missing export ") + name);
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

Host::Host(const std::string& libraryPath)
    : interface_(std::make_unique<ADDON_HOST_INTERFACE>()),
      functions_(std::make_unique<ADDON_HOST_FUNCTIONS>()),
      callbacks_(MakeFilled<ADDON_CALLBACKS>(kAddonCallbacksFill)) {
  // Never closed: the add-on's static teardown must run at process exit,
  // as it does in the real host.
  library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* error = dlerror();
    throw std::runtime_error(error ? error : "cannot load " + libraryPath);
  }
  // A missing export throws out of the constructor.
  create_ = LoadSymbol<int32_t (*)(ADDON_HOST_INTERFACE*)>(library_, "ADDON_Create");
  typeVersion_ = LoadSymbol<const char* (*)(int32_t)>(library_, "ADDON_GetTypeVersion");
  typeMinVersion_ = LoadSymbol<const char* (*)(int32_t)>(library_, "ADDON_GetTypeMinVersion");

  // FileEntries and LogSink cast this back to Host.
  functions_->hostHandle = this;
  functions_->log = &LogSink::Log;
  functions_->fileFunctions = files_.table();

  interface_->firstInstance = nullptr;
  // ADDON_Create is expected to fill addonObject, which every later callback receives.
  interface_->addonObject = nullptr;
  interface_->singleInstanceObject = nullptr;
  interface_->hostFunctions = functions_.get();
  // The callbacks table starts filled with kAddonCallbacksFill and is written by the add-on during
  // Create.
  interface_->addonCallbacks = callbacks_.get();
}

Host::~Host() { Destroy(); }

const char* Host::TypeVersion(int32_t type) const { return typeVersion_(type); }

const char* Host::TypeMinVersion(int32_t type) const { return typeMinVersion_(type); }

int32_t Host::Create() {
  const int32_t status = create_(interface_.get());
  created_ = status == 0;
  return status;
}

void Host::Destroy() {
  // Runs at most once and only after a successful Create; the add-on's destroy is called only if
  // the table holds a non-null one.
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  if (callbacks_->destroy) callbacks_->destroy(interface_->addonObject);
}

std::vector<LogLine> Host::Logs() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return logs_;
}

void Host::ClearLogs() {
  std::lock_guard<std::mutex> lock(logMutex_);
  logs_.clear();
  // The call count is reset along with the lines, so LogCalls counts from the last clear.
  logCalls_ = 0;
}

int Host::LogCalls() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return logCalls_;
}

std::string Host::DefaultLibraryPath() {
  const char* fromEnvironment = std::getenv("DOCLEAF_LIBRARY");
  // An empty variable falls back to the built-in path.
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  return DOCLEAF_LIBRARY_PATH;
}

}  // namespace docleaf::host
