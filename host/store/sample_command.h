// Running a sample command so that losing the store's connection neither
// loses nor doubles it.
//
// A sample command commits one transaction whose history rows all carry
// the command's id (host/store/samples.h), made once before the first
// attempt. When an attempt fails and the connection turns out to be lost,
// the attempt's outcome is unknown: the commit may have been made on the
// server (and, with synchronous replication, on the standby that is now the
// primary) although its answer never came. So after connecting again the
// history is asked for the id first: rows of it mean the lost attempt was
// committed and nothing more is done; none mean nothing of it is there, and
// the command runs again.
#ifndef QEV_HOST_STORE_SAMPLE_COMMAND_H
#define QEV_HOST_STORE_SAMPLE_COMMAND_H

#include <functional>
#include <string>

#include "host/store/session.h"

namespace qevstore {

struct CommandOutcome {
  bool done = false;        // the command is in the store
  bool doneBefore = false;  // by an attempt whose answer was lost
  int historyRows = 0;      // with doneBefore: the rows of its id
  int reconnects = 0;
};

// The history rows of command id in the store. false with the driver's message.
bool commandRows(qev::db::Connection& store, const std::string& command, int* rows, std::string* error);

// Runs attempt (true when its transaction committed) until it succeeds,
// fails with the connection alive (a refusal: *error holds it), or the
// connection is lost more than Session::kMaxOutages times; in between, the
// session connects again and looks for command's rows as above.
CommandOutcome runSampleCommand(Session& session, const std::string& command,
                                const std::function<bool(std::string* error)>& attempt, std::string* error);

}  // namespace qevstore

#endif
