// qevstore's commands: each file declares its own, with its option table
// (host/cli/options.h), and registers it with QEVSTORE_COMMAND; most of them
// work in a Session (host/store/session.h).
#ifndef QEV_HOST_CLI_COMMANDS_H
#define QEV_HOST_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/store/session.h"

namespace qevstore {

// Registers a command at start-up.
struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};
const std::vector<Command>& commands();

// QEVSTORE_COMMAND(tree, "tree", "NODE", "Prints ...", {options...}, true, runTree);
#define QEVSTORE_COMMAND(id, ...) \
  static const ::qevstore::CommandRegistration id##_registration(::qevstore::Command{__VA_ARGS__})

// The window of render and select without --size.
constexpr int kDefaultWindowWidth = 1280;
constexpr int kDefaultWindowHeight = 960;

// Prints "qevstore: message" to stderr and returns kExitFailure.
int fail(const std::string& message);

}  // namespace qevstore

#endif
