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
// the command runs again. Rows found count once the server's standby has
// confirmed them (Connection::confirmCommits): a primary cut off from its
// standby may show a commit that a failover then loses.
//
// A commit whose standby did not confirm it in time has an unknown outcome
// too, but the connection works and the server may be one that is about to
// lose it: the command stops there, and a later run given the same id
// (--command ID) asks the history first, as after a lost connection.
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
  bool unconfirmed = false;  // not done: its commit, or its rows found, not confirmed in time
};

// The history rows of command id in the store. false with the driver's message.
bool commandRows(qev::db::Connection& store, const std::string& command, int* rows, std::string* error);

// Runs attempt (true when its transaction committed) until it succeeds,
// fails with the connection alive (a refusal: *error holds it), or the
// connection is lost more than Session::kMaxOutages times; in between, the
// session connects again and looks for command's rows as above. With
// earlierRun, command is the id of an earlier run whose outcome is not
// known: its rows are looked for before the first attempt.
CommandOutcome runSampleCommand(Session& session, const std::string& command,
                                const std::function<bool(std::string* error)>& attempt, std::string* error,
                                bool earlierRun = false);

}  // namespace qevstore

#endif
