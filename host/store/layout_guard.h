// What the host checks and keeps around a layout (qev_create) and a removal
// (qev_delete) of the containers of a node list, so that the store never
// holds two sets of positions in one container, whichever depth the
// plug-in checks and whatever a caller passes it.
#ifndef QEV_HOST_STORE_LAYOUT_GUARD_H
#define QEV_HOST_STORE_LAYOUT_GUARD_H

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"

namespace qevstore {

// Refuses a layout of nodes at depth level by user: a container that has
// positions already ("B01 (node 1049) already has 100 positions; remove
// them first"), one at another depth than level (its positions would get
// the wrong ancestors), one the user may not lay out (kRightStructure).
// contentCheck false leaves out the first check (the caller asked for no
// check; the store's unique index still holds). false with the first
// refusal, naming the container.
bool checkLayout(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int level, int user,
                 bool contentCheck, std::string* error);

// Refuses a removal of the positions of nodes by user: a node that is not
// in the store, one the user may not change (kRightStructure).
bool checkRemoval(qev::db::Connection& store, Paths& paths, const std::vector<int>& nodes, int user,
                  std::string* error);

// What a removal of the positions of that many containers tells whoever
// waits for the structure lock it holds (host/store/structure_lock.h).
std::string removalWork(size_t containers);

// The layout columns of the listed containers before a layout, and what a
// failed layout may have to put back. With a container that has positions
// already (a layout with the first check left out), the store refuses the
// second set: in SQL mode 0 the container's transaction takes the layout
// back with its positions, but in modes 1 and 2 the plug-in's update of the
// container's row commits by itself before the positions, and the row
// would keep the new type over the old positions.
class LayoutSnapshot {
 public:
  bool take(qev::db::Connection& store, const std::vector<int>& nodes, std::string* error);
  // After a failed layout by user: every container that had positions
  // before and has as many now goes to refused, and where its row holds a
  // layout by user other than the one saved, the saved columns are put back.
  // Each in a write transaction that holds the container's row first and
  // writes only where the row still holds what was read under it, so that
  // it never undoes another writer's layout. A container without positions
  // before is never written: whatever layout its row holds is another
  // writer's, or one that check finds half-made (modes 1 and 2).
  bool restore(qev::db::Connection& store, int user, std::vector<int>* refused, std::string* error);

 private:
  struct Saved {
    int node;
    int children;
    qev::db::Row columns;  // chr_otherattr, chr_nodetypename, num_out, num_rows, num_cols, num_modifyuserid
  };
  std::vector<Saved> saved_;
};

// "B01 (node 1049)", or "container 1" for a top-level one; "node 1049"
// when the node, its parent or its label is not there. false with the
// driver's message.
bool containerName(Paths& paths, int node, std::string* name, std::string* error);

}  // namespace qevstore

#endif
