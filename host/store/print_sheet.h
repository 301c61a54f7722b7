// Printed sheets: a PDF document on Cairo's PDF surface, written to a file
// or to standard output, and a sheet on it: a header on every page (a
// title, lines under it, the page number), an optional drawing on the
// first page, and a table of rows that goes on from page to page with its
// column heads repeated. Any report that prints rows uses printSheet with
// columns of its own; the inventory sheet of a container (inventory_sheet.h)
// is one.
//
// Texts given to this file are UTF-8. Lengths are in PDF points (1/72 inch).
#ifndef QEV_HOST_STORE_PRINT_SHEET_H
#define QEV_HOST_STORE_PRINT_SHEET_H

#include <cairo.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qevstore {

constexpr double kPointsPerMm = 72.0 / 25.4;

// A page size, in points.
struct PaperSize {
  double width = 595.28;  // A4
  double height = 841.89;
};
// "a4" or "letter"; false for another name.
bool paperNamed(const std::string& name, PaperSize* paper);

// A PDF being written: pages of one size, each drawn on the context that
// page() gives. Not copyable; the destructor ends an unfinished document
// (without reporting).
class PdfDocument {
 public:
  PdfDocument() = default;
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Starts the document: output is a file name, or "-" for standard
  // output. A file is made (or emptied) at once. false with a message.
  bool open(const std::string& output, const PaperSize& paper, std::string* error);
  // The drawing context of the current page.
  cairo_t* page() { return cr_; }
  const PaperSize& paper() const { return paper_; }
  // The title a PDF viewer shows for the document.
  void setTitle(const std::string& title);
  // Ends the current page and starts the next.
  void nextPage();
  // Ends the last page and writes the rest of the file. false with a
  // message when anything could not be written.
  bool finish(std::string* error);

 private:
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);

  PaperSize paper_;
  std::string output_;
  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  bool writeFailed_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// A column of a sheet's table: its head, its share of the table's width
// (the shares of all columns are scaled to the width) and whether its
// texts stand to the right (numbers).
struct SheetColumn {
  std::string title;
  double share = 1;
  bool right = false;
};

// The header of every page: the title in bold and the lines under it.
struct SheetHeader {
  std::string title;
  std::vector<std::string> lines;
};

// What printSheet draws before the table on the first page: height points
// high, the full width between the margins; draw gets the context and the
// rectangle. height 0: none.
struct SheetDrawing {
  double height = 0;
  std::function<void(cairo_t* cr, double x, double y, double width, double height)> draw;
};

// The page's margins and the table's rows.
constexpr double kSheetMargin = 36;     // half an inch
constexpr double kSheetRowHeight = 14;  // one row of the table
constexpr double kSheetFontSize = 9;

// How many pages printSheet makes for that many rows below a first-page
// drawing of that height.
int sheetPages(const PaperSize& paper, const SheetHeader& header, double drawingHeight, size_t rows);

// Draws the sheet into the document from its current page on (the header's
// title becomes the document's): every page with the header and "page N of M" on the right, the drawing on the first
// page, then the rows under the column heads, as many per page as fit; a
// text too wide for its cell is cut with an ellipsis. Leaves the last page
// open (finish ends it). An empty table is printed as its heads with the
// line "none" under them.
void printSheet(PdfDocument& pdf, const SheetHeader& header, const SheetDrawing& drawing,
                const std::vector<SheetColumn>& columns, const std::vector<std::vector<std::string>>& rows);

// A whole document of one sheet: opens output ("-": standard output),
// prints the sheet on it and finishes it. false with a message.
bool writeSheet(const std::string& output, const PaperSize& paper, const SheetHeader& header,
                const SheetDrawing& drawing, const std::vector<SheetColumn>& columns,
                const std::vector<std::vector<std::string>>& rows, std::string* error);

// A text in a box with Pango: the font size in points, bold or not, aligned
// left, centred or right within width (cut with an ellipsis when longer);
// y is the top of the line. Used by the sheet and the labels.
enum class TextAlign { kLeft, kCentre, kRight };
void drawText(cairo_t* cr, const std::string& text, double x, double y, double width, double size, bool bold,
              TextAlign align);
// The height of one line of text at that size.
double textLineHeight(cairo_t* cr, double size);

// The local time now, as sheets print it ("2027-01-03 04:21").
std::string printedNow();

}  // namespace qevstore

#endif
