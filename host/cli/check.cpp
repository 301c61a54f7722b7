// qevstore check: the structure of a store looked over, and half-made
// containers made whole again (host/store/store_check.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/terminal.h"
#include "host/store/store_check.h"

namespace qevstore {

// Exit codes: 0 nothing found (after --repair: nothing left), 1 findings or
// a store that cannot be read (with the reason on stderr), 2 a usage error.
int runCheck(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  int node = 0;
  if (operands.size() > 1 || (operands.size() == 1 && (!parseInt(operands[0], &node) || node <= 0)))
    return invocation.usageError("give at most one NODE number (1 or more)");
  const bool repair = invocation.has("repair");
  if (invocation.has("audit") && (repair || node != 0))
    return invocation.usageError("--audit checks the whole audit trail: no NODE, no --repair");

  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  if (invocation.has("audit")) return checkAuditTrail(session);
  // A repair holds the store's structure alone, from before the check on:
  // a layout or removal in progress is waited for (it would show half-made
  // containers that are only not finished yet), and none starts meanwhile.
  StructureHold hold(session);
  if (repair && !hold.take(StructureLock::Mode::kExclusive, "check --repair", &error))
    return fail("nothing repaired: " + toTerminal(error));
  std::vector<StoreFinding> findings;
  if (!checkStore(session.store(), node, &findings, &error)) return fail(error);
  for (const StoreFinding& f : findings) std::printf("%s\n", toTerminal(f.text).c_str());
  const std::string where = node == 0 ? "the store" : "node " + std::to_string(node) + " and below";
  if (findings.empty()) {
    std::printf("check: nothing found in %s\n", where.c_str());
    return kExitOk;
  }
  std::printf("check: %zu finding%s in %s\n", findings.size(), findings.size() == 1 ? "" : "s", where.c_str());
  if (!repair) return kExitFailure;

  std::vector<std::string> done;
  const bool repaired = repairStore(session.store(), findings, &done, &error);
  if (!done.empty()) {
    // What the repair did, in the audit trail beside the rows its writes left.
    std::vector<AuditChange> changes;
    for (const std::string& text : done) changes.push_back(AuditChange{"repair", 0, "", "", text});
    recordInAudit(session.store(), changes);
  }
  for (const std::string& text : done) std::printf("repair: %s\n", toTerminal(text).c_str());
  if (!repaired) return fail("repair stopped: " + error);
  if (!checkStore(session.store(), node, &findings, &error)) return fail(error);
  for (const StoreFinding& f : findings) std::printf("still: %s\n", toTerminal(f.text).c_str());
  if (findings.empty()) {
    std::printf("check: nothing found in %s after the repair\n", where.c_str());
    return kExitOk;
  }
  std::printf("check: %zu finding%s left in %s after the repair\n", findings.size(), findings.size() == 1 ? "" : "s",
              where.c_str());
  return kExitFailure;
}

std::vector<Option> checkOptions() {
  return {flag("repair", "make half-made containers whole again, then check once more"),
          flag("audit", "recompute the audit trail's chain and name the first row that breaks it")};
}

}  // namespace qevstore
