// Checking the structure in a store, and making a half-made container whole
// again: what `qevstore check` does.
//
// The plug-in lays out a container by writing its row (num_out 2, num_rows
// and num_cols from its node type, chr_otherattr the type's name) and one
// child row per position. A layout cut short (a process killed, a disk full,
// a layout in mode 1 or 2 that failed part-way) leaves a container that says
// it is laid out but has fewer positions; a layout done twice at depth 2
// leaves more. The check of the store reads every row of container_node once,
// the check of one node the rows at and under it (and those up their parent
// chains), and reports
// each such container, and the other ways the rows can disagree with each
// other: two children at one position, a parent that is not there, a row at
// the top level that was not made there, ancestor columns that do not
// follow the parent chain, and a container_nodemax behind the numbers in use.
//
// Not thread-safe; one connection used by one thread at a time.
#ifndef QEV_HOST_STORE_STORE_CHECK_H
#define QEV_HOST_STORE_STORE_CHECK_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

struct StoreFinding {
  enum class Kind {
    kHalfMade,           // laid out with fewer or more positions than its type has, or two at one position
    kChildrenNoLayout,   // has positions but no layout
    kDuplicatePosition,  // two children of one container at one position (node: the container)
    kOrphan,             // its parent number names no row
    kParentZero,         // parent 0, but made below a container
    kAncestors,          // num_fnode0..3 do not follow the parent chain
    kNodeMaxBehind,      // container_nodemax below the largest number (node: the row with it)
    kHistory,            // a sample whose history, replayed, does not end where it is (node: where it is)
  };
  Kind kind;
  int node = 0;
  std::string text;  // one line, beginning with "node N:" ("sample N:" for kHistory)
};

// Checks the rows under node (node itself, every row below it, and rows
// whose ancestor columns lead to it), or every row when node is 0,
// container_nodemax, and the history of the samples under node
// (checkSampleHistory). The findings come sorted by node. false with the
// driver's message when the store cannot be read.
bool checkStore(qev::db::Connection& store, int node, std::vector<StoreFinding>* findings, std::string* error);

// The condition on the ancestor columns of table (a table's name or alias
// in a select) that holds for the rows below node by them: the columns of
// node's own ancestors, in their order, then node, so that the index on the
// ancestor columns finds them. A row whose columns name node after other
// ancestors than node's own is checked with the chain it names, and by the
// whole-store check. Node's ancestors come from its parent chain; "" when
// no row can name node (it lies deeper than the four columns reach), and
// node in any of the four columns when its chain does not reach the top.
bool ancestorCondition(qev::db::Connection& store, int node, const std::string& table, std::string* condition,
                       std::string* error);

// Replays the history of every sample at or under node (every sample when
// node is 0) from its first row and adds a kHistory finding for each one
// whose history does not follow from row to row (a put while it is in the
// store, a move or take from where it is not, or while it is out) or ends
// elsewhere than the sample is, naming both places. A sample without
// history rows (one made before the history was kept, or by the demo) is
// not checked; one whose first row is a move or a take is taken to have
// been where that row says. false with the driver's message.
bool checkSampleHistory(qev::db::Connection& store, int node, std::vector<StoreFinding>* findings,
                        std::string* error);

// Repairs what the findings allow, each container in a transaction of its
// own that first writes the container's row and its children's rows (so a
// layout or a removal of the container's structure running at the same time
// waits, or has finished). REQUIRES: the caller holds the store's structure
// lock alone (host/store/structure_lock.h), from before the check that made
// the findings on: a layout in SQL mode 1 or 2 commits a container's
// positions one by one, and the container it is filling would look
// half-made.
//   - a half-made container whose positions hold no sample and have no
//     positions of their own: its children go (with their zone and user
//     sites) and its layout is reset (num_out 0, the layout columns
//     cleared), so that it can be laid out again; a container of which a
//     position holds a sample, or has positions of its own, is left as it is;
//   - container_nodemax behind: raised to the largest number (a row is made
//     when there is none).
// Orphans, rows at the top level by mistake, wrong ancestor columns and
// histories that do not replay are reported only. One line per thing done or left in done. false with the
// driver's message when a statement fails (the container at hand is then as
// it was).
bool repairStore(qev::db::Connection& store, const std::vector<StoreFinding>& findings,
                 std::vector<std::string>* done, std::string* error);

}  // namespace qevstore

#endif
