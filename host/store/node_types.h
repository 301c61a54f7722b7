// Node types from the host's side: reading a type's attribute file the way
// the plug-in reads it (for position strings without a call into the
// plug-in per node), and making new types (grids of tubes, racks of boxes,
// tanks of racks) with their coordinates worked out, registered as
// permanent types [ATTRn] NAME=<type> in HOME/etc/qev_lnt.ini.
#ifndef QEV_HOST_STORE_NODE_TYPES_H
#define QEV_HOST_STORE_NODE_TYPES_H

#include <map>
#include <string>
#include <vector>

#include "host/store/home.h"

namespace qevstore {

// A type's attribute file as the plug-in reads it: lines of at most 127
// characters (a longer line reads as two), fields ending in a comma and
// kept to 15 bytes, numbers read like atol, at most 256 elements.
struct NodeType {
  std::string name;
  int shape = 0;  // 1: rectangles; any other value: circle sectors
  std::vector<NodeTypeElement> elements;
};

// Reads HOME/etc/qev_lnt_<name>.txt. false with a message (a name that
// leaves etc/, a missing file, a file the plug-in would refuse).
bool readNodeType(const std::string& home, const std::string& name, NodeType* type, std::string* error);

// The label of position p (from 1) of a type: the name of element p - 1,
// or p in decimal where the type names none (as the plug-in labels it).
std::string positionLabel(const NodeType& type, int position);
// The position (from 1) that label names: the first element of that name;
// else the first of the one name that label reads as without regard to
// case and to leading zeros in its numbers ("a01" for "A1", "r1" for
// "R01"; 0 when two names read so); else a decimal number beyond the
// named elements; 0 when none.
int positionNamed(const NodeType& type, const std::string& label);

// The types of one home, each file read once. Not thread-safe.
class NodeTypeCache {
 public:
  explicit NodeTypeCache(std::string home) : home_(std::move(home)) {}
  // The type named name (as a row stores it: the plug-in reads the first
  // 31 bytes); nullptr with a message when it does not read.
  const NodeType* get(const std::string& name, std::string* error);
  const std::string& home() const { return home_; }

 private:
  std::string home_;
  std::map<std::string, NodeType> types_;
};

// ---- making types ------------------------------------------------------------

// How grid positions are named: "A1" (rows A, B, ..., columns from 1) or
// "1" (numbered from 1, row by row).
enum class GridLabels { kLetterNumber, kNumber };

// Rules that keep a new type readable by the plug-in: at most 256
// positions, labels of at most 15 bytes, at most 26 rows of letters. ""
// when the shape is allowed, else why not.
std::string gridTypeProblem(int rows, int cols, GridLabels labels);
std::string countTypeProblem(int count, const char* what);
// A name that may name a new type: no '/', '..', blanks, '[', ']', '=', ';'
// or ',' and at most 31 bytes. "" or why not.
std::string typeNameProblem(const std::string& name);

// A box of rows x cols tube positions, as squares filling the picture.
NodeTypeFile gridType(const std::string& name, int rows, int cols, GridLabels labels);
// A rack: a tower of slots box positions B01, B02, ... from the top.
NodeTypeFile rackType(const std::string& name, int slots);
// A tank: racks sectors R01, R02, ... counter-clockwise from twelve o'clock
// inside the outline of centre (cx, cy) and radius r (picture units), 5
// units in from it.
NodeTypeFile tankType(const std::string& name, int racks, int cx, int cy, int r);

// The tank outline of the plug-in's settings ([SYSTEM] CenterX, CenterY, R;
// defaults 162, 166, 150).
void tankOutline(const std::string& home, int* cx, int* cy, int* r);

// Writes HOME/etc/qev_lnt_<name>.txt and registers the type as the first
// free ATTRn, under the settings file's lock. A name that a permanent type
// has already or whose file exists is refused, and then nothing is
// written. The new n in *attr; false with a message.
bool addPermanentType(const std::string& home, const NodeTypeFile& type, int* attr, std::string* error);

// Writes one attribute file. false when it cannot be written.
bool writeAttrFile(const std::string& path, const NodeTypeFile& type);

}  // namespace qevstore

#endif
