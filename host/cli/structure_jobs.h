// Structure work that qevstore's commands share: laying out one level of
// containers through qev_create, with the progress bar on the terminal, on
// through a lost connection to the store (host/store/level_layout.h).
#ifndef QEV_HOST_CLI_STRUCTURE_JOBS_H
#define QEV_HOST_CLI_STRUCTURE_JOBS_H

#include <string>
#include <vector>

#include "host/store/session.h"

namespace qevstore {

struct CreateResult {
  int containers = 0;  // listed before the call
  int positions = 0;   // listed after it: the new children
  int reconnects = 0;  // connections to the store made again on the way
  double seconds = 0;
};

// Reads listFile into containers and puts them through the host's checks
// before a layout at level (host/store/layout_guard.h). false with the
// refusal in UTF-8.
bool checkLayoutList(Session& session, const std::string& listFile, int level, bool noCheck,
                     std::vector<int>* containers, std::string* error);

// Lays out the containers of listFile, as checkLayoutList read and checked
// them, at depth level, drawing the progress on stderr and carrying on
// through a lost connection to the store (host/store/level_layout.h); with
// listDone, prints "laid out container N" on stdout for each once the store
// has it. On success listFile lists the new positions. On a refusal the rows
// of the containers whose positions the store refused are put back. false
// with the host's or the plug-in's message (in UTF-8) in error.
bool createLevel(Session& session, const std::string& listFile, const std::vector<int>& containers,
                 int temporaryType, int level, bool noCheck, int sqlMode, bool listDone, CreateResult* result,
                 std::string* error);

}  // namespace qevstore

#endif
