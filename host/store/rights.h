// The reference store's rights: org_right rows (user, node, level) grant a
// level on a node and everything below it; the user's row on the node or,
// without one, on its nearest ancestor (node 0 standing for the whole
// store) decides. Rights are denied by default: a user without any such
// row holds nothing there, and user 0 (a login the store does not know)
// holds nothing anywhere. The store's administrator holds level 9 on
// node 0.
//
// The levels: the plug-in asks for 1 (name a node) and 4 (show and pick);
// the host asks for 6 before it changes samples, 8 before it lays out or
// removes structure, and 9 before it grants rights.
#ifndef QEV_HOST_STORE_RIGHTS_H
#define QEV_HOST_STORE_RIGHTS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace qevstore {

enum RightLevel : int {
  kRightSee = 1,
  kRightShow = 4,
  kRightSamples = 6,
  kRightStructure = 8,
  kRightGrant = 9,
};

struct Right {
  bool granted = false;  // a row reaches the node
  int level = 0;         // the level granted; 0 when no row reaches the node
  int grantedOn = 0;     // the node of the deciding row
};

// The right of user on node. false with the driver's message.
bool rightOf(qev::db::Connection& store, int user, int node, Right* right, std::string* error);

// The rights of one user on the many positions one drawing shows, as
// rightOf gives them, from one read of the user's rows and the parents read
// a family of siblings at a time: a box of 100 tubes costs a few queries
// rather than several for each tube. What it read goes stale when rights
// or the tree change, so it lives for one drawing (DrawingScope).
class DrawingRights {
 public:
  // Forgets everything read.
  void clear();
  bool rightOf(qev::db::Connection& store, int user, int node, Right* right, std::string* error);

 private:
  bool parentOf(qev::db::Connection& store, int node, int* parent, std::string* error);

  int user_ = -1;                // whose rows levels_ holds; -1 before the first read
  std::map<int, int> levels_;    // node -> level granted there
  std::map<int, int> parents_;   // node -> its parent (0: the store)
  std::map<int, Right> known_;   // node -> its answer
};

// true when user holds level on node. Otherwise false with the refusal:
// "user 2 may not <what> (that needs right level 6 on it; user 2 holds 4,
// granted on node 1)", or the driver's message. what names the action and
// the container ("put a sample into 1/R05/B03/C7 (node 6583)").
bool requireRight(qev::db::Connection& store, int user, int node, int level, const std::string& what,
                  std::string* error);

// Whether user holds the administrator's right: level 9 on node 0. false
// with the driver's message in error when the rights cannot be read (and
// error left alone otherwise).
bool isAdministrator(qev::db::Connection& store, int user, std::string* error);

// The refusal of requireRight, from a right read already.
std::string refusalText(int user, const Right& right, int level, const std::string& what);

// Sets user's level on node (replacing a row there). false with the driver's message.
bool grantRight(qev::db::Connection& store, int user, int node, int level, std::string* error);

// The rows of user, by node. false with the driver's message.
bool rightsOf(qev::db::Connection& store, int user, std::vector<std::pair<int, int>>* rows, std::string* error);

}  // namespace qevstore

#endif
