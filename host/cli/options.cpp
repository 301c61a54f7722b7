// The option tables of qevstore's commands: the parser (getopt_long), the
// checks of the values, the generated help and the default home.
#include "host/cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host/store/data_source.h"

#ifndef QEV_VERSION
// Used when the build defines no QEV_VERSION; versionLine then gives "qevstore 0".
#define QEV_VERSION "0"
#endif

namespace qevstore {

// ---- the builders ------------------------------------------------------------

Option flag(std::string name, std::string help) {
  // The kind is left at its default, kFlag. The other builders start from this one through text(),
  // then overwrite the kind and fill the fields that belong to it.
  Option o;
  o.name = std::move(name);
  o.help = std::move(help);
  return o;
}

Option text(std::string name, std::string argument, std::string help) {
  Option o = flag(std::move(name), std::move(help));
  o.kind = OptionKind::kText;
  o.argument = std::move(argument);
  return o;
}

// The bounds are inclusive. A high of INT_MAX means no upper limit worth naming, and checkValue
// words its refusal accordingly.
Option number(std::string name, std::string argument, std::string help, long long low, long long high) {
  Option o = text(std::move(name), std::move(argument), std::move(help));
  o.kind = OptionKind::kNumber;
  o.low = low;
  o.high = high;
  return o;
}

Option choice(std::string name, std::string help, std::vector<OptionValue> values) {
  // The argument's name starts empty because it is put together from the values below: auto,
  // always and never become "auto|always|never". The help, the synopsis and checkValue's refusal
  // all show that text, so they follow the table when a value is added.
  Option o = text(std::move(name), "", std::move(help));
  o.kind = OptionKind::kChoice;
  o.values = std::move(values);
  for (const OptionValue& v : o.values) o.argument += (o.argument.empty() ? "" : "|") + v.value;
  return o;
}

Option choiceList(std::string name, std::string argument, std::string help, std::vector<OptionValue> values,
                  bool numbersToo) {
  Option o = text(std::move(name), std::move(argument), std::move(help));
  o.kind = OptionKind::kChoiceList;
  o.values = std::move(values);
  // When set, checkValue also takes an item that parseInt can read, with no range check beyond
  // that of an int.
  o.numbersToo = numbersToo;
  return o;
}

Option size(std::string name, std::string help, int low, int high) {
  Option o = text(std::move(name), "WxH", std::move(help));
  // low and high bound each side on its own, not the area: both the width and the height must lie
  // within them.
  o.kind = OptionKind::kSize;
  o.low = low;
  o.high = high;
  return o;
}

Option pattern(std::string name, std::string argument, std::string help, bool (*check)(const std::string&)) {
  Option o = text(std::move(name), std::move(argument), std::move(help));
  o.kind = OptionKind::kPattern;
  // A null check accepts any text. When check refuses, the message reads "is not" followed by the
  // argument's name, so that name should describe the form expected.
  o.check = check;
  return o;
}

Option jsonOption() { return flag("json", "print the result as one JSON document on stdout"); }

Option progressOption() {
  return choice("progress", "when to draw the progress bars on stderr",
                {{"auto", "only when stderr is a terminal (the default)"},
                 {"always", "also into a file or a pipe: the last state of each bar, once"},
                 {"never", "not at all"}});
}

// ---- values ------------------------------------------------------------------

std::string counted(long long count, const std::string& noun) {
  // Adds a plain "s" for any count but 1, zero included, so it suits nouns with a regular plural.
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool parseInt(const std::string& text, int* value) {
  // Needed as a case of its own: strtol reads an empty text as 0 and leaves end on the terminator,
  // which the test below would accept.
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Refuses trailing text ("12a") and numbers outside int, which a wider long can still hold. The
  // caller's value is left untouched on failure, and Invocation::number relies on that to keep its
  // fallback.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parseSize(const std::string& text, int minSide, int maxSide, int* width, int* height) {
  // Splits at the first x: "640x480" gives 640 and 480, while "1x2x3" leaves "2x3" for the height,
  // which parseInt refuses. Width and height are written together after both have passed, so a
  // failure never changes just one of them.
  const size_t x = text.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !parseInt(text.substr(0, x), &w) || !parseInt(text.substr(x + 1), &h)) return false;
  if (w < minSide || h < minSide || w > maxSide || h > maxSide) return false;
  *width = w;
  *height = h;
  return true;
}

namespace {

// Gives one item more than there are commas, and keeps empty ones: "a,,b" becomes "a", "" and "b",
// and an empty text becomes one empty item. checkValue therefore sees a stray comma as an item and
// refuses it unless the table lists an empty value.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(',', start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

bool isValue(const Option& o, const std::string& value) {
  for (const OptionValue& v : o.values)
    if (v.value == value) return true;
  return false;
}

std::string valueNames(const Option& o) {
  std::string names;
  for (const OptionValue& v : o.values) names += (names.empty() ? "" : ", ") + v.value;
  return names;
}

// "" when value suits the option, else what is wrong with it.
std::string checkValue(const Option& o, const std::string& value) {
  const std::string quoted = "'" + value + "'";
  int n = 0, w = 0, h = 0;
  switch (o.kind) {
    case OptionKind::kFlag:
    case OptionKind::kText:
      return "";
    case OptionKind::kNumber:
      // parseInt also fails on a number too large for an int, so such a value is reported here and
      // not as out of range.
      if (!parseInt(value, &n)) return quoted + " is not a number";
      if (n < o.low || n > o.high) {
        // With --user, whose range starts at 1 and ends at INT_MAX, the value 0 gives "'0' is
        // below 1" and spares the user the huge upper limit.
        if (o.high == INT_MAX) return quoted + " is below " + std::to_string(o.low);
        return quoted + " is not from " + std::to_string(o.low) + " to " + std::to_string(o.high);
      }
      return "";
    case OptionKind::kChoice:
      return isValue(o, value) ? "" : quoted + " is not one of " + o.argument;
    case OptionKind::kChoiceList:
      // One bad item refuses the whole list, and the message quotes that item alone rather than
      // the full value.
      for (const std::string& item : splitCommas(value))
        if (!isValue(o, item) && !(o.numbersToo && parseInt(item, &n)))
          return "'" + item + "' is not one of " + valueNames(o) + (o.numbersToo ? " or a number" : "");
      return "";
    case OptionKind::kSize:
      // The sides read here are dropped; Invocation::size parses the stored text again when the
      // command asks for them.
      if (!parseSize(value, static_cast<int>(o.low), static_cast<int>(o.high), &w, &h))
        return quoted + " is not WIDTHxHEIGHT with each side from " + std::to_string(o.low) + " to " +
               std::to_string(o.high);
      return "";
    case OptionKind::kPattern:
      return o.check == nullptr || o.check(value) ? "" : quoted + " is not " + o.argument;
  }
  return "";
}

// ---- the tables every command shares ----------------------------------------

std::vector<Option> storeOptions() {
  return {
      text("home", "DIR", "the home directory (default $QEV_HOME, else $XDG_DATA_HOME/qevstore)"),
      text("connect", "ODBC",
           "an ODBC connection string, without a password (default: the one the home remembers, else its "
           "SQLite file HOME/data/qevstore.db)"),
      text("read-connect", "ODBC",
           "an ODBC connection string for the commands that only read, a standby for example, with the "
           "store's password (default: [STORE] ReadConnect of the home, else the store connection)"),
      text("password-file", "FILE",
           "a file, readable by its owner only, whose first line is the store's password (default: "
           "$QEV_PASSWORD, else the file the home remembers)"),
      text("plugin", "PATH",
           "the plug-in (default: $QEV_LNT_PLUGIN, else the installed one, ../lib/qevstore/plugins/qev_lnt.so "
           "from qevstore's folder, else qev_lnt.so beside qevstore)"),
      number("user", "N",
             "act for user N: for the store's administrator on a SQLite store only (the user is otherwise the "
             "login, or the database role)",
             1, INT_MAX),
      text("reason", "TEXT", "why the command is run: written into every audit row it makes"),
  };
}

std::vector<Option> standardOptions() {
  return {flag("help", "print this help and exit").alias('h'), flag("version", "print the version and exit")};
}

// Gives "-h, --help" for an option with a short name and "--home DIR" for one without; a flag
// shows no argument.
std::string optionLabel(const Option& o) {
  std::string label = o.shortName != 0 ? std::string("-") + o.shortName + ", --" + o.name : "--" + o.name;
  if (o.kind != OptionKind::kFlag) label += " " + o.argument;
  return label;
}

}  // namespace

std::string wrapped(const std::string& text, size_t indent, size_t width, size_t firstColumn) {
  std::istringstream words(text);
  std::string word, out;
  size_t column = firstColumn;
  bool first = true;
  while (words >> word) {
    // The 1 stands for the space before the word, so a line may fill width exactly. The first word
    // is placed without this test, and a word longer than a line is never split: it stands on a
    // line of its own and runs over.
    if (!first && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      // Counting restarts at the indent, since those blanks take up part of the new line's width.
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

namespace {

void appendOptionHelp(std::string* out, const Option& o) {
  constexpr size_t kColumn = 24, kWidth = 79;
  std::string line = "  " + optionLabel(o);
  // At least two blanks must separate the label from its help. "  --password-file FILE" is 22
  // characters long and just fits before column 24; "  --progress auto|always|never" has 30, so
  // its help starts on the next line.
  if (line.size() + 2 > kColumn) {
    line += "\n" + std::string(kColumn, ' ');
  } else {
    line += std::string(kColumn - line.size(), ' ');
  }
  *out += line + wrapped(o.help + (o.required ? " (required)" : ""), kColumn, kWidth, kColumn) + "\n";
  for (const OptionValue& v : o.values) {
    std::string item = std::string(kColumn + 2, ' ') + v.value;
    // Meanings line up at column 34. "auto" ends at 30 and gets four blanks; a value of eight
    // characters or more gets a single one and pushes its meaning to the right, which is why
    // wrapped is told the item's real size as its first column.
    item += std::string(item.size() < kColumn + 10 ? kColumn + 10 - item.size() : 1, ' ');
    *out += item + wrapped(v.meaning, kColumn + 10, kWidth, item.size()) + "\n";
  }
}

struct OperandCounts {
  size_t least = 0, most = 0;
};

// Derives the limits from the same operand text that the help shows, so the two cannot drift
// apart: "NODE [HOME]" gives least 1 and most 2, and an empty text gives 0 and 0, which refuses
// any operand.
OperandCounts operandCounts(const Command& c) {
  OperandCounts counts;
  std::istringstream words(c.operands);
  std::string word;
  while (words >> word) {
    // "PATH..." takes one or more, "[PATH...]" any number.
    const bool many = word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0;
    counts.most = many ? SIZE_MAX : counts.most + 1;
    if (word.front() != '[') ++counts.least;
  }
  return counts;
}

}  // namespace

// ---- help --------------------------------------------------------------------

std::vector<Option> allOptions(const Command& command) {
  // The position in this list is what getoptTables encodes in each long option's code, so the
  // parser must use one and the same list for the tables and for the lookups.
  std::vector<Option> all = command.options;
  if (command.opensStore)
    for (Option& o : storeOptions()) all.push_back(std::move(o));
  for (Option& o : standardOptions()) all.push_back(std::move(o));
  return all;
}

std::string commandSynopsis(const Command& command) {
  std::string line = "qevstore " + command.name;
  if (!command.operands.empty()) line += " " + command.operands;
  // Looks at the command's own options alone; none of the store or standard options is marked
  // required. The short form is preferred, so an option output with alias o and argument FILE
  // appears as " -o FILE".
  for (const Option& o : command.options) {
    if (!o.required) continue;
    line += o.shortName != 0 ? std::string(" -") + o.shortName : " --" + o.name;
    if (o.kind != OptionKind::kFlag) line += " " + o.argument;
  }
  return line + " [OPTIONS]";
}

std::string commandHelp(const Command& command) {
  std::string out = "usage: " + commandSynopsis(command) + "\n\n";
  out += wrapped(command.summary, 0, 79, 0) + "\n";
  if (!command.options.empty()) {
    out += "\noptions:\n";
    for (const Option& o : command.options) appendOptionHelp(&out, o);
  }
  // Shown under the same condition by which allOptions lets the parser accept these options, so
  // the help does not offer them where they would be refused.
  if (command.opensStore) {
    out += "\nthe store:\n";
    for (const Option& o : storeOptions()) appendOptionHelp(&out, o);
  }
  out += "\n";
  for (const Option& o : standardOptions()) appendOptionHelp(&out, o);
  out += "\nExit status: 0 done, 1 failed, 2 a usage error.\n";
  return out;
}

std::string versionLine() { return std::string("qevstore ") + QEV_VERSION; }

// ---- the home ----------------------------------------------------------------

std::string absoluteHome(const std::string& path) {
  std::string home = path;
  // With an error code the call does not throw when the current directory cannot be read; the path
  // then stays as it was given. Normalising works on the text alone: from /srv/work, "../data/"
  // becomes "/srv/data/", and the loop below drops the last slash but keeps a lone "/".
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(home, ec);
  if (!ec) home = absolute.lexically_normal().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string defaultHome() {
  // A variable that is set but empty counts as not set, here and for HOME below.
  if (const char* env = std::getenv("QEV_HOME"); env != nullptr && *env != '\0') return env;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory
  // rules ask.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return std::string(data) + "/qevstore";
  const char* home = std::getenv("HOME");
  // Without HOME the result starts at "." and is relative; takeStoreOptions passes it through
  // absoluteHome, which ties it to the current directory.
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.local/share/qevstore";
}

// ---- the invocation ----------------------------------------------------------

bool Invocation::has(const std::string& name) const {
  for (const auto& g : given_)
    if (g.first == name) return true;
  return false;
}

std::string Invocation::text(const std::string& name, const std::string& fallback) const {
  // Searched from the back so that the last of several values wins, as in "--home a --home b",
  // which gives b.
  for (auto g = given_.rbegin(); g != given_.rend(); ++g)
    if (g->first == name) return g->second;
  return fallback;
}

int Invocation::number(const std::string& name, int fallback) const {
  int value = fallback;
  if (has(name)) parseInt(text(name), &value);
  return value;
}

void Invocation::size(const std::string& name, int* width, int* height) const {
  // The table's own limits were applied when the line was parsed, so the wide range here refuses
  // nothing that got through. Width and height keep the caller's values when the option is absent,
  // so the caller must set its defaults first.
  if (has(name)) parseSize(text(name), 1, INT_MAX, width, height);
}

std::vector<std::string> Invocation::items(const std::string& name) const {
  std::vector<std::string> all;
  // Unlike text, this gathers from each time the option was given: "a,b" and then "c" give a, b
  // and c. Duplicates are kept.
  for (const auto& g : given_)
    if (g.first == name)
      for (std::string& item : splitCommas(g.second)) all.push_back(std::move(item));
  return all;
}

// Returns the exit code so that a command can print and leave in one statement. All of the output
// goes to stderr, which keeps stdout free for results.
int Invocation::usageError(const std::string& message) const {
  std::fprintf(stderr, "qevstore: %s: %s\nusage: %s\n(qevstore %s --help lists the options)\n",
               command_->name.c_str(), message.c_str(), commandSynopsis(*command_).c_str(), command_->name.c_str());
  return kExitUsage;
}

// ---- the parser ----------------------------------------------------------------

namespace {

// getopt_long's codes: each long option returns kLongBase + its index in
// the command's options, each short one its letter.
constexpr int kLongBase = 1000;

struct GetoptTables {
  std::vector<struct option> longOptions;
  std::string shortOptions;
};

// getopt_long's tables of the options; the long ones point into options.
GetoptTables getoptTables(const std::vector<Option>& options) {
  // The long entries hold c_str() pointers into options, so that vector must outlive the tables
  // and must not be changed or moved while getopt_long uses them. runCommand keeps it const beside
  // them.
  GetoptTables tables;
  // '-': operands come back in order as code 1 wherever they stand, even
  // under POSIXLY_CORRECT; ':' reports a missing argument apart from an
  // unknown option.
  tables.shortOptions = "-:";
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    const int hasArg = o.kind == OptionKind::kFlag ? no_argument : required_argument;
    // The null flag pointer makes getopt_long return the code itself instead of storing it. The
    // option at index 3 gets 1003, well above any letter, so long and short codes cannot collide.
    tables.longOptions.push_back({o.name.c_str(), hasArg, nullptr, kLongBase + static_cast<int>(i)});
    if (o.shortName != 0) tables.shortOptions += std::string(1, o.shortName) + (hasArg ? ":" : "");
  }
  // getopt_long is given no count of entries; it stops at this all-zero one.
  tables.longOptions.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// The index in options of the option that getopt_long returned code for;
// -1 for none.
int optionIndex(const std::vector<Option>& options, int code) {
  if (code >= kLongBase) return code - kLongBase;
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].shortName == code) return static_cast<int>(i);
  return -1;
}

// What is wrong when getopt_long answers ':' (an argument missing) or '?'
// (a flag given one, an unknown or an ambiguous option) at the word
// element.
std::string getoptRefusal(int code, const std::vector<Option>& options, const std::string& element) {
  if (code == ':') {
    // For a missing argument optopt holds the option's code, 1000 plus its index or its letter, so
    // both spellings are reported under the long name.
    const int i = optionIndex(options, optopt);
    const std::string name = i >= 0 ? "--" + options[i].name : element;
    return "option " + name + " needs an argument (" + (i >= 0 ? options[i].argument : "") + ")";
  }
  // Past the ':' case, a code in the long range means a known flag was written with a value, as in
  // --json=1.
  if (optopt >= kLongBase) return "option --" + options[optionIndex(options, optopt)].name + " takes no argument";
  // An unknown letter is left in optopt, whereas an unknown or ambiguous long name leaves it 0 and
  // has to be taken from the word itself.
  if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  const std::string given = element.substr(0, element.find('='));
  // getopt_long takes an unambiguous abbreviation; name the candidates of
  // an ambiguous one.
  std::string candidates;
  // Longer than the two dashes alone, or the empty prefix would match every option. For a command
  // with just the store and standard options, "--p" is reported as ambiguous between
  // --password-file and --plugin.
  if (given.size() > 2)
    for (const Option& o : options)
      if (o.name.rfind(given.substr(2), 0) == 0) candidates += (candidates.empty() ? "" : ", ") + ("--" + o.name);
  if (!candidates.empty()) return "ambiguous option '" + given + "' (" + candidates + ")";
  return "unknown option '" + given + "'";
}

// "" when the command line holds the command's required options and as
// many operands as it takes, else what is wrong.
std::string missingOrExtra(const Command& command, const Invocation& invocation) {
  for (const Option& o : command.options)
    if (o.required && !invocation.has(o.name))
      return (o.shortName != 0 ? std::string("-") + o.shortName : "--" + o.name) + " " + o.argument + " is required";
  const OperandCounts counts = operandCounts(command);
  const std::vector<std::string>& operands = invocation.operands();
  // The element at index most is the first operand too many. With most at SIZE_MAX this test can
  // never be true, so the index is not used.
  if (operands.size() > counts.most) return "unexpected argument '" + operands[counts.most] + "'";
  if (operands.size() < counts.least) return "give " + command.operands;
  return "";
}

// The store options given, into invocation->session; "" or why they are
// refused.
std::string takeStoreOptions(Invocation* invocation) {
  SessionOptions& session = invocation->session;
  // Made absolute before anything else sees it, so later steps do not depend on the current
  // directory.
  session.home = absoluteHome(invocation->text("home", defaultHome()));
  session.connect = invocation->text("connect");
  session.readConnect = invocation->text("read-connect");
  // Absolute, so that a home remembering it (init) finds it from any folder.
  session.passwordFile = invocation->text("password-file");
  if (!session.passwordFile.empty()) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(session.passwordFile, ec);
    if (!ec) session.passwordFile = absolute.lexically_normal().string();
  }
  session.plugin = invocation->text("plugin");
  // 0 stands for not given; the table's lower limit of 1 keeps a user from typing it.
  session.user = invocation->number("user", 0);
  // Worked out from the operands and options of this very line, so it has to come after parsing is
  // complete.
  session.need = invocation->command().needs.of(*invocation);
  session.commandName = invocation->command().name;
  session.reason = invocation->text("reason");
  // Any user can read a command line (ps, /proc).
  if (holdsPassword(session.connect))
    return "--connect: a password on the command line is refused; give it in $" + std::string(kPasswordVariable) +
           ", with --password-file or in the DSN's odbc.ini";
  if (holdsPassword(session.readConnect))
    return "--read-connect: a password on the command line is refused; give it in $" +
           std::string(kPasswordVariable) + ", with --password-file or in the DSN's odbc.ini";
  return "";
}

}  // namespace

RightNeeded Needs::of(const Invocation& invocation) const {
  RightNeeded need{level_, wholeStore_};
  // The empty text stands in for a missing operand, so that the actions in stronger_ can be
  // compared without a size check.
  const std::string first = invocation.operands().empty() ? "" : invocation.operands()[0];
  // A name counts both as an option and as the first operand; later operands are not looked at.
  // The level can only rise: with a base of 2 and {"put", 6}, "put" as the first operand gives 6,
  // and an entry below the base changes nothing. Whether the whole store is meant stays as
  // declared.
  for (const auto& [name, level] : stronger_)
    if ((invocation.has(name) || first == name) && level > need.level) need.level = level;
  return need;
}

int runCommand(const Command& command, const std::vector<std::string>& args) {
  Invocation invocation(command);
  const std::vector<Option> options = allOptions(command);
  const GetoptTables tables = getoptTables(options);

  const std::string program = "qevstore " + command.name;
  // getopt_long takes an array of char*, so it gets pointers into a private copy of args. The copy
  // must not be changed after the pointers are taken, as optarg and the words read below point
  // into it.
  std::vector<std::string> storage(args);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The closing null pointer is not counted, as with the argv of main.
  const int argc = static_cast<int>(argv.size()) - 1;

  // Silences getopt_long's own messages; getoptRefusal words them instead.
  opterr = 0;
  optind = 0;  // glibc: start afresh
  while (true) {
    const int code = getopt_long(argc, argv.data(), tables.shortOptions.c_str(), tables.longOptions.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      invocation.operands_.push_back(optarg);
      continue;
    }
    if (code == ':' || code == '?') {
      // optind already stands past the refused word here, hence the step back by one; the bounds
      // test guards the access.
      const char* element = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      return invocation.usageError(getoptRefusal(code, options, element));
    }
    const int i = optionIndex(options, code);
    if (i < 0) return invocation.usageError("unknown option");
    const Option& o = options[i];
    const std::string value = o.kind == OptionKind::kFlag || optarg == nullptr ? "" : optarg;
    // Values are checked as they are met, so a bad one is a usage error even when --help stands on
    // the same line.
    if (const std::string wrong = checkValue(o, value); !wrong.empty())
      return invocation.usageError("--" + o.name + ": " + wrong);
    // Stored under the long name even when a letter or an abbreviation was typed, so commands look
    // up one spelling.
    invocation.given_.emplace_back(o.name, value);
  }
  // Stands before the checks for operands and required options, so "qevstore label --help" works
  // without a NODE.
  if (invocation.has("help")) {
    std::fputs(commandHelp(command).c_str(), stdout);
    return kExitOk;
  }
  if (invocation.has("version")) {
    std::printf("%s\n", versionLine().c_str());
    return kExitOk;
  }
  // The words after "--" never come back as code 1; they are left from optind on and join the
  // operands here, before these are counted.
  for (int i = optind; i < argc; ++i) invocation.operands_.push_back(argv[i]);
  if (const std::string wrong = missingOrExtra(command, invocation); !wrong.empty())
    return invocation.usageError(wrong);
  // Last step before the command runs: session is filled in just for commands that open a store,
  // and a refusal here means the command never starts.
  if (command.opensStore) {
    if (const std::string refused = takeStoreOptions(&invocation); !refused.empty())
      return invocation.usageError(refused);
  }
  const int rc = command.run(invocation);
  // A command returns its own codes only; anything else is a failure.
  return rc == kExitOk || rc == kExitUsage ? rc : kExitFailure;
}

}  // namespace qevstore
