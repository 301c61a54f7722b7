// Moving a container's samples, or a rack itself, as one.
#include "host/store/container_move.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_map>

#include "host/store/reservations.h"
#include "host/store/rights.h"
#include "host/store/row_values.h"
#include "host/store/store_writes.h"

namespace qevstore {
namespace {

std::string where(int node, const std::string& path) { return path + " (node " + std::to_string(node) + ")"; }


const char* moveAction(int depth) {
  static const char* const kActions[] = {"move tank", "move rack", "move box"};
  return depth >= 0 && depth < 3 ? kActions[depth] : "move";
}

}  // namespace

std::string ContainerMovePlan::refusalText() const {
  if (refusalCount == 0) return "";
  std::string text = "nothing moved: " + std::to_string(refusalCount) + " position" +
                     (refusalCount == 1 ? "" : "s") + " in the way";
  for (const std::string& r : refusals) text += "\n  " + r;
  if (refusalCount > refusals.size())
    text += "\n  ... and " + std::to_string(refusalCount - refusals.size()) + " more";
  return text;
}

// A container and everything below it, as read in one query: each node's
// parent, position and type, and where each relative place (the positions
// from the root down, "3/17") is.
struct ContainerMover::Subtree {
  struct Node {
    int parent = 0, position = 0;
    std::string type;
    std::string key;   // relative place below the root
    std::string path;  // full path
    int depth = 0;     // below the root: 1 for its children
  };
  int root = 0, depth = 0;
  std::string rootPath, rootType;
  std::unordered_map<int, Node> nodes;  // below the root
  std::unordered_map<std::string, int> byKey;
  std::vector<int> order;  // parents before children, each parent's children by position
  std::vector<std::pair<int, int>> samples;  // the present samples at its tube positions: sample, node
};

bool ContainerMover::readSubtree(int root, int depth, const std::string& rootPath, Subtree* tree,
                                 std::string* error) {
  tree->root = root;
  tree->depth = depth;
  tree->rootPath = rootPath;
  NodeRow row;
  if (!paths_.row(root, &row, error)) return false;
  tree->rootType = row.type;
  // Level by level down the index of children: the rows below the root
  // and none besides, however large the store.
  std::unordered_map<int, std::vector<int>> children;
  std::vector<int> parents = {root};
  for (int d = depth; d < kTubeDepth && !parents.empty(); ++d) {
    // The tube positions come with their samples, on the index of samples
    // by node: one statement for both.
    const bool tubes = d == kTubeDepth - 1;
    std::vector<int> next;
    if (!inChunks(parents.size(), kRowsPerStatement * 5, [&](size_t begin, size_t end) {
          std::string list;
          for (size_t i = begin; i < end; ++i) list += (i == begin ? "" : ",") + std::to_string(parents[i]);
          qev::db::Rows rows;
          if (!store_.query(tubes ? "select c.num_node, c.num_fnode, c.num_posinfnode, c.chr_otherattr, s.num_id"
                                    " from container_node c left join sample_info s on s.num_node = c.num_node"
                                    " and s.num_deleted = 0 where c.num_fnode in (" + list +
                                        ") order by c.num_fnode, c.num_posinfnode"
                                  : "select num_node, num_fnode, num_posinfnode, chr_otherattr from container_node"
                                    " where num_fnode in (" + list + ") order by num_fnode, num_posinfnode",
                            &rows, error))
            return false;
          for (const qev::db::Row& r : rows) {
            const int node = number(r[0]);
            if (tubes && r[4]) tree->samples.push_back({number(r[4]), node});
            Subtree::Node n;
            n.parent = number(r[1]);
            n.position = number(r[2]);
            n.type = blankToEmpty(r[3]);
            // A position with two samples comes twice; it is one position.
            if (!tree->nodes.emplace(node, n).second) continue;
            children[n.parent].push_back(node);
            next.push_back(node);
          }
          return true;
        }))
      return false;
    parents.swap(next);
  }
  // Keys and paths from the root down; the labels from the parents' types.
  std::unordered_map<int, std::string> types = {{root, tree->rootType}};
  std::vector<int> level = {root};
  for (int d = 1; !level.empty() && d <= kTubeDepth - depth; ++d) {
    std::vector<int> next;
    for (int parent : level) {
      const auto found = children.find(parent);
      if (found == children.end()) continue;
      const std::string& type = parent == root ? tree->rootType : tree->nodes[parent].type;
      const NodeType* nodeType = type.empty() ? nullptr : paths_.types().get(type, error);
      const std::string parentKey = parent == root ? "" : tree->nodes[parent].key + "/";
      const std::string& parentPath = parent == root ? rootPath : tree->nodes[parent].path;
      for (int child : found->second) {
        Subtree::Node& n = tree->nodes[child];
        n.depth = d;
        // Fixed width, so that keys sort as their positions do.
        char position[16];
        std::snprintf(position, sizeof position, "%06d", n.position);
        n.key = parentKey + position;
        n.path = parentPath + "/" +
                 (nodeType != nullptr ? positionLabel(*nodeType, n.position) : std::to_string(n.position));
        tree->byKey.emplace(n.key, child);
        tree->order.push_back(child);
        next.push_back(child);
      }
    }
    level.swap(next);
  }
  return true;
}

bool ContainerMover::checkRights(const Subtree& source, const Subtree& target, std::string* error) {
  // The user's rows, read once. The nearest row above a node decides; rows
  // below either container may restrict a part of it, so each such row is
  // looked at as well.
  std::vector<std::pair<int, int>> rows;
  if (user_ != 0 && !rightsOf(store_, user_, &rows, error)) {
    *error = "cannot check the right to move samples: " + *error;
    return false;
  }
  const std::unordered_map<int, int> levels(rows.begin(), rows.end());
  const auto what = [&](const Subtree* tree, int node, const std::string& path) {
    return std::string(tree == &source ? "move the samples out of " : "move samples into ") + where(node, path);
  };
  for (const Subtree* tree : {&source, &target}) {
    // Up from the container through the rows that its path has read: its
    // ancestors, then the store itself (node 0).
    Right right;
    for (int at = tree->root, steps = 0; user_ != 0 && steps <= tree->depth + 1; ++steps) {
      if (const auto found = levels.find(at); found != levels.end()) {
        right = Right{true, found->second, at};
        break;
      }
      if (at == 0) break;
      std::optional<NodeRow> row;
      if (!paths_.findRow(at, &row, error)) {
        *error = "cannot check the right to " + what(tree, tree->root, tree->rootPath) + ": " + *error;
        return false;
      }
      // A node without a row stands directly in the store.
      at = row ? row->parent : 0;
    }
    if (right.level < kRightSamples) {
      *error = refusalText(user_, right, kRightSamples, what(tree, tree->root, tree->rootPath));
      return false;
    }
  }
  // A row below a container that grants less decides there itself.
  for (const auto& [node, level] : rows) {
    if (level >= kRightSamples) continue;
    for (const Subtree* tree : {&source, &target}) {
      const auto found = tree->nodes.find(node);
      if (found == tree->nodes.end()) continue;
      *error = refusalText(user_, Right{true, level, node}, kRightSamples, what(tree, node, found->second.path));
      return false;
    }
  }
  return true;
}

bool ContainerMover::plan(const std::string& sourceText, const std::string& targetText, bool inOrder,
                          ContainerMovePlan* plan, std::string* error) {
  *plan = ContainerMovePlan{};
  int targetDepth = 0;
  if (!paths_.resolvePosition(sourceText, &plan->source, error) ||
      !paths_.pathOf(plan->source, &plan->sourcePath, &plan->depth, error) ||
      !paths_.resolvePosition(targetText, &plan->target, error) ||
      !paths_.pathOf(plan->target, &plan->targetPath, &targetDepth, error))
    return false;
  const std::string source = where(plan->source, plan->sourcePath), target = where(plan->target, plan->targetPath);
  if (plan->depth >= kTubeDepth || targetDepth >= kTubeDepth) {
    *error = (plan->depth >= kTubeDepth ? source : target) +
             " is a tube position: move takes a box, a rack or a tank (sample move moves one sample)";
    return false;
  }
  if (plan->depth != targetDepth) {
    *error = source + " is a " + depthName(plan->depth) + " and " + target + " a " + depthName(targetDepth) +
             ": move takes two containers of one kind";
    return false;
  }
  if (plan->source == plan->target) {
    *error = "the two containers are the same: " + source;
    return false;
  }
  // Two containers of one depth overlap only when they are the same; the
  // paths tell when one lies below the other all the same.
  if (plan->targetPath.rfind(plan->sourcePath + "/", 0) == 0 || plan->sourcePath.rfind(plan->targetPath + "/", 0) == 0) {
    *error = source + " and " + target + " overlap: one lies below the other";
    return false;
  }
  if (inOrder && plan->depth != kTubeDepth - 1) {
    *error = "--map takes two boxes: " + source + " is a " + depthName(plan->depth);
    return false;
  }
  Subtree from, to;
  if (!readSubtree(plan->source, plan->depth, plan->sourcePath, &from, error) ||
      !readSubtree(plan->target, plan->depth, plan->targetPath, &to, error))
    return false;
  if (from.rootType.empty() || to.rootType.empty()) {
    *error = (from.rootType.empty() ? source : target) + " is not laid out: it has no positions";
    return false;
  }
  // The layouts, level by level; with inOrder only the tube positions count.
  if (!inOrder) {
    const auto differs = [&](const std::string& what) {
      *error = target + " has another layout below it than " + source + ": " + what +
               (plan->depth == kTubeDepth - 1 ? " (--map takes the positions of a box of another type in order)" : "");
      return false;
    };
    if (from.rootType != to.rootType) return differs(source + " is a " + from.rootType + ", " + target + " a " + to.rootType);
    for (int node : from.order) {
      const Subtree::Node& n = from.nodes[node];
      const auto there = to.byKey.find(n.key);
      if (there == to.byKey.end()) return differs(to.rootPath + n.path.substr(from.rootPath.size()) + " is missing");
      const Subtree::Node& m = to.nodes[there->second];
      if (m.type != n.type)
        return differs(n.path + " is " + (n.type.empty() ? "not laid out" : "a " + n.type) + ", " + m.path + " " +
                       (m.type.empty() ? "not laid out" : "a " + m.type));
    }
  }
  if (!checkRights(from, to, error)) return false;

  // The samples below the source, and what stands below the target, as
  // the subtrees read them.
  const std::vector<std::pair<int, int>>& samples = from.samples;
  if (samples.empty()) {
    *error = source + " holds no samples";
    return false;
  }
  std::unordered_map<int, int> occupied;  // node -> sample
  for (const auto& [sample, node] : to.samples) occupied[node] = sample;
  // With inOrder: the k-th tube position of each box, by position number.
  std::vector<int> targetTubes;
  std::unordered_map<int, size_t> sourceRank;
  if (inOrder) {
    std::vector<int> tubes;
    for (int node : from.order) tubes.push_back(node);
    for (size_t k = 0; k < tubes.size(); ++k) sourceRank[tubes[k]] = k;
    for (int node : to.order) targetTubes.push_back(node);
  }
  std::vector<TubeMove> moves;
  for (const auto& [sample, node] : samples) {
    TubeMove m;
    m.sample = sample;
    m.from = node;
    const auto at = from.nodes.find(m.from);
    if (at == from.nodes.end()) continue;
    m.fromPath = at->second.path;
    if (inOrder) {
      const size_t k = sourceRank[m.from];
      if (k < targetTubes.size()) m.to = targetTubes[k];
    } else if (const auto found = to.byKey.find(at->second.key); found != to.byKey.end()) {
      m.to = found->second;
    }
    moves.push_back(m);
  }
  std::sort(moves.begin(), moves.end(), [&](const TubeMove& a, const TubeMove& b) {
    return from.nodes[a.from].key < from.nodes[b.from].key;
  });
  const auto refuse = [&](const std::string& why) {
    if (plan->refusals.size() < kNamedRefusals) plan->refusals.push_back(why);
    ++plan->refusalCount;
  };
  std::vector<int> targets;
  for (TubeMove& m : moves) {
    if (m.to == 0) {
      refuse("sample " + std::to_string(m.sample) + " at " + m.fromPath + ": " + target + " has no such position" +
             (inOrder ? " (it has " + std::to_string(targetTubes.size()) + ")" : ""));
      continue;
    }
    m.toPath = to.nodes[m.to].path;
    if (const auto o = occupied.find(m.to); o != occupied.end()) {
      refuse(where(m.to, m.toPath) + " holds sample " + std::to_string(o->second));
      continue;
    }
    targets.push_back(m.to);
    plan->moves.push_back(m);
  }
  // Positions held for someone else take no sample of this user's.
  std::vector<Hold> holds;
  if (!holdsOn(store_, targets, &holds, error)) return false;
  for (const Hold& h : holds)
    if (h.user != user_) refuse(to.nodes[h.node].path + " " + holdText(h));
  if (plan->refusalCount > 0) plan->moves.clear();
  return true;
}

bool ContainerMover::planInTransaction(const std::string& source, const std::string& target, bool inOrder,
                                       ContainerMovePlan* plan, std::string* error) {
  if (!this->plan(source, target, inOrder, plan, error)) return false;
  if (plan->refusalCount == 0) return true;
  *error = plan->refusalText();
  return false;
}

bool ContainerMover::write(const std::vector<ContainerMovePlan>& plans, std::string* error) {
  std::vector<SampleRelocation> relocations;
  std::vector<HistoryRow> history;
  for (const ContainerMovePlan& p : plans) {
    for (const TubeMove& m : p.moves) {
      relocations.push_back({m.sample, m.from, m.to});
      history.push_back({m.sample, "move", m.from, m.fromPath, m.to, m.toPath});
    }
    history.push_back({0, moveAction(p.depth), p.source, p.sourcePath, p.target, p.targetPath});
  }
  int64_t moved = 0;
  if (!relocateSamples(store_, relocations, &moved, error)) return false;
  // A driver that cannot tell the rows changed (-1) is taken at its word.
  if (moved >= 0 && moved != static_cast<int64_t>(relocations.size())) {
    *error = "nothing moved: " + std::to_string(relocations.size() - moved) + " of the " +
             std::to_string(relocations.size()) + " samples were moved or taken by another command a moment ago";
    return false;
  }
  return writeHistory(store_, command_, user_, history, error);
}

bool ContainerMover::move(const std::string& source, const std::string& target, bool inOrder,
                          ContainerMovePlan* plan, std::string* error) {
  std::vector<ContainerMovePlan> plans;
  const bool ok = moveAll({{source, target}}, inOrder, &plans, error);
  if (!plans.empty()) *plan = plans[0];
  return ok;
}

bool ContainerMover::moveAll(const std::vector<std::pair<std::string, std::string>>& pairs, bool inOrder,
                             std::vector<ContainerMovePlan>* plans, std::string* error) {
  plans->clear();
  std::optional<qev::db::Transaction> transaction;
  if (!beginWrite(&transaction, store_.handle(), error)) return false;
  for (const auto& [source, target] : pairs) {
    plans->emplace_back();
    if (!planInTransaction(source, target, inOrder, &plans->back(), error)) return false;
  }
  return write(*plans, error) && commitWrite(*transaction, error);
}

bool ContainerMover::moveRack(const std::string& rackText, const std::string& slotText, std::string* done,
                              std::string* error) {
  std::optional<qev::db::Transaction> transaction;
  if (!beginWrite(&transaction, store_.handle(), error)) return false;
  int rack = 0, slot = 0, rackDepth = 0, slotDepth = 0;
  std::string rackPath, slotPath;
  if (!paths_.resolvePosition(rackText, &rack, error) || !paths_.pathOf(rack, &rackPath, &rackDepth, error) ||
      !paths_.resolvePosition(slotText, &slot, error) || !paths_.pathOf(slot, &slotPath, &slotDepth, error))
    return false;
  const std::string rackName = where(rack, rackPath), slotName = where(slot, slotPath);
  if (rackDepth != 1 || slotDepth != 1) {
    *error = (rackDepth != 1 ? rackName : slotName) + " is no rack position: move --structure takes a rack and an "
             "empty rack position";
    return false;
  }
  NodeRow rackRow, slotRow;
  if (!paths_.row(rack, &rackRow, error) || !paths_.row(slot, &slotRow, error)) return false;
  if (rack == slot || rackRow.parent == slotRow.parent) {
    *error = rackName + " and " + slotName + " are in one tank: move --structure takes the rack into another tank";
    return false;
  }
  if (rackRow.type.empty()) {
    *error = rackName + " is not laid out: there is no rack to move";
    return false;
  }
  std::optional<int64_t> below;
  if (!store_.queryInt("select count(*) from container_node where num_fnode = ?", {slot}, &below, error)) return false;
  if (!slotRow.type.empty() || below.value_or(0) > 0) {
    *error = slotName + " is not empty: it is laid out already";
    return false;
  }
  for (const auto& [node, what] : {std::pair<int, std::string>{rack, "move the rack " + rackName},
                                   std::pair<int, std::string>{slot, "move a rack into " + slotName}})
    if (!requireRight(store_, user_, node, kRightStructure, what, error)) return false;
  std::vector<Hold> holds;
  if (!holdsOn(store_, {slot}, &holds, error)) return false;
  if (!holds.empty() && holds[0].user != user_) {
    *error = slotName + " " + holdText(holds[0]);
    return false;
  }
  // The two rows change places: the empty position parks at a position no
  // child has (the unique index of one child per position is checked row by
  // row), the rack takes its place, and it the rack's. Each keeps the
  // other's position text. Below the rack, only the tank changes.
  qev::db::Rows texts;
  if (!store_.query("select num_node, chr_posinfnode from container_node where num_node in (?, ?)", {rack, slot},
                    &texts, error))
    return false;
  std::string rackText2, slotText2;
  for (const qev::db::Row& r : texts) (number(r[0]) == rack ? rackText2 : slotText2) = r[1].value_or("");
  const int newTank = slotRow.parent, oldTank = rackRow.parent;
  if (!store_.exec("update container_node set num_posinfnode = -1 where num_node = ?", {slot}, error) ||
      !store_.exec("update container_node set num_fnode = ?, num_posinfnode = ?, chr_posinfnode = ?, num_fnode0 = ?"
                   " where num_node = ?",
                   {newTank, slotRow.position, slotText2, newTank, rack}, error) ||
      !store_.exec("update container_node set num_fnode = ?, num_posinfnode = ?, chr_posinfnode = ?, num_fnode0 = ?"
                   " where num_node = ?",
                   {oldTank, rackRow.position, rackText2, oldTank, slot}, error) ||
      !store_.exec("update container_node set num_fnode0 = ? where num_fnode = ? or num_fnode in"
                   " (select num_node from container_node where num_fnode = ?)",
                   {newTank, rack, rack}, error))
    return false;
  // The rack now stands where the empty position stood.
  const std::string& newPath = slotPath;
  if (!writeHistory(store_, command_, user_, {{0, "move structure", rack, rackPath, rack, newPath}}, error) ||
      !commitWrite(*transaction, error))
    return false;
  *done = "moved rack " + rackName + " to " + newPath + " (the empty position there takes its place at " + rackPath +
          ")";
  return true;
}

}  // namespace qevstore
