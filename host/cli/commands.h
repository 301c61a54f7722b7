// qevstore's commands: each file registers its own with QEVSTORE_COMMAND, and
// a Session sets up what most commands need (home, store, host services,
// the loaded plug-in, an open module).
#ifndef QEV_HOST_CLI_COMMANDS_H
#define QEV_HOST_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "host/store/plugin_loader.h"
#include "host/store/schema.h"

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

// Options every command that opens a store accepts:
//   --home DIR       the home directory (default $QEV_HOME, else ./qevhome)
//   --connect STR    an ODBC connection string instead of HOME/data/qevstore.db
//   --plugin PATH    the plug-in (default: qev_lnt.so beside qevstore)
//   --user N         the logged-in user (default 1)
struct CommonOptions {
  std::string home;
  std::string connect;
  std::string plugin;
  int user = 1;
};

// Takes the common options out of args; false with a message on a bad value.
bool takeCommonOptions(Args& args, CommonOptions* options, std::string* error);

// Connected store, host services answering for it, the plug-in loaded and
// qev_open called. The destructor calls qev_close.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool start(const CommonOptions& options, std::string* error);
  Plugin& plugin() { return plugin_; }
  qev::db::Connection& store() { return store_; }
  const std::string& home() const { return home_; }
  unsigned char* pluginTable() { return table_.data(); }

 private:
  qev::db::Connection store_;
  Plugin plugin_;
  std::vector<unsigned char> table_;
  std::string home_;
  bool open_ = false;
};

// Helpers for command-line parsing: --name VALUE pairs and flags.
bool takeOption(Args& args, const std::string& name, std::string* value);
bool takeFlag(Args& args, const std::string& name);
bool parseInt(const std::string& text, int* value);

// Prints "qevstore: message" to stderr and returns the exit code 1 (2 for usage).
int fail(const std::string& message);
int usageError(const Command& command, const std::string& message);

}  // namespace qevstore

#endif
