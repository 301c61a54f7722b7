// Checks around qev_create and qev_delete.
#include "host/store/layout_guard.h"

#include <cstdlib>

#include "host/store/rights.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// The order matters: take and restore address these columns by position, with num_out at 2 and
// num_modifyuserid at 5, and the update in restore binds positions 0 to 5 in this order.
const char* const kLayoutColumns = "chr_otherattr, chr_nodetypename, num_out, num_rows, num_cols, num_modifyuserid";

qev::db::Param textParam(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

// A null column and a text that does not begin with a number both count as 0.
int intOf(const std::optional<std::string>& value) { return value ? std::atoi(value->c_str()) : 0; }

qev::db::Param intParam(const std::optional<std::string>& value) { return static_cast<int32_t>(intOf(value)); }

}  // namespace

bool containerName(Paths& paths, int node, std::string* name, std::string* error) {
  const std::string number = std::to_string(node);
  std::optional<NodeRow> row, parent;
  if (!paths.findRow(node, &row, error)) return false;
  // A parent of 0 marks a top-level container: there is no parent row to look up for a label, so
  // it goes by its number alone.
  if (row && row->parent == 0) {
    *name = "container " + number;
    return true;
  }
  // A node or a parent that is not there is named by its number.
  if (row && !paths.findRow(row->parent, &parent, error)) return false;
  std::string label;
  if (parent && !paths.labelOf(*row, &label, error)) return false;
  *name = label.empty() ? "node " + number : label + " (node " + number + ")";
  return true;
}

// Goes through the nodes in list order and stops at the first refusal, so error names one
// container even when several would be refused. It writes nothing, and an empty list passes.
bool checkLayout(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int level, int user,
                 bool contentCheck, std::string* error) {
  for (int node : nodes) {
    std::optional<NodeRow> row;
    if (!readNode(store, node, &row, error)) return false;
    // A container that is not there yet is the plug-in's to make (at depth
    // 0) or to refuse (below it).
    if (!row) {
      // There is no row yet to ask a right on, so the right is asked for on node 0 instead.
      if (!requireRight(store, user, 0, kRightStructure, "lay out a new container " + std::to_string(node), error))
        return false;
      continue;
    }
    std::string name;
    if (!containerName(paths, node, &name, error) ||
        !requireRight(store, user, node, kRightStructure, "lay out " + name, error))
      return false;
    int depth = 0;
    if (!depthOf(store, node, &depth, error)) return false;
    // With level 1 and a container at depth 2 the layout is refused, and the message suggests
    // --level 2. This is compared even when contentCheck is false.
    if (depth != level) {
      *error = name + " stands at depth " + std::to_string(depth) + ", not " + std::to_string(level) +
               ": lay it out with --level " + std::to_string(depth);
      return false;
    }
    if (!contentCheck) continue;
    int children = 0;
    if (!childCount(store, node, &children, error)) return false;
    if (children > 0) {
      *error = name + " already has " + std::to_string(children) + (children == 1 ? " position" : " positions") +
               "; remove them first";
      return false;
    }
  }
  return true;
}

// Returns true only when the whole list has passed, so a caller that waits for the answer removes
// nothing on a list with one bad node. Unlike in checkLayout, a node without a row is an error
// here.
bool checkRemoval(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int user,
                  std::string* error) {
  for (int node : nodes) {
    std::optional<NodeRow> row;
    if (!readNode(store, node, &row, error)) return false;
    if (!row) {
      *error = "no node " + std::to_string(node) + " in the store";
      return false;
    }
    std::string name;
    if (!containerName(paths, node, &name, error) ||
        !requireRight(store, user, node, kRightStructure, "remove the positions of " + name, error))
      return false;
  }
  return true;
}

std::string removalWork(size_t containers) {
  return "a removal of the positions of " + std::to_string(containers) +
         (containers == 1 ? " container" : " containers");
}

bool LayoutSnapshot::take(qev::db::Connection& store, const std::vector<int>& nodes, std::string* error) {
  saved_.clear();
  // The columns and the count of children in one statement: read apart, a
  // layout by another writer that commits in between would give a row
  // without its layout beside its new positions, and a failed layout of
  // ours would then take that writer's layout back.
  const std::string sql = std::string("select ") + kLayoutColumns +
                          ", (select count(*) from container_node c where c.num_fnode = n.num_node)"
                          " from container_node n where n.num_node = ?";
  for (int node : nodes) {
    qev::db::Rows rows;
    if (!store.query(sql, {node}, &rows, error)) return false;
    // A node without a row is left out of saved_, so restore never visits it.
    if (rows.empty()) continue;
    qev::db::Row columns = rows[0];
    // The count is the last column of the statement. It is taken off so that columns holds just
    // the six of kLayoutColumns and can be compared as a whole with the row that restore reads.
    const int children = static_cast<int>(intOf(columns.back()));
    columns.pop_back();
    saved_.push_back({node, children, columns});
  }
  return true;
}

bool LayoutSnapshot::restore(qev::db::Connection& store, int user, std::vector<int>* refused, std::string* error) {
  refused->clear();
  for (const Saved& s : saved_) {
    if (s.children == 0) continue;
    // One transaction for each container: those already committed stay put back when a later one
    // fails.
    qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
    if (!transaction.began()) {
      *error = "cannot begin a transaction on the store: " + transaction.error();
      return false;
    }
    // The row first: a layout of the container by another writer has
    // committed before what follows is read, or waits for it.
    qev::db::Rows rows;
    int children = 0;
    // The column is set to itself, so no value changes; the statement is there for the write on
    // the row, and has to come before the two reads.
    if (!store.exec("update container_node set num_modifyuserid = num_modifyuserid where num_node = ?", {s.node},
                    error) ||
        !store.query(std::string("select ") + kLayoutColumns + " from container_node where num_node = ?", {s.node},
                     &rows, error) ||
        !childCount(store, s.node, &children, error))
      return false;
    // A container that had 100 positions and still has 100 got none from the failed layout; with
    // 200 now, a second set went in and the old columns would no longer describe it.
    if (rows.empty() || children != s.children) continue;
    // Reported before the columns are compared, so a container whose row needs no repair is in
    // refused too.
    refused->push_back(s.node);
    const qev::db::Row& now = rows[0];
    const qev::db::Row& c = s.columns;
    // A num_out of 2 together with this user's number is what marks the row as laid out by user; a
    // row with another user's number is left alone.
    const bool laidOutByUser = intOf(now[2]) == 2 && intOf(now[5]) == user;
    if (now == c || !laidOutByUser) continue;
    // The parameters follow the question marks: the six saved values to set, the node, then the
    // six values just read as the condition.
    if (!store.exec("update container_node set chr_otherattr = ?, chr_nodetypename = ?, num_out = ?, num_rows = ?,"
                    " num_cols = ?, num_modifyuserid = ? where num_node = ? and chr_otherattr = ?"
                    " and chr_nodetypename = ? and num_out = ? and num_rows = ? and num_cols = ?"
                    " and num_modifyuserid = ?",
                    {textParam(c[0]), textParam(c[1]), intParam(c[2]), intParam(c[3]), intParam(c[4]),
                     intParam(c[5]), s.node, textParam(now[0]), textParam(now[1]), intParam(now[2]),
                     intParam(now[3]), intParam(now[4]), intParam(now[5])},
                    error))
      return false;
    qev::db::DbError failure("");
    if (!transaction.commit(&failure)) {
      *error = std::string("cannot commit the layout columns of node ") + std::to_string(s.node) + ": " +
               failure.what();
      return false;
    }
  }
  return true;
}

}  // namespace qevstore
