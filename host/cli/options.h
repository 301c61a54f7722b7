// qevstore's command line. Each command declares its options in a table
// (name, argument, help text, allowed values); one parser built on
// getopt_long reads them, checks every value against the table, refuses
// by name what the table does not hold, and writes the help from the same
// table. Every command takes --help and --version; a command that opens a
// store takes the store options as well (--home, --connect, --plugin,
// --user).
//
// Exit codes, the same for every command: 0 done, 1 failed, 2 a usage error
// (an unknown option, a missing or bad argument, too many operands).
#ifndef QEV_HOST_CLI_OPTIONS_H
#define QEV_HOST_CLI_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

#include "host/store/session.h"

namespace qevstore {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What an option's argument may be; the parser checks it before the
// command runs.
enum class OptionKind {
  kFlag,        // no argument
  kText,        // any text
  kNumber,      // a decimal integer from low to high
  kChoice,      // one of values
  kChoiceList,  // a comma-separated list, each item one of values (or a number when numbersToo)
  kSize,        // WIDTHxHEIGHT, each side from low to high
  kPattern,     // a text that check accepts (its form is the argument's name)
};

struct OptionValue {
  std::string value;
  std::string meaning;
};

struct Option {
  std::string name;  // the long name, without the dashes
  OptionKind kind = OptionKind::kFlag;
  std::string argument;  // the argument's name in the help ("N", "WxH"); choices show their values
  std::string help;
  std::vector<OptionValue> values;  // kChoice, kChoiceList
  long long low = 0, high = 0;      // kNumber, kSize
  bool numbersToo = false;          // kChoiceList: an item may be a number instead
  bool (*check)(const std::string& value) = nullptr;  // kPattern
  char shortName = 0;
  bool required = false;

  // Modifiers for the tables: text("output", ...).alias('o').mandatory().
  Option& alias(char c) {
    shortName = c;
    return *this;
  }
  Option& mandatory() {
    required = true;
    return *this;
  }
};

// The builders of the option tables.
Option flag(std::string name, std::string help);
Option text(std::string name, std::string argument, std::string help);
Option number(std::string name, std::string argument, std::string help, long long low, long long high);
Option choice(std::string name, std::string help, std::vector<OptionValue> values);
Option choiceList(std::string name, std::string argument, std::string help, std::vector<OptionValue> values,
                  bool numbersToo);
Option size(std::string name, std::string help, int low, int high);
Option pattern(std::string name, std::string argument, std::string help, bool (*check)(const std::string&));
// --json: the command prints one JSON document on stdout instead of text.
Option jsonOption();
// --progress auto|always|never: when the progress bars are drawn on stderr.
Option progressOption();

class Invocation;

// The right a command needs before it reads or writes anything of the
// store: a level (host/store/rights.h), on the whole store (node 0, checked
// when its session starts) or on the nodes it names (checked by the
// command, through Session::require), and higher levels for some of its
// options or actions ({"repair", 8}: check --repair; {"put", 6}: sample
// put). Every command of the table declares one: there is no default.
class Needs {
 public:
  static Needs none() { return Needs(0, false); }
  static Needs onNodes(int level) { return Needs(level, false); }
  static Needs onStore(int level) { return Needs(level, true); }
  // A higher level when the option name is given or the first operand is name.
  Needs& when(std::string name, int level) {
    stronger_.emplace_back(std::move(name), level);
    return *this;
  }
  // The right that invocation needs.
  RightNeeded of(const Invocation& invocation) const;
  int level() const { return level_; }
  bool wholeStore() const { return wholeStore_; }
  const std::vector<std::pair<std::string, int>>& stronger() const { return stronger_; }

 private:
  Needs(int level, bool wholeStore) : level_(level), wholeStore_(wholeStore) {}
  int level_;
  bool wholeStore_;
  std::vector<std::pair<std::string, int>> stronger_;
};

struct Command {
  std::string name;
  std::string operands;  // e.g. "NODE", "[HOME]", "LISTFILE"; a bracketed word may be left out
  std::string summary;
  std::vector<Option> options;
  bool opensStore = false;  // takes the store options and gets them in Invocation::session
  int (*run)(const Invocation& invocation) = nullptr;
  Needs needs;  // no default: a command without it does not compile
  // The words the first operand is one of (sample's actions, type's kinds);
  // empty where it is a file, a node or a number.
  std::vector<std::string> actions = {};
};

// A command line read against its command's table: the operands and the
// options given, every value checked already.
class Invocation {
 public:
  explicit Invocation(const Command& command) : command_(&command) {}

  const Command& command() const { return *command_; }
  const std::vector<std::string>& operands() const { return operands_; }
  bool has(const std::string& name) const;
  // The last value given for the option, or fallback.
  std::string text(const std::string& name, const std::string& fallback = "") const;
  int number(const std::string& name, int fallback) const;
  // A kSize option: sets width and height when it was given.
  void size(const std::string& name, int* width, int* height) const;
  // A kChoiceList option: its items, from every time it was given.
  std::vector<std::string> items(const std::string& name) const;
  // Every option in the order given: long name and value ("" for a flag).
  const std::vector<std::pair<std::string, std::string>>& given() const { return given_; }

  // The store options (home already absolute) of a command that opens a store.
  SessionOptions session;

  // Prints a usage error for this command and returns kExitUsage.
  int usageError(const std::string& message) const;

 private:
  friend int runCommand(const Command& command, const std::vector<std::string>& args);
  const Command* command_;
  std::vector<std::string> operands_;
  std::vector<std::pair<std::string, std::string>> given_;
};

// Reads args (what follows the command's name) against the command's table
// and runs it. Its exit code; kExitUsage after printing what was wrong, 0
// after --help or --version.
int runCommand(const Command& command, const std::vector<std::string>& args);

// The help of a command, generated from its table.
std::string commandHelp(const Command& command);
// One line: "qevstore NAME OPERANDS REQUIRED-OPTIONS [OPTIONS]".
std::string commandSynopsis(const Command& command);
// Every option a command takes, with the store options and --help and
// --version: what the shell completion offers.
std::vector<Option> allOptions(const Command& command);

// "qevstore VERSION".
std::string versionLine();

// The home directory when no --home is given: $QEV_HOME, else
// $XDG_DATA_HOME/qevstore, else ~/.local/share/qevstore.
std::string defaultHome();
// path as an absolute, normalised path without a trailing slash.
std::string absoluteHome(const std::string& path);

// text wrapped into lines of at most width characters, the lines after the
// first indented by indent; the first starts at firstColumn.
std::string wrapped(const std::string& text, size_t indent, size_t width, size_t firstColumn);

// "1 container", "2 containers": count with the noun, plural when it is not 1.
std::string counted(long long count, const std::string& noun);

// Helpers for the commands' own values.
bool parseInt(const std::string& text, int* value);
// WIDTHxHEIGHT, each side from minSide to maxSide.
bool parseSize(const std::string& text, int minSide, int maxSide, int* width, int* height);

}  // namespace qevstore

#endif
