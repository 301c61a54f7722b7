// Structure work that qevstore's commands share: laying out one level of
// containers through qev_create, with the progress bar on the terminal.
#ifndef QEV_HOST_CLI_STRUCTURE_JOBS_H
#define QEV_HOST_CLI_STRUCTURE_JOBS_H

#include <string>

#include "host/store/session.h"

namespace qevstore {

struct CreateResult {
  int containers = 0;  // listed before the call
  int positions = 0;   // listed after it: the new children
  double seconds = 0;
};

// Reads listFile and puts its containers through the host's checks before a
// layout at level (host/store/layout_guard.h). false with the refusal in UTF-8.
bool checkLayoutList(Session& session, const std::string& listFile, int level, bool noCheck, std::string* error);

// Calls qev_create on listFile after checkLayoutList, drawing its progress
// on stderr, and puts back the rows of the containers whose positions the
// store refused. false with the host's or the plug-in's message (in UTF-8)
// in error.
bool createLevel(Session& session, const std::string& listFile, int temporaryType, int level, bool noCheck,
                 int sqlMode, CreateResult* result, std::string* error);

}  // namespace qevstore

#endif
