// The colour schemes of the reference host's colour service: the colour of
// a position under each show type, from its occupancy (occupancy.h), and
// the colours of one drawing read with one query per container shown.
#ifndef QEV_HOST_STORE_COLOUR_SCHEMES_H
#define QEV_HOST_STORE_COLOUR_SCHEMES_H

#include <cstdint>
#include <map>
#include <string>

#include "db/connection.h"
#include "host/store/occupancy.h"
#include "qev/platform.h"

namespace qevstore {

// The show types the colour service knows. Any other value colours as 0.
enum ShowType : int32_t {
  kShowOccupancy = 0,  // containers by how full they are, tubes by their sample's state
  kShowLayout = 1,     // what holds samples, what is laid out, what is not
  kShowExpiry = 2,     // what expires within kExpirySoonDays, what has expired
};
constexpr int kShowTypeCount = 3;

enum class Fill { kNoTubes, kEmpty, kPartly, kFull };
Fill fillOf(const Occupancy& occupancy);

// The colour (0x00BBGGRR) of a position under a show type; node 0 (a cell
// without a child) has the colour of an empty position. Under kShowExpiry a
// position is red when a sample at or below it has expired, amber when one
// expires within kExpirySoonDays, pale blue when it holds samples that keep
// longer (or have no expiry day), pale green when empty, grey without tubes.
QevColour occupancyColour(const Occupancy& occupancy, int32_t showType);
QevColour emptyCellColour();

// The colours of the schemes (0x00BBGGRR), shared with their legends.
namespace palette {
constexpr QevColour kPaleGreen = 0x00E0F0E0;  // empty
constexpr QevColour kGrey = 0x00D0D0D0;       // nothing laid out down to tubes
constexpr QevColour kAmber = 0x0050D0F8;      // partly filled
constexpr QevColour kRed = 0x004848E0;        // full
constexpr QevColour kOrange = 0x003C9CF0;     // a sample stored
constexpr QevColour kBlue = 0x00E0A050;       // a sample waiting to go out
constexpr QevColour kViolet = 0x00C080B0;     // a sample in another state
constexpr QevColour kPaleBlue = 0x00F0D8B0;   // laid out; a sample that keeps (expiry scheme)
}  // namespace palette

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
