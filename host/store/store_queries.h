// The reference store's reads that qevstore's commands and its GUI make:
// the one place outside the schema that knows the store's tables. Each
// takes the connection of a session, answers into its out-parameters and
// returns true, or returns false with the driver's message in error: a
// store that cannot be read is never taken for an empty one. Node numbers
// start at 1, so a node of 0 answers "none".
#ifndef QEV_HOST_STORE_STORE_QUERIES_H
#define QEV_HOST_STORE_STORE_QUERIES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

// The first top-level node (lowest number without a parent); 0 without one.
bool firstTopLevelNode(qev::db::Connection& store, int* node, std::string* error);

// The number of children of node.
bool childCount(qev::db::Connection& store, int node, int* count, std::string* error);

// The parent of node (0 for a top-level node); nullopt without that node.
bool parentOf(qev::db::Connection& store, int node, std::optional<int>* parent, std::string* error);

// How many ancestors node has, counting at most 16 (0 for a node without a row).
bool depthOf(qev::db::Connection& store, int node, int* depth, std::string* error);

// The node type (chr_otherattr, in the plug-in's code page) of the first
// laid-out sibling of node that names one; "" when none does.
bool siblingLayoutType(qev::db::Connection& store, int node, std::string* type, std::string* error);

// Of the children of parent, the lowest-numbered one that has children of
// its own, else the lowest-numbered one; 0 without children.
bool firstFilledChild(qev::db::Connection& store, int parent, int* child, std::string* error);

// The rows of container_node, and of sample_info.
bool nodeCount(qev::db::Connection& store, int64_t* count, std::string* error);
bool sampleCount(qev::db::Connection& store, int64_t* count, std::string* error);

// How far a container is laid out: the layout its row records and the
// positions it has.
struct LayoutState {
  int node = 0;
  int out = 0;        // num_out (2: laid out by the plug-in)
  int rows = 0;       // num_rows of the layout (the positions of its type, in one column)
  int cols = 0;       // num_cols
  int children = 0;   // positions it has
  // No layout and no positions: a layout can be done.
  bool empty() const { return rows <= 0 && children == 0; }
  // Laid out with every position of its type.
  bool whole() const { return rows > 0 && children == rows * (cols > 0 ? cols : 1); }
};

// The layout state of node (nullopt without that row), and of every child
// of parent in position order. false with the driver's message.
bool layoutStateOf(qev::db::Connection& store, int node, std::optional<LayoutState>* state, std::string* error);
bool layoutStatesBelow(qev::db::Connection& store, int parent, std::vector<LayoutState>* states, std::string* error);

struct StoredNode {
  int node = 0;
  std::string name;  // chr_name ("" for NULL)
};

// The children of node in position order. false with the driver's message.
bool childrenOf(qev::db::Connection& store, int node, std::vector<StoredNode>* children, std::string* error);

// The layout state of each of nodes, in their order, read a few hundred at
// a time (a node without a row: node set, the rest 0). false with the
// driver's message.
bool layoutStatesOf(qev::db::Connection& store, const std::vector<int>& nodes, std::vector<LayoutState>* states,
                    std::string* error);
// A row of a subtree as one query reads it.
struct SubtreeNode {
  int node = 0;
  int parent = 0;    // num_fnode
  int position = 0;  // num_posinfnode (0 for NULL)
  int depth = 0;     // below the subtree's root
  std::string name;  // chr_name ("" for NULL)
  // chr_otherattr of the parent row ("" for NULL); nullopt without a parent row.
  std::optional<std::string> parentType;
};

// node and its descendants down to maxDepth levels below it (at most 16),
// with one recursive query. Parents come before their children; the
// children of a node are in position order. An empty list without that
// node. false with the driver's message.
bool subtreeOf(qev::db::Connection& store, int node, int maxDepth, std::vector<SubtreeNode>* nodes,
               std::string* error);

// ---- what the GUI shows of a position -----------------------------------

// One row of container_node as the GUI shows it; texts in the store's
// encoding, "" for NULL.
struct PositionRow {
  int node = 0;
  int parent = 0;
  int position = 0;  // num_posinfnode
  std::string name, code, layoutType, created, modified;
};

// The row of node; an empty optional without one.
bool positionRow(qev::db::Connection& store, int node, std::optional<PositionRow>* row, std::string* error);

// The children of node with their positions, in position order.
struct ChildPosition {
  int node = 0;
  int position = 0;
  std::string name, code;
};
bool childPositions(qev::db::Connection& store, int node, std::vector<ChildPosition>* children,
                    std::string* error);

// The lowest-numbered container with that bar code (chr_code, in the
// store's encoding); 0 when there is none (and for an empty code).
bool containerWithCode(qev::db::Connection& store, const std::string& code, int* node, std::string* error);

// The child of container that keeps its structure from being removed, by
// the module's own checks in their order: a child marked in use (num_out =
// 2), one with children of its own, one holding a sample of state 1 or 2.
// 0 when none does.
bool blockingChild(qev::db::Connection& store, int container, int* child, std::string* error);

// The largest dat_modify and the number of rows of a tank and everything
// under it, and the number of sample history rows in the store: what
// changes when anyone lays out, removes or changes a position there or puts,
// takes or moves a sample. A stamp not read (no tank on show) keeps rows
// and samples at -1, unlike any stamp read from a store.
struct StoreStamp {
  std::string modified;
  int64_t rows = -1;
  int64_t samples = -1;
  bool operator==(const StoreStamp& o) const {
    return modified == o.modified && rows == o.rows && samples == o.samples;
  }
  bool operator!=(const StoreStamp& o) const { return !(*this == o); }
};
bool storeStamp(qev::db::Connection& store, int tank, StoreStamp* stamp, std::string* error);

}  // namespace qevstore

#endif
