// qpdf does the encryption because writing AES-256 handlers by hand would
// only test our own understanding of the format, not poppler's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace docleaf::testing {
namespace {

// Runs the program with arguments passed straight to exec (no shell) and
// its output discarded; returns the exit status, or -1 if it did not run.
int RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> EncryptWithQpdf(const std::string& pdf, const std::string& userPassword,
                                           const std::string& ownerPassword) {
  try {
    TempDir dir;
    const std::string in = dir.Write("in.pdf", pdf);
    const std::string out = dir.Join("out.pdf");
    // Exit status 3 means qpdf wrote the file but had warnings.
    const int status = RunQuietly(
        {"qpdf", "--encrypt", userPassword, ownerPassword, "256", "--", in, out});
    if (status != 0 && status != 3) return std::nullopt;
    return ReadFile(out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace docleaf::testing
