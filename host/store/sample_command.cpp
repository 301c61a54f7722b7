// A sample command carried through a lost connection by its id.
#include "host/store/sample_command.h"

#include <cstdio>

namespace qevstore {

// Counts by the command's id alone, whatever sample the rows belong to; *rows is written only when
// the query succeeds.
bool commandRows(qev::db::Connection& store, const std::string& command, int* rows, std::string* error) {
  qev::db::Rows result;
  if (!store.query("select count(*) from sample_history where chr_command = ?", {command}, &result, error))
    return false;
  *rows = result.empty() || result[0].empty() || !result[0][0] ? 0 : std::stoi(*result[0][0]);
  return true;
}

namespace {

// Looks for command's rows (connecting again while the connection is lost)
// and, when there are some, has the standby confirm them. false when either
// fails; *rows then 0.
bool confirmedRows(Session& session, const std::string& command, int* rows, std::string* error) {
  *rows = 0;
  // The count stays in a local until the standby has confirmed it, because the caller takes a
  // *rows above 0 as proof that the command lasts.
  int found = 0;
  if (!session.retrying([&](std::string* e) { return commandRows(session.store(), command, &found, e); }, error))
    return false;
  if (found > 0 && !session.store().confirmCommits(error)) {
    if (session.commitUnconfirmed()) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the store's history has command %s, but its standby did not confirm it within %g s: whether "
                    "it lasts is still not known",
                    command.c_str(), qev::db::commitWaitMs() / 1000.0);
      *error = text;
    }
    return false;
  }
  *rows = found;
  return true;
}

}  // namespace

CommandOutcome runSampleCommand(Session& session, const std::string& command,
                                const std::function<bool(std::string* error)>& attempt, std::string* error,
                                bool earlierRun) {
  CommandOutcome outcome;
  // The session's count runs on from earlier work, so each return reports the difference from
  // here.
  const int reconnectsBefore = session.reconnects();
  const auto foundBefore = [&](int rows) {
    outcome.done = true;
    outcome.doneBefore = true;
    outcome.historyRows = rows;
  };
  int rows = 0;
  // An earlier run that cannot be checked ends the command before any attempt: running it blind
  // could make the same change twice.
  if (earlierRun && !confirmedRows(session, command, &rows, error)) {
    outcome.unconfirmed = session.commitUnconfirmed();
    outcome.reconnects = session.reconnects() - reconnectsBefore;
    return outcome;
  }
  if (rows > 0) foundBefore(rows);
  // With kMaxOutages of N the attempt runs at most N + 1 times: the check below gives up on a lost
  // connection once outage has reached N.
  for (int outage = 0; !outcome.done; ++outage) {
    if (attempt(error)) {
      outcome.done = true;
      break;
    }
    // Asked before connectionLost, since this commit may already be in the store and must not be
    // tried again, even over a working connection.
    if (session.commitUnconfirmed()) {
      outcome.unconfirmed = true;
      break;
    }
    if (outage >= Session::kMaxOutages || !session.connectionLost()) break;
    if (!session.reconnect(error) || !confirmedRows(session, command, &rows, error)) {
      outcome.unconfirmed = session.commitUnconfirmed();
      break;
    }
    // Rows found set done, which ends the loop without another attempt; with none, the attempt
    // runs again under the same id.
    if (rows > 0) foundBefore(rows);
  }
  outcome.reconnects = session.reconnects() - reconnectsBefore;
  return outcome;
}

}  // namespace qevstore
