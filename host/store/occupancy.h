// How full the store is: the tube positions below a container and those
// that hold a sample, per child of a container or per level below it; the
// colour schemes of the reference host's colour service built on them, and
// their legends; the first free tube positions below a container.
//
// A sample is present at a position while its sample_info row has
// num_deleted = 0 (the host keeps at most one such row per position).
#ifndef QEV_HOST_STORE_OCCUPANCY_H
#define QEV_HOST_STORE_OCCUPANCY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/connection.h"
#include "qev/platform.h"

namespace qevstore {

struct Occupancy {
  int node = 0;
  int depth = 0;
  int children = 0;   // positions of its own
  int positions = 0;  // tube positions at or below it (1 for a tube position)
  int occupied = 0;   // of those, the ones holding a sample
  int state = 0;      // a tube position's sample: its num_state; 0 without one
};

// The occupancy of every child of parent, whose children stand at
// childDepth, in position order: one query. false with the driver's message.
bool childrenOccupancy(qev::db::Connection& store, int parent, int childDepth, std::vector<Occupancy>* children,
                       std::string* error);
// The occupancy of one node at depth. false with the driver's message.
bool nodeOccupancy(qev::db::Connection& store, int node, int depth, Occupancy* occupancy, std::string* error);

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

// ---- colours -------------------------------------------------------------------

// The show types the colour service knows. Any other value colours as 0.
enum ShowType : int32_t {
  kShowOccupancy = 0,  // containers by how full they are, tubes by their sample's state
  kShowLayout = 1,     // what holds samples, what is laid out, what is not
};

enum class Fill { kNoTubes, kEmpty, kPartly, kFull };
Fill fillOf(const Occupancy& occupancy);

// The colour (0x00BBGGRR) of a position under a show type; node 0 (a cell
// without a child) has the colour of an empty position.
QevColour occupancyColour(const Occupancy& occupancy, int32_t showType);
QevColour emptyCellColour();

struct LegendEntry {
  QevColour colour;
  const char* text;
};
// What the colours of a view mean: tubes (view 2) or containers (views 0, 1).
std::vector<LegendEntry> legendOf(int32_t showType, bool tubes);

// Draws the legend in the lower left corner of the surface of a picture of
// that width and height: a swatch and its text per entry, on white.
void drawLegend(QevSurface* surface, int32_t width, int32_t height, const std::vector<LegendEntry>& legend);

// The colours of one drawing. While caching is on, the first colour asked
// for a child reads the occupancy of all its siblings in one query and
// keeps it; the rest are answered from there. Off, every colour is read
// afresh. Not thread-safe.
class DrawingColours {
 public:
  // The colour of node under showType. false with the driver's message.
  bool colour(qev::db::Connection& store, int node, int32_t showType, QevColour* colour, std::string* error);
  void setCaching(bool on) {
    caching_ = on;
    known_.clear();
  }

 private:
  bool caching_ = false;
  std::map<int, Occupancy> known_;
};

}  // namespace qevstore

#endif
