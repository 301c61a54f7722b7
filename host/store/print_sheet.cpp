// PDF documents and the sheets printed on them.
#include "host/store/print_sheet.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace qevstore {
namespace {

constexpr double kTitleSize = 13;
constexpr double kHeaderLineSize = 9;
constexpr double kGap = 8;  // between the header, the drawing and the table

// Returns a new layout that the caller must release with g_object_unref. The absolute size makes
// size a length in the context's own units, so the screen's font resolution doesn't scale it.
PangoLayout* layoutFor(cairo_t* cr, const std::string& text, double size, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  // A line break inside a text would otherwise start a second line and run into the row below.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  return layout;
}

// The height the header takes at the top of a page.
double headerHeight(const SheetHeader& header) {
  // Must add up to what drawHeader moves down, or sheetPages counts other pages than printSheet
  // makes. One line under the title gives 18.2 + 12.15 + 8 = 38.35 points.
  return kTitleSize * 1.4 + static_cast<double>(header.lines.size()) * kHeaderLineSize * 1.35 + kGap;
}

// Rows that fit on a page below a top at y (the column heads take a row).
size_t rowsBelow(const PaperSize& paper, double y) {
  // On A4 below a one-line header, y is 74.35 and the room 841.89 - 36 - 74.35 - 14 = 717.54,
  // which holds 51 rows of 14.
  const double room = paper.height - kSheetMargin - y - kSheetRowHeight;
  // The room is negative when y lies near or past the bottom margin, and must not reach the cast
  // to an unsigned type.
  return room < kSheetRowHeight ? 0 : static_cast<size_t>(std::floor(room / kSheetRowHeight));
}

// Returns the y at which the drawing or the table may start, the same height that sheetPages gets
// from headerHeight.
double drawHeader(cairo_t* cr, const PaperSize& paper, const SheetHeader& header, int page, int pages) {
  const double width = paper.width - 2 * kSheetMargin;
  double y = kSheetMargin;
  cairo_set_source_rgb(cr, 0, 0, 0);
  drawText(cr, "page " + std::to_string(page) + " of " + std::to_string(pages), kSheetMargin, y + 2, width,
           kHeaderLineSize, false, TextAlign::kRight);
  // The title stops at four fifths of the width, which keeps a long one clear of the page number
  // on the same line.
  drawText(cr, header.title, kSheetMargin, y, width * 0.8, kTitleSize, true, TextAlign::kLeft);
  y += kTitleSize * 1.4;
  for (const std::string& line : header.lines) {
    drawText(cr, line, kSheetMargin, y, width, kHeaderLineSize, false, TextAlign::kLeft);
    y += kHeaderLineSize * 1.35;
  }
  cairo_set_line_width(cr, 0.8);
  cairo_move_to(cr, kSheetMargin, y + kGap / 2);
  cairo_line_to(cr, paper.width - kSheetMargin, y + kGap / 2);
  cairo_stroke(cr);
  return y + kGap;
}

// Goes by columns, not cells: a short row leaves its last cells blank and surplus cells are
// dropped. widths needs an entry for each column.
void drawRow(cairo_t* cr, const std::vector<SheetColumn>& columns, const std::vector<double>& widths,
             const std::vector<std::string>& cells, double y, bool bold) {
  double x = kSheetMargin;
  constexpr double kPad = 3;
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string& text = c < cells.size() ? cells[c] : std::string();
    // Centres the text in the row, taking a line as 1.25 times the font size: (14 - 11.25) / 2
    // puts it 1.375 points below y.
    drawText(cr, text, x + kPad, y + (kSheetRowHeight - kSheetFontSize * 1.25) / 2, widths[c] - 2 * kPad,
             kSheetFontSize, bold, columns[c].right ? TextAlign::kRight : TextAlign::kLeft);
    x += widths[c];
  }
}

}  // namespace

// Names match exactly, in lower case; paper is left as it was when the name is unknown.
bool paperNamed(const std::string& name, PaperSize* paper) {
  if (name == "a4") {
    *paper = PaperSize{595.28, 841.89};
    return true;
  }
  if (name == "letter") {
    *paper = PaperSize{612, 792};
    return true;
  }
  return false;
}

// The file goes last, because destroying an unfinished surface can still send data through write.
// After finish the pointers are null and nothing is left to do here.
PdfDocument::~PdfDocument() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  if (ownsFile_ && file_ != nullptr) std::fclose(file_);
}

// Cairo's stream callback. The closure is the document itself, so the object has to stay at its
// address while the surface lives.
cairo_status_t PdfDocument::write(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfDocument*>(closure);
  if (std::fwrite(data, 1, length, self->file_) != length) {
    self->writeFailed_ = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

bool PdfDocument::open(const std::string& output, const PaperSize& paper, std::string* error) {
  paper_ = paper;
  output_ = output;
  if (output == "-") {
    // ownsFile_ stays false, so neither finish nor the destructor closes standard output.
    file_ = stdout;
  } else {
    file_ = std::fopen(output.c_str(), "wb");
    if (file_ == nullptr) {
      *error = "cannot write " + output + ": " + std::strerror(errno);
      return false;
    }
    ownsFile_ = true;
  }
  surface_ = cairo_pdf_surface_create_for_stream(write, this, paper.width, paper.height);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "qevstore");
  cr_ = cairo_create(surface_);
  // cairo_create returns a context even on failure and passes on an error of its surface, so this
  // one check covers both calls. The destructor releases what was made.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot start a PDF: ") + cairo_status_to_string(cairo_status(cr_));
    return false;
  }
  return true;
}

void PdfDocument::nextPage() { cairo_show_page(cr_); }

void PdfDocument::setTitle(const std::string& title) {
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
}

// Needs a successful open before it, and page() gives null afterwards.
bool PdfDocument::finish(std::string* error) {
  const std::string where = output_ == "-" ? std::string("standard output") : output_;
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  // Read after the surface has written its remaining data and before the surface is released.
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  bool ok = status == CAIRO_STATUS_SUCCESS && !writeFailed_;
  // fwrite may only have filled the stdio buffer, so a full disk can first show here or in fclose.
  if (std::fflush(file_) != 0) ok = false;
  if (ownsFile_) {
    if (std::fclose(file_) != 0) ok = false;
    // fclose gives up the stream even when it fails; clearing the pointer keeps the destructor
    // from closing it twice.
    file_ = nullptr;
    ownsFile_ = false;
  }
  if (!ok)
    *error =
        "cannot write " + where +
        (writeFailed_ || status == CAIRO_STATUS_WRITE_ERROR ? std::string(": ") + std::strerror(errno ? errno : EIO)
                                                            : std::string(": ") + cairo_status_to_string(status));
  return ok;
}

void drawText(cairo_t* cr, const std::string& text, double x, double y, double width, double size, bool bold,
              TextAlign align) {
  // A column narrower than its padding arrives with a width below zero, such as 5 - 2 * 3 = -1,
  // and stays blank.
  if (text.empty() || width <= 0) return;
  PangoLayout* layout = layoutFor(cr, text, size, bold);
  // Both the ellipsis and the alignment work against this width, given in Pango units of
  // 1/PANGO_SCALE point.
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, align == TextAlign::kLeft     ? PANGO_ALIGN_LEFT
                                     : align == TextAlign::kCentre ? PANGO_ALIGN_CENTER
                                                                   : PANGO_ALIGN_RIGHT);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

double textLineHeight(cairo_t* cr, double size) {
  PangoLayout* layout = layoutFor(cr, "Ag", size, false);
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  g_object_unref(layout);
  return static_cast<double>(height) / PANGO_SCALE;
}

std::string printedNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Works out printSheet's page breaks without drawing, so the two must change together. With 130
// rows under a 300-point drawing, page one takes 29 and the other 101 need (101 + 50) / 51 = 2
// more pages: 3 in all.
int sheetPages(const PaperSize& paper, const SheetHeader& header, double drawingHeight, size_t rows) {
  const double top = kSheetMargin + headerHeight(header);
  const double tableTop = drawingHeight > 0 ? top + drawingHeight + kGap : top;
  size_t first = rowsBelow(paper, tableTop);
  // At least 1, since the page count below divides by it.
  const size_t others = std::max<size_t>(rowsBelow(paper, top), 1);
  int pages = 1;
  // A drawing that leaves no room for a row puts the whole table on the pages after it.
  if (first == 0) {
    ++pages;
    first = others;
  }
  // An empty table still prints its heads and "none".
  const size_t shown = std::max<size_t>(rows, 1);
  if (shown > first) pages += static_cast<int>((shown - first + others - 1) / others);
  return pages;
}

void printSheet(PdfDocument& pdf, const SheetHeader& header, const SheetDrawing& drawing,
                const std::vector<SheetColumn>& columns, const std::vector<std::vector<std::string>>& rows) {
  const PaperSize& paper = pdf.paper();
  // Counted before anything is drawn, because the first header already prints the total.
  const int pages = sheetPages(paper, header, drawing.height, rows.size());
  const double tableWidth = paper.width - 2 * kSheetMargin;
  double shares = 0;
  for (const SheetColumn& c : columns) shares += c.share;
  std::vector<double> widths;
  // Shares 1, 2 and 2 on A4 split 523.28 points into about 104.66, 209.31 and 209.31. Shares that
  // add up to nothing give zero widths, and drawText then leaves the cells blank.
  for (const SheetColumn& c : columns) widths.push_back(shares > 0 ? tableWidth * c.share / shares : 0);
  std::vector<std::string> heads;
  for (const SheetColumn& c : columns) heads.push_back(c.title);

  pdf.setTitle(header.title);
  cairo_t* cr = pdf.page();
  int page = 1;
  double y = drawHeader(cr, paper, header, page, pages);
  if (drawing.height > 0 && drawing.draw) {
    // Keeps the drawing's colours, clipping and transformations from carrying over into the table.
    cairo_save(cr);
    drawing.draw(cr, kSheetMargin, y, tableWidth, drawing.height);
    cairo_restore(cr);
    y += drawing.height + kGap;
  }
  // Draws the column heads on their grey band and returns the top of the first row below them.
  const auto heads_at = [&](double top) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_rectangle(cr, kSheetMargin, top, tableWidth, kSheetRowHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    drawRow(cr, columns, widths, heads, top, true);
    return top + kSheetRowHeight;
  };
  // The heads never stand at the foot of the first page without a row; sheetPages adds a page for
  // the same case.
  if (rowsBelow(paper, y) == 0) {
    pdf.nextPage();
    y = drawHeader(cr = pdf.page(), paper, header, ++page, pages);
  }
  y = heads_at(y);
  if (rows.empty()) {
    drawText(cr, "none", kSheetMargin + 3, y + 2, tableWidth, kSheetFontSize, false, TextAlign::kLeft);
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // The same limit as in rowsBelow: on A4 a row may end at 805.89 at the latest.
    if (y + kSheetRowHeight > paper.height - kSheetMargin) {
      pdf.nextPage();
      cr = pdf.page();
      y = heads_at(drawHeader(cr, paper, header, ++page, pages));
    }
    // Every other row on a light band, so that a line is easy to follow across.
    if (i % 2 == 1) {
      // i counts through the whole table, so the bands don't start afresh on a new page: after 51
      // rows, the next page opens with a banded one.
      cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
      cairo_rectangle(cr, kSheetMargin, y, tableWidth, kSheetRowHeight);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    drawRow(cr, columns, widths, rows[i], y, false);
    y += kSheetRowHeight;
  }
}

// When finish fails, whatever was already written stays in the output file.
bool writeSheet(const std::string& output, const PaperSize& paper, const SheetHeader& header,
                const SheetDrawing& drawing, const std::vector<SheetColumn>& columns,
                const std::vector<std::vector<std::string>>& rows, std::string* error) {
  PdfDocument pdf;
  if (!pdf.open(output, paper, error)) return false;
  printSheet(pdf, header, drawing, columns, rows);
  return pdf.finish(error);
}

}  // namespace qevstore
