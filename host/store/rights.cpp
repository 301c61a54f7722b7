// Rights from org_right, inherited down the tree.
#include "host/store/rights.h"

#include "host/store/audit.h"
#include "host/store/row_values.h"

#include <cstdlib>
#include <vector>

#include "db/odbc.h"

namespace qevstore {
namespace {

// Finds which right a user has at a node by walking from the node up to the store, node 0, and
// taking the first org_right row met. The free rightOf asks the store at each step and serves
// single checks through requireRight and isAdministrator; DrawingRights gives the same answer from
// memory for many nodes in a row. grantRight and rightsOf write and read the rows themselves,
// without inheritance.
constexpr int kMaxDepth = 64;

}  // namespace

// The nearest row wins even when it is lower: with level 3 on the store and level 1 on node 12,
// everything under node 12 without a row of its own has level 1. True with granted unset means
// that no row was found, which is no failure.
bool rightOf(qev::db::Connection& store, int user, int node, Right* right, std::string* error) {
  *right = Right{};
  if (user == 0) return true;
  int at = node;
  // The bound ends the walk even if the parent links form a loop.
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    qev::db::Rows rows;
    if (!store.query("select num_level from org_right where num_userid = ? and num_node = ?", {user, at}, &rows,
                     error))
      return false;
    if (!rows.empty()) {
      *right = Right{true, number(rows[0][0]), at};
      return true;
    }
    // Node 0 is tested after its own rights were read, so that a grant on the whole store still
    // counts.
    if (at == 0) return true;
    if (!store.query("select num_fnode from container_node where num_node = ?", {at}, &rows, error)) return false;
    // A node without a row (a top-level container yet to be made) stands
    // directly in the store.
    at = rows.empty() ? 0 : number(rows[0][0]);
  }
  return true;
}

// The maps are not refreshed while the user stays the same, so a change of rights or of the tree
// shows only after this call. With user_ at -1 the next lookup loads the rights again.
void DrawingRights::clear() {
  user_ = -1;
  levels_.clear();
  parents_.clear();
  known_.clear();
}

bool DrawingRights::parentOf(qev::db::Connection& store, int node, int* parent, std::string* error) {
  auto found = parents_.find(node);
  if (found != parents_.end()) {
    *parent = found->second;
    return true;
  }
  // The node's siblings with it: the drawing asks for them next.
  qev::db::Rows rows;
  // One query serves a whole box: the first of its 81 tubes asks, and the other 80 find their
  // parent in parents_.
  if (!store.query("select c.num_node, c.num_fnode from container_node c where c.num_fnode ="
                   " (select num_fnode from container_node where num_node = ?)",
                   {node}, &rows, error))
    return false;
  for (const qev::db::Row& row : rows)
    if (row.size() >= 2 && row[0]) parents_[number(row[0])] = number(row[1]);
  found = parents_.find(node);
  if (found == parents_.end()) {
    // No row, or a parent of its own that the subquery did not match (a
    // top-level container's parent is null or 0): asked alone.
    if (!store.query("select num_fnode from container_node where num_node = ?", {node}, &rows, error)) return false;
    // A node without a row is remembered as standing directly in the store, so it is not asked for
    // again.
    found = parents_.emplace(node, rows.empty() ? 0 : number(rows[0][0])).first;
  }
  *parent = found->second;
  return true;
}

bool DrawingRights::rightOf(qev::db::Connection& store, int user, int node, Right* right, std::string* error) {
  *right = Right{};
  if (user == 0) return true;
  if (user != user_) {
    clear();
    qev::db::Rows rows;
    if (!store.query("select num_node, num_level from org_right where num_userid = ?", {user}, &rows, error))
      return false;
    for (const qev::db::Row& row : rows)
      if (row.size() >= 2 && row[0]) levels_[number(row[0])] = number(row[1]);
    // Set only after the rows are loaded, so that a failed load is tried again by the next call.
    user_ = user;
  }
  std::vector<int> walked;
  int at = node;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    // A node answered before ends the walk at once, so the later tubes of a box stop at the box.
    auto known = known_.find(at);
    if (known != known_.end()) {
      *right = known->second;
      break;
    }
    walked.push_back(at);
    auto level = levels_.find(at);
    if (level != levels_.end()) {
      *right = Right{true, level->second, at};
      break;
    }
    if (at == 0) break;
    if (!parentOf(store, at, &at, error)) return false;
  }
  // No node passed on the way had a row below the one that decided, so all share its answer.
  // Walking 1030, 1028, 12 with a grant on 12 stores that grant for all three.
  for (int n : walked) known_[n] = *right;
  return true;
}

bool requireRight(qev::db::Connection& store, int user, int node, int level, const std::string& what,
                  std::string* error) {
  Right right;
  // A failed read and a refusal both return false, so a right that cannot be read permits nothing;
  // only the message differs.
  if (!rightOf(store, user, node, &right, error)) {
    *error = "cannot check the right to " + what + ": " + *error;
    return false;
  }
  if (right.level >= level) return true;
  *error = refusalText(user, right, level, what);
  return false;
}

std::string refusalText(int user, const Right& right, int level, const std::string& what) {
  const std::string who = user == 0 ? std::string("a login that is no user of this store") : "user " + std::to_string(user);
  std::string text = who + " may not " + what + ": that needs right level " + std::to_string(level) + " there; ";
  // User 0 has no rights to describe, so the text ends with how to become a user.
  if (user == 0) return text + "ask the store's administrator to add it (qevstore user add)";
  if (!right.granted) return text + who + " holds no right there";
  return text + who + " holds " + std::to_string(right.level) +
         (right.grantedOn == 0 ? std::string(" on the whole store")
                               : " (granted on node " + std::to_string(right.grantedOn) + ")");
}

bool isAdministrator(qev::db::Connection& store, int user, std::string* error) {
  Right right;
  // error may be null here, while rightOf needs a string to write to. A failed read answers false.
  std::string failure;
  if (!rightOf(store, user, 0, &right, &failure)) {
    if (error) *error = failure;
    return false;
  }
  return right.grantedOn == 0 && right.level >= kRightGrant;
}

bool grantRight(qev::db::Connection& store, int user, int node, int level, std::string* error) {
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  // Deleting first makes a grant replace the user's earlier level on the node, whether higher or
  // lower, instead of adding a second row.
  if (!store.exec("delete from org_right where num_userid = ? and num_node = ?", {user, node}, error) ||
      !store.exec("insert into org_right(num_userid, num_node, num_level) values(?, ?, ?)", {user, node, level},
                  error))
    return false;
  // PostgreSQL's triggers write the grant's audit row; on other engines the host does.
  if (!auditByTriggers(store)) {
    // The audit row is written before the commit, in the same transaction, so the grant and its
    // record are kept together.
    AuditChange change{"grant", node, "", "", "user " + std::to_string(user) + " level " + std::to_string(level)};
    if (!appendAudit(store, {change}, error)) return false;
  }
  if (!transaction.commit()) {
    *error = "the store refused to commit the right";
    return false;
  }
  return true;
}

bool rightsOf(qev::db::Connection& store, int user, std::vector<std::pair<int, int>>* rows, std::string* error) {
  qev::db::Rows read;
  if (!store.query("select num_node, num_level from org_right where num_userid = ? order by num_node", {user}, &read,
                   error))
    return false;
  // Cleared only after the query succeeds, so a failure leaves the caller's list as it was.
  rows->clear();
  for (const qev::db::Row& row : read) rows->push_back({number(row[0]), number(row[1])});
  return true;
}

}  // namespace qevstore
