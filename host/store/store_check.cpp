// The check of a store's structure and the repair of half-made containers.
#include "host/store/store_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/odbc.h"

namespace qevstore {
namespace {

// Numbers up to this value are the host's (top-level containers); the
// plug-in numbers the positions it makes from the next one on.
constexpr int kHostNumberLimit = 1024;
// Parent chains longer than this are taken for loops.
constexpr int kMaxChain = 64;

// One row of container_node in memory. NULL integers become 0 here, except in parent: there 0
// means top level, while NULL is a finding of its own, so the two must stay apart.
struct NodeRow {
  int node = 0;
  int parent = 0;  // qev::db::kNullInt for NULL
  int position = 0;
  int nodeType = 0;
  int out = 0;
  int rows = 0;
  int cols = 0;
  int ancestors[4] = {0, 0, 0, 0};
  std::string type;
};

class NodeRowSet : public qev::db::Recordset {
 public:
  // Columns are bound without names, so the order here has to match the select list in readRows:
  // seven integers, the four ancestor columns, then the text. A column added to one must be added
  // to the other at the same place.
  explicit NodeRowSet(SQLHDBC database) : Recordset(database) {
    for (int32_t* field : {&row.num_node, &row.num_fnode, &row.num_posinfnode, &row.num_nodetype, &row.num_out,
                           &row.num_rows, &row.num_cols, &row.f[0], &row.f[1], &row.f[2], &row.f[3]})
      bindInt(field);
    bindText(row.chr_otherattr);
  }
  // The constructor binds the addresses of these fields, and readRows copies them out before
  // moveNext goes on to the next row.
  struct {
    int32_t num_node, num_fnode, num_posinfnode, num_nodetype, num_out, num_rows, num_cols, f[4];
    char chr_otherattr[qev::db::kTextColumnSize];
  } row{};
};

int orZero(int32_t value) { return value == qev::db::kNullInt ? 0 : value; }

constexpr const char* kNodeColumns =
    "num_node, num_fnode, num_posinfnode, num_nodetype, num_out, num_rows, num_cols, num_fnode0, num_fnode1, "
    "num_fnode2, num_fnode3, chr_otherattr";

// Appends the rows that sql selects (kNodeColumns, in that order).
bool readRows(qev::db::Connection& store, const std::string& sql, std::vector<NodeRow>* rows, std::string* error) {
  NodeRowSet rs(store.handle());
  try {
    if (!rs.open(sql.c_str())) {
      *error = "cannot read container_node: no connection";
      return false;
    }
    for (; !rs.isEOF(); rs.moveNext()) {
      NodeRow r;
      r.node = rs.row.num_node;
      r.parent = rs.row.num_fnode;
      r.position = orZero(rs.row.num_posinfnode);
      r.nodeType = orZero(rs.row.num_nodetype);
      r.out = orZero(rs.row.num_out);
      r.rows = orZero(rs.row.num_rows);
      r.cols = orZero(rs.row.num_cols);
      for (int k = 0; k < 4; ++k) r.ancestors[k] = orZero(rs.row.f[k]);
      r.type = rs.row.chr_otherattr;
      rows->push_back(std::move(r));
    }
  } catch (const qev::db::DbError& e) {
    *error = e.what();
    return false;
  }
  return true;
}

std::string numberList(const std::vector<int>& numbers, size_t from, size_t count) {
  std::string list;
  for (size_t i = from; i < from + count && i < numbers.size(); ++i)
    list += (list.empty() ? "" : ", ") + std::to_string(numbers[i]);
  return list;
}

// Appends the rows whose column (num_node or num_fnode) is one of numbers,
// a few hundred numbers to a statement.
bool readRowsWhere(qev::db::Connection& store, const char* column, const std::vector<int>& numbers,
                   std::vector<NodeRow>* rows, std::string* error) {
  constexpr size_t kBatch = 500;
  for (size_t from = 0; from < numbers.size(); from += kBatch)
    if (!readRows(store,
                  std::string("select ") + kNodeColumns + " from container_node where " + column + " in (" +
                      numberList(numbers, from, kBatch) + ")",
                  rows, error))
      return false;
  return true;
}

// A container says it is laid out: the mark of the layout, or positions
// recorded. A removal of its structure keeps num_out and clears num_rows.
bool flagged(const NodeRow& r) { return r.out == 2 || r.rows > 0; }

// The positions its type has, as recorded by the layout (num_rows rows of
// num_cols).
int expectedPositions(const NodeRow& r) { return r.rows > 0 ? r.rows * std::max(r.cols, 1) : 0; }

// Drops leading blanks. A reset layout stores a single blank as its type, which is therefore shown
// as "(no type)" just like an empty text.
std::string typeOf(const NodeRow& r) {
  const size_t first = r.type.find_first_not_of(' ');
  return first == std::string::npos ? std::string("(no type)") : r.type.substr(first);
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
  // Longer text is cut at 511 characters, which a long list of nodes at one position can reach.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string ancestorText(const int a[4]) {
  return line("(%d, %d, %d, %d)", a[0], a[1], a[2], a[3]);
}

// What the parent chain says about each row: its depth and the ancestor
// columns it should have. Unresolved when the chain meets a missing parent,
// a NULL parent or a loop.
struct Chain {
  // kUnknown is a row not looked at yet; kWalking is a row waiting on the stack for its parent.
  // Meeting a kWalking parent means that the chain has come back to itself.
  enum State { kUnknown, kWalking, kResolved, kUnresolved } state = kUnknown;
  int depth = 0;
  int ancestors[4] = {0, 0, 0, 0};
};

// Settles row i and the ancestors it needs, with a stack of its own instead of recursion. Results
// stay in chains, so rows that share ancestors do not walk them again. With node 5 at the top,
// 1100 below it and 1200 below that, 1200 gets depth 2 and ancestors (5, 1100, 0, 0).
void resolve(size_t i, const std::vector<NodeRow>& rows, const std::unordered_map<int, size_t>& index,
             std::vector<Chain>* chains) {
  std::vector<size_t> stack{i};
  while (!stack.empty()) {
    const size_t at = stack.back();
    Chain& c = (*chains)[at];
    if (c.state == Chain::kResolved || c.state == Chain::kUnresolved) {
      stack.pop_back();
      continue;
    }
    const NodeRow& r = rows[at];
    // A top-level row ends the chain with the defaults of Chain: depth 0 and no ancestors.
    if (r.parent == 0) {
      c.state = Chain::kResolved;
      stack.pop_back();
      continue;
    }
    const auto p = r.parent == qev::db::kNullInt ? index.end() : index.find(r.parent);
    // The row at the top of the stack is given up here; the rows waiting below it then find an
    // unresolved parent and become unresolved in turn.
    if (p == index.end() || stack.size() > kMaxChain) {
      c.state = Chain::kUnresolved;
      stack.pop_back();
      continue;
    }
    const Chain& pc = (*chains)[p->second];
    if (pc.state == Chain::kResolved) {
      c.depth = pc.depth + 1;
      std::copy(pc.ancestors, pc.ancestors + 4, c.ancestors);
      // A parent at depth d belongs in slot d, after the ancestors copied from it. Only the four
      // topmost ancestors have a column, so from depth 5 on the direct parent is not recorded.
      if (pc.depth < 4) c.ancestors[pc.depth] = r.parent;
      c.state = Chain::kResolved;
      stack.pop_back();
    } else if (pc.state == Chain::kUnresolved || pc.state == Chain::kWalking) {
      c.state = Chain::kUnresolved;  // a missing parent above, or a loop
      stack.pop_back();
    } else {
      // The row stays on the stack below its parent and is looked at again once the parent is
      // settled. A row that is its own parent is pushed a second time, finds itself kWalking and
      // becomes unresolved.
      c.state = Chain::kWalking;
      stack.push_back(p->second);
    }
  }
}

// Whether row i is node or lies below it (by its parents, or by its
// ancestor columns when its chain is broken).
bool inScope(size_t i, int node, const std::vector<NodeRow>& rows, const std::unordered_map<int, size_t>& index) {
  if (node == 0) return true;
  const NodeRow& r = rows[i];
  // Comes before the walk because it also finds rows whose parent is missing or NULL but whose
  // columns still name the node.
  if (std::find(r.ancestors, r.ancestors + 4, node) != r.ancestors + 4) return true;
  size_t at = i;
  // The bound ends the walk when the parents form a loop that does not contain node.
  for (int step = 0; step <= kMaxChain; ++step) {
    if (rows[at].node == node) return true;
    const int parent = rows[at].parent;
    if (parent == 0 || parent == qev::db::kNullInt) return false;
    const auto p = index.find(parent);
    if (p == index.end()) return false;
    at = p->second;
  }
  return false;
}

using Kind = StoreFinding::Kind;

void report(std::vector<StoreFinding>* findings, Kind kind, int node, std::string text) {
  findings->push_back({kind, node, std::move(text)});
}

// The rows of a store with their index by node and their children.
struct RowIndex {
  explicit RowIndex(const std::vector<NodeRow>& all) : rows(all) {
    byNode.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) byNode.emplace(rows[i].node, i);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].parent != 0 && rows[i].parent != qev::db::kNullInt) children[rows[i].parent].push_back(i);
  }
  const std::vector<NodeRow>& rows;
  std::unordered_map<int, size_t> byNode;
  std::unordered_map<int, std::vector<size_t>> children;
};

// A container's positions against its layout, and two children at one position.
void checkPositions(const NodeRow& r, const RowIndex& index, std::vector<StoreFinding>* findings) {
  const auto own = index.children.find(r.node);
  const int count = own == index.children.end() ? 0 : static_cast<int>(own->second.size());
  if (flagged(r) && count != expectedPositions(r)) {
    report(findings, Kind::kHalfMade, r.node,
           line("node %d: laid out as %s with %d of its %d positions", r.node, typeOf(r).c_str(), count,
                expectedPositions(r)));
  } else if (!flagged(r) && count > 0) {
    report(findings, Kind::kChildrenNoLayout, r.node, line("node %d: has %d positions but no layout", r.node, count));
  }
  if (own == index.children.end()) return;
  std::map<int, std::vector<int>> byPosition;
  for (size_t c : own->second) byPosition[index.rows[c].position].push_back(index.rows[c].node);
  for (const auto& [position, nodes] : byPosition) {
    if (nodes.size() < 2) continue;
    std::string held;
    for (int n : nodes) held += (held.empty() ? "" : ", ") + std::to_string(n);
    report(findings, Kind::kDuplicatePosition, r.node,
           line("node %d: position %d is held by %zu rows (%s)", r.node, position, nodes.size(), held.c_str()));
  }
}

// Row i's parent: there, at the top level only for a row made there, and
// with the ancestor columns its chain gives.
void checkParent(size_t i, const RowIndex& index, std::vector<Chain>* chains, std::vector<StoreFinding>* findings) {
  const NodeRow& r = index.rows[i];
  if (r.parent == qev::db::kNullInt) {
    report(findings, Kind::kOrphan, r.node, line("node %d: has no parent number (NULL)", r.node));
    return;
  }
  if (r.parent != 0 && index.byNode.find(r.parent) == index.byNode.end()) {
    report(findings, Kind::kOrphan, r.node, line("node %d: its parent %d does not exist", r.node, r.parent));
    return;
  }
  if (r.parent == 0) {
    const bool ancestorsSet = std::any_of(r.ancestors, r.ancestors + 4, [](int a) { return a != 0; });
    if (r.nodeType > 0 || ancestorsSet)
      report(findings, Kind::kParentZero, r.node,
             line("node %d: has parent 0 (top level) but was made below a container: node type %d, ancestors %s",
                  r.node, r.nodeType, ancestorText(r.ancestors).c_str()));
    return;
  }
  resolve(i, index.rows, index.byNode, chains);
  const Chain& c = (*chains)[i];
  if (c.state == Chain::kResolved && !std::equal(c.ancestors, c.ancestors + 4, r.ancestors))
    report(findings, Kind::kAncestors, r.node,
           line("node %d: ancestor columns %s, its parent chain gives %s", r.node, ancestorText(r.ancestors).c_str(),
                ancestorText(c.ancestors).c_str()));
}

// container_nodemax against the largest number the plug-in gave.
bool checkNodeMax(qev::db::Connection& store, int largest, std::vector<StoreFinding>* findings, std::string* error) {
  if (largest <= kHostNumberLimit) return true;
  qev::db::Rows max;
  if (!store.query("select max(num_max), count(*) from container_nodemax", &max, error)) return false;
  const bool none = max.empty() || !max[0][0];
  const long long stored = none ? 0 : std::stoll(*max[0][0]);
  if (none)
    report(findings, Kind::kNodeMaxBehind, largest,
           line("node %d: the largest number, and container_nodemax has no number", largest));
  else if (stored < largest)
    report(findings, Kind::kNodeMaxBehind, largest,
           line("node %d: the largest number, above container_nodemax (%lld)", largest, stored));
  return true;
}

// The rows a check of node needs: every row at or under it (by its parents,
// as deep as inScope follows a chain, or by ancestor columns that lead to
// it), the
// children of those of them whose children are not among them already,
// and every row up the parent chains of all these. In num_node order.
bool readScope(qev::db::Connection& store, int node, std::vector<NodeRow>* rows, std::string* error) {
  const std::string n = std::to_string(node);
  std::string named;
  if (!ancestorCondition(store, node, "container_node", &named, error)) return false;
  // union, not union all: a cycle of num_fnode links meets the same row at
  // one depth once, and the depth bound ends it.
  const std::string sql =
      "with recursive scope(num_node, depth) as ("
      " select num_node, 0 from container_node where num_node = " + n +
      " union"
      " select c.num_node, s.depth + 1 from container_node c join scope s on c.num_fnode = s.num_node"
      " where s.depth < " + std::to_string(kMaxChain) +
      ")"
      " select " + kNodeColumns + " from container_node where num_node in (select num_node from scope)" +
      (named.empty() ? std::string() : " union select " + std::string(kNodeColumns) + " from container_node where " + named);
  if (!readRows(store, sql, rows, error)) return false;
  std::unordered_map<int, size_t> loaded;
  for (size_t i = 0; i < rows->size(); ++i) loaded.emplace((*rows)[i].node, i);

  // A row whose chain reaches node in fewer steps than inScope takes has
  // all its children read with it; the others' children are read here.
  std::vector<int> open;
  for (const NodeRow& r : *rows) {
    int at = r.node, steps = 0;
    while (at != node && steps < kMaxChain) {
      const auto p = loaded.find(at);
      if (p == loaded.end()) break;
      at = (*rows)[p->second].parent;
      ++steps;
    }
    if (at != node || steps >= kMaxChain) open.push_back(r.node);
  }
  std::vector<NodeRow> more;
  if (!readRowsWhere(store, "num_fnode", open, &more, error)) return false;
  for (NodeRow& r : more)
    if (loaded.emplace(r.node, rows->size()).second) rows->push_back(std::move(r));

  // The parent chains up, one statement a level, as far as resolve walks.
  std::unordered_set<int> asked;
  for (int level = 0; level <= kMaxChain + 1; ++level) {
    std::vector<int> wanted;
    for (const NodeRow& r : *rows)
      if (r.parent != 0 && r.parent != qev::db::kNullInt && loaded.find(r.parent) == loaded.end() &&
          asked.insert(r.parent).second)
        wanted.push_back(r.parent);
    if (wanted.empty()) break;
    more.clear();
    if (!readRowsWhere(store, "num_node", wanted, &more, error)) return false;
    for (NodeRow& r : more)
      if (loaded.emplace(r.node, rows->size()).second) rows->push_back(std::move(r));
  }
  std::sort(rows->begin(), rows->end(), [](const NodeRow& a, const NodeRow& b) { return a.node < b.node; });
  return true;
}

// Every row of the store in num_node order, a page at a time: neither
// driver then holds a whole store's result at once (the SQLite driver
// keeps a statement's result as text, psqlODBC reads all of it before
// handing out the first row), only the check's own row of each node. Rows
// without a number, which a store made by another program may have, come
// first, as they sort on SQLite.
bool readWholeStore(qev::db::Connection& store, std::vector<NodeRow>* rows, std::string* error) {
  constexpr int kPage = 10000;
  const std::string columns = std::string("select ") + kNodeColumns + " from container_node where ";
  if (!readRows(store, columns + "num_node is null", rows, error)) return false;
  for (std::string after;;) {
    const size_t before = rows->size();
    if (!readRows(store,
                  "select top " + std::to_string(kPage) + " " + kNodeColumns + " from container_node" +
                      (after.empty() ? "" : " where num_node > " + after) + " order by num_node",
                  rows, error))
      return false;
    if (rows->size() - before < static_cast<size_t>(kPage)) return true;
    after = std::to_string(rows->back().node);
  }
}

}  // namespace

bool ancestorCondition(qev::db::Connection& store, int node, const std::string& table, std::string* condition,
                       std::string* error) {
  std::vector<int> chain;  // node's parent, its parent, ... up to the top
  for (int at = node; chain.size() <= static_cast<size_t>(kMaxChain);) {
    qev::db::Rows parent;
    if (!store.query("select num_fnode from container_node where num_node = " + std::to_string(at), &parent, error))
      return false;
    if (parent.empty() || !parent[0][0]) break;
    at = std::atoi(parent[0][0]->c_str());
    if (at == 0) {
      const size_t depth = chain.size();
      condition->clear();
      if (depth > 3) return true;
      for (size_t k = 0; k < depth; ++k)
        *condition += table + ".num_fnode" + std::to_string(k) + " = " + std::to_string(chain[depth - 1 - k]) + " and ";
      *condition += table + ".num_fnode" + std::to_string(depth) + " = " + std::to_string(node);
      return true;
    }
    chain.push_back(at);
  }
  const std::string n = std::to_string(node);
  const std::string c = table + ".num_fnode";
  *condition = "(" + c + "0 = " + n + " or " + c + "1 = " + n + " or " + c + "2 = " + n + " or " + c + "3 = " + n + ")";
  return true;
}


bool checkStore(qev::db::Connection& store, int node, std::vector<StoreFinding>* findings, std::string* error) {
  findings->clear();
  std::vector<NodeRow> rows;
  int largest = 0;
  if (node == 0) {
    if (!readWholeStore(store, &rows, error)) return false;
    for (const NodeRow& r : rows) largest = std::max(largest, r.node);
  } else {
    if (!readScope(store, node, &rows, error)) return false;
    std::optional<int64_t> max;
    if (!store.queryInt("select max(num_node) from container_node", {}, &max, error)) return false;
    largest = max ? static_cast<int>(*max) : 0;
  }
  const RowIndex index(rows);
  std::vector<Chain> chains(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!inScope(i, node, rows, index.byNode)) continue;
    checkPositions(rows[i], index, findings);
    checkParent(i, index, &chains, findings);
  }
  if (!checkNodeMax(store, largest, findings, error) || !checkSampleHistory(store, node, findings, error)) return false;
  std::stable_sort(findings->begin(), findings->end(),
                   [](const StoreFinding& a, const StoreFinding& b) { return a.node < b.node; });
  return true;
}

namespace {

std::string number(long long n) { return std::to_string(n); }

// One half-made container, in a transaction of its own. Its rows are read
// again under the lock: what the check saw may have changed since.
bool repairContainer(qev::db::Connection& store, int node, std::vector<std::string>* done, std::string* error) {
  const std::string n = number(node);
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  if (!store.exec("update container_node set num_modifyuserid = num_modifyuserid where num_node = " + n +
                      " or num_fnode = " + n,
                  error))
    return false;
  qev::db::Rows rows;
  if (!store.query("select num_out, num_rows, num_cols, (select count(*) from container_node c where c.num_fnode = " +
                       n + "), (select count(distinct c.num_posinfnode) from container_node c where c.num_fnode = " +
                       n + ") from container_node where num_node = " + n,
                   &rows, error))
    return false;
  if (rows.empty()) {
    done->push_back(line("node %d: gone since the check; nothing to do", node));
    return true;
  }
  auto value = [&rows](size_t c) { return rows[0][c] ? std::stoi(*rows[0][c]) : 0; };
  NodeRow r;
  r.out = value(0);
  r.rows = value(1);
  r.cols = value(2);
  const int count = value(3);
  const int positions = value(4);
  if (!flagged(r)) {
    done->push_back(line(count > 0 ? "node %d: left for a person to look at: positions without a layout"
                                   : "node %d: no layout and no positions since the check; nothing to do",
                         node));
    return true;
  }
  if (count == expectedPositions(r) && positions == count) {
    done->push_back(line("node %d: whole since the check; nothing to do", node));
    return true;
  }
  // A position that holds a sample, or that has positions of its own, is
  // never touched: the container stays as it is.
  const struct {
    const char* sql;
    const char* why;
  } blockers[] = {
      {"select min(c.num_node) from container_node c, sample_info s where s.num_node = c.num_node and c.num_fnode = ",
       "holds a sample"},
      {"select min(c.num_node) from container_node c, container_node g where g.num_fnode = c.num_node and "
       "c.num_fnode = ",
       "has positions of its own"},
  };
  for (const auto& blocker : blockers) {
    qev::db::Rows found;
    if (!store.query(blocker.sql + n, &found, error)) return false;
    if (found.empty() || !found[0][0]) continue;
    done->push_back(line("node %d: left as it is: its position node %s %s", node, found[0][0]->c_str(), blocker.why));
    return true;
  }
  const std::string children = "(select num_node from container_node where num_fnode = " + n + ")";
  for (const std::string& sql : {"delete from org_zone_site where num_node in " + children,
                                 "delete from org_user_site where num_node in " + children,
                                 "delete from container_node where num_fnode = " + n,
                                 "update container_node set num_out = 0, chr_nodetypename = ' ', num_rows = 0, "
                                 "num_cols = 0, num_rowstart = 0, num_colstart = 0, num_count = 0, num_pos = 0, "
                                 "num_posstart = 0, num_displaytype = 0, num_nexttype = 0, chr_otherattr = ' ' "
                                 "where num_node = " + n})
    if (!store.exec(sql, error)) return false;
  if (!transaction.commit()) {
    *error = "cannot commit the repair of node " + n;
    return false;
  }
  done->push_back(line("node %d: removed its %d position%s and reset its layout; it can be laid out again", node,
                       count, count == 1 ? "" : "s"));
  return true;
}

bool raiseNodeMax(qev::db::Connection& store, std::vector<std::string>* done, std::string* error) {
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  // The lock first, as every allocator of numbers takes it.
  if (!store.exec("update container_nodemax set num_max = num_max", error)) return false;
  std::optional<int64_t> largest, stored;
  if (!store.queryInt("select max(num_node) from container_node", {}, &largest, error) ||
      !store.queryInt("select max(num_max) from container_nodemax", {}, &stored, error))
    return false;
  if (!largest || *largest <= kHostNumberLimit || (stored && *stored >= *largest)) return true;
  const std::string sql = stored ? "update container_nodemax set num_max = " + number(*largest)
                                 : "insert into container_nodemax(num_id, num_max) values(1, " + number(*largest) + ")";
  if (!store.exec(sql, error)) return false;
  if (!transaction.commit()) {
    *error = "cannot commit the update of container_nodemax";
    return false;
  }
  done->push_back(stored ? line("container_nodemax: raised from %lld to %lld", static_cast<long long>(*stored),
                                static_cast<long long>(*largest))
                         : line("container_nodemax: set to %lld", static_cast<long long>(*largest)));
  return true;
}

}  // namespace

// Acts on what checkStore found. Each container is repaired in its own transaction, so after a
// false return the earlier repairs stay in the store and done still lists them.
bool repairStore(qev::db::Connection& store, const std::vector<StoreFinding>& findings,
                 std::vector<std::string>* done, std::string* error) {
  using Kind = StoreFinding::Kind;
  std::vector<int> containers;
  bool nodeMax = false;
  for (const StoreFinding& f : findings) {
    switch (f.kind) {
      case Kind::kHalfMade:
      case Kind::kDuplicatePosition:
        // A container can have several findings, such as half-made and two duplicate positions,
        // but one repair settles them together.
        if (std::find(containers.begin(), containers.end(), f.node) == containers.end()) containers.push_back(f.node);
        break;
      case Kind::kNodeMaxBehind:
        nodeMax = true;
        break;
      default:
        done->push_back("left for a person to look at: " + f.text);
        break;
    }
  }
  for (int node : containers)
    if (!repairContainer(store, node, done, error)) return false;
  // Comes last because the repairs may have removed the rows with the largest numbers, and
  // raiseNodeMax should measure what is left.
  return !nodeMax || raiseNodeMax(store, done, error);
}

}  // namespace qevstore
