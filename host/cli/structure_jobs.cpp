// Laying out one level of containers through qev_create.
#include "host/cli/structure_jobs.h"

#include <cstdio>

#include "host/cli/terminal.h"
#include "host/store/level_layout.h"
#include "host/store/node_list.h"

namespace qevstore {

bool createLevel(Session& session, const std::string& listFile, int temporaryType, int level, bool noCheck,
                 int sqlMode, bool listDone, CreateResult* result, std::string* error) {
  LevelJob job;
  job.containers = readNodeList(listFile);
  job.temporaryType = temporaryType;
  job.level = level;
  job.noCheck = noCheck;
  job.sqlMode = sqlMode;
  result->containers = static_cast<int>(job.containers.size());
  LevelResult done;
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
    if (!layOutLevel(session, job, observer, &done, error)) {
      *error = toTerminal(*error);
      return false;
    }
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
