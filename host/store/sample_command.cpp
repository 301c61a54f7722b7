// A sample command carried through a lost connection by its id.
#include "host/store/sample_command.h"

namespace qevstore {

bool commandRows(qev::db::Connection& store, const std::string& command, int* rows, std::string* error) {
  qev::db::Rows result;
  if (!store.query("select count(*) from sample_history where chr_command = ?", {command}, &result, error))
    return false;
  *rows = result.empty() || result[0].empty() || !result[0][0] ? 0 : std::stoi(*result[0][0]);
  return true;
}

CommandOutcome runSampleCommand(Session& session, const std::string& command,
                                const std::function<bool(std::string* error)>& attempt, std::string* error) {
  CommandOutcome outcome;
  // The session may have reconnected before this command, so the outcome reports the difference
  // and not the session's total.
  const int reconnectsBefore = session.reconnects();
  // With kMaxOutages at N, attempt runs at most N + 1 times.
  for (int outage = 0;; ++outage) {
    if (attempt(error)) {
      outcome.done = true;
      break;
    }
    // A failure with the connection alive is a refusal that another run would only repeat, so the
    // loop ends with the attempt's own message in *error.
    if (outage >= Session::kMaxOutages || !session.connectionLost()) break;
    int rows = 0;
    // The count can lose the connection too, hence retrying.
    if (!session.reconnect(error) ||
        !session.retrying([&](std::string* e) { return commandRows(session.store(), command, &rows, e); }, error))
      break;
    if (rows > 0) {
      outcome.done = true;
      outcome.doneBefore = true;
      outcome.historyRows = rows;
      break;
    }
  }
  outcome.reconnects = session.reconnects() - reconnectsBefore;
  return outcome;
}

}  // namespace qevstore
