// Laying out one level of containers through qev_create so that losing the
// store's connection in the middle costs time and nothing else.
//
// The level's containers go to qev_create a few at a time (a chunk, written
// to a node-list file of its own). When a call fails and the connection
// turns out to be lost, the session connects again (to whichever server now
// takes writes) and reopens the plug-in; then the store, not the failed
// call, says how far the chunk got: a container whose children are all
// there is done, one with no new children is laid out again, and one in
// between (possible only outside SQL mode 0, where a container is one
// transaction) stops the job. So no container is laid out twice and none is
// skipped, whatever the lost call's outcome was.
#ifndef QEV_HOST_STORE_LEVEL_LAYOUT_H
#define QEV_HOST_STORE_LEVEL_LAYOUT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/store/session.h"

namespace qevstore {

struct LevelJob {
  std::vector<int> containers;  // in the order to lay them out
  int temporaryType = 0;        // qev_create's pAttrIndex
  int level = 0;                // their depth (pLevel)
  bool noCheck = false;
  int sqlMode = 0;
  // Containers per qev_create call. Each call costs the plug-in a fresh node
  // table (some 30 MB zeroed), so a call per container would slow a
  // layout on SQLite by half; 16 keep that under a twentieth.
  size_t chunk = 16;
};

struct LevelObserver {
  // Before each qev_create: the chunk is containers first .. first+count-1
  // of total.
  std::function<void(size_t first, size_t count, size_t total)> chunkStarting;
  // Each container once the store has it laid out, in the order done.
  std::function<void(int container)> containerDone;
  // After the connection was made again: of the chunk in hand, done
  // containers were whole on the store and again go to qev_create again.
  std::function<void(size_t done, size_t again)> resumed;
};

struct LevelResult {
  std::vector<int> children;  // the new positions, container by container in position order
  int reconnects = 0;         // connections made again during the job
  double seconds = 0;
};

// What a layout of that many containers at depth level tells whoever waits
// for the structure lock it holds: "a layout of 26 containers at depth 2".
std::string layoutWork(size_t containers, int level);

// Lays out every container of job at its depth, holding the store's
// structure lock shared all the while (Session::lockStructure). false with a
// message: the plug-in's (in its code page) when it refuses, why the job
// cannot go on, or who holds the structure lock (a repair) for longer than
// the wait. A level that made many rows ends with the store's statistics of
// container_node refreshed (query_planning.h).
bool layOutLevel(Session& session, const LevelJob& job, const LevelObserver& observer, LevelResult* result,
                 std::string* error);

}  // namespace qevstore

#endif
