// Write transactions and statements of many rows.
#include "host/store/store_writes.h"

#include <cctype>
#include <ctime>

#include "host/store/audit.h"

namespace qevstore {

bool beginWrite(std::optional<qev::db::Transaction>* transaction, SQLHDBC database, std::string* error) {
  transaction->emplace(database, qev::db::TransactionKind::kWrite);
  if ((*transaction)->began()) return true;
  *error = "cannot begin a transaction on the store: " + (*transaction)->error();
  return false;
}

bool commitWrite(qev::db::Transaction& transaction, std::string* error) {
  qev::db::DbError failure("");
  if (transaction.commit(&failure)) return true;
  // Without the server's answer the commit may have been made or not.
  if (failure.lostConnection())
    *error = "the connection to the store was lost at the commit (" + std::string(failure.what()) + ")";
  else if (failure.unconfirmed())
    *error = failure.what();
  else
    *error = "the store refused to commit; nothing changed";
  return false;
}

bool inChunks(size_t count, size_t rowsPerStatement, const std::function<bool(size_t begin, size_t end)>& statement) {
  for (size_t begin = 0; begin < count; begin += rowsPerStatement) {
    const size_t end = begin + rowsPerStatement < count ? begin + rowsPerStatement : count;
    if (!statement(begin, end)) return false;
  }
  return true;
}

bool relocateSamples(qev::db::Connection& store, const std::vector<SampleRelocation>& rows, int64_t* moved,
                     std::string* error) {
  *moved = 0;
  // The numbers are the store's own integers, written as literals: a
  // statement of a few hundred rows then binds nothing.
  return inChunks(rows.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
    std::string to = "case num_id", from = "case num_id", ids;
    for (size_t i = begin; i < end; ++i) {
      const std::string id = std::to_string(rows[i].sample);
      to += " when " + id + " then " + std::to_string(rows[i].to);
      from += " when " + id + " then " + std::to_string(rows[i].from);
      ids += (i == begin ? "" : ",") + id;
    }
    int64_t changed = 0;
    if (!store.exec("update sample_info set num_node = " + to + " end where num_deleted = 0 and num_id in (" + ids +
                        ") and num_node = " + from + " end",
                    {}, error, &changed))
      return false;
    *moved += changed;
    return true;
  });
}

std::string nowLiteral() {
  const time_t t = std::time(nullptr);
  struct tm parts {};
  localtime_r(&t, &parts);
  char value[32];
  std::strftime(value, sizeof value, "'%Y-%m-%d %H:%M:%S'", &parts);
  return value;
}

namespace {

// A text written into a statement as it is: printable ASCII without a quote
// or a backslash reads the same under every engine's rules for literals.
bool plainText(const std::string& text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7e || c == '\'' || c == '\\') return false;
  return true;
}

}  // namespace

void sqlText(const std::string& text, std::string* sql, qev::db::Params* params) {
  if (plainText(text)) {
    *sql += "'" + text + "'";
    return;
  }
  *sql += "?";
  params->push_back(text);
}

bool writeHistory(qev::db::Connection& store, const std::string& command, int user,
                  const std::vector<HistoryRow>& rows, std::string* error, int admin, bool imported) {
  for (char c : command)
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      *error = "a command id is letters and digits, not '" + command + "'";
      return false;
    }
  // What every row shares is written once; the numbers and the plain texts
  // as literals, so that a statement of a hundred rows binds next to nothing.
  const std::string head = "insert into sample_history(chr_command, num_sample, chr_action, num_userid, dat_when,"
                           " num_from, chr_from, num_to, chr_to, num_adminid) values ";
  const std::string shared = ", " + std::to_string(user) + ", " + nowLiteral() + ", ";
  const bool written = inChunks(rows.size(), kRowsPerStatement, [&](size_t begin, size_t end) {
    std::string sql = head;
    qev::db::Params params;
    for (size_t i = begin; i < end; ++i) {
      const HistoryRow& r = rows[i];
      sql += (i == begin ? "('" : ", ('") + command + "', " + std::to_string(r.sample) + ", ";
      sqlText(r.action, &sql, &params);
      sql += shared + std::to_string(r.from) + ", ";
      sqlText(r.fromPath, &sql, &params);
      sql += ", " + std::to_string(r.to) + ", ";
      sqlText(r.toPath, &sql, &params);
      sql += admin != 0 ? ", " + std::to_string(admin) + ")" : ", null)";
    }
    return store.exec(sql, params, error);
  });
  if (!written) return false;
  // On PostgreSQL the store's triggers write the audit rows of the changes.
  if (auditByTriggers(store)) return true;
  std::vector<AuditChange> changes;
  changes.reserve(rows.size());
  for (const HistoryRow& r : rows)
    changes.push_back(sampleChange(r.sample, imported && r.action == "put" ? "import" : r.action, r.from, r.fromPath,
                                   r.to, r.toPath));
  return appendAudit(store, changes, error, command);
}

}  // namespace qevstore
