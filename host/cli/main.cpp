// qevstore: the reference host of the qev_lnt plug-in.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"
#include "host/cli/manual.h"

namespace qevstore {

int fail(const std::string& message) {
  std::fprintf(stderr, "qevstore: %s\n", message.c_str());
  return kExitFailure;
}

namespace {

// The program's help, wrapped to 80 columns: on stdout when it was asked
// for, on stderr with a usage error.
void printHelp(std::FILE* out) {
  std::fprintf(out, "qevstore: the reference host of the qev_lnt storage-tank plug-in.\n\n");
  std::fprintf(out, "usage: qevstore COMMAND [OPERANDS] [OPTIONS]\n\n");
  std::fprintf(out, "commands:\n");
  constexpr size_t kColumn = 11, kWidth = 79;
  for (const Command& c : commands()) {
    std::string name = "  " + c.name;
    name += std::string(name.size() < kColumn ? kColumn - name.size() : 1, ' ');
    // The first sentence of the summary; the command's --help has the rest.
    const size_t stop = c.summary.find(". ");
    const std::string first = stop == std::string::npos ? c.summary : c.summary.substr(0, stop + 1);
    std::fprintf(out, "%s%s\n", name.c_str(), wrapped(first, kColumn, kWidth, name.size()).c_str());
  }
  std::fprintf(out,
               "\nqevstore COMMAND --help lists a command's options. The home directory is --home\n"
               "DIR, else $QEV_HOME, else $XDG_DATA_HOME/qevstore (~/.local/share/qevstore).\n"
               "Exit status: 0 done, 1 failed, 2 a usage error.\n");
}

// An option whose argument names a file or a folder (FILE.png, DIR, PATH, LIST).
bool takesFile(const Option& o) {
  if (o.kind != OptionKind::kText) return false;
  for (const char* word : {"FILE", "DIR", "PATH", "LIST"})
    if (o.argument.find(word) != std::string::npos) return true;
  return false;
}

const Command* commandNamed(const char* name) {
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// What the shell completion asks for: the commands; a command's options
// ("--name" for a flag, "--name=" for one that takes an argument); the
// values an option of a command takes from a list ("--complete COMMAND
// --name"); the words a command's first operand is one of ("--complete
// COMMAND ACTION", empty for a command whose operands are files or nodes).
// An option whose argument is a file or a folder answers ":file".
int printCompletions(int argc, char** argv) {
  if (argc == 2) {
    for (const Command& c : commands()) std::printf("%s\n", c.name.c_str());
    return kExitOk;
  }
  const Command* command = commandNamed(argv[2]);
  if (command == nullptr) return kExitUsage;
  if (argc > 3 && std::strcmp(argv[3], "ACTION") == 0) {
    for (const std::string& action : command->actions) std::printf("%s\n", action.c_str());
    return kExitOk;
  }
  for (const Option& o : allOptions(*command)) {
    if (argc == 3) {
      std::printf("--%s%s\n", o.name.c_str(), o.kind == OptionKind::kFlag ? "" : "=");
    } else if ("--" + o.name == argv[3]) {
      for (const OptionValue& v : o.values) std::printf("%s\n", v.value.c_str());
      if (takesFile(o)) std::printf(":file\n");
    }
  }
  return kExitOk;
}

}  // namespace
}  // namespace qevstore

int main(int argc, char** argv) {
  using namespace qevstore;
  // Line by line, so that what it prints keeps its order with the progress
  // bars on stderr when both go to one pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "qevstore: no command given\n\n");
    printHelp(stderr);
    return kExitUsage;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    printHelp(stdout);
    return kExitOk;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("%s\n", versionLine().c_str());
    return kExitOk;
  }
  if (std::strcmp(first, "--complete") == 0) return printCompletions(argc, argv);
  if (std::strcmp(first, "--man") == 0) {
    std::fputs(manualPage().c_str(), stdout);
    return kExitOk;
  }
  if (std::strcmp(first, "help") == 0) {
    if (argc == 2) {
      printHelp(stdout);
      return kExitOk;
    }
    const Command* command = commandNamed(argv[2]);
    if (command == nullptr) {
      std::fprintf(stderr, "qevstore: unknown command '%s' (see qevstore --help)\n", argv[2]);
      return kExitUsage;
    }
    std::fputs(commandHelp(*command).c_str(), stdout);
    return kExitOk;
  }
  if (const Command* command = commandNamed(first))
    return runCommand(*command, std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "qevstore: unknown %s '%s' (see qevstore --help)\n", first[0] == '-' ? "option" : "command",
               first);
  return kExitUsage;
}
