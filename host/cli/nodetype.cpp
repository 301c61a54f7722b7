// qevstore attr and label: the node-type and position-string entry points.
#include <cstdio>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/terminal.h"
#include "host/store/home.h"
#include "host/store/paths.h"
#include "host/store/plugin_settings.h"

namespace qevstore {

// qevstore attr N: makes a temporary node type from permanent type N.
int runAttr(const Invocation& invocation) {
  // operands()[0] needs no size check as long as the command's table names one operand outside
  // brackets: runCommand refuses a line with too few before it calls this.
  int index = 0;
  if (!parseInt(invocation.operands()[0], &index))
    return invocation.usageError("N is the number of a permanent node type, not '" + invocation.operands()[0] + "'");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  // The plug-in would make a temporary type named "0" for a type that is not there.
  std::string name;
  // Two outcomes are told apart here: false means the lookup failed and error says why, while true
  // with an empty name means the type is not there. The second must stop before qev_attr is
  // called.
  if (!permanentTypeName(session.home(), index, &name, &error)) return fail(error);
  if (name.empty())
    return fail("no permanent node type " + std::to_string(index) + " (no [ATTR" + std::to_string(index) +
                "] NAME in " + pluginSettingsPath(session.home()) + "; see qevstore type list)");
  const int temporary = session.plugin().qev_attr(0, index, 0, 0);
  if (temporary < 0)
    return fail("qev_attr made no temporary node type (see " + session.home() + "/log/qev_lnt.log for the reason)");
  // Written after qev_attr has succeeded, so a refused type leaves no audit row that claims a
  // temporary one was made.
  recordInAudit(session.store(), {AuditChange{"type", 0, "", "", "temporary node type " + std::to_string(temporary) +
                                                                     " from ATTR" + std::to_string(index)}});
  // The bare number is all this function prints to stdout, so a script can capture it as it
  // stands.
  std::printf("%d\n", temporary);
  return 0;
}

// qevstore label NODE: the position string of a node within its parent.
int runLabel(const Invocation& invocation) {
  int node = 0;
  if (!parseInt(invocation.operands()[0], &node))
    return invocation.usageError("NODE is a node number, not '" + invocation.operands()[0] + "'");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  // The right on the node is checked before readNode, so nothing of the node is read for a user
  // who lacks it.
  if (!session.require(node, "see node " + std::to_string(node), &error)) return fail(toTerminal(error));
  std::optional<NodeRow> row;
  if (!readNode(session.store(), node, &row, &error)) return fail(error);
  if (!row) return fail("no node " + std::to_string(node) + " in the store");
  // With --path the answer comes from Paths and the function returns here; the plug-in's position
  // string below is for the plain form.
  if (invocation.has("path")) {
    Paths paths(session.store(), session.home());
    std::string path;
    if (!paths.pathOf(node, &path, nullptr, &error)) return fail(toTerminal(error));
    std::printf("%s\n", toTerminal(path).c_str());
    return 0;
  }
  // Both buffers start zeroed, so a plug-in call that writes nothing still leaves valid empty
  // strings to print.
  char text[128] = {0};
  char err[256] = {0};
  const int rc = session.plugin().qev_getnostrbypos(node, 0, text, sizeof text, err, sizeof err);
  if (rc < 0) return fail(std::string("qev_getnostrbypos: ") + err);
  std::printf("%s\n", text);
  return 0;
}

std::vector<Option> labelOptions() {
  return {flag("path", "the full path from the top-level container down (1/R05/B03/C7)")};
}

}  // namespace qevstore
