// What the host's commands that write many rows at once share: the write
// transaction of one command, statements of many rows (an update of many
// samples, an insert of many history rows) sent in chunks, and the one
// function that writes a command's history rows.
//
// A command that moves hundreds of samples sends a few statements of up to
// kRowsPerStatement rows each rather than one statement per row: on
// PostgreSQL each statement costs a round trip, on SQLite a parse.
#ifndef QEV_HOST_STORE_STORE_WRITES_H
#define QEV_HOST_STORE_STORE_WRITES_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/odbc.h"

namespace qevstore {

// Rows per statement: 8 parameters a history row stay under the 999
// parameters that older SQLite builds allow a statement.
constexpr size_t kRowsPerStatement = 100;

// Begins the write transaction of one command: on SQLite it holds the
// store's write lock from its start, so that what the command reads cannot
// change before it writes. false with a message when it cannot begin.
bool beginWrite(std::optional<qev::db::Transaction>* transaction, SQLHDBC database, std::string* error);
// Commits it; false with a message that says whether the outcome is known.
bool commitWrite(qev::db::Transaction& transaction, std::string* error);

// Calls statement(begin, end) for each chunk [begin, end) of count rows, at
// most rowsPerStatement a chunk, until one fails.
bool inChunks(size_t count, size_t rowsPerStatement, const std::function<bool(size_t begin, size_t end)>& statement);

// Moves present samples, each from the node it was read at to a new one, in
// statements of many rows. Each row states where its sample was read:
// a sample that another command moved or took meanwhile is not changed, and
// then *moved falls short of the rows given. false with the driver's message.
struct SampleRelocation {
  int sample = 0;
  int from = 0;
  int to = 0;
};
bool relocateSamples(qev::db::Connection& store, const std::vector<SampleRelocation>& rows, int64_t* moved,
                     std::string* error);

// One sample_history row: sample 0 for the row of a command that stands for
// all its samples (the move of a whole container). from and to are 0 and ""
// for none.
struct HistoryRow {
  int sample = 0;
  std::string action;  // "put", "take", "move", or a command's own action
  int from = 0;
  std::string fromPath;
  int to = 0;
  std::string toPath;
};
// Writes the history rows of one command (its id, user, acting
// administrator (0 for none) and time the same on every row), in statements
// of many rows, and on SQLite their audit rows (PostgreSQL's triggers write
// those; imported: the puts are an import's, which the audit trail names).
// The one place where the host's multi-row commands write their history.
// false with the driver's message.
bool writeHistory(qev::db::Connection& store, const std::string& command, int user,
                  const std::vector<HistoryRow>& rows, std::string* error, int admin = 0, bool imported = false);

// Appends text to a statement: as a literal when it is printable ASCII
// without a quote or a backslash (which reads the same under every
// engine's rules), else as a parameter bound in params.
void sqlText(const std::string& text, std::string* sql, qev::db::Params* params);

// The host's date-time literal of now, as the plug-in writes dat_ columns.
std::string nowLiteral();

}  // namespace qevstore

#endif
