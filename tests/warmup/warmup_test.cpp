// Concurrent first renders must not take the host process down: the race
// program is run many times as a fresh process, because the fault lives in
// state that only the first render of a process creates.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 100;
constexpr int kAtOnce = 4;

pid_t StartRace(const std::string& program) {
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

bool EndedNormally(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the race `runs` times, a few processes at a time, and counts the runs
// that did not exit normally.
int FailedRuns(const std::string& program, int runs) {
  int failed = 0;
  for (int started = 0; started < runs; started += kAtOnce) {
    std::vector<pid_t> batch;
    for (int i = started; i < runs && i < started + kAtOnce; ++i)
      batch.push_back(StartRace(program));
    for (pid_t pid : batch) failed += (pid <= 0 || !EndedNormally(pid)) ? 1 : 0;
  }
  return failed;
}

TEST(FirstRenders, ManyFreshProcessesRacingTheirFirstRendersAllSurvive) {
  const int failed = FailedRuns(FIRST_RENDER_RACE, kRuns);
  std::printf("%d of %d runs did not exit normally\n", failed, kRuns);
  EXPECT_EQ(failed, 0);
}

}  // namespace
