// Laying out one level of containers through qev_create.
#include "host/cli/structure_jobs.h"

#include <chrono>

#include "host/cli/terminal.h"
#include "host/store/node_list.h"

namespace qevstore {

bool createLevel(Session& session, const std::string& listFile, int temporaryType, int level, bool noCheck,
                 int sqlMode, CreateResult* result, std::string* error) {
  result->containers = static_cast<int>(readNodeList(listFile).size());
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
    return false;
  }
  result->positions = static_cast<int>(readNodeList(listFile).size());
  return true;
}

}  // namespace qevstore
