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

void printHelp() {
  std::printf("qevstore: the reference host of the qev_lnt storage-tank plug-in.\n\n");
  std::printf("usage: qevstore COMMAND [OPERANDS] [OPTIONS]\n\n");
  std::printf("commands:\n");
  for (const Command& c : commands()) std::printf("  %-8s %s\n", c.name.c_str(), c.summary.c_str());
  std::printf(
      "\nqevstore COMMAND --help lists a command's options. The home directory is --home DIR,\n"
      "else $QEV_HOME, else $XDG_DATA_HOME/qevstore (~/.local/share/qevstore).\n"
      "Exit status: 0 done, 1 failed, 2 a usage error.\n");
}

const Command* commandNamed(const char* name) {
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// What the shell completion asks for: the commands; a command's options
// ("--name" for a flag, "--name=" for one that takes an argument); the
// values an option of a command takes from a list.
int printCompletions(int argc, char** argv) {
  if (argc == 2) {
    for (const Command& c : commands()) std::printf("%s\n", c.name.c_str());
    return kExitOk;
  }
  const Command* command = commandNamed(argv[2]);
  if (command == nullptr) return kExitUsage;
  for (const Option& o : allOptions(*command)) {
    if (argc == 3) {
      std::printf("--%s%s\n", o.name.c_str(), o.kind == OptionKind::kFlag ? "" : "=");
    } else if ("--" + o.name == argv[3]) {
      for (const OptionValue& v : o.values) std::printf("%s\n", v.value.c_str());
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
    printHelp();
    return kExitUsage;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    printHelp();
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
      printHelp();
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
