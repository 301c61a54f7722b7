// Sample commands and reads.
#include "host/store/samples.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/odbc.h"
#include "db/sql_quote.h"
#include "host/store/audit.h"
#include "host/store/reservations.h"
#include "host/store/row_values.h"
#include "host/store/store_writes.h"

namespace qevstore {
namespace {

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

// NULL for an empty text: a sample without a name or bar code has none.
qev::db::Param textOrNull(const std::string& value) {
  if (value.empty()) return nullptr;
  return value;
}

std::string where(int node, const std::string& path) { return path + " (node " + std::to_string(node) + ")"; }

// readSample picks the columns by index, so their order here and the indexes there must change
// together.
const char* const kSampleColumns = "select num_id, chr_name, chr_code, num_state, num_deleted, num_node from sample_info";

// Only the first row is used, so a condition that can match several has to order them. Finding
// nothing is a success with an empty optional; false means that the query failed.
bool readSample(qev::db::Connection& store, const std::string& condition, const qev::db::Params& params,
                std::optional<Sample>* sample, std::string* error) {
  qev::db::Rows rows;
  if (!store.query(std::string(kSampleColumns) + " " + condition, params, &rows, error)) return false;
  sample->reset();
  if (rows.empty()) return true;
  const qev::db::Row& r = rows[0];
  *sample = Sample{number(r[0]), text(r[1]), text(r[2]), number(r[3]), number(r[4]) == 0, number(r[5])};
  return true;
}

}  // namespace

// Four draws, each padded with zeros to 8 hex digits, make the 32 digits; the ninth char of the
// buffer takes the terminator.
std::string newCommandId() {
  std::random_device random;
  std::string id;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    id += digits;
  }
  return id;
}

std::string SampleDesk::now() const { return nowLiteral(); }

bool SampleDesk::checkRight(int node, const std::string& what, std::string* error) {
  // The user's rows, read once for the command: the right of a node is its
  // own row's, else its parent's, kept per node. A user without a row on
  // the node or above it holds nothing there.
  if (!userRights_) {
    qev::db::Rows rows;
    if (!store_.query("select num_node, num_level from org_right where num_userid = ?", {user_}, &rows, error))
      return false;
    userRights_.emplace();
    for (const qev::db::Row& row : rows) userRights_->emplace(number(row[0]), number(row[1]));
  }
  std::vector<int> chain;
  Right right;
  for (int at = node;;) {
    if (auto known = rights_.find(at); known != rights_.end()) {
      right = known->second;
      break;
    }
    chain.push_back(at);
    if (auto own = userRights_->find(at); own != userRights_->end()) {
      right = Right{true, own->second, at};
      break;
    }
    if (user_ == 0 || at == 0 || chain.size() > 16) break;
    NodeRow row;
    if (!paths_.row(at, &row, error)) return false;
    at = row.parent;
  }
  for (int n : chain) rights_[n] = right;
  if (right.level >= kRightSamples) return true;
  *error = refusalText(user_, right, kRightSamples, what);
  return false;
}

bool SampleDesk::tubeFor(const std::string& position, const char* what, Place* tube, std::string* error) {
  int depth = 0;
  if (!paths_.resolvePosition(position, &tube->node, error) || !paths_.pathOf(tube->node, &tube->path, &depth, error))
    return false;
  if (depth != kTubeDepth) {
    *error = where(tube->node, tube->path) + " is " + (depth == 0 ? "a top-level container" : std::string("a ") +
                                                                        depthName(depth) + " position") +
             ", not a tube position";
    return false;
  }
  return checkRight(tube->node, std::string(what) + " " + where(tube->node, tube->path), error);
}

bool SampleDesk::occupant(int node, int* sample, std::string* error) {
  qev::db::Rows rows;
  if (!store_.query("select num_id from sample_info where num_node = ? and num_deleted = 0", {node}, &rows, error))
    return false;
  *sample = rows.empty() ? 0 : number(rows[0][0]);
  return true;
}

AuditChange SampleDesk::auditChange(int sample, const std::string& action, const Place* from, const Place* to) const {
  return sampleChange(sample, importing_ && action == "put" ? "import" : action, from ? from->node : 0,
                      from ? from->path : std::string(), to ? to->node : 0, to ? to->path : std::string());
}

bool SampleDesk::notHeldForOthers(const Place& tube, std::string* error) {
  std::vector<Hold> holds;
  if (!holdsOn(store_, {tube.node}, &holds, error)) return false;
  if (holds.empty() || holds[0].user == user_) return true;
  *error = where(tube.node, tube.path) + " " + holdText(holds[0]);
  return false;
}

bool SampleDesk::record(int sample, const char* action, const Place* from, const Place* to, std::string* error) {
  if (!store_.exec("insert into sample_history(chr_command, num_sample, chr_action, num_userid, dat_when,"
                     " num_from, chr_from, num_to, chr_to, num_adminid) values(?, ?, ?, ?, " + now() +
                         ", ?, ?, ?, ?, ?)",
                     {command_, sample, std::string(action), user_, from ? from->node : 0,
                      from ? from->path : std::string(), to ? to->node : 0, to ? to->path : std::string(),
                      actingAdmin_ != 0 ? qev::db::Param(actingAdmin_) : qev::db::Param(nullptr)},
                     error))
    return false;
  // On PostgreSQL the store's triggers write the audit row of the change.
  if (auditByTriggers(store_)) return true;
  return appendAudit(store_, {auditChange(sample, action, from, to)}, error, command_);
}

std::string SampleDesk::lastChange(int sample) {
  // Read in a statement of its own: on PostgreSQL it sees what the other
  // writer committed, although this command's transaction is still open.
  qev::db::Rows rows;
  std::string unread;
  if (store_.query("select top 1 chr_action, num_userid, chr_from, chr_to from sample_history where num_sample = ?"
                   " order by num_seq desc",
                   {sample}, &rows, &unread) &&
      !rows.empty()) {
    const qev::db::Row& last = rows[0];
    const std::string action = text(last[0]), by = " by user " + std::to_string(number(last[1])) + " a moment ago";
    if (action == "put") return "was put into " + text(last[3]) + by;
    if (action == "take") return "was taken from " + text(last[2]) + by;
    if (action == "move") return "was moved from " + text(last[2]) + " to " + text(last[3]) + by;
  }
  std::optional<Sample> now;
  if (!sampleById(store_, sample, &now, &unread) || !now) return "was changed by another command a moment ago";
  if (!now->present) return "was taken out by another command a moment ago";
  std::string path;
  if (!paths_.pathOf(now->node, &path, nullptr, &unread)) path = "node " + std::to_string(now->node);
  return "was put into " + path + " by another command a moment ago";
}

bool SampleDesk::refusePut(const Place& tube, int id, const std::string& code, std::string* error) {
  qev::db::Rows rows;
  std::string unread;
  if (!store_.query("select num_id, num_node, chr_code from sample_info"
                    " where num_deleted = 0 and (num_id = ? or num_node = ? or chr_code = ?)",
                    {id, tube.node, code.empty() ? qev::db::Param(nullptr) : qev::db::Param(code)}, &rows, &unread))
    return false;
  // The sample itself first, then the position, then the bar code.
  for (int pass = 0; pass < 3; ++pass)
    for (const qev::db::Row& row : rows) {
      const int present = number(row[0]);
      if (pass == 0 && present == id) {
        *error = "sample " + std::to_string(id) + " " + lastChange(id);
        return true;
      }
      if (pass == 1 && present != id && number(row[1]) == tube.node) {
        *error = "sample " + std::to_string(present) + " " + lastChange(present);
        return true;
      }
      if (pass == 2 && present != id && !code.empty() && text(row[2]) == code) {
        *error = "bar code " + code + " belongs to sample " + std::to_string(present) + ", which " +
                 lastChange(present);
        return true;
      }
    }
  return false;
}

bool SampleDesk::putIn(const Place& tube, const NewSample& sample, std::string* error) {
  if (sample.id <= 0) {
    *error = "a sample id is a number above 0";
    return false;
  }
  if (sample.state != kSampleStored && sample.state != kSampleLeaving) {
    *error = "a sample is put in state 1 (stored) or 2 (waiting to go out), not " + std::to_string(sample.state);
    return false;
  }
  // A position held for another user takes none of this one's samples.
  if (!notHeldForOthers(tube, error)) return false;
  // One query for what may stand in the way: the sample's own row, a
  // sample at the position, another sample present with the bar code.
  qev::db::Rows rows;
  const auto presentWith = [&](const std::string& code) {
    return store_.query("select num_id, num_node, num_deleted, chr_code from sample_info"
                        " where num_id = ? or (num_deleted = 0 and (num_node = ? or chr_code = ?))",
                        {sample.id, tube.node, code.empty() ? qev::db::Param(nullptr) : qev::db::Param(code)}, &rows,
                        error);
  };
  if (!presentWith(sample.code)) return false;
  bool existing = false;
  std::string ownCode;
  for (const qev::db::Row& row : rows) {
    if (number(row[0]) != sample.id) continue;
    if (number(row[2]) == 0) {
      std::string path;
      if (!paths_.pathOf(number(row[1]), &path, nullptr, error)) path = "node " + std::to_string(number(row[1]));
      *error = "sample " + std::to_string(sample.id) + " is stored at " + path + " already";
      return false;
    }
    existing = true;
    ownCode = text(row[3]);
  }
  // A sample taken out before comes back with its name and bar code unless
  // new ones are given; the code it will carry must be free.
  const std::string code = sample.code.empty() ? ownCode : sample.code;
  if (code != sample.code && !presentWith(code)) return false;
  for (const qev::db::Row& row : rows)
    if (number(row[0]) != sample.id && number(row[1]) == tube.node && number(row[2]) == 0) {
      *error = where(tube.node, tube.path) + " holds sample " + std::to_string(number(row[0])) + " already";
      return false;
    }
  for (const qev::db::Row& row : rows)
    if (number(row[0]) != sample.id && !code.empty() && text(row[3]) == code && number(row[2]) == 0) {
      *error = "bar code " + code + " belongs to sample " + std::to_string(number(row[0]));
      return false;
    }
  return writePut(tube, sample, existing, code, error) && record(sample.id, "put", nullptr, &tube, error);
}

bool SampleDesk::writePut(const Place& tube, const NewSample& sample, bool existing, const std::string& code,
                          std::string* error) {
  // The write states what was read: the sample still out of the store, or
  // still without a row (its key refuses a second one). When another
  // command got there first, nothing is written and the refusal says what
  // it did: the sample, the position or the bar code taken meanwhile.
  int64_t changed = 0;
  std::string failure;
  bool ok;
  if (existing) {
    ok = store_.exec("update sample_info set num_node = ?, num_deleted = 0, num_state = ?,"
                     " chr_name = coalesce(?, chr_name), chr_code = coalesce(?, chr_code)"
                     " where num_id = ? and num_deleted <> 0",
                     {tube.node, sample.state, textOrNull(sample.name), textOrNull(sample.code), sample.id}, &failure,
                     &changed);
  } else {
    ok = store_.exec("insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
                     " values(?, ?, ?, ?, 0, ?)",
                     {sample.id, tube.node, textOrNull(sample.name), textOrNull(sample.code), sample.state}, &failure,
                     &changed);
  }
  if (!ok || changed == 0) {
    if (store_.lostConnection() || !refusePut(tube, sample.id, code, error))
      *error = ok ? "sample " + std::to_string(sample.id) + " was changed by another command a moment ago" : failure;
    return false;
  }
  // The holder's hold on the position has done its work once the sample is in.
  return store_.exec("delete from position_hold where num_node = ? and num_userid = ?", {tube.node, user_}, error);
}

bool SampleDesk::relocate(int sample, const Place& from, const Place* to, std::string* error) {
  int64_t changed = 0;
  std::string failure;
  const bool ok =
      to ? store_.exec("update sample_info set num_node = ? where num_id = ? and num_node = ? and num_deleted = 0",
                       {to->node, sample, from.node}, &failure, &changed)
         : store_.exec("update sample_info set num_deleted = 1 where num_id = ? and num_node = ? and num_deleted = 0",
                       {sample, from.node}, &failure, &changed);
  // A driver that cannot tell the rows changed (-1) is taken at its word.
  if (ok && changed != 0) return true;
  if (store_.lostConnection()) {
    *error = failure;
    return false;
  }
  // The sample has gone from where it was read, or the position it goes
  // to was filled meanwhile (the unique index refused it).
  int there = 0;
  std::string unread;
  if (ok || to == nullptr || !occupant(to->node, &there, &unread) || there == 0 || there == sample) {
    *error = ok ? "sample " + std::to_string(sample) + " " + lastChange(sample) : failure;
    return false;
  }
  *error = "sample " + std::to_string(there) + " " + lastChange(there);
  return false;
}

namespace {

// The write transaction of one command: on SQLite it holds the store's
// write lock from its start, so that what the command reads cannot change
// before it writes, and another writer waits for it instead of failing.
// false with a message when it cannot begin.
// Its audit rows carry the command's id.
bool begin(std::optional<qev::db::Transaction>* transaction, qev::db::Connection& store, const std::string& command,
           std::string* error) {
  return beginWrite(transaction, store.handle(), error) && applyAuditCommand(store, command, error);
}

}  // namespace

bool SampleDesk::put(const std::string& position, const NewSample& sample, std::string* done, std::string* error) {
  std::optional<qev::db::Transaction> transaction;
  Place tube;
  if (!begin(&transaction, store_, command_, error) || !tubeFor(position, "put a sample into", &tube, error) ||
      !putIn(tube, sample, error) || !writeSampleRecord(store_, sample.id, sample.record, error) ||
      !commitWrite(*transaction, error))
    return false;
  *done = "put sample " + std::to_string(sample.id) + " at " + where(tube.node, tube.path);
  return true;
}

bool SampleDesk::take(const std::string& position, std::string* done, std::string* error) {
  std::optional<qev::db::Transaction> transaction;
  Place tube;
  if (!begin(&transaction, store_, command_, error) || !tubeFor(position, "take a sample from", &tube, error))
    return false;
  int sample = 0;
  if (!occupant(tube.node, &sample, error)) return false;
  if (sample == 0) {
    *error = where(tube.node, tube.path) + " is empty: there is no sample to take";
    return false;
  }
  if (!relocate(sample, tube, nullptr, error) || !record(sample, "take", &tube, nullptr, error) ||
      !commitWrite(*transaction, error))
    return false;
  *done = "took sample " + std::to_string(sample) + " from " + where(tube.node, tube.path);
  return true;
}

bool SampleDesk::move(const std::string& from, const std::string& to, std::string* done, std::string* error) {
  std::optional<qev::db::Transaction> transaction;
  Place source, target;
  if (!begin(&transaction, store_, command_, error) || !tubeFor(from, "move a sample from", &source, error) ||
      !tubeFor(to, "move a sample into", &target, error))
    return false;
  int sample = 0, there = 0;
  if (!occupant(source.node, &sample, error)) return false;
  if (sample == 0) {
    *error = where(source.node, source.path) + " is empty: there is no sample to move";
    return false;
  }
  if (!occupant(target.node, &there, error)) return false;
  if (there > 0) {
    *error = where(target.node, target.path) + " holds sample " + std::to_string(there) + " already";
    return false;
  }
  if (!notHeldForOthers(target, error)) return false;
  if (!relocate(sample, source, &target, error) || !record(sample, "move", &source, &target, error) ||
      !commitWrite(*transaction, error))
    return false;
  *done = "moved sample " + std::to_string(sample) + " from " + where(source.node, source.path) + " to " +
          where(target.node, target.path);
  return true;
}

bool SampleDesk::boxFor(const std::string& text, Place* box, std::string* error) {
  int depth = 0;
  if (!paths_.resolvePosition(text, &box->node, error) || !paths_.pathOf(box->node, &box->path, &depth, error))
    return false;
  if (depth == kTubeDepth - 1) return true;
  *error = where(box->node, box->path) + " is no box position: move --box moves a box's contents";
  return false;
}

bool SampleDesk::planBoxMoves(const Place& from, const Place& to, std::vector<Move>* moves,
                              std::vector<std::string>* problems, std::string* error) {
  qev::db::Rows rows;
  if (!store_.query("select s.num_id, t.num_node, t.num_posinfnode from container_node t join sample_info s"
                    " on s.num_node = t.num_node and s.num_deleted = 0 where t.num_fnode = ?"
                    " order by t.num_posinfnode",
                    {from.node}, &rows, error))
    return false;
  if (rows.empty()) {
    *error = where(from.node, from.path) + " holds no samples";
    return false;
  }
  // The positions of both boxes and the samples in the target box, read at
  // once: planning then asks the store nothing per sample.
  qev::db::Rows present;
  if (!paths_.readChildren({from.node, to.node}, error) ||
      !store_.query("select s.num_node, s.num_id from container_node t join sample_info s"
                    " on s.num_node = t.num_node and s.num_deleted = 0 where t.num_fnode = ?",
                    {to.node}, &present, error))
    return false;
  std::map<int, int> occupants;  // node -> sample
  for (const qev::db::Row& row : present) occupants.emplace(number(row[0]), number(row[1]));
  for (const qev::db::Row& row : rows) {
    Move m{number(row[0]), {number(row[1]), ""}, {0, ""}};
    const int position = number(row[2]);
    if (!paths_.childAt(to.node, position, &m.to.node, error)) return false;
    if (!paths_.pathOf(m.from.node, &m.from.path, nullptr, error)) return false;
    std::string label;
    NodeRow fromRow;
    if (!paths_.row(m.from.node, &fromRow, error) || !paths_.labelOf(fromRow, &label, error)) return false;
    if (m.to.node == 0) {
      problems->push_back(where(to.node, to.path) + " has no position " + label);
      continue;
    }
    if (!paths_.pathOf(m.to.node, &m.to.path, nullptr, error)) return false;
    if (const auto there = occupants.find(m.to.node); there != occupants.end()) {
      problems->push_back(where(m.to.node, m.to.path) + " holds sample " + std::to_string(there->second) + " already");
      continue;
    }
    std::string held;
    if (!notHeldForOthers(m.to, &held)) {
      if (store_.lostConnection()) {
        *error = held;
        return false;
      }
      problems->push_back(held);
      continue;
    }
    moves->push_back(m);
  }
  return true;
}

namespace {

constexpr size_t kBulkRowsPerStatement = 500;

// text as a literal that the engine reads back byte for byte. The import
// sends a file with a NUL byte in it row by row, bound, before it gets here.
std::string literal(const std::string& text, const qev::db::LiteralRules& rules) {
  std::string quoted;
  if (!qev::db::quoteLiteral(text, rules, &quoted)) std::abort();
  return quoted;
}

// NULL for an empty text, as textOrNull binds it.
std::string literalOrNull(const std::string& text, const qev::db::LiteralRules& rules) {
  return text.empty() ? "NULL" : literal(text, rules);
}

// "1, 2, 3" for the values [from, from + count).
std::string joined(const std::vector<std::string>& values, size_t from, size_t count) {
  std::string list;
  for (size_t i = from; i < from + count; ++i) list += (i > from ? ", " : "") + values[i];
  return list;
}

// "(1, 2, 3)" for the values [from, from + count).
std::string valueList(const std::vector<std::string>& values, size_t from, size_t count) {
  return "(" + joined(values, from, count) + ")";
}

}  // namespace

bool SampleDesk::recordAll(const std::vector<Event>& events, std::string* error) {
  std::vector<HistoryRow> rows;
  rows.reserve(events.size());
  for (const Event& e : events)
    rows.push_back({e.sample, e.action, e.from.node, e.from.path, e.to.node, e.to.path});
  return writeHistory(store_, command_, user_, rows, error, actingAdmin_, importing_);
}

bool SampleDesk::relocateAll(const std::vector<Move>& moves, std::string* error) {
  // The moves in statements that move each sample only from where it was
  // read, under a savepoint: when they change fewer rows than there are
  // moves, another command got ahead, and the moves are taken back and made
  // one by one, so that the refusal says which sample and what happened.
  bool moved = false;
  {
    qev::db::Savepoint savepoint(store_.handle(), "box_moves");
    if (savepoint.set()) {
      std::vector<SampleRelocation> rows;
      rows.reserve(moves.size());
      for (const Move& m : moves) rows.push_back({m.sample, m.from.node, m.to.node});
      int64_t changed = 0;
      std::string failure;
      moved = relocateSamples(store_, rows, &changed, &failure) &&
              (changed < 0 || changed == int64_t(moves.size())) &&
              savepoint.release();
      if (!moved && store_.lostConnection()) {
        *error = failure;
        return false;
      }
    }
  }
  return moved || relocateEach(moves, error);
}

bool SampleDesk::moveBox(const std::string& from, const std::string& to, std::string* done, std::string* error) {
  std::optional<qev::db::Transaction> transaction;
  Place source, target;
  if (!begin(&transaction, store_, command_, error) || !boxFor(from, &source, error) || !boxFor(to, &target, error))
    return false;
  if (source.node == target.node) {
    *error = "the two boxes are the same: " + where(source.node, source.path);
    return false;
  }
  std::vector<Move> moves;
  std::vector<std::string> problems;
  if (!planBoxMoves(source, target, &moves, &problems, error)) return false;
  // A right that is missing is named before a position in the way.
  for (const Move& m : moves)
    if (!checkRight(m.from.node, "move a sample from " + where(m.from.node, m.from.path), error) ||
        !checkRight(m.to.node, "move a sample into " + where(m.to.node, m.to.path), error))
      return false;
  if (!problems.empty()) {
    *error = "nothing moved: " + problems[0];
    if (problems.size() > 1) *error += " (and " + std::to_string(problems.size() - 1) + " more such positions)";
    return false;
  }
  if (beforeWrites_) beforeWrites_();
  qev::db::LiteralRules rules{};
  std::string unread;
  const bool literals = qev::db::readLiteralRules(store_.handle(), &rules, &unread);
  if (!literals && store_.lostConnection()) {
    *error = unread;
    return false;
  }
  // Without the engine's rules for literals the moves go one by one, bound.
  if (literals ? !relocateAll(moves, error) : !relocateEach(moves, error)) {
    *error = "nothing moved: " + *error;
    return false;
  }
  if (literals) {
    std::vector<Event> events;
    for (const Move& m : moves) events.push_back({m.sample, "move", m.from, m.to});
    if (!recordAll(events, error)) return false;
  } else {
    for (const Move& m : moves)
      if (!record(m.sample, "move", &m.from, &m.to, error)) return false;
  }
  if (!commitWrite(*transaction, error)) return false;
  *done = "moved " + std::to_string(moves.size()) + " sample" + (moves.size() == 1 ? "" : "s") + " from " +
          where(source.node, source.path) + " to " + where(target.node, target.path);
  return true;
}

bool SampleDesk::relocateEach(const std::vector<Move>& moves, std::string* error) {
  for (const Move& m : moves)
    if (!relocate(m.sample, m.from, &m.to, error)) return false;
  return true;
}

bool SampleDesk::readImportTargets(const std::vector<std::string>& ids, const std::vector<std::string>& nodes,
                                   std::map<int, Sample>* byId, std::map<int, int>* atNode, std::string* error) {
  for (size_t from = 0; from < ids.size(); from += kBulkRowsPerStatement) {
    qev::db::Rows rows;
    if (!store_.query("select num_id, num_node, num_deleted, chr_code from sample_info where num_id in " +
                          valueList(ids, from, std::min(kBulkRowsPerStatement, ids.size() - from)),
                      {}, &rows, error))
      return false;
    for (const qev::db::Row& r : rows)
      (*byId)[number(r[0])] = Sample{number(r[0]), "", text(r[3]), 0, number(r[2]) == 0, number(r[1])};
  }
  for (size_t from = 0; from < nodes.size(); from += kBulkRowsPerStatement) {
    qev::db::Rows rows;
    if (!store_.query("select num_id, num_node from sample_info where num_deleted = 0 and num_node in " +
                          valueList(nodes, from, std::min(kBulkRowsPerStatement, nodes.size() - from)),
                      {}, &rows, error))
      return false;
    for (const qev::db::Row& r : rows) atNode->emplace(number(r[1]), number(r[0]));
  }
  return true;
}

bool SampleDesk::readCodesInUse(const std::set<std::string>& codes, const qev::db::LiteralRules& rules,
                                std::map<std::string, int>* byCode, std::string* error) {
  std::vector<std::string> quoted;
  for (const std::string& code : codes) quoted.push_back(literal(code, rules));
  for (size_t from = 0; from < quoted.size(); from += kBulkRowsPerStatement) {
    qev::db::Rows rows;
    if (!store_.query("select num_id, chr_code from sample_info where num_deleted = 0 and chr_code in " +
                          valueList(quoted, from, std::min(kBulkRowsPerStatement, quoted.size() - from)),
                      {}, &rows, error))
      return false;
    for (const qev::db::Row& r : rows) byCode->emplace(text(r[1]), number(r[0]));
  }
  return true;
}

bool SampleDesk::import(const std::vector<ImportRow>& rows, int* imported, std::vector<std::string>* problems,
                        std::string* error) {
  *imported = 0;
  qev::db::LiteralRules rules{};
  std::string unread;
  // Without the engine's rules for literals the rows go in bound, one by one.
  if (!qev::db::readLiteralRules(store_.handle(), &rules, &unread)) {
    if (store_.lostConnection()) {
      *error = unread;
      return false;
    }
    return importRowByRow(rows, imported, problems, error);
  }
  // A literal cannot carry a NUL byte; a bound value can.
  for (const ImportRow& row : rows)
    for (const std::string* field : {&row.path, &row.name, &row.code})
      if (field->find('\0') != std::string::npos) return importRowByRow(rows, imported, problems, error);
  std::optional<qev::db::Transaction> transaction;
  if (!begin(&transaction, store_, command_, error)) return false;
  // A row is refused once at most, at whichever step; the refusals go to
  // problems in the rows' order, as the rows one by one give them.
  std::map<const ImportRow*, std::string> refused;
  const auto bad = [&](const ImportRow& row, const std::string& why) {
    refused.emplace(&row, "line " + std::to_string(row.line) + ": " + why);
  };
  const auto named = [&] {
    for (const auto& [row, why] : refused) problems->push_back(why);
    return !refused.empty();
  };

  // What the file needs, read in a few statements: the positions its paths
  // name, then the samples of its ids, at its positions and with its bar codes.
  std::vector<std::string> paths;
  for (const ImportRow& row : rows) paths.push_back(row.path);
  if (!paths_.readPaths(paths, error)) return false;
  std::vector<std::optional<Place>> tubes(rows.size());
  std::vector<std::string> ids, nodes;
  for (size_t i = 0; i < rows.size(); ++i) {
    Place tube;
    std::string why;
    if (!tubeFor(rows[i].path, "put a sample into", &tube, &why)) {
      // Without the store no later row can be tried, and this one is no bad row.
      if (store_.lostConnection()) {
        *error = why;
        named();
        return false;
      }
      bad(rows[i], why);
      continue;
    }
    tubes[i] = tube;
    ids.push_back(std::to_string(rows[i].id));
    nodes.push_back(std::to_string(tube.node));
  }
  std::map<int, Sample> byId;
  std::map<int, int> atNode;
  if (!readImportTargets(ids, nodes, &byId, &atNode, error)) return false;
  std::set<std::string> codes;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!tubes[i]) continue;
    const auto known = byId.find(rows[i].id);
    const std::string& code = rows[i].code.empty() && known != byId.end() ? known->second.code : rows[i].code;
    if (!code.empty()) codes.insert(code);
  }
  std::map<std::string, int> byCode;
  if (!readCodesInUse(codes, rules, &byCode, error)) return false;
  // Positions held for another user take none of this one's samples.
  std::vector<int> heldNodes;
  for (const auto& tube : tubes)
    if (tube) heldNodes.push_back(tube->node);
  std::vector<Hold> holdList;
  if (!holdsOn(store_, heldNodes, &holdList, error)) return false;
  std::map<int, Hold> heldForOthers;
  for (const Hold& h : holdList)
    if (h.user != user_) heldForOthers[h.node] = h;

  // The rows in their order, each seeing the ones before it (a second
  // sample for one position, a sample id twice), with putIn's refusals.
  struct Put {
    size_t row;
    Place tube;
    bool existing;
    std::string code;
  };
  std::vector<Put> puts;
  std::map<int, Place> putHere;  // sample -> where an earlier row put it
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!tubes[i]) continue;
    const ImportRow& row = rows[i];
    const Place& tube = *tubes[i];
    if (row.id <= 0) {
      bad(row, "a sample id is a number above 0");
      continue;
    }
    const auto earlier = putHere.find(row.id);
    const auto known = byId.find(row.id);
    if (earlier != putHere.end() || (known != byId.end() && known->second.present)) {
      std::string path;
      if (earlier != putHere.end())
        path = earlier->second.path;
      else if (!paths_.pathOf(known->second.node, &path, nullptr, &unread))
        path = "node " + std::to_string(known->second.node);
      bad(row, "sample " + std::to_string(row.id) + " is stored at " + path + " already");
      continue;
    }
    const bool existing = known != byId.end();
    // A sample taken out before comes back with its bar code unless a new one is given.
    const std::string code = row.code.empty() && existing ? known->second.code : row.code;
    if (const auto there = atNode.find(tube.node); there != atNode.end()) {
      bad(row, where(tube.node, tube.path) + " holds sample " + std::to_string(there->second) + " already");
      continue;
    }
    if (const auto held = heldForOthers.find(tube.node); held != heldForOthers.end()) {
      bad(row, where(tube.node, tube.path) + " " + holdText(held->second));
      continue;
    }
    if (const auto owner = code.empty() ? byCode.end() : byCode.find(code); owner != byCode.end()) {
      bad(row, "bar code " + code + " belongs to sample " + std::to_string(owner->second));
      continue;
    }
    putHere[row.id] = tube;
    atNode[tube.node] = row.id;
    if (!code.empty()) byCode[code] = row.id;
    puts.push_back({i, tube, existing, code});
  }
  if (named() || !problems->empty()) return false;
  if (beforeWrites_) beforeWrites_();

  // The writes. New samples go in by multi-row inserts, each under a
  // savepoint: the store's keys and unique indexes refuse a row that
  // another command put meanwhile, and then that statement is taken back
  // and its rows written one by one, so that each refusal names its row
  // and what the other command did. Samples coming back are updated one by
  // one, each only while it is still out of the store. A refused row is a
  // bad row like any other: the rest are still tried, and nothing commits.
  bool lost = false;
  const auto writeOne = [&](const Put& p) {
    std::string why;
    const ImportRow& row = rows[p.row];
    if (writePut(p.tube, NewSample{row.id, row.name, row.code, row.state, row.record}, p.existing, p.code, &why))
      return;
    if (store_.lostConnection()) {
      *error = why;
      lost = true;
    } else {
      bad(row, why);
    }
  };
  std::vector<std::string> values;
  std::vector<const Put*> fresh;
  for (const Put& p : puts) {
    if (p.existing) {
      writeOne(p);
      if (lost) return named(), false;
      continue;
    }
    const ImportRow& row = rows[p.row];
    values.push_back("(" + std::to_string(row.id) + ", " + std::to_string(p.tube.node) + ", " +
                     literalOrNull(row.name, rules) + ", " + literalOrNull(row.code, rules) + ", 0, " +
                     std::to_string(row.state) + ")");
    fresh.push_back(&p);
  }
  for (size_t from = 0; from < values.size(); from += kBulkRowsPerStatement) {
    const size_t count = std::min(kBulkRowsPerStatement, values.size() - from);
    bool written = false;
    {
      qev::db::Savepoint savepoint(store_.handle(), "sample_rows");
      if (savepoint.set()) {
        const std::string statement =
            "insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state) values " +
            joined(values, from, count);
        int64_t changed = 0;
        std::string failure;
        written = store_.exec(statement, {}, &failure, &changed) && (changed < 0 || changed == int64_t(count)) &&
                  savepoint.release();
        if (!written && store_.lostConnection()) {
          *error = failure;
          return false;
        }
      }
    }
    if (written) continue;
    for (size_t i = from; i < from + count; ++i) {
      writeOne(*fresh[i]);
      if (lost) return named(), false;
    }
  }
  if (named() || !problems->empty()) return false;

  // The lab records of the rows that give one.
  for (const Put& p : puts) {
    const ImportRow& row = rows[p.row];
    if (row.record.empty()) continue;
    std::string why;
    if (writeSampleRecord(store_, row.id, row.record, &why)) continue;
    if (store_.lostConnection()) {
      *error = why;
      return named(), false;
    }
    bad(row, why);
  }
  if (named()) return false;

  // One history row for each sample put, in the rows' order.
  std::vector<Event> events;
  for (const Put& p : puts) events.push_back({rows[p.row].id, "put", Place{}, p.tube});
  if (!recordAll(events, error)) return false;
  // The user's own holds on the positions filled have done their work.
  for (const Hold& h : holdList)
    if (h.user == user_ && !store_.exec("delete from position_hold where num_node = ? and num_userid = ?",
                                        {h.node, user_}, error))
      return false;
  if (!commitWrite(*transaction, error)) return false;
  *imported = static_cast<int>(puts.size());
  return true;
}

bool SampleDesk::importRowByRow(const std::vector<ImportRow>& rows, int* imported, std::vector<std::string>* problems,
                        std::string* error) {
  *imported = 0;
  std::optional<qev::db::Transaction> transaction;
  if (!begin(&transaction, store_, command_, error)) return false;
  // The triggers of PostgreSQL name these puts an import, as the host does.
  if (auditByTriggers(store_) && !store_.exec("select set_config('qev.action', 'import', true)", error)) return false;
  importing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{importing_};
  // Rows go in one after the other, so that a later row sees the earlier
  // ones (a second sample for one position, a sample id twice); a row that
  // is refused changes nothing, and any refusal rolls the whole file back.
  for (const ImportRow& row : rows) {
    Place tube;
    std::string why;
    const NewSample sample{row.id, row.name, row.code, row.state, row.record};
    if (!tubeFor(row.path, "put a sample into", &tube, &why) || !putIn(tube, sample, &why) ||
        !writeSampleRecord(store_, row.id, row.record, &why)) {
      // Without the store no later row can be tried, and this one is no bad row.
      if (store_.lostConnection()) {
        *imported = 0;
        *error = why;
        return false;
      }
      problems->push_back("line " + std::to_string(row.line) + ": " + why);
      continue;
    }
    ++*imported;
  }
  if (!problems->empty()) {
    *imported = 0;
    return false;
  }
  return commitWrite(*transaction, error);
}

bool sampleById(qev::db::Connection& store, int id, std::optional<Sample>* sample, std::string* error) {
  return readSample(store, "where num_id = ?", {id}, sample, error);
}

bool sampleByCode(qev::db::Connection& store, const std::string& code, std::optional<Sample>* sample,
                  std::string* error) {
  // A present sample with the code is preferred, since samples taken out may have carried the same
  // one.
  if (!readSample(store, "where chr_code = ? and num_deleted = 0", {code}, sample, error)) return false;
  if (*sample) return true;
  // The one taken out last: its last history row is the newest.
  qev::db::Rows rows;
  // The join gives one row per history entry, newest first, and only the first is used.
  if (!store.query("select s.num_id from sample_info s join sample_history h on h.num_sample = s.num_id"
                   " where s.chr_code = ? order by h.num_seq desc",
                   {code}, &rows, error))
    return false;
  // Samples with this code but no history are not in the join; of those the lowest id is taken.
  if (rows.empty()) return readSample(store, "where chr_code = ? order by num_id", {code}, sample, error);
  return sampleById(store, number(rows[0][0]), sample, error);
}

// Relies on a position holding one present sample at most, which putIn and the moves check before
// they write.
bool sampleAt(qev::db::Connection& store, int node, std::optional<Sample>* sample, std::string* error) {
  return readSample(store, "where num_node = ? and num_deleted = 0", {node}, sample, error);
}

bool samplesWithText(qev::db::Connection& store, const std::string& part, int limit, std::vector<Sample>* samples,
                     std::string* error) {
  qev::db::Params params;
  const std::string condition = sampleTextCondition(part, &params);
  qev::db::Rows rows;
  if (!store.query("select top " + std::to_string(limit) +
                       " s.num_id, s.chr_name, s.chr_code, s.num_state, s.num_deleted, s.num_node from sample_info s"
                       " where " + condition + " order by s.num_deleted, s.num_id",
                   params, &rows, error))
    return false;
  samples->clear();
  for (const qev::db::Row& r : rows)
    samples->push_back(Sample{number(r[0]), text(r[1]), text(r[2]), number(r[3]), number(r[4]) == 0, number(r[5])});
  return true;
}

bool sampleHistory(qev::db::Connection& store, int id, std::vector<SampleEvent>* events, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select chr_command, chr_action, num_userid, dat_when, num_from, chr_from, num_to, chr_to"
                   " from sample_history where num_sample = ? order by num_seq",
                   {id}, &rows, error))
    return false;
  // A sample without history gives true and an empty list; after a failed query the caller's list
  // is unchanged.
  events->clear();
  // The values follow the member order of SampleEvent, both nodes before both paths, so r[6] comes
  // ahead of r[5].
  for (const qev::db::Row& r : rows)
    events->push_back({text(r[0]), text(r[1]), number(r[2]), text(r[3]), number(r[4]), number(r[6]), text(r[5]),
                       text(r[7])});
  return true;
}

}  // namespace qevstore
