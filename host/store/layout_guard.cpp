// Checks around qev_create and qev_delete.
#include "host/store/layout_guard.h"

#include <cstdlib>

#include "host/store/rights.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// Guards a layout or removal of containers with checks before it and a way back after it.
// checkLayout and checkRemoval go through the node list in order and stop at the first refusal,
// changing nothing themselves. LayoutSnapshot is taken before the layout; after a failure, restore
// compares child counts to decide which rows to put back. The order of the columns in this list is
// relied on by restore, which reads them by index 0 to 5. The functions that report an error write
// through the pointer unchecked, so it must not be null.
const char* const kLayoutColumns = "chr_otherattr, chr_nodetypename, num_out, num_rows, num_cols, num_modifyuserid";

// An absent text stays null in the update instead of becoming an empty string.
qev::db::Param textParam(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

// The saved columns are text, so numbers are parsed again here; an absent value becomes 0.
qev::db::Param intParam(const std::optional<std::string>& value) {
  return static_cast<int32_t>(value ? std::atoi(value->c_str()) : 0);
}

}  // namespace

// Serves messages only, so lookup errors are swallowed and a plainer name is returned instead.
std::string containerName(Paths& paths, int node) {
  NodeRow row;
  std::string ignored, label;
  if (!paths.row(node, &row, &ignored)) return "node " + std::to_string(node);
  if (row.parent == 0) return "container " + std::to_string(node);
  if (!paths.labelOf(row, &label, &ignored) || label.empty()) return "node " + std::to_string(node);
  return label + " (node " + std::to_string(node) + ")";
}

bool checkLayout(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int level, int user,
                 bool contentCheck, std::string* error) {
  for (int node : nodes) {
    std::optional<NodeRow> row;
    if (!readNode(store, node, &row, error)) return false;
    // A container that is not there yet is the plug-in's to make (at depth
    // 0) or to refuse (below it).
    if (!row) {
      // With no row to ask about, the right is checked on node 0, and the depth and content checks
      // are skipped.
      if (!requireRight(store, user, 0, kRightStructure, "lay out a new container " + std::to_string(node), error))
        return false;
      continue;
    }
    const std::string name = containerName(paths, node);
    if (!requireRight(store, user, node, kRightStructure, "lay out " + name, error)) return false;
    const int depth = depthOf(store, node);
    // Given level 1, a container at depth 2 is refused and the message suggests --level 2.
    if (depth != level) {
      *error = name + " stands at depth " + std::to_string(depth) + ", not " + std::to_string(level) +
               ": lay it out with --level " + std::to_string(depth);
      return false;
    }
    if (!contentCheck) continue;
    const int children = childCount(store, node);
    if (children > 0) {
      *error = name + " already has " + std::to_string(children) + (children == 1 ? " position" : " positions") +
               "; remove them first";
      return false;
    }
  }
  return true;
}

bool checkRemoval(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int user,
                  std::string* error) {
  for (int node : nodes) {
    std::optional<NodeRow> row;
    if (!readNode(store, node, &row, error)) return false;
    if (!row) {
      *error = "no node " + std::to_string(node) + " in the store";
      return false;
    }
    if (!requireRight(store, user, node, kRightStructure, "remove the positions of " + containerName(paths, node),
                      error))
      return false;
  }
  return true;
}

// Clears the earlier snapshot first, so one object can be used again. If a query fails, only the
// containers before it are held.
bool LayoutSnapshot::take(qev::db::Connection& store, const std::vector<int>& nodes, std::string* error) {
  saved_.clear();
  for (int node : nodes) {
    qev::db::Rows rows;
    if (!store.query(std::string("select ") + kLayoutColumns + " from container_node where num_node = ?", {node}, &rows,
                     error))
      return false;
    // A container without a row has nothing to put back.
    if (rows.empty()) continue;
    saved_.push_back({node, childCount(store, node), rows[0]});
  }
  return true;
}

bool LayoutSnapshot::restore(qev::db::Connection& store, std::vector<int>* refused, std::string* error) {
  refused->clear();
  for (const Saved& s : saved_) {
    // A changed count means the layout reached this container, so its new columns belong to its
    // new positions. With 0 before and 96 now the row is left alone; with 100 both times it is put
    // back.
    if (childCount(store, s.node) != s.children) continue;
    const qev::db::Row& c = s.columns;
    if (!store.exec("update container_node set chr_otherattr = ?, chr_nodetypename = ?, num_out = ?, num_rows = ?,"
                    " num_cols = ?, num_modifyuserid = ? where num_node = ?",
                    {textParam(c[0]), textParam(c[1]), intParam(c[2]), intParam(c[3]), intParam(c[4]),
                     intParam(c[5]), s.node},
                    error))
      return false;
    // A container that was empty before is put back too, but not reported, since existing
    // positions were not what stopped it.
    if (s.children > 0) refused->push_back(s.node);
  }
  return true;
}

}  // namespace qevstore
