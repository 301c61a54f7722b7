// The demo tank of the main job: a whole tank laid out through the plug-in,
// the way a host builds one, level by level: a temporary node type made with
// qev_attr, then qev_create on the node-list file that the previous level
// left. Then a few samples in its first box, and its three views drawn.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/demo.h"
#include "host/cli/render.h"
#include "host/cli/structure_jobs.h"
#include "host/store/audit.h"
#include "host/store/home.h"
#include "host/store/node_list.h"
#include "host/store/plugin_settings.h"
#include "host/store/query_planning.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

constexpr int kDemoTank = 1;
// The permanent node type of each depth, and what its containers hold.
const char* const kLevelTypes[] = {"tank24", "rack13", "box100"};
const char* const kLevelHolds[] = {"rack positions", "box positions", "tube positions"};

// What the levels laid out so far add up to.
struct DemoTotals {
  int containers = 0, positions = 0, reconnects = 0;
  double seconds = 0;
};

// false, naming it, when a container of the demo tank is laid out in part:
// the user makes it whole first, and nothing is laid out while one is there.
bool noneLaidOutInPart(Session& session, const std::optional<LayoutState>& tank, std::string* error) {
  std::vector<LayoutState> atDepth;
  if (tank) atDepth.push_back(*tank);
  for (int level = 0; level < 3 && !atDepth.empty(); ++level) {
    std::vector<LayoutState> below;
    for (const LayoutState& c : atDepth) {
      if (!c.empty() && !c.whole()) {
        *error = "demo tank " + std::to_string(kDemoTank) + ": node " + std::to_string(c.node) + " has " +
                 std::to_string(c.children) + " of its " + std::to_string(c.rows) +
                 " positions; make it whole with: qevstore check --repair, then run demo again";
        return false;
      }
      std::vector<LayoutState> children;
      if (level < 2 && c.children > 0 && !layoutStatesBelow(session.store(), c.node, &children, error)) return false;
      below.insert(below.end(), children.begin(), children.end());
    }
    atDepth = below;
  }
  return true;
}

// Lays out the containers toDo at depth level with a temporary node type
// made from the level's permanent one, prints what it made, and adds it to
// totals. known: the containers at that depth before, laid out or not.
bool layOutLevel(Session& session, int level, const std::vector<int>& toDo, size_t known, bool listDone,
                 DemoTotals* totals, std::string* error) {
  const std::string listFile = session.home() + "/temp/demo_nodes.txt";
  std::optional<int> attr;
  if (!permanentTypeNamed(session.home(), kLevelTypes[level], &attr, error)) return false;
  if (!attr) {
    *error = std::string("no permanent node type ") + kLevelTypes[level] + " in " +
             pluginSettingsPath(session.home()) + " (made by qevstore init)";
    return false;
  }
  const int permanent = *attr;
  if (!writeNodeList(listFile, toDo)) {
    *error = "cannot write " + listFile;
    return false;
  }
  std::vector<int> checked;
  if (!checkLayoutList(session, listFile, level, false, &checked, error)) return false;
  const int temporary = session.plugin().qev_attr(0, permanent, 0, 0);
  CreateResult result;
  if (!createLevel(session, listFile, checked, temporary, level, false, 0, listDone, &result, error)) return false;
  std::printf("  depth %d: %d container%s with type %s (ATTR%d as TempAttr%d): %d %s in %.3f s\n", level,
              result.containers, result.containers == 1 ? "" : "s", kLevelTypes[level], permanent, temporary,
              result.positions, kLevelHolds[level], result.seconds);
  if (static_cast<size_t>(result.containers) < known)
    std::printf("           (%zu laid out before)\n", known - static_cast<size_t>(result.containers));
  totals->containers += result.containers;
  totals->positions += result.positions;
  totals->reconnects += result.reconnects;
  totals->seconds += result.seconds;
  return true;
}

// From the containers at depth level to those of the next depth: every
// position of the tank (read again, now laid out) after level 0, else of
// the containers in atDepth. Reads that can be made again on the server
// that takes writes after a lost connection.
bool nextDepth(Session& session, int level, std::optional<LayoutState>* tank, std::vector<LayoutState>* atDepth,
               std::string* error) {
  if (level == 0 &&
      !session.retrying([&](std::string* e) { return layoutStateOf(session.store(), kDemoTank, tank, e); }, error))
    return false;
  std::vector<LayoutState> below;
  for (const LayoutState& c : level == 0 ? std::vector<LayoutState>{**tank} : *atDepth) {
    std::vector<LayoutState> children;
    if (!session.retrying([&](std::string* e) { return layoutStatesBelow(session.store(), c.node, &children, e); },
                          error))
      return false;
    below.insert(below.end(), children.begin(), children.end());
  }
  *atDepth = below;
  return true;
}

bool printDemoTotals(Session& session, const DemoTotals& totals, std::string* error) {
  int64_t rows = 0;
  if (!nodeCount(session.store(), &rows, error)) return false;
  if (totals.containers == 0) {
    std::printf("demo tank %d is laid out already (%lld rows in container_node); see: qevstore tree %d --depth 1\n",
                kDemoTank, static_cast<long long>(rows), kDemoTank);
    return true;
  }
  if (totals.reconnects > 0)
    std::printf("the store's connection was lost and made again %d time%s on the way\n", totals.reconnects,
                totals.reconnects == 1 ? "" : "s");
  std::printf("demo tank %d: %d containers laid out, %d new positions (%lld rows in container_node) in %.3f s, "
              "%.0f rows/s\n",
              kDemoTank, totals.containers, totals.positions, static_cast<long long>(rows),
              totals.seconds, totals.seconds > 0 ? totals.positions / totals.seconds : 0.0);
  std::printf("see it with: qevstore tree %d --depth 2\n", kDemoTank);
  return true;
}

}  // namespace

int layOutDemoTank(Session& session, bool listDone) {
  std::string error;
  // Level by level, the containers at that depth that are not laid out yet
  // are laid out, and only those: a run that was cut short is resumed where
  // it stopped, and a container is never laid out twice.
  std::optional<LayoutState> tank;
  if (!layoutStateOf(session.store(), kDemoTank, &tank, &error)) return fail(error);
  if (!noneLaidOutInPart(session, tank, &error)) return fail(error);
  std::vector<LayoutState> atDepth;
  if (tank) atDepth.push_back(*tank);
  const bool fresh = !tank || tank->empty();
  DemoTotals totals;
  for (int level = 0; level < 3; ++level) {
    std::vector<int> toDo;
    if (level == 0 && !tank) toDo.push_back(kDemoTank);
    for (const LayoutState& c : atDepth)
      if (c.empty()) toDo.push_back(c.node);
    if (!toDo.empty()) {
      if (totals.containers == 0)
        std::printf(fresh ? "laying out demo tank %d level by level\n" : "resuming the layout of demo tank %d\n",
                    kDemoTank);
      if (!layOutLevel(session, level, toDo, atDepth.size(), listDone, &totals, &error)) return fail(error);
    }
    if (!nextDepth(session, level, &tank, &atDepth, &error)) return fail(error);
  }
  if (!printDemoTotals(session, totals, &error)) return fail(error);
  return 0;
}

bool placeDemoSamples(Session& session, int tankNode, std::string* error) {
  int64_t samples = 0;
  int rack = 0, box = 0;
  if (!sampleCount(session.store(), &samples, error)) return false;
  if (samples > 0) return true;
  if (!firstFilledChild(session.store(), tankNode, &rack, error) ||
      (rack > 0 && !firstFilledChild(session.store(), rack, &box, error)))
    return false;
  if (box <= 0) return true;
  std::vector<StoredNode> tubes;
  if (!childrenOf(session.store(), box, &tubes, error)) return false;
  qev::db::Transaction transaction(session.store().handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  uint32_t seed = 20261222;
  int id = 0;
  std::vector<AuditChange> puts;  // the host's audit rows, where the store has no triggers for them
  for (const StoredNode& tube : tubes) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t draw = (seed >> 16) % 100;
    if (draw >= 55) continue;
    ++id;
    const std::string state = draw < 6 ? "2" : "1";
    if (!session.store().exec("insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
                              " values(" + std::to_string(id) + ", " + std::to_string(tube.node) + ", 'demo sample " +
                                  std::to_string(id) + "', 'S" + std::to_string(100000 + id) + "', 0, " + state + ")",
                              error))
      return false;  // the transaction rolls back
    puts.push_back(AuditChange{"put", tube.node, "", "", "sample " + std::to_string(id) + " (S" +
                                                           std::to_string(100000 + id) + ")"});
  }
  if (!auditByTriggers(session.store()) && !appendAudit(session.store(), puts, error)) return false;
  if (!transaction.commit()) {
    *error = "cannot commit the demo samples";
    return false;
  }
  // The views drawn next are planned from statistics that have seen them.
  std::string ignored;
  refreshStatistics(session.store(), "sample_info", id, &ignored);
  std::printf("  %d demo samples in box %d\n", id, box);
  return true;
}

bool renderDemoViews(Session& session, int tankNode, const std::string& dir, std::string* error) {
  int rack = 0, box = 0;
  if (!firstFilledChild(session.store(), tankNode, &rack, error) ||
      (rack > 0 && !firstFilledChild(session.store(), rack, &box, error)))
    return false;
  const struct {
    int node;
    int view;
    const char* file;
  } views[] = {{tankNode, 0, "tank.png"}, {rack, 1, "rack.png"}, {box, 2, "box.png"}};
  for (const auto& v : views) {
    if (v.node <= 0) {
      *error = std::string("no node to show for ") + v.file;
      return false;
    }
    RenderRequest request;
    request.node = v.node;
    request.view = v.view;
    request.output = dir + "/" + v.file;
    if (!renderView(session, request, error)) return false;
    std::printf("  view %d of node %d: %s\n", v.view, v.node, request.output.c_str());
  }
  return true;
}

}  // namespace qevstore
