// One level of containers laid out chunk by chunk, carrying on after a lost
// connection from what the store shows.
#include "host/store/level_layout.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <vector>

#include "host/store/audit.h"
#include "host/store/node_list.h"
#include "host/store/query_planning.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// The node-list file of one job's chunks: in the home's temp folder, named
// after the process, so that two programs on one home keep theirs apart.
std::string chunkFile(const Session& session) {
  return session.home() + "/temp/qevstore_level_" + std::to_string(::getpid()) + ".txt";
}

class ChunkFile {
 public:
  explicit ChunkFile(std::string path) : path_(std::move(path)) {}
  ~ChunkFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// How many containers go to one qev_create. The plug-in checks the whole
// list for containers with content before it writes anything, but handed
// the list in parts it would check the part in hand only. So the host
// looks first, and a list that has such a container goes to the plug-in
// whole, for its own refusal.
bool chunkSizeOf(Session& session, const LevelJob& job, size_t* size, std::string* error) {
  *size = job.chunk == 0 ? 1 : job.chunk;
  if (job.noCheck || job.level == 2) return true;
  std::vector<LayoutState> states;
  if (!session.retrying([&](std::string* e) { return layoutStatesOf(session.store(), job.containers, &states, e); },
                        error))
    return false;
  for (const LayoutState& state : states)
    if (state.children > 0) *size = job.containers.size();
  return true;
}

// After a qev_create of chunk whose answer the lost connection took: what
// the server that now takes writes has of each container decides, against
// the children it had before. One with every position of its type new is
// done (its new children go to result, then done is told), one with none
// new goes to again, one in between stops the job.
bool settleChunk(Session& session, const std::vector<int>& chunk, const std::vector<LayoutState>& before,
                 const std::function<void(int)>& done, LevelResult* result, std::vector<int>* again,
                 std::string* error) {
  std::vector<LayoutState> after;
  if (!session.retrying([&](std::string* e) { return layoutStatesOf(session.store(), chunk, &after, e); }, error))
    return false;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const int made = after[i].children - before[i].children;
    if (made == 0) {
      again->push_back(chunk[i]);
      continue;
    }
    const int positions = after[i].rows * (after[i].cols > 0 ? after[i].cols : 1);
    if (after[i].out != 2 || made != positions) {
      *error = "container " + std::to_string(chunk[i]) + " is half laid out (" + std::to_string(made) + " of " +
               std::to_string(positions) +
               " positions) after the store's connection was lost: remove them (qevstore delete) and lay it "
               "out again";
      return false;
    }
    std::vector<StoredNode> children;
    if (!session.retrying([&](std::string* e) { return childrenOf(session.store(), chunk[i], &children, e); },
                          error))
      return false;
    // Its new children come after those it had before.
    for (size_t k = static_cast<size_t>(before[i].children); k < children.size(); ++k)
      result->children.push_back(children[k].node);
    done(chunk[i]);
  }
  return true;
}

}  // namespace

std::string layoutWork(size_t containers, int level) {
  return "a layout of " + std::to_string(containers) + (containers == 1 ? " container" : " containers") +
         " at depth " + std::to_string(level);
}

bool layOutLevel(Session& session, const LevelJob& job, const LevelObserver& observer, LevelResult* result,
                 std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  *result = LevelResult();
  // No repair runs while the layout lasts: it would take a container that
  // the plug-in is still filling for a half-made one.
  StructureHold hold(session);
  if (!hold.take(StructureLock::Mode::kShared, layoutWork(job.containers.size(), job.level), error)) return false;
  const int reconnectsBefore = session.reconnects();
  const ChunkFile file(chunkFile(session));
  const size_t total = job.containers.size();
  std::deque<int> pending(job.containers.begin(), job.containers.end());
  size_t finished = 0;
  auto done = [&](int container) {
    ++finished;
    if (observer.containerDone) observer.containerDone(container);
  };
  int outages = 0;
  size_t chunkSize = 0;
  if (!chunkSizeOf(session, job, &chunkSize, error)) return false;
  // Even an empty list goes through qev_create once: it is the plug-in's
  // answer to an empty list (0, and an empty file), and it checks the type.
  bool called = false;
  while (!pending.empty() || !called) {
    called = true;
    std::vector<int> chunk;
    while (!pending.empty() && chunk.size() < chunkSize) {
      chunk.push_back(pending.front());
      pending.pop_front();
    }
    // How many children each had before: what is new after a lost call is
    // what that call made.
    std::vector<LayoutState> before;
    if (!session.retrying([&](std::string* e) { return layoutStatesOf(session.store(), chunk, &before, e); },
                          error))
      return false;
    if (!writeNodeList(file.path(), chunk)) {
      *error = "cannot write the node-list file " + file.path();
      return false;
    }
    if (observer.chunkStarting) observer.chunkStarting(finished, chunk.size(), total);
    char err[256] = {0};
    const int rc = session.plugin().qev_create(file.path().c_str(), job.temporaryType, job.level,
                                               job.noCheck ? 1 : 0, job.sqlMode, err, sizeof err);
    if (rc == 0) {
      std::vector<int> made;
      if (!readNodeList(file.path(), &made, error)) return false;
      result->children.insert(result->children.end(), made.begin(), made.end());
      for (int container : chunk) done(container);
      continue;
    }
    if (!session.connectionLost() || ++outages > Session::kMaxOutages) {
      *error = std::string("qev_create: ") + err;
      return false;
    }
    std::vector<int> again;
    if (!session.reconnect(error) || !settleChunk(session, chunk, before, done, result, &again, error)) return false;
    if (observer.resumed) observer.resumed(chunk.size() - again.size(), again.size());
    // The containers to do again go first, in their order.
    for (auto it = again.rbegin(); it != again.rend(); ++it) pending.push_front(*it);
  }
  // The level's audit rows, written in its containers' transactions without
  // their hashes on SQLite, get them now, in one transaction; should this
  // fail or the process end before, the next write seals them.
  std::string unsealed;
  if (!sealAudit(session.store(), &unsealed))
    std::fprintf(stderr, "note: the audit trail's last rows are not sealed yet: %s\n", unsealed.c_str());
  // What the drawings and commands after a large layout are planned from.
  // The layout is done whatever the refresh answers; a store whose
  // statistics could not be refreshed is left to the server's autovacuum.
  std::string ignored;
  refreshStatistics(session.store(), "container_node", static_cast<int64_t>(result->children.size()), &ignored);
  result->reconnects = session.reconnects() - reconnectsBefore;
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace qevstore
