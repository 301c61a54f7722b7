// Positions by path: the position strings from the top-level container down,
// joined by '/' ("1/R05/B03/C7"), the top level named by its node number
// or its chr_name. A position string is the label that the parent's node
// type gives the position (read from the type's file, see node_types.h),
// as the plug-in labels it.
//
// The store is tank -> rack -> box -> tube: a node's depth is the number
// of its ancestors, and the positions at depth 3 are tube positions, the
// only ones that hold samples.
#ifndef QEV_HOST_STORE_PATHS_H
#define QEV_HOST_STORE_PATHS_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/node_types.h"

namespace qevstore {

constexpr int kTubeDepth = 3;

// "tank", "rack", "box" or "tube" for depths 0 to 3 ("position" below).
const char* depthName(int depth);

// One row of container_node, as the host reads it.
struct NodeRow {
  int node = 0;
  int parent = 0;    // 0 for a top-level container
  int position = 0;  // num_posinfnode
  std::string name;  // chr_name, "" for NULL or blank
  std::string type;  // chr_otherattr, "" for NULL or blank: no layout
};

// The row of node; an empty optional without one. false with the driver's message.
bool readNode(qev::db::Connection& store, int node, std::optional<NodeRow>* row, std::string* error);

// The child of parent at position; 0 without one. false with the driver's message.
bool childAt(qev::db::Connection& store, int parent, int position, int* child, std::string* error);

// Paths of a store. Keeps the types read and the rows met on the way, so
// that many paths of one box cost one query per position. Not thread-safe;
// the rows are those of the moment they were read.
class Paths {
 public:
  Paths(qev::db::Connection& store, const std::string& home) : store_(store), types_(home) {}

  // The full path of node, and its depth. false with a message (no such
  // node, a store that cannot be read).
  bool pathOf(int node, std::string* path, int* depth, std::string* error);
  // The label of node within its parent ("" for a top-level node: its path
  // is its number).
  bool labelOf(const NodeRow& row, std::string* label, std::string* error);

  // The node that path names, and its depth. A part that does not match
  // is named with its level (0: the top level) and what the container
  // there holds instead. false with that message.
  bool resolve(const std::string& path, int* node, int* depth, std::string* error);

  // A node number ("1049") or a path ("1/R05/B03", "1/R05/B03/C7"). A bare
  // number names the node of that number.
  bool resolvePosition(const std::string& text, int* node, std::string* error);

  // The row of node as read first in this object. false with a message
  // (no such node, or the driver's).
  bool row(int node, NodeRow* out, std::string* error);
  // The same with an empty optional for a node that is not in the store;
  // false with the driver's message only.
  bool findRow(int node, std::optional<NodeRow>* out, std::string* error);

  // Reads the children of every container in parents at once (a bounded
  // number per statement), so that resolving paths through them asks the
  // store nothing more: a position not among them is not laid out.
  bool readChildren(const std::vector<int>& parents, std::string* error);
  // The child at position of parent (0 for none), from what readChildren
  // read when it read parent, else asked of the store.
  bool childAt(int parent, int position, int* child, std::string* error);
  // Reads the rows of nodes at once, for the node numbers of many positions.
  bool readRows(const std::vector<int>& nodes, std::string* error);
  // Reads, level by level, the containers that paths pass through and their
  // children: a few statements for a whole import file instead of one per
  // position. A path that does not resolve is left for resolve() to name.
  bool readPaths(const std::vector<std::string>& paths, std::string* error);

  NodeTypeCache& types() { return types_; }

 private:
  // The type of a container; nullptr for one without a readable type: its
  // positions are then labelled by their numbers.
  const NodeType* typeOf(const NodeRow& row);
  // The top-level container that part (the first of path) names by number
  // or name.
  bool topLevel(const std::string& path, const std::string& part, int* node, std::string* error);
  // The child of container *node at the position that part (of path, at
  // level) names, into *node.
  bool childNamed(const std::string& path, size_t level, const std::string& part, int* node, std::string* error);

  qev::db::Connection& store_;
  NodeTypeCache types_;
  std::map<int, NodeRow> rows_;
  std::map<std::string, std::pair<int, int>> resolved_;  // path -> node, depth
  std::map<std::pair<int, int>, int> children_;           // (parent, position) -> node, for parents read
  std::set<int> childrenRead_;                             // parents whose children are all in children_
};

}  // namespace qevstore

#endif
