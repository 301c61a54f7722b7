// Child processes of a test: a program started with its output in files,
// or a function run in a forked child; started behind a gate so that many
// begin together, waited for with a deadline, and killed by their pids when
// they outlive it. The one process runner of every test program.
#ifndef QEV_TESTING_PROCESS_H
#define QEV_TESTING_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/scratch_dir.h"

namespace qev::testing {

// One child process: its pid while it runs, its exit status, and the files
// that take its standard output and error.
struct Process {
  pid_t pid = -1;
  int status = -1;  // the exit status; -1 while running, or when killed by a signal
  bool signalled = false;
  std::string outPath;
  std::string errPath;
  std::string out() const { return readFile(outPath); }
  std::string err() const { return readFile(errPath); }
  bool started() const { return pid > 0 || status >= 0 || signalled; }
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
  // In the child: waits until the parent opens the gate.
  void pass() const {
    ::close(fds_[1]);
    char c;
    while (::read(fds_[0], &c, 1) > 0) {
    }
  }
  void open() {
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  int fds_[2];
};

// Runs body in a forked child (behind the gate, when one is given); the
// child exits with body's result. Output goes to outPath and errPath when
// they are given, else where the test's goes.
inline Process startFunction(const std::function<int()>& body, const StartGate* gate = nullptr,
                             const std::string& outPath = "", const std::string& errPath = "") {
  Process p;
  p.outPath = outPath;
  p.errPath = errPath;
  const int out = outPath.empty() ? -1 : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = errPath.empty() ? -1 : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if ((!outPath.empty() && out < 0) || (!errPath.empty() && err < 0)) {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return p;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (gate != nullptr) gate->pass();
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::_exit(body());
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  p.pid = pid > 0 ? pid : -1;
  return p;
}

// Starts the program argv[0] with the words of argv (no shell); output goes
// to outPath and errPath. With a gate, it waits for the gate to open.
inline Process startProgram(std::vector<std::string> argv, const std::string& outPath, const std::string& errPath,
                            const StartGate* gate = nullptr) {
  std::vector<char*> words;
  for (std::string& w : argv) words.push_back(w.data());
  words.push_back(nullptr);
  return startFunction(
      [&words] {
        ::execv(words[0], words.data());
        return 127;
      },
      gate, outPath, errPath);
}

// Starts a shell command line (for the tests that need redirections or
// variables); "exec" first, so that the pid is the program's own.
inline Process startShell(const std::string& command, const std::string& outPath, const std::string& errPath) {
  return startProgram({"/bin/sh", "-c", "exec " + command}, outPath, errPath);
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

inline bool running(Process& p) { return !reap(p, false); }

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
    bool any = false;
    for (Process& p : processes) any = running(p) || any;
    if (!any) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      all = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (Process& p : processes) killNow(p);
  return all;
}

// The exit status once the process ends within the limit; -1 when it does
// not (it is killed then) or dies of a signal.
inline int finish(Process& p, std::chrono::milliseconds limit) {
  std::vector<Process> one{p};
  waitAll(one, limit);
  p = one[0];
  return p.status;
}

// A process that is killed when it goes out of scope, for a test that
// leaves a program running in the background while it works.
class Background {
 public:
  Background() = default;
  ~Background() { killNow(process_); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool start(Process p) {
    killNow(process_);
    process_ = std::move(p);
    return process_.pid > 0;
  }
  Process& process() { return process_; }
  std::string out() const { return process_.out(); }
  std::string err() const { return process_.err(); }
  bool running() { return qev::testing::running(process_); }
  int finish(std::chrono::milliseconds limit) { return qev::testing::finish(process_, limit); }

 private:
  Process process_;
};

// text as one word for sh: between single quotes, a quote written '\''.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qev::testing

#endif
