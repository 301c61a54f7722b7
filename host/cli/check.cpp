// qevstore check: the structure of a store looked over, and half-made
// containers made whole again (host/store/store_check.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/terminal.h"
#include "host/store/store_check.h"

namespace qevstore {
namespace {

// Exit codes: 0 nothing found (after --repair: nothing left), 1 findings,
// 2 a usage error or a store that cannot be read.
constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotCheck = 2;

const Command& checkCommand() {
  for (const Command& c : commands())
    if (std::string(c.name) == "check") return c;
  return commands().front();
}

int cannotCheck(const std::string& message) {
  std::fprintf(stderr, "qevstore check: %s\n", message.c_str());
  return kCannotCheck;
}

// qevstore check [NODE] [--repair]
int runCheck(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return usageError(checkCommand(), error);
  const bool repair = takeFlag(args, "--repair");
  int node = 0;
  if (args.size() > 1 || (args.size() == 1 && (!parseInt(args[0], &node) || node <= 0)))
    return usageError(checkCommand(), "give at most one NODE number (1 or more)");

  Session session;
  if (!session.start(options, &error)) return cannotCheck(error);
  std::vector<StoreFinding> findings;
  if (!checkStore(session.store(), node, &findings, &error)) return cannotCheck(error);
  for (const StoreFinding& f : findings) std::printf("%s\n", toTerminal(f.text).c_str());
  const std::string where = node == 0 ? "the store" : "node " + std::to_string(node) + " and below";
  if (findings.empty()) {
    std::printf("check: nothing found in %s\n", where.c_str());
    return kClean;
  }
  std::printf("check: %zu finding%s in %s\n", findings.size(), findings.size() == 1 ? "" : "s", where.c_str());
  if (!repair) return kFound;

  std::vector<std::string> done;
  const bool repaired = repairStore(session.store(), findings, &done, &error);
  for (const std::string& text : done) std::printf("repair: %s\n", toTerminal(text).c_str());
  if (!repaired) return cannotCheck("repair stopped: " + error);
  if (!checkStore(session.store(), node, &findings, &error)) return cannotCheck(error);
  for (const StoreFinding& f : findings) std::printf("still: %s\n", toTerminal(f.text).c_str());
  if (findings.empty()) {
    std::printf("check: nothing found in %s after the repair\n", where.c_str());
    return kClean;
  }
  std::printf("check: %zu finding%s left in %s after the repair\n", findings.size(), findings.size() == 1 ? "" : "s",
              where.c_str());
  return kFound;
}

}  // namespace

QEVSTORE_COMMAND(check, "check", "[NODE] [--repair]",
                 "Checks the structure under NODE (default: all of it): half-made containers, two rows at one "
                 "position, missing parents, rows at the top level by mistake, wrong ancestor columns, "
                 "container_nodemax behind; exit 0 when clean, 1 when something was found. --repair takes back "
                 "the positions of a half-made container (none holding a sample) so that it can be laid out "
                 "again, and raises container_nodemax.",
                 runCheck);

}  // namespace qevstore
