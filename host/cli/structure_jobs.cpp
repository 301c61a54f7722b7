// Laying out one level of containers through qev_create, with the host's
// checks before it, on through a lost connection to the store, and its
// repair after a refusal.
#include "host/cli/structure_jobs.h"

#include <cstdio>

#include "host/cli/terminal.h"
#include "host/store/layout_guard.h"
#include "host/store/level_layout.h"
#include "host/store/node_list.h"
#include "host/store/paths.h"
#include "host/store/store_queries.h"

namespace qevstore {

// Stops at the first step that fails. A message from readNodeList is handed on as it is, while a
// refusal by checkLayout first goes through toTerminal. noCheck does not skip checkLayout: the
// call is still made, with its check flag turned off.
bool checkLayoutList(Session& session, const std::string& listFile, int level, bool noCheck,
                     std::vector<int>* containers, std::string* error) {
  if (!readNodeList(listFile, containers, error)) return false;
  Paths paths(session.store(), session.home());
  if (checkLayout(session.store(), paths, *containers, level, session.user(), !noCheck, error)) return true;
  *error = toTerminal(*error);
  return false;
}

bool createLevel(Session& session, const std::string& listFile, const std::vector<int>& containers,
                 int temporaryType, int level, bool noCheck, int sqlMode, bool listDone, CreateResult* result,
                 std::string* error) {
  LevelJob job;
  job.containers = containers;
  job.temporaryType = temporaryType;
  job.level = level;
  job.noCheck = noCheck;
  job.sqlMode = sqlMode;
  result->containers = static_cast<int>(job.containers.size());
  Paths paths(session.store(), session.home());
  // The lock of the layout itself (layOutLevel's) is held from before the
  // snapshot to after the columns are put back.
  StructureHold hold(session);
  if (!hold.take(StructureLock::Mode::kShared, layoutWork(job.containers.size(), level), error)) return false;
  LayoutSnapshot before;
  if (!before.take(session.store(), job.containers, error)) return false;
  LevelResult done;
  bool laidOut;
  {
    TerminalProgress progress("depth " + std::to_string(level) + ": " + std::to_string(result->containers) +
                              (result->containers == 1 ? " container" : " containers"));
    LevelObserver observer;
    observer.chunkStarting = [&progress](size_t first, size_t count, size_t total) {
      progress.setShare(first, count, total);
    };
    if (listDone) observer.containerDone = [](int container) { std::printf("laid out container %d\n", container); };
    observer.resumed = [level](size_t done, size_t again) {
      std::printf("depth %d: on again after the lost connection; of the containers in hand the store has %zu laid "
                  "out, %zu go again\n",
                  level, done, again);
    };
    laidOut = layOutLevel(session, job, observer, &done, error);
  }
  if (!laidOut) {
    *error = toTerminal(*error);
    // The plug-in writes a container's new type into its row before its
    // positions; when the store refused those, the row gets its old
    // columns back.
    std::vector<int> refused;
    std::string repair, name;
    int children = 0;
    if (!before.restore(session.store(), session.user(), &refused, &repair))
      *error += "; the layout columns of the listed containers could not be put back: " + repair;
    else if (!refused.empty() && (!containerName(paths, refused[0], &name, &repair) ||
                                  !childCount(session.store(), refused[0], &children, &repair)))
      *error += "; the refused container cannot be read: " + repair;
    else if (!refused.empty())
      *error = "the store refuses a second set of positions: " + toTerminal(name) + " has " +
               std::to_string(children) + " already (" + *error + ")";
    return false;
  }
  if (!writeNodeList(listFile, done.children)) {
    *error = "cannot write the new positions into " + listFile;
    return false;
  }
  result->positions = static_cast<int>(done.children.size());
  result->reconnects = done.reconnects;
  result->seconds = done.seconds;
  return true;
}

}  // namespace qevstore
