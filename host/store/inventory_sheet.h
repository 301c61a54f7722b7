// The inventory sheet of a container (a tank, a rack or a box), for the
// place where no computer is: a map of its positions with their labels,
// and a table of the samples below it with their codes and dates, paged
// when long, under a header with the path, the time printed and how full
// it is.
//
// The map is drawn from the container's node type (the elements' shapes
// and names, as the views lay them out) and the store's occupancy, in
// vector shapes and grey tones: sharp at any printer's resolution and
// legible on a black-and-white printer, the same for every picture mode
// and window size.
#ifndef QEV_HOST_STORE_INVENTORY_SHEET_H
#define QEV_HOST_STORE_INVENTORY_SHEET_H

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/export.h"
#include "host/store/print_sheet.h"

namespace qevstore {

// One sample as the sheet's table shows it.
struct SheetSample {
  std::string place;  // its path below the container ("A1", "B01/A1", "R01/B01/A1")
  std::string path;   // its full path
  Sample sample;
  std::string putIn;  // when it came to this position: its last put or move here, from the history
};

// A column of the samples' table: head, share of the width, alignment, and
// the text of a sample in it (store text; printed in UTF-8).
struct SampleColumn {
  const char* title;
  double share;
  bool right;
  std::function<std::string(const SheetSample&)> text;
};
// The table's columns, in order. A new field of the sample record is one
// line here.
const std::vector<SampleColumn>& sampleColumns();

// "stored", "to go out", or the number of another state.
std::string sampleStateName(int state);

// Writes the sheet of node (a container at any depth above the tubes) as a
// PDF into output (a file, or "-" for standard output) on paper. The user's
// right to see the node is checked first. false with a message (a node
// that is no container, a store that cannot be read, a file that cannot be
// written); nothing is written before the store has been read.
bool printInventorySheet(qev::db::Connection& store, const std::string& home, int user, int node,
                         const PaperSize& paper, const std::string& output, std::string* error);

}  // namespace qevstore

#endif
