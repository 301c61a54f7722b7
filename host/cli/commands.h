// qevstore's commands: each file registers its own with QEVSTORE_COMMAND;
// most of them work in a Session (host/store/session.h).
#ifndef QEV_HOST_CLI_COMMANDS_H
#define QEV_HOST_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "host/store/session.h"

namespace qevstore {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // one line: arguments
  const char* summary;  // one line: what it does
  int (*run)(const Args& args);
};

// Registers a command at start-up.
struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};
const std::vector<Command>& commands();

#define QEVSTORE_COMMAND(id, name, usage, summary, fn) \
  static const ::qevstore::CommandRegistration id##_registration({name, usage, summary, fn})

// Takes the options of every command that opens a store out of args:
//   --home DIR       the home directory (default $QEV_HOME, else ./qevhome)
//   --connect STR    an ODBC connection string instead of HOME/data/qevstore.db
//   --plugin PATH    the plug-in (default: qev_lnt.so beside qevstore)
//   --user N         the logged-in user (default 1)
// false with a message on a bad value.
bool takeCommonOptions(Args& args, SessionOptions* options, std::string* error);

// Helpers for command-line parsing: --name VALUE pairs and flags.
bool takeOption(Args& args, const std::string& name, std::string* value);
bool takeFlag(Args& args, const std::string& name);
bool parseInt(const std::string& text, int* value);
// The window of render and select without --size.
constexpr int kDefaultWindowWidth = 1280;
constexpr int kDefaultWindowHeight = 960;
// WIDTHxHEIGHT, each side from minSide to maxSide.
bool parseSize(const std::string& text, int minSide, int maxSide, int* width, int* height);

// Prints "qevstore: message" to stderr and returns the exit code 1 (2 for usage).
int fail(const std::string& message);
int usageError(const Command& command, const std::string& message);

}  // namespace qevstore

#endif
