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

// The layout columns of the listed containers before a layout. When the
// plug-in fails, it may have written a container's new type into its row
// before the store refused the positions (the unique index); restore puts
// back the columns of every container whose positions did not change.
class LayoutSnapshot {
 public:
  bool take(qev::db::Connection& store, const std::vector<int>& nodes, std::string* error);
  // The containers that had positions before and whose row was put back.
  bool restore(qev::db::Connection& store, std::vector<int>* refused, std::string* error);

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
