// The store's reads of qevstore's commands and GUI.
#include "host/store/store_queries.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_set>

namespace qevstore {
namespace {

// Reads the container tree, its layouts and its samples with SQL and turns the rows into plain
// structs. The small helpers at the top carry most functions: layoutStates serves the layout
// reads, and firstInt and firstNode serve those that want a single number. Node numbers are
// written into the statements as digits, while text from a caller is bound as a parameter. Walks
// along num_fnode are bounded by this depth, so that a cycle of parent links cannot keep them
// running.
constexpr int kMaxDepth = 16;

std::string number(int node) { return std::to_string(node); }

// The caller's condition is pasted in after "where" and has to name the columns through the alias
// p, since c belongs to the subquery that counts the children of each row. Rows come in position
// order, by node number within one position.
bool layoutStates(qev::db::Connection& store, const std::string& where, std::vector<LayoutState>* states,
                  std::string* error) {
  qev::db::Rows rows;
  // Cleared before the query, so a failed read leaves an empty list and not the one of an earlier
  // call.
  states->clear();
  if (!store.query("select p.num_node, p.num_out, p.num_rows, p.num_cols, (select count(*) from container_node c "
                   "where c.num_fnode = p.num_node) from container_node p where " + where +
                       " order by p.num_posinfnode, p.num_node",
                   &rows, error))
    return false;
  // NULL counts as 0. The five values below fill LayoutState in the order of its fields, so the
  // select list and the struct have to change together.
  auto value = [](const qev::db::Row& row, size_t c) { return row[c] ? std::stoi(*row[c]) : 0; };
  for (const qev::db::Row& row : rows)
    states->push_back({value(row, 0), value(row, 1), value(row, 2), value(row, 3), value(row, 4)});
  return true;
}

// The first column of the first row of sql as a number: 0 for no row or
// NULL, so that min() and count() over no rows answer "none".
bool firstInt(qev::db::Connection& store, const std::string& sql, const qev::db::Params& params, int64_t* value,
              std::string* error) {
  // Reads into a local first: when the query fails, value keeps what it had.
  std::optional<int64_t> read;
  if (!store.queryInt(sql, params, &read, error)) return false;
  *value = read.value_or(0);
  return true;
}

// Narrows the 64-bit answer to the int that node numbers use. childCount takes its count through
// here as well.
bool firstNode(qev::db::Connection& store, const std::string& sql, const qev::db::Params& params, int* node,
               std::string* error) {
  int64_t value = 0;
  if (!firstInt(store, sql, params, &value, error)) return false;
  *node = static_cast<int>(value);
  return true;
}

}  // namespace

// Keeps three outcomes apart: false when the read failed, with state untouched; true with an empty
// state when the node has no row; true with a state otherwise.
bool layoutStateOf(qev::db::Connection& store, int node, std::optional<LayoutState>* state, std::string* error) {
  std::vector<LayoutState> states;
  if (!layoutStates(store, "p.num_node = " + number(node), &states, error)) return false;
  if (states.empty())
    state->reset();
  else
    *state = states[0];
  return true;
}

// A parent of 0 gives the top-level nodes, since these carry num_fnode 0.
bool layoutStatesBelow(qev::db::Connection& store, int parent, std::vector<LayoutState>* states, std::string* error) {
  return layoutStates(store, "p.num_fnode = " + number(parent), states, error);
}

// min() over no rows is NULL, which firstInt turns into 0, the answer for a store without
// top-level nodes.
bool firstTopLevelNode(qev::db::Connection& store, int* node, std::string* error) {
  return firstNode(store, "select min(num_node) from container_node where num_fnode = 0", {}, node, error);
}

bool childCount(qev::db::Connection& store, int node, int* count, std::string* error) {
  return firstNode(store, "select count(*) from container_node where num_fnode = " + number(node), {}, count, error);
}

// The answer is empty both for a node without a row and for one whose num_fnode is NULL. Only a
// stored 0 marks a top-level node.
bool parentOf(qev::db::Connection& store, int node, std::optional<int>* parent, std::string* error) {
  std::optional<int64_t> read;
  if (!store.queryInt("select num_fnode from container_node where num_node = " + number(node), {}, &read, error))
    return false;
  parent->reset();
  if (read) *parent = static_cast<int>(*read);
  return true;
}

// Climbs one parent per query. For a box 1027 in rack 1025 in tank 1 it counts the steps to 1025
// and to 1, then meets parent 0 and answers 2. A cycle of parents ends at 16.
bool depthOf(qev::db::Connection& store, int node, int* depth, std::string* error) {
  int found = 0;
  for (int at = node; found < kMaxDepth; ++found) {
    std::optional<int> parent;
    if (!parentOf(store, at, &parent, error)) return false;
    // Also stops at a parent number that has no row. That number has been counted by then, so a
    // node below a missing parent has depth 1.
    if (!parent || *parent == 0) break;
    at = *parent;
  }
  *depth = found;
  return true;
}

bool siblingLayoutType(qev::db::Connection& store, int node, std::string* type, std::string* error) {
  type->clear();
  std::optional<int> parent;
  if (!parentOf(store, node, &parent, error)) return false;
  // Without the node's row, or with a NULL parent, there is no group of siblings to search. This
  // is a success with an empty type, not an error.
  if (!parent) return true;
  qev::db::Rows rows;
  if (!store.query("select chr_otherattr from container_node where num_fnode = " + number(*parent) +
                       " and num_out = 2",
                   &rows, error))
    return false;
  // A name of nothing but spaces counts as no type, so the search goes on past it. The name found
  // is passed on as stored, with its padding.
  for (const qev::db::Row& row : rows)
    if (!row.empty() && row[0] && row[0]->find_first_not_of(' ') != std::string::npos) {
      *type = *row[0];
      break;
    }
  return true;
}

// Asks first for a child that has children itself and falls back to the lowest child. With racks
// 1025 (two boxes) and 1026 (none) under tank 1, parent 1 gives 1025; parent 1025, whose boxes are
// empty, gives 1027.
bool firstFilledChild(qev::db::Connection& store, int parent, int* child, std::string* error) {
  if (!firstNode(store,
                 "select min(n.num_node) from container_node n where n.num_fnode = " + number(parent) +
                     " and exists (select 1 from container_node c where c.num_fnode = n.num_node)",
                 {}, child, error))
    return false;
  // 0 here means that no child has children, not that there are no children, so the second query
  // has to tell these apart.
  if (*child > 0) return true;
  return firstNode(store, "select min(num_node) from container_node where num_fnode = " + number(parent), {}, child,
                   error);
}

bool nodeCount(qev::db::Connection& store, int64_t* count, std::string* error) {
  return firstInt(store, "select count(*) from container_node", {}, count, error);
}

// Counts all rows, including samples that num_deleted marks as taken out.
bool sampleCount(qev::db::Connection& store, int64_t* count, std::string* error) {
  return firstInt(store, "select count(*) from sample_info", {}, count, error);
}

bool childrenOf(qev::db::Connection& store, int node, std::vector<StoredNode>* children, std::string* error) {
  qev::db::Rows rows;
  children->clear();
  if (!store.query("select num_node, chr_name from container_node where num_fnode = " + number(node) +
                       " order by num_posinfnode",
                   &rows, error))
    return false;
  for (const qev::db::Row& row : rows) children->push_back({row[0] ? std::stoi(*row[0]) : 0, row[1].value_or("")});
  return true;
}

bool layoutStatesOf(qev::db::Connection& store, const std::vector<int>& nodes, std::vector<LayoutState>* states,
                    std::string* error) {
  states->clear();
  // The rows of one query come in position order and a node may lack a row, so the states are
  // gathered by number first and put into the caller's order at the end.
  std::map<int, LayoutState> found;
  // A few hundred numbers at a time keep the statement short on every engine.
  constexpr size_t kPerQuery = 200;
  // 450 nodes take three queries of 200, 200 and 50. An empty list makes no query at all, which
  // avoids an "in ()" without members.
  for (size_t first = 0; first < nodes.size(); first += kPerQuery) {
    std::string list;
    for (size_t i = first; i < nodes.size() && i < first + kPerQuery; ++i)
      list += (list.empty() ? "" : ", ") + number(nodes[i]);
    std::vector<LayoutState> read;
    if (!layoutStates(store, "p.num_node in (" + list + ")", &read, error)) return false;
    for (const LayoutState& state : read) found[state.node] = state;
  }
  // Gives one state per entry, so nodes[i] and states[i] belong together, and a number listed
  // twice gets its state twice. For a node without a row rows and children are 0, so its empty()
  // is true; a caller that must tell the two apart needs layoutStateOf.
  for (int node : nodes) {
    const auto at = found.find(node);
    LayoutState missing;
    missing.node = node;
    states->push_back(at != found.end() ? at->second : missing);
  }
  return true;
}

// Works in three steps: one recursive query reads the rows, a pass over them refuses a cycle, and
// a walk with a stack puts them in order. The order cannot be left to the query, which has no
// "order by". On a cycle nodes stays empty.
bool subtreeOf(qev::db::Connection& store, int node, int maxDepth, std::vector<SubtreeNode>* nodes,
               std::string* error) {
  nodes->clear();
  // Clamped to 0 to 16. A maxDepth of 0 or less reads the node alone.
  const int depth = std::max(0, std::min(maxDepth, kMaxDepth));
  // The root comes with its parent's type; every row below with the type of
  // the row it was reached from. The depth bound also ends a cycle of
  // num_fnode links.
  const std::string sql =
      "with recursive subtree(num_node, num_fnode, num_posinfnode, chr_name, chr_otherattr, parent_found, "
      "parent_type, depth) as ("
      " select n.num_node, n.num_fnode, n.num_posinfnode, n.chr_name, n.chr_otherattr, p.num_node, p.chr_otherattr, 0"
      " from container_node n left join container_node p on p.num_node = n.num_fnode"
      " where n.num_node = " + number(node) +
      " union all"
      " select c.num_node, c.num_fnode, c.num_posinfnode, c.chr_name, c.chr_otherattr, s.num_node, s.chr_otherattr,"
      " s.depth + 1"
      " from container_node c join subtree s on c.num_fnode = s.num_node"
      " where s.depth < " + number(depth) +
      ")"
      " select num_node, num_fnode, num_posinfnode, chr_name, parent_found, parent_type, depth from subtree";
  qev::db::Rows rows;
  if (!store.query(sql, &rows, error)) return false;
  // NULL becomes 0, so a NULL parent or position looks the same as a stored 0 in the result.
  auto integer = [](const std::optional<std::string>& text) { return text ? std::atoi(text->c_str()) : 0; };
  std::vector<SubtreeNode> all;
  all.reserve(rows.size());
  for (const qev::db::Row& row : rows) {
    SubtreeNode n;
    n.node = integer(row[0]);
    n.parent = integer(row[1]);
    n.position = integer(row[2]);
    n.name = row[3].value_or("");
    // Column 4 is the parent's own number from the join and is NULL only without a parent row. It
    // separates a parent whose type is NULL, which gives "", from no parent, which leaves
    // parentType empty.
    if (row[4]) n.parentType = row[5].value_or("");
    n.depth = integer(row[6]);
    all.push_back(std::move(n));
  }
  if (all.empty()) return true;
  // A node met twice is a corrupt store whose rows form a cycle (the depth
  // bound ended the query): an error, not the cycle walked again and again.
  std::unordered_set<int> seen;
  for (const SubtreeNode& n : all)
    if (!seen.insert(n.node).second) {
      *error = "node " + std::to_string(n.node) + " is its own ancestor: the store's tree has a cycle";
      return false;
    }
  // Depth first from the root, each node's children in position order (by
  // number within one position), as the plug-in's views list them.
  std::map<int, std::vector<size_t>> children;
  size_t root = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // Only the row the query started from has depth 0. It stays out of the groups, as its own
    // parent is not part of the subtree.
    if (all[i].depth == 0)
      root = i;
    else
      children[all[i].parent].push_back(i);
  }
  for (auto& [parent, list] : children)
    std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
      return all[a].position != all[b].position ? all[a].position < all[b].position : all[a].node < all[b].node;
    });
  nodes->reserve(all.size());
  // A stack in place of recursion. Children are pushed last position first, so position 1 is
  // popped next and its whole subtree comes out before position 2.
  std::vector<size_t> pending{root};
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    nodes->push_back(all[i]);
    const auto list = children.find(all[i].node);
    if (list == children.end() || all[i].depth >= depth) continue;
    for (auto c = list->second.rbegin(); c != list->second.rend(); ++c) pending.push_back(*c);
  }
  return true;
}

namespace {

// NULL and a column beyond the end of the row both give "", so callers need no check of their own.
std::string text(const qev::db::Row& row, size_t column) {
  return column < row.size() && row[column] ? *row[column] : std::string();
}

// NULL, a missing column and a text that does not start with a number all give 0.
int integer(const qev::db::Row& row, size_t column) {
  return column < row.size() && row[column] ? std::atoi(row[column]->c_str()) : 0;
}

}  // namespace

bool positionRow(qev::db::Connection& store, int node, std::optional<PositionRow>* found, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select num_node, num_fnode, num_posinfnode, chr_name, chr_code, chr_otherattr,"
                   " dat_create, dat_modify from container_node where num_node = " + number(node),
                   &rows, error))
    return false;
  // Emptied only after the query succeeded: on false, found still holds what the caller had.
  found->reset();
  if (rows.empty()) return true;
  const qev::db::Row& r = rows[0];
  // The column numbers below follow the select list above. A column put into its middle shifts all
  // that come after it.
  PositionRow row;
  row.node = integer(r, 0);
  row.parent = integer(r, 1);
  row.position = integer(r, 2);
  row.name = text(r, 3);
  row.code = text(r, 4);
  row.layoutType = text(r, 5);
  row.created = text(r, 6);
  row.modified = text(r, 7);
  *found = row;
  return true;
}

// Sorting by num_node within one position gives children that share a position a fixed order.
bool childPositions(qev::db::Connection& store, int node, std::vector<ChildPosition>* children,
                    std::string* error) {
  qev::db::Rows rows;
  children->clear();
  if (!store.query("select num_node, num_posinfnode, chr_name, chr_code from container_node where num_fnode = " +
                       number(node) + " order by num_posinfnode, num_node",
                   &rows, error))
    return false;
  for (const qev::db::Row& r : rows) children->push_back({integer(r, 0), integer(r, 1), text(r, 2), text(r, 3)});
  return true;
}

bool containerWithCode(qev::db::Connection& store, const std::string& code, int* node, std::string* error) {
  *node = 0;
  // Returns before the query, so an empty code does not match rows whose chr_code is empty.
  if (code.empty()) return true;
  // The code is bound and not pasted in, since a text may hold quotes that would end the literal.
  return firstNode(store, "select min(num_node) from container_node where chr_code = ?", {code}, node, error);
}

// Runs the three checks in turn and stops at the first that names a child. The order decides the
// answer: with child 30 in use and child 20 having children, the result is 30, because the first
// check wins over the lower number. A sample in another state, such as 3, does not block.
bool blockingChild(qev::db::Connection& store, int container, int* child, std::string* error) {
  const std::string c = number(container);
  const std::string checks[] = {
      "select min(num_node) from container_node where num_fnode = " + c + " and num_out = 2",
      "select min(a.num_node) from container_node a, container_node b where a.num_fnode = " + c +
          " and b.num_fnode = a.num_node",
      "select min(b.num_node) from container_node b, sample_info a where b.num_fnode = " + c +
          " and a.num_node = b.num_node and (a.num_state = 1 or a.num_state = 2)",
  };
  *child = 0;
  for (const std::string& sql : checks) {
    // A failed check ends the search at once, so an unreadable store is not reported as having
    // nothing that blocks.
    if (!firstNode(store, sql, {}, child, error)) return false;
    if (*child > 0) return true;
    *child = 0;
  }
  return true;
}

bool storeStamp(qev::db::Connection& store, int tank, StoreStamp* stamp, std::string* error) {
  qev::db::Rows rows;
  const std::string t = number(tank);
  // The second condition adds the tank's own row, whose num_fnode0 names no tank above it. The
  // count is read beside the date because removing a row need not raise max(dat_modify), but does
  // lower the count.
  if (!store.query("select max(dat_modify), count(*) from container_node where num_fnode0 = " + t +
                       " or num_node = " + t,
                   &rows, error))
    return false;
  StoreStamp read;
  // max() over no rows is NULL, so a tank without rows gives "" and 0 rows. That still differs
  // from a stamp never read, whose rows are -1.
  read.modified = rows.empty() ? std::string() : text(rows[0], 0);
  read.rows = rows.empty() ? 0 : integer(rows[0], 1);
  // Samples come and go without touching container_node, and every change
  // of one leaves a history row; counting those over the whole store is
  // cheaper than a join and misses no change of this tank.
  if (!firstInt(store, "select count(*) from sample_history", {}, &read.samples, error)) return false;
  *stamp = read;
  return true;
}

}  // namespace qevstore
