// qevstore grant and rights: the rights table of the reference store.
#include <climits>
#include <cstdio>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "host/cli/terminal.h"
#include "host/store/layout_guard.h"
#include "host/store/paths.h"
#include "host/store/rights.h"

namespace qevstore {
namespace {

// Returns kExitOk with *value set, or reports a usage error and returns its exit code, which the
// caller passes straight on. The operand must have been given: its index is not checked here.
int number(const Invocation& invocation, size_t operand, const char* what, int* value) {
  if (parseInt(invocation.operands()[operand], value)) return kExitOk;
  return invocation.usageError(std::string(what) + " is a number, not '" + invocation.operands()[operand] + "'");
}

// "node 1049 (1/R01/B01)", "the whole store (node 0)".
std::string nodeText(Paths& paths, int node) {
  // Node 0 stands for the whole store and has no path to look up.
  if (node == 0) return "the whole store (node 0)";
  std::string path, error;
  // A failed lookup becomes part of the text instead of an error, so the result can always go into
  // a message, even for a rights row whose node is gone.
  if (!paths.pathOf(node, &path, nullptr, &error)) return "node " + std::to_string(node) + " (not in the store)";
  return "node " + std::to_string(node) + " (" + toTerminal(path) + ")";
}

}  // namespace

int runGrant(const Invocation& invocation) {
  int user = 0, node = 0, level = 0;
  // The operands are checked before the session starts, so a mistyped number never opens the
  // store.
  if (int rc = number(invocation, 0, "USER", &user); rc != kExitOk) return rc;
  if (int rc = number(invocation, 1, "NODE", &node); rc != kExitOk) return rc;
  if (int rc = number(invocation, 2, "LEVEL", &level); rc != kExitOk) return rc;
  // Level 0 is allowed and useful: a nearer row overrides one further up, so level 8 on node 0
  // with level 0 on node 1025 leaves the user nothing in 1025.
  if (level < 0 || level > 99) return invocation.usageError("LEVEL is 0 to 99");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  NodeRow row;
  // The row itself is not used; reading it stops a grant on a node that does not exist. Node 0 is
  // exempt.
  if (node != 0 && !paths.row(node, &row, &error)) return fail(error);
  // The order matters: || stops at the first failure, so grantRight writes only after the caller's
  // own right on this node has been confirmed.
  if (!session.require(node, "grant rights on " + nodeText(paths, node), &error) ||
      !grantRight(session.store(), user, node, level, &error))
    return fail(toTerminal(error));
  std::printf("user %d holds level %d on %s and below it\n", user, level, nodeText(paths, node).c_str());
  return kExitOk;
}

int runRights(const Invocation& invocation) {
  int user = 0;
  if (int rc = number(invocation, 0, "USER", &user); rc != kExitOk) return rc;
  std::string error;
  Session session;
  // The session must be started before the next check, since session.user() is compared with the
  // number asked for.
  if (!session.start(invocation.session, &error)) return fail(error);
  // A user reads their own rows; another's are the administrator's to read.
  if (user != session.user() &&
      !session.require(kRightGrant, 0, "read the rights of user " + std::to_string(user), &error))
    return fail(toTerminal(error));
  std::vector<std::pair<int, int>> rows;
  if (!rightsOf(session.store(), user, &rows, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  if (invocation.has("json")) {
    JsonWriter json;
    json.beginObject().key("user").value(user).key("restricted").boolean(!rows.empty());
    json.key("rows").beginArray();
    for (const auto& [node, level] : rows) {
      // One node without a path must not fail the listing, so the message in unread is dropped and
      // the path is written as null. Node 0 gets null too; the node number tells the two apart.
      std::string path, unread;
      json.beginObject().key("node").value(node).key("path");
      if (node != 0 && paths.pathOf(node, &path, nullptr, &unread))
        json.value(toTerminal(path));
      else
        json.null();
      json.key("level").value(level).endObject();
    }
    std::printf("%s\n", json.endArray().endObject().text().c_str());
    return kExitOk;
  }
  // Having no rows is an answer, not a failure, so the exit status is still 0.
  if (rows.empty()) {
    std::printf("user %d has no rows: no right anywhere\n", user);
    return kExitOk;
  }
  std::printf("user %d (a row holds for its node and everything below it, down to a nearer row):\n", user);
  for (const auto& [node, level] : rows) std::printf("  level %-3d %s\n", level, nodeText(paths, node).c_str());
  // This text is fixed, so it has to be changed by hand along with the levels. Runs of grant also
  // accept numbers between those named here.
  std::printf("levels: 1 name, 4 show and pick, 6 samples, 8 lay out and remove, 9 grant\n");
  return kExitOk;
}

std::vector<Option> rightsOptions() { return {jsonOption()}; }

}  // namespace qevstore
