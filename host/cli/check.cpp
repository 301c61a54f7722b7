// qevstore check: the structure of a store looked over, and half-made
// containers made whole again (host/store/store_check.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/sign_off.h"
#include "host/cli/terminal.h"
#include "host/store/store_check.h"

namespace qevstore {

namespace {

// The findings as one JSON document: {"node": N, "findings": [...],
// "repairs": [...], "left": [...]}, node 0 for the whole store.
void printJson(int node, const std::vector<StoreFinding>& found, const std::vector<std::string>* repairs,
               const std::vector<StoreFinding>* left) {
  JsonWriter json;
  json.beginObject().key("node").value(node).key("findings").beginArray();
  for (const StoreFinding& f : found) json.value(toTerminal(f.text));
  json.endArray();
  if (repairs != nullptr) {
    json.key("repairs").beginArray();
    for (const std::string& text : *repairs) json.value(toTerminal(text));
    json.endArray().key("left").beginArray();
    for (const StoreFinding& f : *left) json.value(toTerminal(f.text));
    json.endArray();
  }
  std::printf("%s\n", json.endObject().text().c_str());
}

}  // namespace

// Exit codes: 0 nothing found (after --repair: nothing left), 1 findings,
// 2 a usage error or a store that cannot be read (with the reason on
// stderr). A home or store that is not there fails with 1, as for every
// command.
int runCheck(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  int node = 0;
  if (operands.size() > 1 || (operands.size() == 1 && (!parseInt(operands[0], &node) || node <= 0)))
    return invocation.usageError("give at most one NODE number (1 or more)");
  const bool repair = invocation.has("repair"), json = invocation.has("json");
  if (invocation.has("audit") && (repair || node != 0))
    return invocation.usageError("--audit checks the whole audit trail: no NODE, no --repair");

  std::string error;
  if (const std::string unreadable = unreadableStoreFile(invocation.session); !unreadable.empty()) {
    fail(unreadable);
    return kExitUsage;
  }
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  if (!session.require(node, std::string(repair ? "repair" : "check") + " " +
                                 (node == 0 ? std::string("the whole store (node 0)") : "node " + std::to_string(node)),
                       &error))
    return fail(toTerminal(error));
  if (invocation.has("audit")) return checkAuditTrail(session);
  // A repair holds the store's structure alone, from before the check on:
  // a layout or removal in progress is waited for (it would show half-made
  // containers that are only not finished yet), and none starts meanwhile.
  if (repair && !signOff(session, invocation, "repair the store", &error)) return fail(toTerminal(error));
  StructureHold hold(session);
  if (repair && !hold.take(StructureLock::Mode::kExclusive, "check --repair", &error))
    return fail("nothing repaired: " + toTerminal(error));
  std::vector<StoreFinding> findings;
  if (!checkStore(session.store(), node, &findings, &error)) {
    fail("the store cannot be read: " + error);
    return kExitUsage;
  }
  const std::string where = node == 0 ? "the store" : "node " + std::to_string(node) + " and below";
  if (json && (!repair || findings.empty())) {
    printJson(node, findings, nullptr, nullptr);
    return findings.empty() ? kExitOk : kExitFailure;
  }
  if (!json) {
    for (const StoreFinding& f : findings) std::printf("%s\n", toTerminal(f.text).c_str());
    if (findings.empty()) {
      std::printf("check: nothing found in %s\n", where.c_str());
      return kExitOk;
    }
    std::printf("check: %s in %s\n", counted(static_cast<long long>(findings.size()), "finding").c_str(),
                where.c_str());
    if (!repair) return kExitFailure;
  }

  std::vector<std::string> done;
  const bool repaired = repairStore(session.store(), findings, &done, &error);
  if (!done.empty()) {
    // What the repair did, in the audit trail beside the rows its writes left.
    std::vector<AuditChange> changes;
    for (const std::string& text : done) changes.push_back(AuditChange{"repair", 0, "", "", text});
    recordInAudit(session.store(), changes);
  }
  std::vector<StoreFinding> left;
  if (repaired && !checkStore(session.store(), node, &left, &error)) {
    fail("the store cannot be read: " + error);
    return kExitUsage;
  }
  if (json) {
    printJson(node, findings, &done, &left);
    if (!repaired) return fail("repair stopped: " + error);
    return left.empty() ? kExitOk : kExitFailure;
  }
  for (const std::string& text : done) std::printf("repair: %s\n", toTerminal(text).c_str());
  if (!repaired) return fail("repair stopped: " + error);
  for (const StoreFinding& f : left) std::printf("still: %s\n", toTerminal(f.text).c_str());
  if (left.empty()) {
    std::printf("check: nothing found in %s after the repair\n", where.c_str());
    return kExitOk;
  }
  std::printf("check: %s left in %s after the repair\n", counted(static_cast<long long>(left.size()), "finding").c_str(),
              where.c_str());
  return kExitFailure;
}

std::vector<Option> checkOptions() {
  return {flag("repair", "make half-made containers whole again, then check once more"),
          flag("audit", "recompute the audit trail's chain and name the first row that breaks it"), jsonOption()};
}

}  // namespace qevstore
