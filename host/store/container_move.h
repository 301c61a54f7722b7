// Moving what a container holds, as one: every sample below a box, a rack
// or a tank goes to the same relative position below another container of
// the same layout, in one transaction with one history row per sample and
// one row for the move itself (sample 0, action "move box", "move rack" or
// "move tank", from the one container to the other). Refused, with nothing
// moved, when a target position holds a sample or is held for someone
// else, when the user lacks the right to change samples on either side, or
// when the two containers overlap.
//
// The layouts match when every container below the source has its
// counterpart below the target, with the same node type (chr_otherattr),
// level by level. Between boxes of different types the positions may be
// taken in order instead (inOrder): the k-th position of the source box, by
// position number, goes to the k-th of the target box, so that the samples
// keep their order and their gaps; refused when a sample's position lies
// beyond the target's last.
//
// A rack itself moves too (moveRack): its row takes the place of an empty
// rack position of another tank, which takes the rack's old place, and the
// ancestor columns of everything below it follow, in one transaction.
#ifndef QEV_HOST_STORE_CONTAINER_MOVE_H
#define QEV_HOST_STORE_CONTAINER_MOVE_H

#include <map>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"

namespace qevstore {

// How many refusals a plan names; the rest are counted.
constexpr size_t kNamedRefusals = 10;

struct TubeMove {
  int sample = 0;
  int from = 0, to = 0;
  std::string fromPath, toPath;
};

struct ContainerMovePlan {
  int source = 0, target = 0;
  int depth = 0;  // of both: 0 tank, 1 rack, 2 box
  std::string sourcePath, targetPath;
  std::vector<TubeMove> moves;       // by the source's positions
  std::vector<std::string> refusals;  // the first kNamedRefusals positions in the way
  size_t refusalCount = 0;
  // "nothing moved: PATH holds sample 7 (and 3 more positions in the way)".
  std::string refusalText() const;
};

class ContainerMover {
 public:
  ContainerMover(qev::db::Connection& store, const std::string& home, int user, std::string command)
      : store_(store), paths_(store, home), user_(user), command_(std::move(command)) {}

  // What moving the samples below source to target would do. false with
  // *error when it cannot be planned at all (not containers of one depth,
  // the same or overlapping, another layout, a missing right, a store that
  // fails); the positions in the way go to plan->refusals.
  bool plan(const std::string& source, const std::string& target, bool inOrder, ContainerMovePlan* plan,
            std::string* error);
  // Plans and moves in one write transaction: all samples or none. false
  // with *error (the plan's refusal among others) and the store as it was.
  bool move(const std::string& source, const std::string& target, bool inOrder, ContainerMovePlan* plan,
            std::string* error);
  // Moves several containers' samples in one write transaction, each pair
  // planned as move does, with one row per pair for the move itself.
  bool moveAll(const std::vector<std::pair<std::string, std::string>>& pairs, bool inOrder,
               std::vector<ContainerMovePlan>* plans, std::string* error);

  // The rack at rack (a laid-out rack position) into the empty rack
  // position slot (no layout) of another container: one transaction, with
  // a history row for it. The caller holds the store's structure lock.
  bool moveRack(const std::string& rack, const std::string& slot, std::string* done, std::string* error);

  Paths& paths() { return paths_; }

 private:
  struct Subtree;
  bool readSubtree(int root, int depth, const std::string& rootPath, Subtree* tree, std::string* error);
  bool checkRights(const Subtree& source, const Subtree& target, std::string* error);
  bool planInTransaction(const std::string& source, const std::string& target, bool inOrder,
                         ContainerMovePlan* plan, std::string* error);
  bool write(const std::vector<ContainerMovePlan>& plans, std::string* error);

  qev::db::Connection& store_;
  Paths paths_;
  int user_;
  std::string command_;
};

}  // namespace qevstore

#endif
