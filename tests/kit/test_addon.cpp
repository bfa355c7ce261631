// An add-on built on the kit alone, for the kit's own tests. The tests steer
// it through the host boundary only: string setting changes whose names
// begin with "test." are commands (see kit_harness.h for the list), and the
// add-on reports what reached it as level-1 lines in the host's log.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/addon_base.h"
#include "kit/directory.h"
#include "kit/file.h"
#include "kit/instance_vfs.h"
#include "kit/log.h"
#include "kit/struct_handle.h"
#include "tests/kit/hex_text.h"

namespace {

using orlune::addon::CAddonBase;
using orlune::addon::CInstanceVFS;
using orlune::addon::IAddonInstance;
using orlune::addon::InstanceRef;
using orlune::addon::SettingValue;
using orlune::addon::VFSUrl;
using orlune::vfs::CacheStatus;
using orlune::vfs::CFile;
using orlune::vfs::FileStatus;

// Every report goes out at this one level. The tests read the add-on's reports back as the level-1
// lines of the host's log, so changing it would hide all of them from the tests.
constexpr int kReportLevel = 1;

// The text is passed as the argument of "%s", never as the format itself, so a report that
// contains '%' is printed as it stands.
void Report(const std::string& text) { orlune::addon::Log(kReportLevel, "%s", text.c_str()); }

using kit_test::Hex;
using kit_test::HexBytes;

// compare clips the compared part to the text's length, so a text shorter than the prefix never
// matches: StartsWith("test", "test.") compares "test" with "test." and gives false. An empty
// prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits "first|rest" at the first bar.
std::pair<std::string, std::string> SplitArgument(const std::string& text) {
  // "a|b|c" gives {"a", "b|c"}, since only the first bar splits. A text with no bar comes back
  // whole with an empty rest: "stat" gives {"stat", ""}.
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return {text, ""};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

// A run of letters whose every position is recognisable, so a shifted or cut
// copy shows.
std::string Pattern(size_t length) {
  std::string text(length, '\0');
  // Position i holds 'a' + i % 26, so a length of 28 gives "abcdefghijklmnopqrstuvwxyzab".
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// What the tests have asked for so far. Tests drive one call at a time. The
// library stays loaded from one host to the next in a test process, so each
// new add-on object starts again from these defaults (see TestAddon).
struct Steering {
  std::string mode = "recording";  // what the next CreateInstance makes
  // The status Make returns once it has built the requested object. It is also returned in mode
  // "none", where nothing is built.
  int createStatus = orlune::addon::STATUS_OK;
  // Answer to any setting change that is reported rather than treated as a command, by the add-on
  // object and by plain and recording instances alike.
  int reply = orlune::addon::STATUS_OK;  // answer to a recorded setting change
  // With no "+object", CreateChildInstance returns stoi("6") = 6 and leaves out untouched.
  std::string child = "6";               // a plain parent's CreateChildInstance
  // Only the exact value "1" for test.destroy-takes sets this.
  bool destroyTakes = false;             // DestroyInstance deletes the object itself
};

// A function-local static, so one Steering lives as long as the library stays loaded. TestAddon's
// constructor resets it.
Steering& steering() {
  static Steering instance;
  return instance;
}

// --- instances -------------------------------------------------------------

// An instance that is not a file system: the parent of child requests, and
// the object of a right-typed answer with any status.
class PlainInstance : public IAddonInstance {
 public:
  using IAddonInstance::IAddonInstance;
  ~PlainInstance() override { Report("destroyed plain"); }

  int CreateChildInstance(const InstanceRef& instance, IAddonInstance*& out) override {
    // Reports before it looks at the answer, so the request shows even when it then throws.
    Report("child-request type=" + std::to_string(instance.record->info->type));
    const std::string& answer = steering().child;
    if (answer == "throw") throw std::runtime_error("child refused");
    // "3+object" gives plus = 1, so a child is made and stoi("3") returns 3. For "6", plus is
    // npos, substr(0, npos) is the whole text and 6 is returned with no child. A non-numeric
    // answer makes stoi throw.
    const size_t plus = answer.find("+object");
    // release hands ownership through out; the unique_ptr no longer deletes it.
    if (plus != std::string::npos) out = std::make_unique<PlainInstance>(instance).release();
    return std::stoi(answer.substr(0, plus));
  }

  int InstanceSettingChanged(const std::string& name, const SettingValue& value) override {
    // The "plain-setting" tag tells these lines apart from a recording instance's
    // "instance-setting" lines.
    Report("plain-setting|" + name + "|" + value.text);
    return steering().reply;
  }
};

// An instance whose own record names another type than the request.
class OtherTypeInstance : public IAddonInstance {
 public:
  // Keeps the info, the setting table and the record in one heap block. The record's pointers into
  // its siblings then stay valid when the unique_ptr holding the block is moved.
  struct PrivateRecord {
    ADDON_INSTANCE_INFO info{};
    INSTANCE_SETTING_CALLBACKS settings{};
    ADDON_INSTANCE_RECORD record{};
  };

  // Links the record to its own info and settings before the instance exists. The caller passes
  // the requested type + 1, so the types never match.
  static std::unique_ptr<OtherTypeInstance> Make(int32_t type) {
    auto own = std::make_unique<PrivateRecord>();
    own->info.type = type;
    own->record.info = &own->info;
    own->record.settingCallbacks = &own->settings;
    return std::make_unique<OtherTypeInstance>(std::move(own));
  }

  // The base is built first and takes the record's address while own still holds the block. The
  // move into own_ comes later and leaves the heap block, and so that address, where it is.
  explicit OtherTypeInstance(std::unique_ptr<PrivateRecord> own)
      : IAddonInstance(InstanceRef{&own->record}), own_(std::move(own)) {}
  ~OtherTypeInstance() override { Report("destroyed other-type"); }

 private:
  std::unique_ptr<PrivateRecord> own_;
};

// Overrides no operation: every entry gets the kit's default.
class DefaultsInstance : public CInstanceVFS {
 public:
  using CInstanceVFS::CInstanceVFS;
  ~DefaultsInstance() override { Report("destroyed defaults"); }
};

// The base has entered itself in the host's record when this throws.
class CtorThrowsInstance : public CInstanceVFS {
 public:
  // When the derived constructor throws, the language destroys the already-built CInstanceVFS
  // base. make_unique never returns, so out stays unset in Make.
  explicit CtorThrowsInstance(const InstanceRef& instance) : CInstanceVFS(instance) {
    throw std::runtime_error("derived constructor failed");
  }
};

// Every operation throws; the entries must answer their failure values.
class ThrowingInstance : public CInstanceVFS {
 public:
  using CInstanceVFS::CInstanceVFS;
  ~ThrowingInstance() override { Report("destroyed throwing"); }

  // [[noreturn]] lets every override below, even those returning a value, end in Fail() with no
  // return statement.
  [[noreturn]] static void Fail() { throw std::runtime_error("operation failed"); }

  int CreateChildInstance(const InstanceRef&, IAddonInstance*&) override { Fail(); }
  int InstanceSettingChanged(const std::string&, const SettingValue&) override {
    // bad_alloc instead of runtime_error, so the setting entries meet a second exception type.
    // settings_test still expects status 5 from each of them.
    throw std::bad_alloc();
  }
  void* Open(const VFSUrl&) override { Fail(); }
  void* OpenWithFlag(const VFSUrl&, unsigned int) override { throw std::bad_alloc(); }
  bool Close(void*) override { Fail(); }
  int64_t Read(void*, void*, size_t) override { Fail(); }
  // An int, which does not derive from std::exception, so a catch for std::exception alone would
  // miss it.
  int64_t Operation7(VFS_ARG, VFS_ARG, VFS_ARG) override { throw 7; }
  int64_t Seek(void*, int64_t, int) override { Fail(); }
  int32_t Operation9(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  int64_t GetLength(void*) override { Fail(); }
  int64_t GetPosition(void*) override { Fail(); }
  int32_t Operation12(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  int32_t Operation13(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  bool QueryCacheStatus(void*, CacheStatus&) override { Fail(); }
  int32_t Operation15(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  int32_t Operation16(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  int Stat(const VFSUrl&, FileStatus&) override { Fail(); }
  bool Exists(const VFSUrl&) override { Fail(); }
  void Operation19(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  void Operation20(VFS_ARG, VFS_ARG, VFS_ARG) override { Fail(); }
  int32_t UrlOperation21(const VFSUrl&) override { Fail(); }
  int32_t TwoUrlOperation22(const VFSUrl&, const VFSUrl&) override { Fail(); }
  bool DirectoryExists(const VFSUrl&) override { Fail(); }
  int32_t UrlOperation24(const VFSUrl&) override { Fail(); }
  int32_t UrlOperation25(const VFSUrl&) override { Fail(); }
  bool GetDirectory(const VFSUrl&, std::vector<DirectoryEntry>& entries, void*) override {
    // Output is written before the throw, so a test can see whether half-built results of a failed
    // listing reach the host.
    entries.emplace_back("lost", "pdf://lost", false, 1, 1);
    Fail();
  }
  bool ListWithRootPath(const VFSUrl&, std::vector<DirectoryEntry>& entries,
                        std::string& rootPath) override {
    entries.emplace_back("lost", "pdf://lost", false, 1, 1);
    rootPath = "lost";
    Fail();
  }
};

// The listings a recording instance answers with ("test.listing").
bool FillListing(const std::string& kind, std::vector<DirectoryEntry>& entries) {
  // An empty string or any unknown kind falls through to "several", as does "false".
  if (kind == "empty") return true;
  if (kind == "empty-texts") {
    entries.emplace_back("", "", false, 0, 0);
    return true;
  }
  if (kind == "properties") {
    DirectoryEntry with("with", "pdf://x/with", false, 1, 2);
    // Inserted as b, a, c, so the order they reach the host shows how the properties travel.
    with.properties["b"] = "2";
    with.properties["a"] = "1";
    with.properties["c"] = "3";
    entries.push_back(with);
    entries.emplace_back("without", "pdf://x/without", false, 3, 4);
    return true;
  }
  if (kind == "inner-zero") {
    // Explicit lengths keep the zero inside each string. Without the 5, the constructor would stop
    // at it and give "ab".
    DirectoryEntry cut(std::string("ab\0cd", 5), std::string("pa\0th", 5), false, 5, 6);
    cut.secondLabel = std::string("se\0cond", 7);
    cut.properties[std::string("na\0me", 5)] = std::string("va\0lue", 6);
    entries.push_back(cut);
    return true;
  }
  // "several", also when the list is then refused ("false").
  entries.emplace_back("first", "pdf://x/first", false, int32_t{-1}, 11);
  DirectoryEntry second("second", "pdf://x/second/", true, 2048, -22);
  second.secondLabel = "two";
  entries.push_back(second);
  entries.emplace_back("third", "pdf://x/third", false, INT64_MAX, INT64_MIN);
  // "false" still fills all three entries and then refuses them.
  return kind != "false";
}

// Records every call with its arguments and answers a value that only this
// slot gives, so a test sees which slot each entry reached.
class RecordingInstance : public CInstanceVFS {
 public:
  // Each construction takes the next serial, giving prefixes "r1 ", "r2 " and so on. The prefix is
  // fixed for the instance's lifetime.
  explicit RecordingInstance(const InstanceRef& instance)
      : CInstanceVFS(instance), prefix_("r" + std::to_string(++serial_) + " ") {}
  ~RecordingInstance() override { Note("destroyed"); }

  // The tests name a host's first recording instance "r1", whatever earlier
  // hosts in the same process made.
  static void RestartSerials() { serial_ = 0; }

  int InstanceSettingChanged(const std::string& name, const SettingValue& value) override {
    // test.listing and test.root set state and answer STATUS_OK whatever the steered reply is.
    // Neither is reported.
    if (name == "test.listing") {
      listing_ = value.text;
      return orlune::addon::STATUS_OK;
    }
    if (name == "test.root") {
      // stoul throws on a non-numeric value, and that exception leaves through the setting entry.
      rootLength_ = std::stoul(value.text);
      return orlune::addon::STATUS_OK;
    }
    Note("instance-setting|" + name + "|" + value.text);
    return steering().reply;
  }

  void* Open(const VFSUrl& url) override {
    // Owner, address and raw bytes are noted before Scribble overwrites the record, so the test
    // can compare them with the host's record.
    Note("Open " + Texts(url) + " owner=" + std::to_string(url.owner) + " at=" + Hex(url.record) +
         " bytes=" + HexBytes(url.record, sizeof(VFSURL)));
    Scribble(url);
    return reinterpret_cast<void*>(0x303);
  }
  void* OpenWithFlag(const VFSUrl& url, unsigned int flag) override {
    Note("OpenWithFlag " + Texts(url) + " flag=" + Hex(flag));
    Scribble(url);
    return reinterpret_cast<void*>(0x404);
  }
  bool Close(void* context) override {
    Note("Close " + Hex(context));
    return true;
  }
  int64_t Read(void* context, void* buffer, size_t size) override {
    Note("Read " + Hex(context) + " " + Hex(buffer) + " " + Hex(size));
    return 0x60000000606;
  }
  int64_t Operation7(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation7 " + Args(a, b, c));
    return -0x70000000707;
  }
  int64_t Seek(void* context, int64_t offset, int whence) override {
    Note("Seek " + Hex(context) + " " + std::to_string(offset) + " " + std::to_string(whence));
    return 0x80000000808;
  }
  int32_t Operation9(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation9 " + Args(a, b, c));
    return 909;
  }
  int64_t GetLength(void* context) override {
    Note("GetLength " + Hex(context));
    return 0x100000001010;
  }
  int64_t GetPosition(void* context) override {
    Note("GetPosition " + Hex(context));
    return 0x110000001111;
  }
  int32_t Operation12(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation12 " + Args(a, b, c));
    return 1212;
  }
  int32_t Operation13(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation13 " + Args(a, b, c));
    return 1313;
  }
  bool QueryCacheStatus(void* context, CacheStatus& status) override {
    // Only notes how the status arrived; it writes nothing into the record.
    Note("QueryCacheStatus " + Hex(context) + " owner=" + std::to_string(status.owner) +
         " at=" + Hex(status.record));
    return true;
  }
  int32_t Operation15(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation15 " + Args(a, b, c));
    return 1515;
  }
  int32_t Operation16(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation16 " + Args(a, b, c));
    return 1616;
  }
  int Stat(const VFSUrl& url, FileStatus& status) override {
    Note("Stat " + Texts(url) + " owner=" + std::to_string(status.owner) +
         " at=" + Hex(status.record));
    Scribble(url);
    STAT_STRUCTURE& record = *status.record;
    // The value needs more than 32 bits and accessTime is negative, so a narrowed size or an
    // unsigned time shows in the host's record.
    record.size = 0x123456789;
    record.accessTime = -1;
    record.modificationTime = 1700000000;
    record.statusChangeTime = 42;
    record.isDirectory = 1;
    record.isRegular = 1;
    return 1717;
  }
  // Result is deduced from the last argument: bool here, int for 2121 and similar, converted to
  // int32_t on return.
  bool Exists(const VFSUrl& url) override { return NoteUrl("Exists", url, true); }
  void Operation19(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation19 " + Args(a, b, c));
  }
  void Operation20(VFS_ARG a, VFS_ARG b, VFS_ARG c) override {
    Note("Operation20 " + Args(a, b, c));
  }
  int32_t UrlOperation21(const VFSUrl& url) override {
    return NoteUrl("UrlOperation21", url, 2121);
  }
  int32_t TwoUrlOperation22(const VFSUrl& first, const VFSUrl& second) override {
    Note("TwoUrlOperation22 " + Texts(first) + " " + Texts(second));
    Scribble(first);
    Scribble(second);
    return 2222;
  }
  bool DirectoryExists(const VFSUrl& url) override { return NoteUrl("DirectoryExists", url, true); }
  int32_t UrlOperation24(const VFSUrl& url) override {
    return NoteUrl("UrlOperation24", url, 2424);
  }
  int32_t UrlOperation25(const VFSUrl& url) override {
    return NoteUrl("UrlOperation25", url, 2525);
  }
  bool GetDirectory(const VFSUrl& url, std::vector<DirectoryEntry>& entries,
                    void* callbacks) override {
    // given shows whether the vector arrives empty. The callbacks pointer is only reported, never
    // used.
    Note("GetDirectory " + Texts(url) + " callbacks=" + Hex(callbacks) +
         " given=" + std::to_string(entries.size()));
    Scribble(url);
    return FillListing(listing_, entries);
  }
  bool ListWithRootPath(const VFSUrl& url, std::vector<DirectoryEntry>& entries,
                        std::string& rootPath) override {
    Note("ListWithRootPath " + Texts(url) + " given=" + std::to_string(entries.size()) + "," +
         std::to_string(rootPath.size()));
    Scribble(url);
    // rootLength_ starts at 0, so the root path is empty until test.root sets a length.
    rootPath = Pattern(rootLength_);
    return FillListing(listing_, entries);
  }

 private:
  static std::string Texts(const VFSUrl& url) {
    return std::string(url.record->url) + "|" + url.record->hostName + "|" + url.record->fileName;
  }
  static std::string Args(VFS_ARG a, VFS_ARG b, VFS_ARG c) {
    return Hex(a) + " " + Hex(b) + " " + Hex(c);
  }
  // The operation is handed a copy: writing all over it must not reach the
  // host's record.
  static void Scribble(const VFSUrl& url) { std::memset(url.record, 0xEE, sizeof(VFSURL)); }

  template <class Result>
  Result NoteUrl(const char* operation, const VFSUrl& url, Result result) {
    Note(std::string(operation) + " " + Texts(url));
    Scribble(url);
    return result;
  }

  // Every line this instance reports starts with its own prefix, so the reports of several
  // instances can be told apart.
  void Note(const std::string& text) const { Report(prefix_ + text); }

  // One counter for every RecordingInstance in the process, across hosts. That is why TestAddon
  // calls RestartSerials.
  static inline int serial_ = 0;
  const std::string prefix_;
  // Per instance: a fresh instance lists "several" until a test.listing setting changes it.
  std::string listing_ = "several";
  size_t rootLength_ = 0;
};

// --- host services ---------------------------------------------------------

// Formats that the runtime's formatter refuses; kept out of sight of the
// compiler's format checks on purpose.
const char* WidthOverflowFormat() {
  // The static string keeps the buffer alive after the return. Handing the format back through a
  // function keeps it from being a literal the compiler checks.
  static const std::string format = "%99999999999d";
  return format.c_str();
}

const char* NullFormat() {
  // volatile keeps the compiler from seeing the null, so Log really receives a null format.
  static const char* volatile format = nullptr;
  return format;
}

const char* EmptyFormat() {
  static const std::string format;
  return format.c_str();
}

// "test.log" = "<level>|<kind>".
void LogCommand(const std::string& argument) {
  // "1|text:5000" gives level 1 and kind "text:5000". A non-numeric level makes stoi throw.
  const auto [levelText, kind] = SplitArgument(argument);
  const int level = std::stoi(levelText);
  if (StartsWith(kind, "text:")) {
    // substr(5) drops the five characters of "text:"; "tail:" below is also five long.
    orlune::addon::Log(level, "%s", Pattern(std::stoul(kind.substr(5))).c_str());
  } else if (StartsWith(kind, "tail:")) {
    // Arguments after a long one must survive the second formatting pass.
    orlune::addon::Log(level, "%s|%d|%s", Pattern(std::stoul(kind.substr(5))).c_str(), -17, "end");
  } else if (kind == "fmt") {
    // The size_t value needs more than 32 bits, so a conversion read at the wrong width shows in
    // the logged text.
    orlune::addon::Log(level, "Failed to open \"%s\" %u %zu %lld", "/a b/c.pdf", 7u,
                       size_t{123456789012}, -42LL);
  } else if (kind == "null") {
    orlune::addon::Log(level, NullFormat());
  } else if (kind == "empty") {
    orlune::addon::Log(level, EmptyFormat());
  } else if (kind == "bad-width") {
    orlune::addon::Log(level, WidthOverflowFormat(), 1);
  } else if (kind == "bad-wide") {
    // Not encodable in the C locale the tests run in.
    static const wchar_t unencodable[] = {static_cast<wchar_t>(0x10FFFF), 0};
    orlune::addon::Log(level, "%ls", unencodable);
  } else {
    // The exception leaves through Command and SettingChanged to the kit's setting entry.
    throw std::invalid_argument("unknown log kind " + kind);
  }
}

// "test.file" = "<scenario>|<path>". Every scenario holds its CFile on the
// stack, as the add-on proper does.
void FileCommand(const std::string& argument) {
  // "stat" reads the status by path and opens no file. Every other scenario first opens the path.
  const auto [scenario, path] = SplitArgument(argument);
  if (scenario == "stat") {
    FileStatus status;
    // status.record + 1 is one past the record, so the range covers exactly sizeof(STAT_STRUCTURE)
    // bytes.
    const bool fresh = std::all_of(reinterpret_cast<const uint8_t*>(status.record),
                                   reinterpret_cast<const uint8_t*>(status.record + 1),
                                   [](uint8_t byte) { return byte == 0; });
    const bool ok = orlune::vfs::GetFileStatus(path, status);
    Report("stat=" + std::to_string(ok) + " fresh=" + std::to_string(fresh) + " owner=" +
           std::to_string(status.owner) + " size=" + std::to_string(status.record->size) +
           " mtime=" + std::to_string(status.record->modificationTime));
    return;
  }
  CFile file;
  // "keep" and "throw" leave the file open when the function exits, normally or by unwinding, so
  // the test sees whatever CFile does when it is destroyed.
  const bool opened = file.Open(path, 0);
  Report("open=" + std::to_string(opened));
  if (!opened) return;
  if (scenario == "close") {
    file.Close();
    Report("closed");
  } else if (scenario == "throw") {
    throw std::runtime_error("failure while the file is open");
  } else if (scenario == "read") {
    const int64_t length = file.GetLength();
    char buffer[64] = {};
    const int64_t got = file.Read(buffer, sizeof(buffer));
    // Zero or a negative result shows nothing, and a count above the buffer is capped: got = -1
    // shows 0 bytes, got = 100 shows 64.
    const size_t shown = got > 0 ? static_cast<size_t>(std::min<int64_t>(got, sizeof(buffer))) : 0;
    Report("length=" + std::to_string(length) + " read=" + std::to_string(got) +
           " text=" + std::string(buffer, shown));
  } else if (scenario != "keep") {
    // Reached only after a successful open. An unknown scenario on a path that fails to open just
    // reports open=0.
    throw std::invalid_argument("unknown file scenario " + scenario);
  }
}

// --- the add-on object -----------------------------------------------------

class TestAddon : public CAddonBase {
 public:
  // A new add-on object means a new host: nothing that an earlier host asked
  // for may reach this one.
  TestAddon() {
    // Steering outlives each host because the library stays loaded, so each new add-on object
    // starts from the defaults again.
    steering() = Steering{};
    RecordingInstance::RestartSerials();
  }
  ~TestAddon() override { Report("addon destroyed"); }

  // KIT_TEST_ADDON_CREATE chooses the answer: a number, or "throw".
  int Create() override {
    // Unset answers STATUS_OK and "throw" throws. Any other value goes through atoi, which gives 0
    // for text that is not a number.
    const char* answer = std::getenv("KIT_TEST_ADDON_CREATE");
    if (answer == nullptr) return orlune::addon::STATUS_OK;
    if (std::string(answer) == "throw") throw std::runtime_error("create failed");
    return std::atoi(answer);
  }

  int SettingChanged(const std::string& name, const SettingValue& value) override {
    // Commands answer STATUS_OK or throw; the steered reply never applies to them. settings_test
    // expects an unknown command to come back as status 5.
    if (StartsWith(name, "test.")) return Command(name, value.text);
    Report("setting|" + name + "|" + value.text);
    return steering().reply;
  }

  int CreateInstance(const InstanceRef& instance, IAddonInstance*& out) override {
    const std::string& mode = steering().mode;
    // Reported before Make runs, so the request shows even when creation throws.
    Report("addon-create type=" + std::to_string(instance.record->info->type) + " mode=" + mode);
    try {
      return Make(mode, instance, out);
    } catch (const std::exception& error) {
      Report(std::string("create-threw ") + error.what());
      // A bare throw rethrows the original exception, bad_alloc included. Exceptions not derived
      // from std::exception pass through unreported.
      throw;
    }
  }

  void DestroyInstance(const InstanceRef& instance, IAddonInstance* object) override {
    Report("addon-destroy-instance " + Hex(object));
    // Otherwise the object is only reported and left alone. Clearing instanceObject stops the
    // record from pointing at the deleted object.
    if (steering().destroyTakes && object != nullptr) {
      delete object;
      instance.record->instanceObject = nullptr;
    }
  }

 private:
  int Make(const std::string& mode, const InstanceRef& instance, IAddonInstance*& out) {
    const int status = steering().createStatus;
    // Defers to the kit's own CreateInstance.
    if (mode == "base") return CAddonBase::CreateInstance(instance, out);
    // Returns the steered status without touching out.
    if (mode == "none") return status;
    if (mode == "bad-alloc") throw std::bad_alloc();
    if (mode == "plain") {
      out = std::make_unique<PlainInstance>(instance).release();
    } else if (mode == "other-type") {
      out = OtherTypeInstance::Make(instance.record->info->type + 1).release();
    } else if (mode == "defaults") {
      out = std::make_unique<DefaultsInstance>(instance).release();
    } else if (mode == "recording") {
      out = std::make_unique<RecordingInstance>(instance).release();
    } else if (mode == "throwing") {
      out = std::make_unique<ThrowingInstance>(instance).release();
    } else if (mode == "ctor-throws") {
      out = std::make_unique<CtorThrowsInstance>(instance).release();
    } else {
      throw std::invalid_argument("unknown mode " + mode);
    }
    // The object is built even when the status is a failure, so tests see what happens to an
    // object handed over with one.
    return status;
  }

  // Every setter answers STATUS_OK. stoi throws on non-numeric values, as does an unknown name.
  static int Command(const std::string& name, const std::string& value) {
    Steering& steer = steering();
    if (name == "test.mode") {
      steer.mode = value;
    } else if (name == "test.create-status") {
      steer.createStatus = std::stoi(value);
    } else if (name == "test.reply") {
      steer.reply = std::stoi(value);
    } else if (name == "test.child") {
      steer.child = value;
    } else if (name == "test.destroy-takes") {
      steer.destroyTakes = value == "1";
    } else if (name == "test.log") {
      LogCommand(value);
    } else if (name == "test.file") {
      FileCommand(value);
    } else {
      throw std::invalid_argument("unknown command " + name);
    }
    return orlune::addon::STATUS_OK;
  }
};

}  // namespace

orlune::addon::CAddonBase* orlune::addon::CreateAddonObject() {
  // The caller receives a raw pointer and takes ownership of the add-on object.
  return std::make_unique<TestAddon>().release();
}
