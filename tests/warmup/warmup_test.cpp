// Concurrent first renders must not take the host process down: the race
// program runs the race many times, each time in a fresh process, because
// the fault lives in state that only the first render of a process creates.
// Without the warm-up the fault shows in the sanitizer tree, where the
// object lost or freed twice by racing first renders is caught at once or
// by the leak check at exit; the plain tree seldom sees it. The run count
// would give even a fault that struck only one run in a hundred a 95%
// chance of showing (1 - 0.99^300). Pointing DOCLEAF_LIBRARY at
// docleaf_nowarmup shows the test failing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace {

constexpr int kRuns = 300;

// Starts the race program for `runs` runs and answers its wait status, or
// -1 when it could not be started or waited for.
int RunRace(const std::string& program, int runs) {
  const std::string runsText = std::to_string(runs);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(runsText.c_str()),
                        nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

std::string Describe(int status) {
  if (status == -1) return "could not be run";
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

TEST(FirstRenders, ManyFreshProcessesRacingTheirFirstRendersAllSurvive) {
  // The race program exits 0 only when every one of its runs exited
  // normally; it prints how many did not, after their own reports.
  const int status = RunRace(FIRST_RENDER_RACE, kRuns);
  EXPECT_EQ(Describe(status), "exited with 0")
      << FIRST_RENDER_RACE << " " << kRuns << ": see its output above";
}

}  // namespace
