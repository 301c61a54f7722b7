// How full the store is: the tube positions below a container and those
// that hold a sample, per child of a container or per level below it; the
// first free tube positions below a container. The colour schemes built on
// these are in colour_schemes.h.
//
// A sample is present at a position while its sample_info row has
// num_deleted = 0 (the host keeps at most one such row per position).
#ifndef QEV_HOST_STORE_OCCUPANCY_H
#define QEV_HOST_STORE_OCCUPANCY_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

struct Occupancy {
  int node = 0;
  int depth = 0;
  int children = 0;   // positions of its own
  int positions = 0;  // tube positions at or below it (1 for a tube position)
  int occupied = 0;   // of those, the ones holding a sample
  int state = 0;      // a tube position's sample: its num_state; 0 without one
  // With expiry only: of the samples, those past their expiry day and
  // those that expire within kExpirySoonDays from today (today included).
  bool expiryRead = false;
  int expired = 0;
  int expiring = 0;
};

// How near an expiry day counts as soon: the "expires within 30 days" scheme.
constexpr int kExpirySoonDays = 30;

// The occupancy of every child of parent, whose children stand at
// childDepth, in position order: one query. false with the driver's message.
// With expiry, the samples' expiry counts as well (from the lab records).
bool childrenOccupancy(qev::db::Connection& store, int parent, int childDepth, std::vector<Occupancy>* children,
                       std::string* error, bool expiry = false);
// The occupancy of one node at depth. false with the driver's message.
bool nodeOccupancy(qev::db::Connection& store, int node, int depth, Occupancy* occupancy, std::string* error,
                   bool expiry = false);

// Positions, occupied and free at one level below a container.
struct LevelStats {
  int depth = 0;
  int positions = 0;
  int occupied = 0;  // tube positions: holding a sample; others: laid out (with positions of their own)
};
// Every level below node (at depth) down to the tube positions. false with
// the driver's message.
bool levelStats(qev::db::Connection& store, int node, int depth, std::vector<LevelStats>* levels, std::string* error);

// The first free tube positions below node (at depth), in position order
// level by level, at most count of them. false with the driver's message.
bool freeTubes(qev::db::Connection& store, int node, int depth, int count, std::vector<int>* tubes,
               std::string* error);

}  // namespace qevstore

#endif
