// Support for tests that run several qevstore processes at once: starting
// them behind a gate so that they begin together, waiting for them with a
// deadline, and killing the ones still running, by their pids.
#ifndef QEV_HOST_CLI_PROCESS_TEST_SUPPORT_H
#define QEV_HOST_CLI_PROCESS_TEST_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/command_test_support.h"

namespace qevstore::testing {

// One qevstore process: its pid while it runs, its exit status, and the
// files that take its standard output and error.
struct Process {
  pid_t pid = -1;
  int status = -1;  // the exit status; -1 while running, or when killed by a signal
  bool signalled = false;
  std::string outPath;
  std::string errPath;
  std::string out() const { return readFile(outPath); }
  std::string err() const { return readFile(errPath); }
};

// A gate that holds processes back until it opens: each waits on a pipe
// that reaches its end when the parent closes the writing side.
class StartGate {
 public:
  StartGate() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~StartGate() { open(); }
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void open() {
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  int fds_[2];
};

// Starts qevstore with the words given; output goes to outPath and errPath.
// With a gate, the process waits for it to open before it runs qevstore.
inline Process startQevstore(const std::vector<std::string>& arguments, const std::string& outPath,
                             const std::string& errPath, const StartGate* gate = nullptr) {
  Process p;
  p.outPath = outPath;
  p.errPath = errPath;
  std::vector<std::string> words{QEVSTORE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return p;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (gate != nullptr) {
      ::close(gate->writeEnd());
      char c;
      while (::read(gate->readEnd(), &c, 1) > 0) {
      }
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  p.pid = pid;
  return p;
}

// Waits for the process to end; false when it is still running.
inline bool reap(Process& p, bool block) {
  if (p.pid <= 0) return true;
  int raw = 0;
  if (::waitpid(p.pid, &raw, block ? 0 : WNOHANG) != p.pid) return false;
  p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  p.signalled = WIFSIGNALED(raw);
  p.pid = 0;
  return true;
}

// Kills the process with SIGKILL, if it still runs, and reaps it.
inline void killNow(Process& p) {
  if (p.pid <= 0) return;
  ::kill(p.pid, SIGKILL);
  reap(p, true);
}

// Waits for every process until the deadline, then kills those left.
// Returns false when one had to be killed.
inline bool waitAll(std::vector<Process>& processes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool all = true;
  for (;;) {
    bool running = false;
    for (Process& p : processes) running = !reap(p, false) || running;
    if (!running) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      all = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (Process& p : processes) killNow(p);
  return all;
}

}  // namespace qevstore::testing

#endif
