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

#include "host/cli/commands.h"
#include "host/cli/structure_jobs.h"
#include "host/cli/terminal.h"
#include "host/store/node_list.h"
#include "host/store/plugin_settings.h"
#include "host/store/store_queries.h"

namespace qevstore {

namespace {

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

const Command& commandNamed(const char* name) {
  for (const Command& c : commands())
    if (std::string(c.name) == name) return c;
  return commands().front();
}

// qevstore create LISTFILE --type N --level L [--no-check] [--sql-mode M]
int runCreate(const Args& input) {
  const Command& self = commandNamed("create");
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  std::string value;
  int type = -1, attr = -1, level = -1, sqlMode = 0;
  if (takeOption(args, "--type", &value) && !parseInt(value, &type))
    return usageError(self, "--type takes a temporary node type number");
  if (takeOption(args, "--attr", &value) && !parseInt(value, &attr))
    return usageError(self, "--attr takes a permanent node type number");
  if (!takeOption(args, "--level", &value) || !parseInt(value, &level))
    return usageError(self, "--level takes the depth of the listed containers (0 to 3)");
  if (takeOption(args, "--sql-mode", &value) && !parseInt(value, &sqlMode))
    return usageError(self, "--sql-mode takes 0 (direct, transactions), 1 (traced) or 2 (direct)");
  const bool noCheck = takeFlag(args, "--no-check");
  if ((type < 0) == (attr < 0)) return usageError(self, "give one of --type N and --attr N");
  if (args.size() != 1) return usageError(self, args.empty() ? "no LISTFILE" : "unexpected argument: " + args[1]);
  const std::string listFile = absolutePath(args[0]);
  if (!std::filesystem::is_regular_file(listFile)) return fail("no node-list file " + listFile);

  Session session;
  if (!session.start(options, &error)) return fail(error);
  if (attr >= 0) {
    type = session.plugin().qev_attr(0, attr, 0, 0);
    std::printf("made temporary node type %d from permanent type %d\n", type, attr);
  }
  CreateResult result;
  if (!createLevel(session, listFile, type, level, noCheck, sqlMode, &result, &error)) return fail(error);
  std::printf("laid out %d containers at depth %d with node type %d (%s): %d new positions in %.3f s\n",
              result.containers, level, type, temporaryTypeName(session.home(), type).c_str(), result.positions,
              result.seconds);
  std::printf("%s now lists the new positions\n", listFile.c_str());
  return 0;
}

// qevstore delete LISTFILE
int runDelete(const Args& input) {
  const Command& self = commandNamed("delete");
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  if (args.size() != 1) return usageError(self, args.empty() ? "no LISTFILE" : "unexpected argument: " + args[1]);
  const std::string listFile = absolutePath(args[0]);
  if (!std::filesystem::is_regular_file(listFile)) return fail("no node-list file " + listFile);
  const int containers = static_cast<int>(readNodeList(listFile).size());

  Session session;
  if (!session.start(options, &error)) return fail(error);
  const auto start = std::chrono::steady_clock::now();
  char err[256] = {0};
  int rc;
  {
    TerminalProgress progress("removing " + std::to_string(containers) +
                              (containers == 1 ? " container" : " containers"));
    rc = session.plugin().qev_delete(listFile.c_str(), err, sizeof err);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) return fail("qev_delete: " + toTerminal(err));
  std::printf("removed the structure of %d containers in %.3f s\n", containers, seconds);
  return 0;
}

// Prints node and its subtree down to maxDepth levels below it. A node met
// twice (a corrupt store whose rows form a cycle) ends the walk with an error.
bool printTree(Session& session, const StoredNode& at, int depth, int maxDepth, int* printed, std::string* error,
               std::set<int>* seen) {
  if (!seen->insert(at.node).second) {
    *error = "node " + std::to_string(at.node) + " is its own ancestor: the store's tree has a cycle";
    return false;
  }
  char label[128] = {0};
  char err[256] = {0};
  if (session.plugin().qev_getnostrbypos(at.node, 0, label, sizeof label, err, sizeof err) < 0) {
    *error = "qev_getnostrbypos: " + toTerminal(err);
    return false;
  }
  std::string name = at.name;
  if (name == " ") name.clear();
  std::printf("%*s%d  %s%s%s\n", depth * 2, "", at.node, label[0] != '\0' ? toTerminal(label).c_str() : "-",
              name.empty() ? "" : "  ", toTerminal(name).c_str());
  ++*printed;
  if (depth >= maxDepth) return true;
  std::vector<StoredNode> children;
  if (!childrenOf(session.store(), at.node, &children, error)) return false;
  for (const StoredNode& child : children)
    if (!printTree(session, child, depth + 1, maxDepth, printed, error, seen)) return false;
  return true;
}

// qevstore tree NODE [--depth D]
int runTree(const Args& input) {
  const Command& self = commandNamed("tree");
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  std::string value;
  int maxDepth = INT_MAX;
  if (takeOption(args, "--depth", &value) && (!parseInt(value, &maxDepth) || maxDepth < 0))
    return usageError(self, "--depth takes a number of levels (0 = the node alone)");
  int node = 0;
  if (args.size() != 1 || !parseInt(args[0], &node)) return usageError(self, "give one NODE number");

  Session session;
  if (!session.start(options, &error)) return fail(error);
  std::optional<std::string> name;
  if (!nodeName(session.store(), node, &name, &error)) return fail(error);
  if (!name) return fail("no node " + std::to_string(node) + " in the store");
  int printed = 0;
  std::set<int> seen;
  if (!printTree(session, {node, *name}, 0, maxDepth, &printed, &error, &seen)) return fail(error);
  std::printf("%d nodes\n", printed);
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(create, "create", "LISTFILE --type N|--attr N --level L [--no-check] [--sql-mode M]",
                 "Lays out every container of LISTFILE (one number per line, at depth L) with temporary node type "
                 "N, or with a new temporary type made from permanent type N; LISTFILE then lists the new "
                 "positions.",
                 runCreate);
QEVSTORE_COMMAND(remove, "delete", "LISTFILE",
                 "Removes the positions of every container of LISTFILE, refusing a container while one is in use.",
                 runDelete);
QEVSTORE_COMMAND(tree, "tree", "NODE [--depth D]",
                 "Prints NODE and its subtree (all of it, or D levels): number, position string, name, indented "
                 "by depth.",
                 runTree);

}  // namespace qevstore
