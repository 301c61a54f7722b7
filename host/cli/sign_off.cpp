// The sign-off of a change on the command line.
#include "host/cli/sign_off.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/store/sign_off.h"

namespace qevstore {
namespace {

// One line from stdin; on a terminal after prompt, with the echo off when
// hidden.
std::string readLine(const std::string& prompt, bool hidden) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    if (hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal && hidden) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool signOff(Session& session, const Invocation& invocation, const std::string& what, std::string* error) {
  // The session holds --reason, or the reason asked for at the terminal.
  std::string reason = session.reason().empty() ? invocation.text("reason") : session.reason();
  bool required = false;
  if (!signOffRequired(session.store(), &required, error)) {
    *error = "cannot read the store's sign-off setting: " + *error;
    return false;
  }
  if (!required) return session.setReason(reason, error);
  const std::string who = session.identity().login;
  const std::string password = readLine("password of " + who + " to sign off (" + what + "): ", true);
  if (!session.confirmPassword(password, error)) {
    *error = "not signed off, nothing done: " + *error;
    return false;
  }
  if (reason.empty() && ::isatty(STDIN_FILENO)) reason = readLine("reason: ", false);
  if (reason.empty()) {
    *error = "not signed off, nothing done: this store asks a reason for it (--reason TEXT)";
    return false;
  }
  return session.setReason(reason, error);
}

}  // namespace qevstore
