// qevstore create, delete and tree: structure maintenance through the
// plug-in's qev_create and qev_delete, and a look at what they made.
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/sign_off.h"
#include "host/cli/json.h"
#include "host/cli/structure_jobs.h"
#include "host/cli/terminal.h"
#include "host/store/audit.h"
#include "host/store/home.h"
#include "host/store/layout_guard.h"
#include "host/store/node_list.h"
#include "host/store/paths.h"
#include "host/store/plugin_settings.h"
#include "host/store/position_labels.h"
#include "host/store/store_queries.h"

namespace qevstore {

namespace {

// The path is tidied as text only, without following symbolic links: x/../l.txt under /data
// becomes /data/l.txt. When the absolute path cannot be formed, the path is returned as it was
// typed.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

// qevstore create LISTFILE --type N --level L [--no-check] [--sql-mode M]
int runCreate(const Invocation& invocation) {
  int type = invocation.number("type", -1), attr = invocation.number("attr", -1);
  const int level = invocation.number("level", -1), sqlMode = invocation.number("sql-mode", 0);
  const bool noCheck = invocation.has("no-check");
  const bool listDone = invocation.has("list-done");
  // Equal answers mean both options or neither. This is settled before the session starts, so a
  // wrong call ends as a usage error without opening the store.
  if (invocation.has("type") == invocation.has("attr")) return invocation.usageError("give one of --type N and --attr N");
  setProgressMode(invocation.text("progress"));
  const std::string listFile = absolutePath(invocation.operands()[0]);
  if (!std::filesystem::is_regular_file(listFile)) return fail("no node-list file " + listFile);

  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  std::string typeName;
  // Two different failures: false means the type's name could not be read, while an empty name
  // with true means there is no such type.
  if (attr >= 0 && !permanentTypeName(session.home(), attr, &typeName, &error)) return fail(error);
  if (attr >= 0 && typeName.empty())
    return fail("no permanent node type " + std::to_string(attr) + " in " + pluginSettingsPath(session.home()) +
                " (see qevstore type list)");
  // Checked before a temporary type is made for a layout that cannot be.
  std::vector<int> containers;
  // The containers read here are handed on to createLevel, which lays out this list and does not
  // read the file again.
  if (!checkLayoutList(session, listFile, level, noCheck, &containers, &error)) return fail(error);
  if (attr >= 0) {
    // From here on the temporary type's number stands in for --type, and both ways of calling
    // share the rest.
    type = session.plugin().qev_attr(0, attr, 0, 0);
    std::printf("made temporary node type %d from permanent type %d\n", type, attr);
  }
  CreateResult result;
  // On success the list file is overwritten with the new positions, ready to be the list for the
  // next level: a file holding 5 can come back as 1025 to 1037, one number a line. A caller who
  // still needs the old list must keep a copy.
  if (!createLevel(session, listFile, containers, type, level, noCheck, sqlMode, listDone, &result, &error))
    return fail(error);
  if (!temporaryTypeName(session.home(), type, &typeName, &error)) return fail(error);
  std::printf("laid out %s at depth %d with node type %d (%s): %s in %.3f s\n",
              counted(result.containers, "container").c_str(), level, type, typeName.c_str(),
              counted(result.positions, "new position").c_str(), result.seconds);
  std::printf("%s now lists the new positions\n", listFile.c_str());
  return 0;
}

// qevstore delete LISTFILE
int runDelete(const Invocation& invocation) {
  setProgressMode(invocation.text("progress"));
  const std::string listFile = absolutePath(invocation.operands()[0]);
  if (!std::filesystem::is_regular_file(listFile)) return fail("no node-list file " + listFile);
  std::string error;
  std::vector<int> nodes;
  // The host reads the list for its own checks and messages; qev_delete is given the file's path,
  // not these numbers.
  if (!readNodeList(listFile, &nodes, &error)) return fail(error);
  const int containers = static_cast<int>(nodes.size());

  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  Paths paths(session.store(), session.home());
  if (!checkRemoval(session.store(), paths, nodes, session.user(), &error)) return fail(toTerminal(error));
  // The sign-off comes after the check, so nobody types a password for a removal already refused,
  // and before the lock, so the lock is not held while waiting for the typing.
  if (!signOff(session, invocation, removalWork(nodes.size()), &error)) return fail(toTerminal(error));
  StructureHold hold(session);
  if (!hold.take(StructureLock::Mode::kShared, removalWork(nodes.size()), &error)) return fail(toTerminal(error));
  const auto start = std::chrono::steady_clock::now();
  char err[256] = {0};
  int rc;
  {
    TerminalProgress progress("removing " + std::to_string(containers) +
                              (containers == 1 ? " container" : " containers"));
    // The result is kept and judged only after the audit rows are sealed, so sealing is tried
    // after a refusal too. A failed sealing prints a note and leaves the exit status alone.
    rc = session.plugin().qev_delete(listFile.c_str(), err, sizeof err);
  }
  // The removals' audit rows, drafts of the store's trigger on SQLite, get
  // their hashes; should this fail, the next write seals them.
  std::string unsealed;
  if (!sealAudit(session.store(), &unsealed))
    std::fprintf(stderr, "qevstore: note: the audit trail's last rows are not sealed yet: %s\n",
                 toTerminal(unsealed).c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    // The module names the position in use within its container; the full
    // path tells which container that is.
    std::string where;
    // Goes through the containers in list order and stops at the first with a blocking child whose
    // path can be read. With 7 listed and its B01 in use, the message ends in "(in the way:
    // 7/B01)". If none is found, the plug-in's text stands alone.
    for (int container : nodes) {
      int blocking = 0;
      // Numbers of 0 or below are not looked up; blocking stays 0 and the next line passes over
      // them. A failed lookup still reports the plug-in's refusal first.
      if (container > 0 && !blockingChild(session.store(), container, &blocking, &error))
        return fail("qev_delete: " + toTerminal(err) + " (what is in the way cannot be read: " + error + ")");
      std::string path;
      if (blocking == 0 || !paths.pathOf(blocking, &path, nullptr, &error)) continue;
      where = " (in the way: " + toTerminal(path) + ")";
      break;
    }
    return fail("qev_delete: " + toTerminal(err) + where);
  }
  std::printf("removed the structure of %s in %.3f s\n", counted(containers, "container").c_str(), seconds);
  return 0;
}

// qevstore tree NODE [--depth D] [--json]: one query for the subtree, the
// position strings from the parents' node types.
int runTree(const Invocation& invocation) {
  const int maxDepth = invocation.number("depth", INT_MAX);
  int node = 0;
  if (!parseInt(invocation.operands()[0], &node))
    return invocation.usageError("NODE is a node number, not '" + invocation.operands()[0] + "'");

  std::string error;
  SessionOptions options = invocation.session;
  options.readsOnly = true;
  Session session;
  if (!session.start(options, &error)) return fail(error);
  // The right to see the node is checked before the query, so a refusal says nothing about whether
  // the node exists.
  if (!session.require(node, "see node " + std::to_string(node), &error)) return fail(toTerminal(error));
  std::vector<SubtreeNode> nodes;
  if (!subtreeOf(session.store(), node, maxDepth, &nodes, &error)) return fail(error);
  // The subtree includes the node itself, so an empty result means that the node is not there, not
  // that it has no children.
  if (nodes.empty()) return fail("no node " + std::to_string(node) + " in the store");
  PositionLabels labels(session.home());
  const bool json = invocation.has("json");
  // Nothing else writes to stdout meanwhile: a block at a time, not a line.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  // The count can go ahead of the nodes because the whole subtree is already in memory.
  if (json) std::printf("{\"root\": %d, \"count\": %zu, \"nodes\": [", node, nodes.size());
  bool first = true;
  for (const SubtreeNode& n : nodes) {
    const std::string label = toTerminal(labels.label(n.parentType, n.position));
    // A name of a single space counts as no name: null in JSON, left out of the text.
    const std::string name = n.name == " " ? "" : toTerminal(n.name);
    if (json) {
      // The comma goes before each record except the first, so none trails after the last. A
      // missing position or name is a bare null, not an empty string.
      std::printf("%s\n  {\"node\": %d, \"parent\": %d, \"depth\": %d, \"position\": %s, \"name\": %s}",
                  first ? "" : ",", n.node, n.parent, n.depth, label.empty() ? "null" : jsonQuoted(label).c_str(),
                  name.empty() ? "null" : jsonQuoted(name).c_str());
    } else {
      // The width argument pads an empty string to two spaces per depth, so a node at depth 1
      // prints as "  1025  B01". A node without a position string shows "-", which keeps the
      // columns countable.
      std::printf("%*s%d  %s%s%s\n", n.depth * 2, "", n.node, label.empty() ? "-" : label.c_str(),
                  name.empty() ? "" : "  ", name.c_str());
    }
    first = false;
  }
  if (json)
    std::printf("\n]}\n");
  else
    std::printf("%s\n", counted(static_cast<long long>(nodes.size()), "node").c_str());
  return 0;
}

// The number ranges are left wide open: a level such as 7 passes here and is refused later with
// status 1, not 2. Neither --type nor --attr is mandatory by itself, since runCreate asks for
// exactly one. The sql-mode keys are digits because runCreate reads the choice as a number.
std::vector<Option> createOptions() {
  return {
      number("type", "N", "a temporary node type", INT_MIN, INT_MAX),
      number("attr", "N", "a permanent node type to make a temporary one from", INT_MIN, INT_MAX),
      number("level", "L", "the depth of the listed containers, 0 (top-level) to 3", INT_MIN, INT_MAX).mandatory(),
      flag("no-check", "do not refuse the list when a container has children already"),
      flag("list-done", "print each container once it is laid out"),
      choice("sql-mode", "how the positions are written (default 0)",
             {{"0", "direct statements, in transactions"},
              {"1", "every write through the SQL trace (HOME/temp/run0.sql)"},
              {"2", "direct statements, without transactions"}}),
      progressOption(),
  };
}

std::vector<Option> deleteOptions() { return {progressOption()}; }

// Without --depth, runTree passes INT_MAX to subtreeOf and sets no limit of its own.
std::vector<Option> treeOptions() {
  return {
      number("depth", "D", "the levels below NODE to print (0: the node alone; default all, at most 16)", 0, INT_MAX),
      jsonOption(),
  };
}

}  // namespace qevstore
