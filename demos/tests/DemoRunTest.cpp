// What every demonstration program does with the options they share, run as
// the built programs: a run that cannot write what it was asked to, or
// whose scripted part failed, says why and ends with exit code 1 (never
// hangs); a sound option on another host than the headless one ends with 2;
// a wrong option prints the usage with the program's own options.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace demo_run_test {

namespace fs = std::filesystem;

struct TRun {
  int Code = -1;  // the exit code; -1 when it did not end by itself in time
  std::string Said;  // standard output and error together
};

// Runs a program in `dir` with the variables set (an empty value unsets
// one); a program still running after a minute is killed.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& environment, const fs::path& dir) {
  TRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    for (const auto& [name, value] : environment) {
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;  // its output closed: it is ending
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd fd{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    ended = got <= 0;
    if (got > 0) run.Said.append(buffer, std::size_t(got));
  }
  close(out[0]);
  int status = 0;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  waitpid(pid, &status, 0);
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class DemoRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("qk-demo-run-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  fs::path FDir;
};

const std::vector<std::pair<std::string, std::string>> kHeadless = {{"QK_HOST", "headless"}};

TEST_F(DemoRunTest, ARunThatCannotWriteOrWhoseScriptFailsSaysWhyAndEndsWithOne) {
  // TapeWriter records into test.wav in its folder: a folder there is in the way.
  fs::create_directories(FDir / "test.wav");
  const std::string missing = Path("missing/file");
  struct {
    const char* Name;
    std::string Program;
    std::vector<std::string> Args;
    int Code;
    std::string Says;
  } cases[] = {
      {"a screenshot into a missing folder", QK_PLAYPANEL, {"--frames", "5", "--screenshot", missing + ".bmp"}, 1,
       missing + ".bmp"},
      {"the sound into a missing folder", QK_PLAYPANEL, {"--frames", "5", "--sound-out", missing + ".wav"}, 1,
       missing + ".wav"},
      {"a screenshot of a program with frames of its own", QK_LUMADEMO,
       {"--frames", "3", "--screenshot", missing + ".bmp"}, 1, missing + ".bmp"},
      {"a recording that cannot start", QK_TAPEWRITER, {"--record", "--tone", "440", "--frames", "5"}, 1,
       "test.wav"},
      {"a screenshot that can be written", QK_PLAYPANEL, {"--frames", "5", "--screenshot", Path("shot.bmp")}, 0,
       "the last frame is in " + Path("shot.bmp")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = RunProgram(c.Program, c.Args, kHeadless, FDir);
    EXPECT_EQ(run.Code, c.Code) << run.Said;
    EXPECT_NE(run.Said.find(c.Says), std::string::npos) << run.Said;
  }
}

// The program ends there, with its threads running: nothing turns that
// into an abort.
TEST_F(DemoRunTest, ASoundOptionOnTheSdl2HostEndsWithTwo) {
  const TRun run = RunProgram(QK_PLAYPANEL, {"--sound-out", Path("x.wav"), "--frames", "10"},
                       {{"QK_HOST", "sdl2"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}}, FDir);
  EXPECT_EQ(run.Code, 2) << run.Said;
  EXPECT_EQ(run.Said, "--sound-out and --tone work on the headless host only (QK_HOST=headless)\n");
}

TEST_F(DemoRunTest, AWrongOptionPrintsTheUsageWithTheProgramsOwnOptions) {
  const std::string shared = "[--frames N] [--screenshot FILE.bmp] [--sound-out FILE.wav] [--tone HZ]\n";
  struct {
    std::string Program;
    std::string Own;
  } cases[] = {
      {QK_SPRITEWALK, "[--walk] "},
      {QK_PLAYPANEL, "[--play FILE.wav] "},
      {QK_TAPEWRITER, "[--record] "},
      {QK_LUMADEMO, ""},
      {QK_ECHOMONITOR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program);
    const TRun run = RunProgram(c.Program, {"--bogus", "1"}, kHeadless, FDir);
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(run.Said, "usage: " + c.Program + " " + c.Own + shared);
  }
}

}  // namespace demo_run_test
