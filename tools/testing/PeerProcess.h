#pragma once
// A program started by a test as a separate process, with its standard input
// and output on pipes: the lines it prints are kept, so that a test can wait
// for one; closing its input asks it to end. Tests of programs that talk over
// the network start several and kill some with SIGKILL.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qk_testing {

// A UDP port that was free a moment ago: each test takes its own, so that
// tests running at the same time never meet.
inline std::uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return ntohs(a.sin_port);
}

class TPeerProcess {
public:
  using TClock = std::chrono::steady_clock;

  TPeerProcess(const std::string& program, std::vector<std::string> args,
               std::chrono::seconds deadline = std::chrono::seconds(45))
      : FDeadline(deadline) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;  // no other peer inherits them
    FPid = fork();
    if (FPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]), close(out[1]);
    FIn = in[1], FOut = out[0];
  }
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;
  ~TPeerProcess() {
    if (FIn >= 0) close(FIn);
    if (FPid > 0 && !FGone && !WaitExit()) kill(FPid, SIGKILL), waitpid(FPid, nullptr, 0);
    if (FOut >= 0) close(FOut);
  }

  // Waits for a line that starts with `start`: the whole line, or "" past the deadline.
  std::string WaitLine(const std::string& start) {
    for (const TClock::time_point until = TClock::now() + FDeadline;;) {
      for (const std::string& line : FLines) {
        if (line.compare(0, start.size(), start) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
      if (left <= 0 || !ReadMore(int(left))) return "";
    }
  }
  // Whether a line starting with `start` has come by now.
  bool Saw(const std::string& start) {
    while (ReadMore(0)) {
    }
    return std::any_of(FLines.begin(), FLines.end(),
                       [&](const std::string& l) { return l.compare(0, start.size(), start) == 0; });
  }
  const std::vector<std::string>& Lines() const noexcept { return FLines; }
  // Every line so far, for a failure's message.
  std::string Transcript() {
    while (ReadMore(0)) {
    }
    std::string all;
    for (const std::string& line : FLines) all += line + "\n";
    return all;
  }
  void Kill() {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FGone = true;
  }
  // Ends its input and waits for a clean exit.
  bool Finish() {
    close(FIn);
    FIn = -1;
    return WaitExit();
  }

private:
  bool ReadMore(int ms) {
    pollfd fd{FOut, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(FOut, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        FPartial += buffer[i];
      } else {
        FLines.push_back(FPartial);
        FPartial.clear();
      }
    }
    return true;
  }
  bool WaitExit() {
    for (const TClock::time_point until = TClock::now() + FDeadline; TClock::now() < until;) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FGone = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      ReadMore(20);
    }
    return false;
  }

  std::chrono::seconds FDeadline;
  pid_t FPid = -1;
  int FIn = -1, FOut = -1;
  bool FGone = false;
  std::vector<std::string> FLines;
  std::string FPartial;
};

}  // namespace qk_testing
