// The colour service's schemes, and a drawing's colours from one query
// per container shown.
#include "host/store/colour_schemes.h"

#include <optional>
#include <vector>

#include "host/store/paths.h"
#include "host/store/store_queries.h"

namespace qevstore {

using namespace palette;

Fill fillOf(const Occupancy& o) {
  // Tested first, since a container without tube positions also has occupied 0 and would otherwise
  // count as empty.
  if (o.positions == 0) return Fill::kNoTubes;
  if (o.occupied == 0) return Fill::kEmpty;
  return o.occupied >= o.positions ? Fill::kFull : Fill::kPartly;
}

QevColour emptyCellColour() { return kPaleGreen; }

QevColour occupancyColour(const Occupancy& o, int32_t showType) {
  if (showType == kShowExpiry) {
    if (o.positions == 0) return kGrey;
    // One expired sample outweighs any number that expire soon: expired 1 and expiring 5 gives
    // red.
    if (o.expired > 0) return kRed;
    if (o.expiring > 0) return kAmber;
    return o.occupied > 0 ? kPaleBlue : kPaleGreen;
  }
  if (showType == kShowLayout) {
    if (o.depth >= kTubeDepth) return o.occupied > 0 ? kOrange : kPaleGreen;
    return o.children > 0 ? kPaleBlue : kPaleGreen;
  }
  // A tube is coloured by its sample's state, so only containers reach the fill levels below: 0 of
  // 81 is pale green, 40 amber, 81 red.
  if (o.depth >= kTubeDepth) {
    if (o.occupied == 0) return kPaleGreen;
    return o.state == 1 ? kOrange : o.state == 2 ? kBlue : kViolet;
  }
  switch (fillOf(o)) {
    case Fill::kNoTubes: return kGrey;
    case Fill::kEmpty: return kPaleGreen;
    case Fill::kPartly: return kAmber;
    case Fill::kFull: return kRed;
  }
  return kGrey;
}

bool DrawingColours::colour(qev::db::Connection& store, int node, int32_t showType, QevColour* colour,
                            std::string* error) {
  if (node == 0) {
    *colour = emptyCellColour();
    return true;
  }
  const bool expiry = showType == kShowExpiry;
  // An entry read with expiry answers every show type; one read without it cannot answer
  // kShowExpiry, so the siblings are then read again.
  if (auto found = known_.find(node); found != known_.end() && (found->second.expiryRead || !expiry)) {
    *colour = occupancyColour(found->second, showType);
    return true;
  }
  std::optional<int> parent;
  if (!parentOf(store, node, &parent, error)) return false;
  if (!parent) {
    // A cell's node that has no row: coloured as empty.
    *colour = emptyCellColour();
    return true;
  }
  // A top-level node stands at depth 0, any other one below its parent.
  int depth = 0;
  // A child of a top-level node gets 0 + 1 = 1.
  if (*parent != 0) {
    if (!depthOf(store, *parent, &depth, error)) return false;
    ++depth;
  }
  // Top-level nodes are read singly and never kept, even while caching is on.
  if (!caching_ || *parent == 0) {
    Occupancy occupancy;
    if (!nodeOccupancy(store, node, depth, &occupancy, error, expiry)) return false;
    *colour = occupancyColour(occupancy, showType);
    return true;
  }
  std::vector<Occupancy> siblings;
  if (!childrenOccupancy(store, *parent, depth, &siblings, error, expiry)) return false;
  // Stands in when the query returns no row for the node; it is not kept, so the next call queries
  // again.
  Occupancy self{node, depth, 0, 0, 0, 0};
  for (const Occupancy& o : siblings) {
    // Assignment, not insertion, so that a reading with expiry replaces an earlier one without.
    known_[o.node] = o;
    if (o.node == node) self = o;
  }
  *colour = occupancyColour(self, showType);
  return true;
}

}  // namespace qevstore
