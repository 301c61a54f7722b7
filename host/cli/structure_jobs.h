// Structure work that qevstore's commands share: laying out one level of
// containers through qev_create, with the progress bar on the terminal.
#ifndef QEV_HOST_CLI_STRUCTURE_JOBS_H
#define QEV_HOST_CLI_STRUCTURE_JOBS_H

#include <string>
#include <vector>

#include "host/cli/commands.h"

namespace qevstore {

// The numbers of a node-list file (blank lines skipped, LF or CR LF).
std::vector<int> readNodeList(const std::string& path);

// The NAME of temporary node type n in HOME/etc/qev_lnt.ini ("" when none).
std::string temporaryTypeName(const std::string& home, int temporaryType);

struct CreateResult {
  int containers = 0;  // listed before the call
  int positions = 0;   // listed after it: the new children
  double seconds = 0;
};

// Calls qev_create on listFile, drawing its progress on stderr. false with
// the plug-in's message (in UTF-8) in error.
bool createLevel(Session& session, const std::string& listFile, int temporaryType, int level, bool noCheck,
                 int sqlMode, CreateResult* result, std::string* error);

// Lays out the demo tank (node 1) level by level: its 24 rack positions,
// their 13 box positions each and the boxes' 100 tube positions each, with
// the permanent node types tank24, rack13 and box100, printing each level
// and a summary. A tank that has children already is left as it is. Returns
// the exit code.
int layOutDemoTank(Session& session);

}  // namespace qevstore

#endif
