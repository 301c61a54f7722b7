// Paths of positions: from a node up to its top-level container, and from a
// path down to its node.
#include "host/store/paths.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "host/store/row_values.h"

namespace qevstore {
namespace {

// Bounds the climbs along num_fnode in pathOf and readPaths, so that rows which name each other as
// parent cannot keep them running for ever.
constexpr int kMaxDepth = 16;

// Nine digits at most, so that atoi's result fits an int: 999999999 is below 2147483647. Ten
// digits, a sign or an empty text are no number, and the callers go on to treat such a text as a
// name or path.
bool isNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The parts between slashes, with one leading slash skipped: "/1/R05/" gives "1" and "R05". An
// empty part in the middle stays, so "1//C7" gives "1", "" and "C7", and childNamed refuses the
// empty one. "" and "/" give a single empty part.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // A single trailing slash is forgiven. A lone empty part stays, for resolve to report.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// false with the message for a part of path that does not match.
bool mismatch(const std::string& path, size_t level, const std::string& part, const std::string& why,
              std::string* error) {
  *error = path + ": level " + std::to_string(level) + " (" + part + ") does not match: " + why;
  // Returned from here so that a caller can write the message and fail in one statement.
  return false;
}

// "R05 (node 1029)", or "container 1" for a top-level one.
std::string described(const NodeRow& row, const std::string& label) {
  // labelOf leaves a top-level container's label empty, so its number stands in for it.
  if (row.parent == 0) return "container " + std::to_string(row.node);
  return label + " (node " + std::to_string(row.node) + ")";
}

}  // namespace

// The bound is kTubeDepth while the array has four names: kTubeDepth may not pass 3 unless a name
// is added.
const char* depthName(int depth) {
  static const char* const kNames[] = {"tank", "rack", "box", "tube"};
  return depth >= 0 && depth <= kTubeDepth ? kNames[depth] : "position";
}

// A node that does not exist is no failure: the result is true with row empty, and false means
// that the query failed. Callers have to look at both.
bool readNode(qev::db::Connection& store, int node, std::optional<NodeRow>* row, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select num_node, num_fnode, num_posinfnode, chr_name, chr_otherattr from container_node"
                   " where num_node = ?",
                   {node}, &rows, error))
    return false;
  row->reset();
  if (rows.empty()) return true;
  const qev::db::Row& r = rows[0];
  auto number = [&r](size_t c) { return r[c] ? std::atoi(r[c]->c_str()) : 0; };
  *row = NodeRow{number(0), number(1), number(2), blankToEmpty(r[3]), blankToEmpty(r[4])};
  return true;
}

// min() without a group by yields one row even when nothing matches, with a null in it; that null
// is what becomes child 0. Where two rows share a position the lowest node wins, as it does in
// childNamed and readChildren.
bool childAt(qev::db::Connection& store, int parent, int position, int* child, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select min(num_node) from container_node where num_fnode = ? and num_posinfnode = ?",
                   {parent, position}, &rows, error))
    return false;
  *child = rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
  return true;
}

// Answers from rows_ when it can, so a row changed in the store after it was read still shows its
// old values here.
bool Paths::findRow(int node, std::optional<NodeRow>* out, std::string* error) {
  if (auto found = rows_.find(node); found != rows_.end()) {
    *out = found->second;
    return true;
  }
  if (!readNode(store_, node, out, error)) return false;
  // An absent node is not remembered, and is asked for again next time.
  if (*out) rows_[node] = **out;
  return true;
}

// findRow for callers that need the node: absence becomes an error, and out is written on success
// alone.
bool Paths::row(int node, NodeRow* out, std::string* error) {
  std::optional<NodeRow> found;
  if (!findRow(node, &found, error)) return false;
  if (!found) {
    *error = "no node " + std::to_string(node) + " in the store";
    return false;
  }
  *out = *found;
  return true;
}

// A type that cannot be had is no error here. Callers get nullptr, as for a container without a
// type, and fall back to plain position numbers.
const NodeType* Paths::typeOf(const NodeRow& row) {
  if (row.type.empty()) return nullptr;
  std::string ignored;
  return types_.get(row.type, &ignored);
}

// The label comes from the parent's type, since it is the container that names its positions.
// Without a type, position 5 is labelled "5"; a top-level container gets an empty label.
bool Paths::labelOf(const NodeRow& child, std::string* label, std::string* error) {
  label->clear();
  if (child.parent == 0) return true;
  NodeRow parent;
  if (!row(child.parent, &parent, error)) return false;
  const NodeType* type = typeOf(parent);
  *label = type != nullptr ? positionLabel(*type, child.position) : std::to_string(child.position);
  return true;
}

// Climbs to the top-level container collecting labels, lowest first, then writes them in reverse
// behind the container's number: labels B03, R05 under node 1 become "1/R05/B03", at depth 2.
bool Paths::pathOf(int node, std::string* path, int* depth, std::string* error) {
  std::vector<std::string> labels;
  NodeRow at;
  if (!row(node, &at, error)) return false;
  for (int steps = 0; at.parent != 0; ++steps) {
    // Sixteen ancestors still pass: after sixteen steps the top is reached and the loop ends
    // before this test.
    if (steps >= kMaxDepth) {
      *error = "node " + std::to_string(node) + " has more than 16 ancestors (a loop in num_fnode?)";
      return false;
    }
    std::string label;
    if (!labelOf(at, &label, error)) return false;
    labels.push_back(label);
    // The parent's number is passed by value, so at can be overwritten by the same call. labelOf
    // has just read this row, so it comes from rows_.
    if (!row(at.parent, &at, error)) return false;
  }
  std::string text = std::to_string(at.node);
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) text += "/" + *it;
  *path = text;
  if (depth != nullptr) *depth = static_cast<int>(labels.size());
  return true;
}

// Tries the part as a node number, then as a name exactly as typed, then as a name without regard
// to case. A name that fits several containers is refused rather than settled by order.
bool Paths::topLevel(const std::string& path, const std::string& part, int* node, std::string* error) {
  std::optional<NodeRow> top;
  if (isNumber(part) && !readNode(store_, std::atoi(part.c_str()), &top, error)) return false;
  // The number of a rack or a tube cannot start a path. Such a part goes on to the names, so a
  // container named with digits can still be found.
  if (top && top->parent == 0) {
    *node = top->node;
    return true;
  }
  qev::db::Rows named;
  if (!store_.query("select num_node from container_node where num_fnode = 0 and chr_name = ? order by num_node",
                    {part}, &named, error))
    return false;
  // Names are compared without regard to case when none matches as typed
  // (ASCII only: upper() of a GBK text differs between engines).
  bool ascii = true;
  // Without the cast a signed char would make bytes from 128 up negative, and they would pass for
  // ASCII.
  for (char c : part) ascii = ascii && static_cast<unsigned char>(c) < 128;
  if (named.empty() && ascii &&
      !store_.query("select num_node from container_node where num_fnode = 0 and upper(chr_name) = upper(?)"
                    " order by num_node",
                    {part}, &named, error))
    return false;
  if (named.empty()) return mismatch(path, 0, part, "no top-level container has that number or name", error);
  if (named.size() > 1)
    return mismatch(path, 0, part,
                    std::to_string(named.size()) + " top-level containers have that name (nodes " +
                        named[0][0].value_or("") + ", " + named[1][0].value_or("") + ", ...)",
                    error);
  *node = std::atoi(named[0][0].value_or("0").c_str());
  return true;
}

// One step down: node comes in as the container and leaves as its child. It changes on success
// alone.
bool Paths::childNamed(const std::string& path, size_t level, const std::string& part, int* node,
                       std::string* error) {
  NodeRow container;
  if (!row(*node, &container, error)) return false;
  std::string label;
  if (!labelOf(container, &label, error)) return false;
  const std::string who = described(container, label);
  if (part.empty()) return mismatch(path, level, part, "an empty position string", error);
  if (container.type.empty())
    return mismatch(path, level, part, who + " has no positions: nothing is laid out in it", error);
  const NodeType* type = typeOf(container);
  // An empty type names no positions, so when the type cannot be read a part still matches as a
  // number.
  const int position = type != nullptr ? positionNamed(*type, part) : positionNamed(NodeType{}, part);
  if (position == 0) {
    std::string holds;
    if (type != nullptr && !type->elements.empty())
      holds = "; its positions are " + type->elements.front().name + " to " + type->elements.back().name;
    const std::string typed = container.parent == 0
                                  ? "container " + std::to_string(container.node) + " (node type " + container.type + ")"
                                  : label + " (node " + std::to_string(container.node) + ", node type " +
                                        container.type + ")";
    return mismatch(path, level, part, typed + " has no position " + part + holds, error);
  }
  // Once readChildren has read this container, a position absent from children_ is known not to be
  // laid out, and no query is needed.
  if (childrenRead_.count(*node)) {
    const auto child = children_.find({*node, position});
    if (child == children_.end())
      return mismatch(path, level, part, "position " + part + " of " + who + " is not laid out", error);
    *node = child->second;
    return true;
  }
  // The child's whole row, kept for the path and label asked for next.
  qev::db::Rows found;
  if (!store_.query("select num_node, num_fnode, num_posinfnode, chr_name, chr_otherattr from container_node"
                    " where num_fnode = ? and num_posinfnode = ? order by num_node",
                    {*node, position}, &found, error))
    return false;
  if (found.empty()) return mismatch(path, level, part, "position " + part + " of " + who + " is not laid out", error);
  const qev::db::Row& r = found[0];
  auto number = [&r](size_t c) { return r[c] ? std::atoi(r[c]->c_str()) : 0; };
  *node = number(0);
  // The next level's call starts by reading this very row, which now costs no query.
  rows_[*node] = NodeRow{*node, number(1), number(2), blankToEmpty(r[3]), blankToEmpty(r[4])};
  return true;
}

// Each level that resolves is remembered at once, even when a later one fails, so paths with a
// common beginning share the work. node and depth are written on success alone.
bool Paths::resolve(const std::string& path, int* node, int* depth, std::string* error) {
  if (auto found = resolved_.find(path); found != resolved_.end()) {
    *node = found->second.first;
    if (depth != nullptr) *depth = found->second.second;
    return true;
  }
  const std::vector<std::string> parts = splitPath(path);
  if (parts.empty() || parts[0].empty()) {
    *error = "'" + path + "' is no path (it starts with the top-level container: 1/R05/B03/C7)";
    return false;
  }

  // The longest prefix already resolved, then one query a level.
  size_t level = parts.size();
  std::string prefix = path;
  int at = 0;
  // With "1/R05" known, "1/R05/B03/C7" is tried at four, three and two parts; level stops at 2 and
  // the loop below looks up B03 and C7 alone. Prefixes are joined afresh from the parts, so
  // "/1/R05/" finds "1/R05" too.
  for (; level > 0; --level) {
    prefix.clear();
    for (size_t i = 0; i < level; ++i) prefix += (i ? "/" : "") + parts[i];
    if (auto found = resolved_.find(prefix); found != resolved_.end()) {
      at = found->second.first;
      break;
    }
  }
  if (level == 0) {
    if (!topLevel(path, parts[0], &at, error)) return false;
    prefix = parts[0];
    resolved_[prefix] = {at, 0};
    level = 1;
  }
  for (; level < parts.size(); ++level) {
    if (!childNamed(path, level, parts[level], &at, error)) return false;
    prefix += "/" + parts[level];
    resolved_[prefix] = {at, static_cast<int>(level)};
  }
  *node = at;
  if (depth != nullptr) *depth = static_cast<int>(parts.size()) - 1;
  // Kept under the text as typed as well, which may differ from the joined prefix by its outer
  // slashes.
  resolved_[path] = {at, static_cast<int>(parts.size()) - 1};
  return true;
}

namespace {

// Keeps a statement's length bounded: 1,200 nodes are read in three statements, of 500, 500 and
// 200.
constexpr size_t kNodesPerStatement = 500;

// "in (1, 2, 3)" for nodes [from, from + count).
std::string numberList(const std::vector<int>& nodes, size_t from, size_t count) {
  // Gives the bracketed list without the word "in". count has to be at least 1, as it is in
  // readNodeRows' loop; zero would give "()".
  std::string list = "(";
  for (size_t i = from; i < from + count; ++i) list += (i > from ? ", " : "") + std::to_string(nodes[i]);
  return list + ")";
}

// The container_node rows whose column ("num_node", "num_fnode") is one of
// nodes (sorted, distinct), lowest node first within each statement of
// kNodesPerStatement numbers; each row goes to found.
bool readNodeRows(qev::db::Connection& store, const std::vector<int>& nodes, const char* column,
                  const std::function<void(const NodeRow&)>& found, std::string* error) {
  // No nodes means no query and success. When a later statement fails, the rows of the earlier
  // ones have already gone to found.
  for (size_t from = 0; from < nodes.size(); from += kNodesPerStatement) {
    const size_t count = std::min(kNodesPerStatement, nodes.size() - from);
    qev::db::Rows rows;
    if (!store.query("select num_node, num_fnode, num_posinfnode, chr_name, chr_otherattr from container_node"
                     " where " + std::string(column) + " in " + numberList(nodes, from, count) +
                         " order by num_node",
                     {}, &rows, error))
      return false;
    for (const qev::db::Row& r : rows)
      found(NodeRow{number(r[0]), number(r[1]), number(r[2]), blankToEmpty(r[3]), blankToEmpty(r[4])});
  }
  return true;
}

// The numbers of nodes that unknown says are not read yet, sorted and distinct.
std::vector<int> unread(const std::vector<int>& nodes, const std::function<bool(int)>& unknown) {
  std::vector<int> wanted;
  for (int node : nodes)
    if (unknown(node)) wanted.push_back(node);
  // Sorted first because unique drops only neighbouring duplicates: 7, 3, 7 becomes 3, 7.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return wanted;
}

}  // namespace

// Reads all children of the parents not yet read. As wanted holds no number twice, a parent's
// children all come from one statement, lowest node first, and emplace keeps the first for a
// position.
bool Paths::readChildren(const std::vector<int>& parents, std::string* error) {
  const std::vector<int> wanted = unread(parents, [this](int parent) { return !childrenRead_.count(parent); });
  const bool read = readNodeRows(
      store_, wanted, "num_fnode",
      [this](const NodeRow& row) {
        rows_[row.node] = row;
        children_.emplace(std::make_pair(row.parent, row.position), row.node);  // the lowest node first
      },
      error);
  // Marked only after every statement succeeded, since a mark makes a missing child count as not
  // laid out. Parents without children are marked too.
  if (read) childrenRead_.insert(wanted.begin(), wanted.end());
  return read;
}

bool Paths::childAt(int parent, int position, int* child, std::string* error) {
  // The qualified name is needed: unqualified, the member would hide the free function.
  if (!childrenRead_.count(parent)) return qevstore::childAt(store_, parent, position, child, error);
  const auto found = children_.find({parent, position});
  *child = found == children_.end() ? 0 : found->second;
  return true;
}

// Nodes without a row are simply left out of rows_; that is no failure.
bool Paths::readRows(const std::vector<int>& nodes, std::string* error) {
  return readNodeRows(
      store_, unread(nodes, [this](int node) { return !rows_.count(node); }), "num_node",
      [this](const NodeRow& row) { rows_[row.node] = row; }, error);
}

// Fills the caches in bulk, so that later calls for these paths need few queries of their own. A
// path that does not resolve is passed over here, and resolve gives its message when it is asked
// for.
bool Paths::readPaths(const std::vector<std::string>& paths, std::string* error) {
  std::vector<int> numbered;
  std::vector<std::vector<std::string>> split;
  size_t deepest = 0;
  for (const std::string& path : paths) {
    if (isNumber(path)) {
      numbered.push_back(std::atoi(path.c_str()));
      continue;
    }
    split.push_back(splitPath(path));
    deepest = std::max(deepest, split.back().size());
  }
  if (!readRows(numbered, error)) return false;
  // The node numbers' ancestors, for their paths and rights.
  for (int steps = 0; steps < kMaxDepth && !numbered.empty(); ++steps) {
    std::vector<int> parents;
    for (int node : numbered)
      if (auto row = rows_.find(node); row != rows_.end() && row->second.parent != 0) parents.push_back(row->second.parent);
    if (!readRows(parents, error)) return false;
    // The parents are the next round's nodes; the list runs empty once all have reached their
    // top-level containers.
    numbered.swap(parents);
  }
  // Level by level: the containers at one level resolve from what the
  // level above read, and their children are read together.
  for (size_t level = 1; level < deepest; ++level) {
    std::vector<int> containers;
    std::set<std::string> seen;
    for (const std::vector<std::string>& parts : split) {
      if (parts.size() <= level) continue;
      std::string prefix;
      for (size_t i = 0; i < level; ++i) prefix += (i ? "/" : "") + parts[i];
      // Many paths share a container; its prefix is resolved once a level.
      if (!seen.insert(prefix).second) continue;
      int node = 0;
      std::string unresolved;
      // A mistyped path must not stop the others, but after a lost connection nothing further
      // could be read.
      if (resolve(prefix, &node, nullptr, &unresolved)) containers.push_back(node);
      else if (store_.lostConnection()) {
        *error = unresolved;
        return false;
      }
    }
    if (!readChildren(containers, error)) return false;
  }
  return true;
}

// A bare number is a node at any depth, whereas the first part of a path has to be a top-level
// container: "1029" may be a box, "/1029" may not.
bool Paths::resolvePosition(const std::string& text, int* node, std::string* error) {
  if (isNumber(text)) {
    NodeRow found;
    if (!row(std::atoi(text.c_str()), &found, error)) return false;
    *node = found.node;
    return true;
  }
  return resolve(text, node, nullptr, error);
}

}  // namespace qevstore
