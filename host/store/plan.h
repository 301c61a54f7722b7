// Where boxes or a rack would fit, and the plan of emptying a tank.
//
// A free box is a laid-out box position none of whose tubes holds a sample
// or is held; a free rack a laid-out rack none of whose tubes holds a sample
// or is held, and an empty rack position (no layout, nothing below it) is a
// place a rack can be lifted into (move --structure). All of them are read
// in one query over the store.
//
// Ranking: fewest tanks first, then nearest. The store knows no places of
// its own, so "nearest" is by the tanks' numbers: with a tank to be near,
// the distance of a tank is how far its number lies from that tank's (the
// tank itself 0); without one, its number. Of the sets of fewest tanks with
// room enough, the one whose distances add up to the least is taken (ties:
// the lower numbers); its tanks are filled nearest first, each rack by rack
// in position order, each rack's boxes in position order.
#ifndef QEV_HOST_STORE_PLAN_H
#define QEV_HOST_STORE_PLAN_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

struct FreePlace {
  int tank = 0;
  int rack = 0;  // the rack position (for a box: the rack it stands in)
  int rackPosition = 0;
  int node = 0;  // the box, the rack or the empty rack position
  int position = 0;
  std::string type;    // "" for an empty rack position
  bool empty = false;  // an empty rack position: a rack is lifted into it
};

// Every free box (of type, or of any type for ""), by tank, rack position
// and box position. false with the driver's message.
bool freeBoxes(qev::db::Connection& store, const std::string& type, std::vector<FreePlace>* boxes,
               std::string* error);
// Every free rack of type and every empty rack position.
bool freeRacks(qev::db::Connection& store, const std::string& type, std::vector<FreePlace>* racks,
               std::string* error);

// Which free places a user may fill, from the user's rights rows, read
// once for any number of places: a free box needs the samples right on it
// and on each of its tubes, a free rack on it and on everything below it,
// and an empty rack position the structure right, which lifting a rack
// into it takes. The nearest row above a place decides as elsewhere; a row
// below it with less than that level keeps the whole place out.
class PlaceRights {
 public:
  // Reads the rows of user (0, a login the store does not know: none).
  // false with the driver's message.
  bool read(qev::db::Connection& store, int user, std::string* error);
  bool allows(const FreePlace& place) const;
  // Leaves out of places those the user may not fill.
  void keepAllowed(std::vector<FreePlace>* places) const;

 private:
  // The level of the row on node, else on the nearest of the ancestors
  // given (tank last), else on node 0; -1 for no row at all.
  int levelAt(std::initializer_list<int> nodeAndAncestors) const;
  std::map<int, int> levels_;      // node: level of the user's row there
  std::map<int, int> lowestIn_;    // rack or box: the lowest level of a row strictly below it
};

// The distance of tank from near (0: no tank to be near).
long tankDistance(int tank, int near);

struct FitPlan {
  bool fits = false;
  int tanks = 0;                  // the tanks it uses
  std::vector<FreePlace> places;  // in the order they are taken
  size_t free = 0;                // free places there are in all
};

// Where count of the places would go, ranked as above; places outside
// allowed tanks (when it is not empty) do not count.
FitPlan rankPlaces(const std::vector<FreePlace>& places, size_t count, int near, const std::vector<int>& allowed = {});

// Emptying a tank: each rack that holds samples into a free rack of its
// type, else each of its boxes that holds samples into a free box of its
// type; nearest first, in the tanks allowed (any other tank when empty).
struct EvacuationStep {
  int from = 0, to = 0;
  int depth = 0;  // 1 rack, 2 box
};
struct EvacuationPlan {
  std::vector<EvacuationStep> steps;
  std::vector<int> unplaced;  // boxes with samples that no free box takes
};
// With rights, only the places they allow are planned into.
bool planEvacuation(qev::db::Connection& store, int tank, const std::vector<int>& allowed, EvacuationPlan* plan,
                    std::string* error, const PlaceRights* rights = nullptr);

}  // namespace qevstore

#endif
