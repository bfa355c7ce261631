// The docleaf-host command line end to end: each run is a fresh process that
// loads the built library and drives it as the media-centre host would.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file_descriptor.h"
#include "tests/files/addon_fixture.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/page_name.h"

extern char** environ;

namespace docleaf::files_test {
namespace {

namespace fs = std::filesystem;
using docleaf::host::FileDescriptor;
using docleaf::testing::DecodeJpeg;
using docleaf::testing::PageName;
using docleaf::testing::ReadFile;
using docleaf::testing::TempDir;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The environment wins over what the build baked in.
std::string Setting(const char* variable, const char* built) {
  const char* value = std::getenv(variable);
  return value && *value ? value : built;
}

std::string ToolPath() { return Setting("DOCLEAF_HOST_TOOL", DOCLEAF_HOST_TOOL_PATH); }
std::string SamplePath() {
  return Setting("DOCLEAF_SOURCE_DIR", DOCLEAF_SOURCE_PATH) + "/examples/sample.pdf";
}

struct ToolRun {
  int exitCode = -1;    // -1: the process did not exit normally
  int signal = 0;       // the signal that ended the process, if one did
  bool killed = false;  // still running at its deadline
  std::string out;
  std::string err;
};

// How a run is set up beyond its arguments.
struct ToolSetup {
  // A run still going after this long is killed and fails the test, so a
  // tool that hangs cannot hang the suite with it.
  std::chrono::seconds deadline{300};
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the tool, in bytes
  std::string standardOutput;           // a path to write to; empty: a scratch file read back
  std::optional<mode_t> umask;          // nullopt: the test's own
  // "NAME=value" settings of the fault library (file_faults.cpp); the
  // library is preloaded only when there are some.
  std::vector<std::string> faults;
  // Another program to run than the tool, looked up in PATH.
  std::string program;
  std::vector<int> ignoredSignals;  // ignored from the start, as nohup does
};

std::vector<std::string> Lines(const std::string& text);

// The tool's own lines on standard error. poppler prints its diagnostics
// about a broken file there too, prefixed "poppler/": they are poppler's,
// not the tool's, and the library leaves them alone.
std::vector<std::string> ToolLines(const std::string& err) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(err)) {
    if (line.rfind("poppler/", 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// Adds `item` to the list in `variable` ("ASAN_OPTIONS", "LD_PRELOAD"),
// keeping what is already there: both take ':' between items.
void AddToList(std::vector<std::string>& variables, const std::string& variable,
               const std::string& item) {
  const std::string prefix = variable + "=";
  for (std::string& text : variables) {
    if (text.rfind(prefix, 0) == 0) {
      text += ":" + item;
      return;
    }
  }
  variables.push_back(prefix + item);
}

// The test's own environment, except that a leak checker in the tool keeps
// its list of used suppressions to itself: that list is no output of the
// tool. Faults, if any, come with the library that makes them, which is
// loaded ahead of an address checker's runtime.
std::vector<std::string> ToolEnvironment(const ToolSetup& setup) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    variables.push_back(*variable);
  }
  AddToList(variables, "LSAN_OPTIONS", "print_suppressions=0");
  if (!setup.faults.empty()) {
    AddToList(variables, "LD_PRELOAD", DOCLEAF_FILE_FAULTS_PATH);
    AddToList(variables, "ASAN_OPTIONS", "verify_asan_link_order=0");
    variables.insert(variables.end(), setup.faults.begin(), setup.faults.end());
  }
  return variables;
}

// The full path of `program` from PATH; empty if it is not there.
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  for (const std::string& folder : Split(path ? path : "/usr/bin:/bin", ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

FileDescriptor OpenForWriting(const std::string& path) {
  return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

// The child between fork and exec: only async-signal-safe calls from here.
[[noreturn]] void BecomeTool(const FileDescriptor& in, const FileDescriptor& out,
                             const FileDescriptor& err, const ToolSetup& setup, char* const* argv,
                             char* const* envp) {
  if (::dup2(in.get(), 0) < 0 || ::dup2(out.get(), 1) < 0 || ::dup2(err.get(), 2) < 0) _exit(127);
  if (setup.fileSizeLimit) {
    const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (setup.umask) ::umask(*setup.umask);
  // What the tool does about these signals is its own business, not
  // something it inherits from whoever runs the tests (nohup, say).
  for (int signal : {SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
  for (int signal : setup.ignoredSignals) ::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, envp);
  _exit(127);
}

// The wait status of `pid`; nullopt when it was still running at `deadline`,
// in which case it has been killed and reaped.
std::optional<int> WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the tool with `args` as they are, no shell in between; its standard
// output and error go to files (in `scratch` unless the setup names one),
// so neither can fill a pipe.
ToolRun RunTool(const std::vector<std::string>& args, const TempDir& scratch,
                const ToolSetup& setup = {}) {
  const std::string tool = setup.program.empty() ? ToolPath() : FindProgram(setup.program);
  ToolRun run;
  if (tool.empty()) {
    ADD_FAILURE() << setup.program << " is not installed; scripts/install-deps installs it";
    return run;
  }
  const std::string outPath =
      setup.standardOutput.empty() ? scratch.Join("tool.out") : setup.standardOutput;
  const std::string errPath = scratch.Join("tool.err");
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = ToolEnvironment(setup);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const FileDescriptor in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const FileDescriptor out = OpenForWriting(outPath);
  const FileDescriptor err = OpenForWriting(errPath);
  if (in.get() < 0 || out.get() < 0 || err.get() < 0) {
    ADD_FAILURE() << "cannot open the standard streams for " << tool;
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + setup.deadline;
  const pid_t pid = ::fork();
  if (pid == 0) BecomeTool(in, out, err, setup, argv.data(), envp.data());
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << tool;
    return run;
  }
  const std::optional<int> status = WaitUntil(pid, deadline);
  run.killed = !status;
  if (status && WIFEXITED(*status)) run.exitCode = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) run.signal = WTERMSIG(*status);
  if (setup.standardOutput.empty()) run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  EXPECT_FALSE(run.killed) << tool << " was still running after " << setup.deadline.count()
                           << " s and was killed; standard error so far:\n"
                           << run.err;
  return run;
}

struct stat StatusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

int64_t ModificationTime(const std::string& path) { return StatusOf(path).st_mtime; }
mode_t ModeOf(const std::string& path) { return StatusOf(path).st_mode & 07777; }

// Every entry of `folder` by name, hidden ones too; none if it does not exist.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names of pages 1 to `count`.
std::vector<std::string> PageNames(size_t count) {
  std::vector<std::string> names;
  for (size_t page = 1; page <= count; ++page) names.push_back(PageName(page));
  return names;
}

// The page count written in the example's own page tree root, so the
// expectation does not come from the code under test.
int PagesOfSample() {
  const std::string pdf = ReadFile(SamplePath());
  const size_t pages = pdf.find("/Type /Pages");
  const size_t count = pdf.find("/Count ", pages);
  if (pages == std::string::npos || count == std::string::npos) return -1;
  return std::atoi(pdf.c_str() + count + 7);
}

// "key: value" lines as the stat command prints them.
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : Lines(text)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

// Bytes of one page read in this process through the host driver, to hold
// the tool's output against.
std::vector<uint8_t> PageInProcess(const std::string& pdf, const std::string& name) {
  docleaf::host::Host host(docleaf::host::Host::DefaultLibraryPath());
  EXPECT_EQ(host.Create(), 0);
  docleaf::host::Instance instance(host, kVfsInstanceType);
  instance.Create();
  EXPECT_TRUE(instance.created());
  return instance.ReadFile(docleaf::host::Url::ForPage(pdf, name)).value_or(std::vector<uint8_t>());
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(ToolPath())) << ToolPath();
    ASSERT_TRUE(fs::is_regular_file(SamplePath())) << SamplePath();
    pages_ = PagesOfSample();
    ASSERT_GT(pages_, 0);
  }

  ToolRun Tool(const std::vector<std::string>& args, const ToolSetup& setup = {}) {
    return RunTool(args, scratch_, setup);
  }

  TempDir scratch_;
  int pages_ = 0;
};

TEST_F(CommandLineTest, LsListsEveryPageOfTheExample) {
  const ToolRun run = Tool({"ls", SamplePath()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string folder =
      "pdf://" +
      docleaf::host::PercentEncode(fs::absolute(SamplePath()).lexically_normal().string()) + "/";
  const std::string mtime = std::to_string(ModificationTime(SamplePath()));
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(pages_)) << run.out;
  for (int page = 1; page <= pages_; ++page) {
    SCOPED_TRACE(lines[page - 1]);
    const std::vector<std::string> fields = Split(lines[page - 1], '\t');
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], PageName(page));
    EXPECT_EQ(fields[1], "-1");  // the size of a page is unknown until it is rendered
    EXPECT_EQ(fields[2], mtime);
    EXPECT_EQ(fields[3], folder + PageName(page));
  }
}

TEST_F(CommandLineTest, ExtractWritesEveryPageAsAJpegWithTheLongSideAt2560) {
  const std::string outdir = scratch_.Join("pages of the sample");
  const ToolRun run = Tool({"extract", SamplePath(), outdir});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  EXPECT_EQ(NamesIn(outdir), PageNames(pages_));

  const std::vector<std::string> progress = Lines(run.err);
  ASSERT_EQ(progress.size(), static_cast<size_t>(pages_)) << run.err;
  for (int page = 1; page <= pages_; ++page) {
    SCOPED_TRACE(PageName(page));
    const std::string target = outdir + "/" + PageName(page);
    const std::string bytes = ReadFile(target);
    const auto image = DecodeJpeg(bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(std::max(image->width, image->height), kLongSide);
    EXPECT_EQ(docleaf::testing::EstimateQuality(*image), 90);
    const std::string& line = progress[page - 1];
    EXPECT_EQ(line.rfind("page " + std::to_string(page) + "/" + std::to_string(pages_), 0), 0u)
        << line;
    EXPECT_NE(line.find(target), std::string::npos) << line;
    EXPECT_NE(line.find(std::to_string(bytes.size())), std::string::npos) << line;
  }
}

TEST_F(CommandLineTest, CatWritesTheBytesOfOnePageToStandardOutput) {
  const ToolRun run = Tool({"cat", SamplePath(), "0002.jpg"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::vector<uint8_t> expected = PageInProcess(SamplePath(), "0002.jpg");
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(run.out == std::string(expected.begin(), expected.end()))
      << "standard output holds " << run.out.size() << " bytes, the page " << expected.size();
  const auto image = DecodeJpeg(run.out);
  ASSERT_TRUE(image.has_value());
  // The example's second page is landscape; the first is portrait.
  EXPECT_EQ(image->width, kLongSide);
  EXPECT_LT(image->height, image->width);
}

TEST_F(CommandLineTest, StatShowsTheFolderAndAPage) {
  const std::string mtime = std::to_string(ModificationTime(SamplePath()));

  const ToolRun folder = Tool({"stat", SamplePath()});
  ASSERT_EQ(folder.exitCode, 0) << folder.err;
  auto fields = Fields(folder.out);
  EXPECT_EQ(fields["type"], "directory");
  EXPECT_EQ(fields["modified"], mtime);

  const ToolRun page = Tool({"stat", SamplePath(), "0001.jpg"});
  ASSERT_EQ(page.exitCode, 0) << page.err;
  fields = Fields(page.out);
  EXPECT_EQ(fields["type"], "regular");
  EXPECT_EQ(fields["modified"], mtime);
  EXPECT_EQ(fields["size"], std::to_string(PageInProcess(SamplePath(), "0001.jpg").size()));
}

// ---------------------------------------------------------------------------
// Failures

// `text` with each token of `paths` ("{out}") replaced by its path.
std::string Expand(std::string text, const std::map<std::string, std::string>& paths) {
  for (const auto& [token, path] : paths) {
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + path.size())) {
      text.replace(at, token.size(), path);
    }
  }
  return text;
}

struct FailureCase {
  const char* name;
  // "{sample}", "{missing}", "{text}", "{locked}", "{fifo}" (a FIFO nobody
  // writes to) and "{out}" stand for files the test makes.
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> inMessage;  // each also expanded
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CommandLineFailureTest : public CommandLineTest,
                               public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Returns false when a file the case names cannot be made here.
  bool MakeFiles(const FailureCase& c) {
    paths_["{sample}"] = SamplePath();
    paths_["{missing}"] = scratch_.Join("missing.pdf");
    paths_["{text}"] = scratch_.Write("notes.pdf", "only words, no PDF\n");
    paths_["{out}"] = scratch_.Join("out");
    paths_["{fifo}"] = scratch_.Join("pipe.pdf");
    EXPECT_EQ(::mkfifo(paths_["{fifo}"].c_str(), 0600), 0) << std::strerror(errno);
    if (std::find(c.args.begin(), c.args.end(), "{locked}") == c.args.end()) return true;
    const auto locked = docleaf::testing::EncryptWithQpdf(
        docleaf::testing::MakePdf({Strip(1, 1, 0)}), "secret", "owner");
    if (!locked) return false;
    paths_["{locked}"] = scratch_.Write("locked.pdf", *locked);
    return true;
  }

  std::string Expand(const std::string& text) const { return files_test::Expand(text, paths_); }

 private:
  std::map<std::string, std::string> paths_;
};

TEST_P(CommandLineFailureTest, SaysWhyOnStandardErrorAndExitsNonZero) {
  const FailureCase& c = GetParam();
  if (!MakeFiles(c)) GTEST_SKIP() << "qpdf is not available";
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Expand(arg));

  // Every failure here is answered at once; one that takes this long hangs.
  ToolSetup setup;
  setup.deadline = std::chrono::seconds(30);
  const ToolRun run = Tool(args, setup);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = ToolLines(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("docleaf-host: ", 0), 0u) << lines[0];
  if (c.exitCode == kExitFailure) {
    EXPECT_EQ(lines.size(), 1u) << run.err;
  }
  for (const std::string& part : c.inMessage) {
    EXPECT_NE(lines[0].find(Expand(part)), std::string::npos)
        << "\"" << Expand(part) << "\" not in: " << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, CommandLineFailureTest,
    ::testing::Values(
        FailureCase{"LsOfMissingFile",
                    {"ls", "{missing}"},
                    kExitFailure,
                    {"cannot list {missing}", "Failed to open \"{missing}\""}},
        FailureCase{"LsOfTextFile", {"ls", "{text}"}, kExitFailure, {"not a readable PDF"}},
        FailureCase{"LsOfLockedPdf", {"ls", "{locked}"}, kExitFailure, {"password protected"}},
        FailureCase{"ExtractOfMissingFile",
                    {"extract", "{missing}", "{out}"},
                    kExitFailure,
                    {"Failed to open \"{missing}\""}},
        FailureCase{"ExtractOfTextFile",
                    {"extract", "{text}", "{out}"},
                    kExitFailure,
                    {"not a readable PDF"}},
        FailureCase{"ExtractOfLockedPdf",
                    {"extract", "{locked}", "{out}"},
                    kExitFailure,
                    {"password protected"}},
        FailureCase{
            "ExtractIntoAFile", {"extract", "{sample}", "{text}"}, kExitFailure, {"{text}"}},
        // Nothing but a regular file is opened, and opening never waits on
        // a writer that will not come.
        FailureCase{"LsOfFifo",
                    {"ls", "{fifo}"},
                    kExitFailure,
                    {"cannot list {fifo}", "Failed to open \"{fifo}\""}},
        FailureCase{"CatOfFifo",
                    {"cat", "{fifo}", "0001.jpg"},
                    kExitFailure,
                    {"cannot open 0001.jpg of {fifo}", "Failed to open \"{fifo}\""}},
        FailureCase{"StatOfPageOfFifo",
                    {"stat", "{fifo}", "0001.jpg"},
                    kExitFailure,
                    {"cannot stat 0001.jpg of {fifo}", "Failed to open \"{fifo}\""}},
        FailureCase{"ExtractOfFifo",
                    {"extract", "{fifo}", "{out}"},
                    kExitFailure,
                    {"Failed to open \"{fifo}\""}},
        FailureCase{"LsOfDevice",
                    {"ls", "/dev/zero"},
                    kExitFailure,
                    {"cannot list /dev/zero", "Failed to open \"/dev/zero\""}},
        FailureCase{"CatOfPageBeyondTheLast",
                    {"cat", "{sample}", "0099.jpg"},
                    kExitFailure,
                    {"0099.jpg", "no such page"}},
        FailureCase{"CatOfNameThatIsNoPage",
                    {"cat", "{sample}", "1.jpg"},
                    kExitFailure,
                    {"1.jpg", "no such page"}},
        FailureCase{"CatOfMissingFile",
                    {"cat", "{missing}", "0001.jpg"},
                    kExitFailure,
                    {"Failed to open \"{missing}\""}},
        FailureCase{"CatOfLockedPdf",
                    {"cat", "{locked}", "0001.jpg"},
                    kExitFailure,
                    {"password protected"}},
        FailureCase{"StatOfMissingFile", {"stat", "{missing}"}, kExitFailure, {"{missing}"}},
        FailureCase{"StatOfPageBeyondTheLast",
                    {"stat", "{sample}", "0099.jpg"},
                    kExitFailure,
                    {"0099.jpg", "no such page"}},
        FailureCase{"NoCommand", {}, kExitUsage, {"missing command"}},
        FailureCase{"UnknownCommand", {"show", "{sample}"}, kExitUsage, {"unknown command"}},
        FailureCase{"UnknownOption", {"--verbose", "ls", "{sample}"}, kExitUsage, {"--verbose"}},
        FailureCase{"LibraryOptionWithoutPath", {"--library"}, kExitUsage, {"--library"}},
        FailureCase{"LsWithoutFile", {"ls"}, kExitUsage, {"ls"}},
        FailureCase{"LsWithTwoFiles", {"ls", "{sample}", "{sample}"}, kExitUsage, {"ls"}},
        FailureCase{"CatWithoutPage", {"cat", "{sample}"}, kExitUsage, {"cat"}},
        FailureCase{"StatWithThreeArguments",
                    {"stat", "{sample}", "0001.jpg", "0002.jpg"},
                    kExitUsage,
                    {"stat"}},
        FailureCase{"ExtractWithoutFolder", {"extract", "{sample}"}, kExitUsage, {"extract"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Running out of space, and other interruptions

// A small first page, a big second one, and a third that must never be
// reached once the second has failed; "{out}" is where they are extracted.
class ThreePageTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    docleaf::testing::PageSetup big =
        docleaf::testing::SolidPage(docleaf::testing::Letter(), 0, 0.5, 1);
    big.text = "A page with more in it than a strip";
    pdf_ = scratch_.Write("three pages.pdf",
                          docleaf::testing::MakePdf({Strip(1, 0, 0), big, Strip(0, 0, 1)}));
    out_ = scratch_.Join("pages");
    for (int page = 1; page <= 2; ++page) {
      const ToolRun run = Tool({"cat", pdf_, PageName(page)});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      pageBytes_.push_back(run.out);
    }
  }

  rlim_t SizeLimit(int page) const {
    return page == 0 ? pageBytes_[0].size() - 1 : pageBytes_[page - 1].size();
  }

  std::string Expand(const std::string& text) const {
    return files_test::Expand(text, {{"{pdf}", pdf_}, {"{out}", out_}});
  }

  // "{out}" holds the first `pages` pages, each as `cat` writes it, and
  // nothing else: no temporary, no part of a page.
  void ExpectOnlyWholePages(size_t pages) const {
    const std::vector<std::string> whole = PageNames(pages);
    EXPECT_EQ(NamesIn(out_), whole) << "no temporary, no part of a page";
    for (size_t page = 0; page < whole.size(); ++page) {
      SCOPED_TRACE(whole[page]);
      const std::string bytes = ReadFile(out_ + "/" + whole[page]);
      EXPECT_TRUE(bytes == pageBytes_[page])
          << bytes.size() << " bytes on disk, " << pageBytes_[page].size() << " from cat";
      const auto image = DecodeJpeg(bytes);
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(image->warnings, 0);
    }
  }

  // Fault settings that land `signal` half-way through writing `page`.
  std::vector<std::string> SignalInTheMiddleOfPage(int signal, int page) const {
    return {"DOCLEAF_FAULT_FOLDER=" + fs::weakly_canonical(out_).string(),
            "DOCLEAF_FAULT_SIGNAL=" + std::to_string(signal),
            "DOCLEAF_FAULT_SIGNAL_AT_FILE=" + std::to_string(page)};
  }

  std::string pdf_;
  std::string out_;
  std::vector<std::string> pageBytes_;  // pages 1 and 2 as `cat` writes them
};

struct WriteFailureCase {
  const char* name;
  std::vector<std::string> args;  // "{pdf}" is the test document, "{out}" a folder
  // Files the tool writes may grow only as big as this page of the document
  // (0: one byte short of the first page); nullopt: no limit.
  std::optional<int> sizeLimitPage;
  std::string standardOutput;          // as in ToolSetup
  std::vector<std::string> inMessage;  // each also expanded
  // The whole pages left in "{out}"; nullopt for a command that writes none.
  std::optional<size_t> pagesKept;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class CommandLineWriteFailureTest : public ThreePageTest,
                                    public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(CommandLineWriteFailureTest, SaysWhyAndLeavesOnlyWholePages) {
  const WriteFailureCase& c = GetParam();
  ToolSetup setup;
  setup.standardOutput = c.standardOutput;
  if (c.sizeLimitPage) {
    setup.fileSizeLimit = SizeLimit(*c.sizeLimitPage);
    ASSERT_GT(pageBytes_[*c.sizeLimitPage].size(), *setup.fileSizeLimit) << "the next page fits";
  }
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Expand(arg));

  const ToolRun run = Tool(args, setup);
  EXPECT_EQ(run.exitCode, kExitFailure) << run.err;
  EXPECT_EQ(run.out, "");
  // A progress line for each page written, then the one line of the error.
  const std::vector<std::string> lines = ToolLines(run.err);
  ASSERT_EQ(lines.size(), c.pagesKept.value_or(0) + 1) << run.err;
  const std::string& error = lines.back();
  EXPECT_EQ(error.rfind("docleaf-host: ", 0), 0u) << error;
  for (const std::string& part : c.inMessage) {
    EXPECT_NE(error.find(Expand(part)), std::string::npos)
        << "\"" << Expand(part) << "\" not in: " << error;
  }
  if (c.pagesKept) ExpectOnlyWholePages(*c.pagesKept);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, CommandLineWriteFailureTest,
    ::testing::Values(WriteFailureCase{"ExtractWhenNoPageFits",
                                       {"extract", "{pdf}", "{out}"},
                                       0,
                                       "",
                                       {"cannot write {out}/0001.jpg", std::strerror(EFBIG)},
                                       0},
                      WriteFailureCase{"ExtractWhenTheSecondPageDoesNotFit",
                                       {"extract", "{pdf}", "{out}"},
                                       1,
                                       "",
                                       {"cannot write {out}/0002.jpg", std::strerror(EFBIG)},
                                       1},
                      WriteFailureCase{"CatIntoAFullDevice",
                                       {"cat", "{pdf}", "0002.jpg"},
                                       std::nullopt,
                                       "/dev/full",
                                       {"write error", std::strerror(ENOSPC)},
                                       std::nullopt}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) {
      return std::string(info.param.name);
    });

// A user's Ctrl-C, a kill, a closed terminal.
class CommandLineSignalTest : public ThreePageTest, public ::testing::WithParamInterface<int> {};

TEST_P(CommandLineSignalTest, InTheMiddleOfAPageLeavesOnlyWholePages) {
  const int signal = GetParam();
  ToolSetup setup;
  setup.faults = SignalInTheMiddleOfPage(signal, 2);

  const ToolRun run = Tool({"extract", pdf_, out_}, setup);
  // Dying of the signal itself tells whoever ran the tool why it stopped.
  EXPECT_EQ(run.signal, signal) << "exit status " << run.exitCode << "\n" << run.err;
  ExpectOnlyWholePages(1);
}

// Under nohup a closed terminal is no reason to stop.
TEST_F(ThreePageTest, AHangupIgnoredFromTheStartStaysIgnored) {
  ToolSetup setup;
  setup.ignoredSignals = {SIGHUP};
  setup.faults = SignalInTheMiddleOfPage(SIGHUP, 2);

  const ToolRun run = Tool({"extract", pdf_, out_}, setup);
  ASSERT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(NamesIn(out_), PageNames(3));
  // The interrupted write was finished by the tool's own loop.
  for (int page = 1; page <= 2; ++page) {
    EXPECT_TRUE(ReadFile(out_ + "/" + PageName(page)) == pageBytes_[page - 1]) << PageName(page);
  }
}

INSTANTIATE_TEST_SUITE_P(Tool, CommandLineSignalTest, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// ---------------------------------------------------------------------------
// A page is made as any new file is

struct NewFileCase {
  const char* name;
  mode_t umask;
  std::string defaultAcl;  // the folder's default ACL, as setfacl -m takes it; empty: none
};

void PrintTo(const NewFileCase& c, std::ostream* out) { *out << c.name; }

class CommandLineNewFileTest : public CommandLineTest,
                               public ::testing::WithParamInterface<NewFileCase> {
 protected:
  ToolRun Program(const std::string& program, const std::vector<std::string>& args,
                  ToolSetup setup = {}) {
    setup.program = program;
    return Tool(args, setup);
  }

  // getfacl's account of `path`, without the header that names it.
  std::string AclOf(const std::string& path) {
    const ToolRun run = Program("getfacl", {"--omit-header", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }
};

std::string Octal(mode_t mode) {
  std::ostringstream text;
  text << std::oct << mode;
  return text.str();
}

TEST_P(CommandLineNewFileTest, APageGetsTheModeAndAclATouchedFileGets) {
  const NewFileCase& c = GetParam();
  const std::string out = scratch_.Join("pages");
  ASSERT_TRUE(fs::create_directory(out));
  if (!c.defaultAcl.empty()) {
    if (::getxattr(out.c_str(), "system.posix_acl_default", nullptr, 0) < 0 &&
        errno == EOPNOTSUPP) {
      GTEST_SKIP() << "the file system of " << out << " has no ACLs";
    }
    const ToolRun acl = Program("setfacl", {"-d", "-m", c.defaultAcl, out});
    ASSERT_EQ(acl.exitCode, 0) << acl.err;
  }
  ToolSetup setup;
  setup.umask = c.umask;
  const ToolRun run = Tool({"extract", SamplePath(), out}, setup);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string touched = out + "/touched";
  ASSERT_EQ(Program("touch", {touched}, setup).exitCode, 0);

  const std::string touchedAcl = AclOf(touched);
  for (int page = 1; page <= pages_; ++page) {
    SCOPED_TRACE(PageName(page));
    const std::string path = out + "/" + PageName(page);
    EXPECT_EQ(Octal(ModeOf(path)), Octal(ModeOf(touched)));
    EXPECT_EQ(AclOf(path), touchedAcl);
  }
}

INSTANTIATE_TEST_SUITE_P(Tool, CommandLineNewFileTest,
                         ::testing::Values(NewFileCase{"Umask002", 002, ""},
                                           NewFileCase{"Umask027", 027, ""},
                                           NewFileCase{"DefaultAcl", 022, "u:65534:rw,g::rw"}),
                         [](const ::testing::TestParamInfo<NewFileCase>& info) {
                           return std::string(info.param.name);
                         });

// Some file systems refuse every mode change (a FAT partition mounted with
// a fixed owner); making a page must not need one.
TEST_F(CommandLineTest, ExtractWritesEveryPageWhereModeChangesAreRefused) {
  ToolSetup setup;
  setup.faults = {"DOCLEAF_FAULT_REFUSE_FCHMOD=1"};
  const std::string out = scratch_.Join("pages");
  const ToolRun run = Tool({"extract", SamplePath(), out}, setup);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NamesIn(out), PageNames(pages_));
}

}  // namespace
}  // namespace docleaf::files_test
