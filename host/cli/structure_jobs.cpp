// Laying out one level of containers through qev_create, with the host's
// checks before it and its repair after a refusal.
#include "host/cli/structure_jobs.h"

#include <chrono>

#include "host/cli/terminal.h"
#include "host/store/layout_guard.h"
#include "host/store/node_list.h"
#include "host/store/paths.h"
#include "host/store/store_queries.h"

namespace qevstore {

bool checkLayoutList(Session& session, const std::string& listFile, int level, bool noCheck, std::string* error) {
  std::vector<int> nodes;
  if (!readNodeList(listFile, &nodes, error)) return false;
  Paths paths(session.store(), session.home());
  if (checkLayout(session.store(), paths, nodes, level, session.user(), !noCheck, error)) return true;
  *error = toTerminal(*error);
  return false;
}

bool createLevel(Session& session, const std::string& listFile, int temporaryType, int level, bool noCheck,
                 int sqlMode, CreateResult* result, std::string* error) {
  if (!checkLayoutList(session, listFile, level, noCheck, error)) return false;
  std::vector<int> nodes;
  if (!readNodeList(listFile, &nodes, error)) return false;
  result->containers = static_cast<int>(nodes.size());
  Paths paths(session.store(), session.home());
  LayoutSnapshot before;
  if (!before.take(session.store(), nodes, error)) return false;
  const auto start = std::chrono::steady_clock::now();
  char err[256] = {0};
  int rc;
  {
    TerminalProgress progress("depth " + std::to_string(level) + ": " + std::to_string(result->containers) +
                              (result->containers == 1 ? " container" : " containers"));
    rc = session.plugin().qev_create(listFile.c_str(), temporaryType, level, noCheck ? 1 : 0, sqlMode, err,
                                     sizeof err);
  }
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    *error = "qev_create: " + toTerminal(err);
    // The plug-in writes a container's new type into its row before its
    // positions; when the store refused those, the row gets its old
    // columns back.
    std::vector<int> refused;
    std::string repair;
    if (!before.restore(session.store(), &refused, &repair))
      *error += "; the layout columns of the listed containers could not be put back: " + repair;
    else if (!refused.empty())
      *error = "the store refuses a second set of positions: " + toTerminal(containerName(paths, refused[0])) +
               " has " + std::to_string(childCount(session.store(), refused[0])) + " already (" + *error + ")";
    return false;
  }
  std::vector<int> made;
  if (!readNodeList(listFile, &made, error)) return false;
  result->positions = static_cast<int>(made.size());
  return true;
}

}  // namespace qevstore
