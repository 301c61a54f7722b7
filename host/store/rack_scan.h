// A rack scanner's export: which tube code it read at which position of
// one box, and the rows of a sample import made of it.
//
// The file is CSV text (csv_reader.h's rules). The box is named before the
// positions, by a line "Rack,CODE" (or "Rack ID", "Rack barcode", "Box",
// "Rack ID: CODE", ...) or by a first line of one field, or in a column of
// its own on every line ("Rack barcode" in a header). The positions are
// lines "A01,CODE"; a header line naming the columns (position, well or
// location; tube, barcode or code; rack or box) may give them in another
// order. Lines before the first position that are none of these (a date,
// the scanner's name) are passed over. An empty code, "NO TUBE" or "EMPTY"
// is a position without a tube; "NO READ" (or "NOREAD", "ERROR") a tube
// the scanner could not read.
#ifndef QEV_HOST_STORE_RACK_SCAN_H
#define QEV_HOST_STORE_RACK_SCAN_H

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/csv_reader.h"
#include "host/store/paths.h"

namespace qevstore {

struct ScannedTube {
  int line = 0;
  std::string position;  // as the scanner wrote it: "A01"
  std::string code;      // "" for a position without a tube
  bool unread = false;   // the scanner read no code where a tube stands
};

struct RackScan {
  std::string box;  // the box's bar code or path, as the file names it
  int boxLine = 0;
  std::vector<ScannedTube> tubes;  // in the file's order, empty positions included
};

// The scan in text. false with "line N: why" in *error when the file names
// no box, two boxes, or no position; lines that do not read go to problems
// as "line N: why".
bool parseRackScan(const std::string& text, RackScan* scan, std::vector<std::string>* problems, std::string* error);

// The scan laid onto its box: the box is found by its bar code (else its
// path or node number), and each tube's position by the box's node type
// ("A01" is A1 where the type's names allow only one reading). A tube
// whose position the type lacks or holds twice, a code read twice or not
// at all goes to problems ("line N: A10: ..."); the others become rows of
// a sample import (csv_reader.h) at their positions: a code of a sample
// in the store gives that sample's number (the import then refuses one
// that is present), a new code the next free sample number. *box names
// the box ("1/R01/B02 (node 1028, node type box81: 81 positions)"). false
// with a message when the box is not found or the store cannot be read.
bool planRackScan(qev::db::Connection& store, Paths& paths, const RackScan& scan, std::vector<ImportRow>* rows,
                  std::vector<std::string>* problems, std::string* box, std::string* error);

}  // namespace qevstore

#endif
