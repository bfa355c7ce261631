// docleaf-host: drives the add-on library from the command line the way the
// media-centre host does, so a PDF can be listed, examined and unpacked
// without the host itself.
#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "host/whole_file.h"

namespace {

namespace fs = std::filesystem;
using docleaf::host::Host;
using docleaf::host::Instance;
using docleaf::host::ListedEntry;
using docleaf::host::LogLine;
using docleaf::host::Url;
using docleaf::host::WriteWholeFile;

constexpr char kProgram[] = "docleaf-host";
constexpr int32_t kVfsInstanceType = 1;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The type numbers the host asks about when it loads an add-on.
const std::vector<int32_t>& QueriedTypes() {
  static const std::vector<int32_t> types = [] {
    std::vector<int32_t> list;
    for (int32_t type = 0; type <= 6; ++type) list.push_back(type);
    for (int32_t type = 102; type <= 113; ++type) list.push_back(type);
    return list;
  }();
  return types;
}

void PrintUsage(std::ostream& out) {
  out << "Usage: " << kProgram << " [--library PATH] COMMAND [ARGS...]\n"
      << "\n"
      << "Drives the docleaf add-on like the media-centre host does.\n"
      << "\n"
      << "Commands:\n"
      << "  version                    print the add-on's type version table\n"
      << "  ls FILE.pdf                list the pages of FILE.pdf\n"
      << "  stat FILE.pdf [PAGE.jpg]   show the status of the folder or of one page\n"
      << "  cat FILE.pdf PAGE.jpg      write one rendered page to standard output\n"
      << "  extract FILE.pdf OUTDIR    write every page into OUTDIR (created if missing)\n"
      << "\n"
      << "Options:\n"
      << "  --library PATH  add-on library to load (default: $DOCLEAF_LIBRARY or the built one)\n"
      << "  -h, --help      show this help\n";
}

int Fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << '\n';
  return kExitFailure;
}

int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n"
            << "Try '" << kProgram << " --help' for more information.\n";
  return kExitUsage;
}

// The add-on explains a failure only through the host log, so the newest
// failure line is the best reason we can give the user. Refusals from the
// binding layer come at a neighbouring level and count when nothing else does.
std::string ReasonFromLogs(const std::vector<LogLine>& logs, const std::string& fallback) {
  constexpr int kFailureLevel = 3;
  constexpr int kRefusalLevel = 4;
  for (int level : {kFailureLevel, kRefusalLevel}) {
    for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
      if (it->level == level && !it->text.empty()) return it->text;
    }
  }
  return fallback;
}

// The host hands the add-on absolute paths; relative ones would depend on
// whatever directory the host happens to run in.
std::string AbsolutePdfPath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// One add-on object and one VFS instance, torn down in reverse order.
class Session {
 public:
  explicit Session(const std::string& libraryPath)
      : host_(libraryPath), instance_(host_, kVfsInstanceType) {}

  // Empty on success, else why the add-on could not be started.
  std::string Start() {
    const int32_t status = host_.Create();
    if (status != 0) {
      return "the add-on refused to start (status " + std::to_string(status) + ")";
    }
    const int32_t instanceStatus = instance_.Create();
    if (!instance_.created()) {
      return "the add-on refused to create an instance (status " + std::to_string(instanceStatus) +
             ")";
    }
    return "";
  }

  Host& host() { return host_; }
  Instance& instance() { return instance_; }

  // Call right before the operation whose failure is to be explained.
  void ForgetLogs() { host_.ClearLogs(); }
  std::string Reason(const std::string& fallback) const {
    return ReasonFromLogs(host_.Logs(), fallback);
  }

 private:
  Host host_;
  Instance instance_;  // declared after host_ so it is destroyed first
};

struct Context {
  Session& session;
  const std::vector<std::string>& args;
};

bool FlushStdout() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

int FinishOutput() {
  if (!FlushStdout()) return Fail(std::string("write error: ") + std::strerror(errno));
  return 0;
}

int RunVersion(Context& context) {
  auto text = [](const char* value) { return value ? value : "-"; };
  for (int32_t type : QueriedTypes()) {
    std::printf("%d\t%s\t%s\n", type, text(context.session.host().TypeVersion(type)),
                text(context.session.host().TypeMinVersion(type)));
  }
  return FinishOutput();
}

std::optional<std::vector<ListedEntry>> ListPages(Session& session, const std::string& pdf) {
  session.ForgetLogs();
  auto entries = session.instance().GetDirectory(Url::ForPage(AbsolutePdfPath(pdf)));
  if (!entries) Fail("cannot list " + pdf + ": " + session.Reason("not a PDF the add-on can read"));
  return entries;
}

int RunLs(Context& context) {
  const std::string& pdf = context.args[0];
  auto entries = ListPages(context.session, pdf);
  if (!entries) return kExitFailure;
  for (const ListedEntry& entry : *entries) {
    std::printf("%s\t%lld\t%lld\t%s\n", entry.label.c_str(), static_cast<long long>(entry.size),
                static_cast<long long>(entry.dateTime), entry.path.c_str());
  }
  return FinishOutput();
}

int RunStat(Context& context) {
  const std::string& pdf = context.args[0];
  const std::string page = context.args.size() > 1 ? context.args[1] : "";
  Session& session = context.session;
  session.ForgetLogs();
  STAT_STRUCTURE status{};
  if (session.instance().Stat(Url::ForPage(AbsolutePdfPath(pdf), page), &status) != 0) {
    const std::string what = page.empty() ? pdf : page + " of " + pdf;
    return Fail("cannot stat " + what + ": " +
                session.Reason(page.empty() ? "no such file" : "no such page"));
  }
  std::printf(
      "size: %llu\nmodified: %lld\naccessed: %lld\nchanged: %lld\ntype: %s\n",
      static_cast<unsigned long long>(status.size), static_cast<long long>(status.modificationTime),
      static_cast<long long>(status.accessTime), static_cast<long long>(status.statusChangeTime),
      status.isDirectory ? "directory" : "regular");
  return FinishOutput();
}

// A page is never empty: no bytes means the add-on gave up on it.
std::optional<std::vector<uint8_t>> ReadPage(Session& session, const std::string& pdf,
                                             const std::string& page) {
  session.ForgetLogs();
  auto bytes = session.instance().ReadFile(Url::ForPage(AbsolutePdfPath(pdf), page));
  if (!bytes || bytes->empty()) {
    Fail("cannot open " + page + " of " + pdf + ": " + session.Reason("no such page"));
    return std::nullopt;
  }
  return bytes;
}

int RunCat(Context& context) {
  auto bytes = ReadPage(context.session, context.args[0], context.args[1]);
  if (!bytes) return kExitFailure;
  if (std::fwrite(bytes->data(), 1, bytes->size(), stdout) != bytes->size()) {
    return Fail(std::string("write error: ") + std::strerror(errno));
  }
  return FinishOutput();
}

// Labels come from the add-on; one that could climb out of OUTDIR is refused.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int RunExtract(Context& context) {
  const std::string& pdf = context.args[0];
  const fs::path outdir(context.args[1]);
  std::error_code error;
  fs::create_directories(outdir, error);
  if (error) return Fail("cannot create " + outdir.string() + ": " + error.message());
  if (!fs::is_directory(outdir, error)) return Fail(outdir.string() + " is not a directory");

  auto entries = ListPages(context.session, pdf);
  if (!entries) return kExitFailure;
  const size_t total = entries->size();
  for (size_t index = 0; index < total; ++index) {
    const std::string& label = (*entries)[index].label;
    if (!IsPlainFileName(label)) return Fail("refusing page name \"" + label + "\" of " + pdf);
    auto bytes = ReadPage(context.session, pdf, label);
    if (!bytes) return kExitFailure;
    const fs::path target = outdir / label;
    if (const int error = WriteWholeFile(target, *bytes)) {
      return Fail("cannot write " + target.string() + ": " + std::strerror(error));
    }
    std::cerr << "page " << index + 1 << "/" << total << ": " << target.string() << " ("
              << bytes->size() << " bytes)\n";
  }
  return 0;
}

struct Command {
  const char* name;
  size_t minArgs;
  size_t maxArgs;
  int (*run)(Context&);
};

constexpr Command kCommands[] = {
    {"version", 0, 0, &RunVersion}, {"ls", 1, 1, &RunLs},           {"stat", 1, 2, &RunStat},
    {"cat", 2, 2, &RunCat},         {"extract", 2, 2, &RunExtract},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int RunCommand(const Command& command, const std::string& libraryPath,
               const std::vector<std::string>& args) {
  std::optional<Session> session;
  try {
    session.emplace(libraryPath);
  } catch (const std::exception& error) {
    return Fail(std::string("cannot load the add-on library: ") + error.what());
  }
  const std::string startError = session->Start();
  if (!startError.empty()) return Fail(startError);
  Context context{*session, args};
  return command.run(context);
}

int Main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string libraryPath;
  size_t next = 0;
  while (next < words.size() && words[next].rfind("-", 0) == 0) {
    const std::string& option = words[next];
    if (option == "-h" || option == "--help") {
      PrintUsage(std::cout);
      return FlushStdout() ? 0 : kExitFailure;
    }
    if (option == "--library") {
      if (next + 1 >= words.size()) return UsageError("option '--library' needs a PATH");
      libraryPath = words[next + 1];
      next += 2;
    } else if (option.rfind("--library=", 0) == 0) {
      libraryPath = option.substr(std::strlen("--library="));
      ++next;
    } else if (option == "--") {
      ++next;
      break;
    } else {
      return UsageError("unknown option '" + option + "'");
    }
  }
  if (next >= words.size()) return UsageError("missing command");
  const Command* command = FindCommand(words[next]);
  if (!command) return UsageError("unknown command '" + words[next] + "'");
  const std::vector<std::string> args(words.begin() + static_cast<long>(next) + 1, words.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs) {
    return UsageError("wrong number of arguments for '" + std::string(command->name) + "'");
  }
  if (libraryPath.empty()) libraryPath = Host::DefaultLibraryPath();
  return RunCommand(*command, libraryPath, args);
}

}  // namespace

// Each page rendered allocates and frees some 45 MB of image buffers. By
// default glibc hands that memory back to the kernel after every page and
// faults it in again for the next, which costs more than the render itself;
// a process that renders page after page keeps it instead.
void KeepRenderBuffersInHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Past a file-size limit a write then fails with EFBIG, which ends in our
// one-line error with no temporary left behind, where the default action of
// SIGXFSZ would kill the process in the middle of a page.
void FailWritesPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

int main(int argc, char** argv) {
  KeepRenderBuffersInHeap();
  FailWritesPastTheFileSizeLimit();
  docleaf::host::RemovePartialFileOnTerminatingSignals();
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
