// Labels with bar codes for boxes and tubes: the code of a position, the
// page layout of a label sheet from the home's settings, a label drawn
// with its bar code (encoded by libzint) and the code and path under it,
// and a PDF of labels in that layout.
//
// The layout is [LABELS] of HOME/etc/qevstore.ini, lengths in millimetres:
// Symbology (code128 or datamatrix; code128), PageWidth and PageHeight
// (210, 297: A4), Width and Height of a label (70, 37), Columns and Rows
// (3, 8), MarginLeft and MarginTop to the first label (0, 0.5), GapX and
// GapY between labels (0, 0), Padding inside a label (2).
#ifndef QEV_HOST_STORE_LABELS_H
#define QEV_HOST_STORE_LABELS_H

#include <cairo.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"
#include "host/store/print_sheet.h"

namespace qevstore {

enum class Symbology { kCode128, kDataMatrix };
// "code128" or "datamatrix" (any case); false for another name.
bool symbologyNamed(const std::string& name, Symbology* symbology);

// A label sheet's layout, in points.
struct LabelLayout {
  Symbology symbology = Symbology::kCode128;
  PaperSize paper;
  double width = 70 * kPointsPerMm, height = 37 * kPointsPerMm;
  int columns = 3, rows = 8;
  double left = 0, top = 0.5 * kPointsPerMm;
  double gapX = 0, gapY = 0;
  double padding = 2 * kPointsPerMm;
};

// The layout of the home's settings, the defaults where a key is missing.
// false with a message naming the key for a value that is no number, a
// size of 0 or less, or labels that run off the page.
bool labelLayoutOf(const std::string& home, LabelLayout* layout, std::string* error);

// What one label shows: the code in the bar code and under it, the path
// under that (UTF-8).
struct Label {
  std::string code;
  std::string path;
};

// The label of a position: a tube position's is its sample's bar code; a
// container's is its own bar code (chr_code), else the text the views draw
// for it when bar codes are on ("$" and the node number in six digits).
// false with a message for a tube position without a sample or whose
// sample has no bar code.
bool labelOfNode(qev::db::Connection& store, Paths& paths, int node, Label* label, std::string* error);

// The labels of the samples below node (a container, or a tube position)
// that user may see, in position order: their bar codes and paths. A
// sample without a bar code gets no label; it is named in *skipped
// instead ("sample 9 at 1/R01/B01/A2"). The user's right to see node
// itself is the caller's to check. false with a message.
bool tubeLabelsBelow(qev::db::Connection& store, Paths& paths, int user, int node, std::vector<Label>* labels,
                     std::vector<std::string>* skipped, std::string* error);

// One label in the rectangle (padding inside it): the bar code with its
// quiet zone, and the code and the path in lines under it, the three
// centred as one block. Code 128 bars are up to 15 mm high, a DataMatrix
// is square; modules are black and the quiet zone is left as the paper is.
// false with the encoder's message, or when the code needs modules
// narrower than a printer and a scanner can keep apart.
bool drawLabel(cairo_t* cr, const Label& label, Symbology symbology, double x, double y, double width, double height,
               double padding, std::string* error);

// A PDF of the labels in the layout, row by row from the top left, as
// many pages as they take; the first skip places of the first page are
// left empty (a sheet used in part). output: a file, or "-" for standard
// output. false with a message; a label that cannot be drawn names its
// path.
bool printLabels(const std::vector<Label>& labels, const LabelLayout& layout, int skip, const std::string& output,
                 std::string* error);

}  // namespace qevstore

#endif
