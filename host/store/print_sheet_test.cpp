// The sheet's table as any report prints it (columns and rows of its own),
// and a label's bar code read back by a scanner's decoder from a picture
// drawn with the same code.
#include "host/store/print_sheet.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/store/labels.h"
#include "host/testing/pdf_tools.h"
#include "testing/scratch_dir.h"

namespace {

using qevstore::testing::decodedCodes;
using qevstore::testing::pdfPages;
using qevstore::testing::pdfText;
using qevstore::testing::requireTool;

class PrintSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qev::testing::makeScratchDir("qev_sheet");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

// The text with every run of blanks made one space, so that cells are
// compared whatever room the layout gave them.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  return out;
}

// How often needle stands in text.
int linesWith(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(PrintSheetTest, ALongTableGoesOnFromPageToPageWithItsHeads) {
  ASSERT_NO_FATAL_FAILURE(requireTool("pdftotext", "poppler-utils"));
  const qevstore::SheetHeader header{"Moved in the evacuation of tank 3", {"printed 2027-01-03 04:30"}};
  const std::vector<qevstore::SheetColumn> columns = {{"sample", 1, true}, {"old path", 2}, {"new path", 2}};
  // On A4, 51 rows fill a page under the header alone, 29 the first page
  // under a drawing 300 points high.
  struct Case {
    size_t rows;
    double drawing;  // the first page's drawing, points high
    int pages;
    int tablePages;  // pages with the column heads
  } cases[] = {
      {0, 0, 1, 1},      // the heads and "none"
      {51, 0, 1, 1},     // a full page
      {52, 0, 2, 2},     // one row over
      {130, 300, 3, 3},  // 29 + 51 + 50
      {5, 700, 2, 1},    // a drawing that leaves no room: the table starts on page 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows under a drawing of " + std::to_string(c.drawing));
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < c.rows; ++i)
      rows.push_back({std::to_string(1000 + i), "3/R01/B01/" + std::to_string(i), "4/R02/B02/" + std::to_string(i)});
    const std::string pdf = dir_ + "/sheet.pdf";
    const qevstore::SheetDrawing drawing{c.drawing, [](cairo_t* cr, double x, double y, double w, double h) {
                                           cairo_rectangle(cr, x, y, w, h);
                                           cairo_stroke(cr);
                                         }};
    std::string error;
    ASSERT_TRUE(qevstore::writeSheet(pdf, qevstore::PaperSize{}, header, drawing, columns, rows, &error)) << error;

    const int pages = c.pages;
    EXPECT_EQ(qevstore::sheetPages(qevstore::PaperSize{}, header, c.drawing, rows.size()), pages);
    EXPECT_EQ(pdfPages(pdf), pages);
    const std::string text = squeezed(pdfText(pdf));
    // Every page has the header and its number, every page of the table its heads.
    EXPECT_EQ(linesWith(text, "Moved in the evacuation of tank 3"), pages);
    EXPECT_EQ(linesWith(text, "sample old path new path"), c.tablePages);
    EXPECT_NE(text.find("page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
    // Every row once, in its columns.
    for (size_t i = 0; i < c.rows; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_EQ(linesWith(text, std::to_string(1000 + i) + " 3/R01/B01/" + n + " 4/R02/B02/" + n), 1) << "row " << i;
    }
    if (c.rows == 0) {
      EXPECT_NE(text.find("none"), std::string::npos) << text;
    }
  }
}

TEST_F(PrintSheetTest, AFileThatCannotBeWrittenIsNamed) {
  qevstore::PdfDocument document;
  std::string error;
  EXPECT_FALSE(document.open(dir_ + "/no/such/folder/sheet.pdf", qevstore::PaperSize{}, &error));
  EXPECT_NE(error.find("cannot write " + dir_ + "/no/such/folder/sheet.pdf"), std::string::npos) << error;
}

// A label drawn on a picture of its own at 300 dpi reads back as its code.
TEST_F(PrintSheetTest, ALabelsBarCodeDecodesToItsCode) {
  ASSERT_NO_FATAL_FAILURE(requireTool("zbarimg", "zbar-tools"));
  ASSERT_NO_FATAL_FAILURE(requireTool("dmtxread", "dmtx-utils"));
  const struct {
    qevstore::Symbology symbology;
    std::string code;
  } cases[] = {
      {qevstore::Symbology::kCode128, "$001035"},       {qevstore::Symbology::kCode128, "S12345-ab"},
      {qevstore::Symbology::kCode128, "0123456789012"},  // digits go in pairs (subset C)
      {qevstore::Symbology::kDataMatrix, "S7"},         {qevstore::Symbology::kDataMatrix, "PLASMA-2027-000481"},
  };
  const double dpi = 300, mm = dpi / 25.4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A tube label of 40 x 20 mm.
    const int w = static_cast<int>(40 * mm), h = static_cast<int>(20 * mm);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, dpi / 72, dpi / 72);
    std::string error;
    const bool drawn = qevstore::drawLabel(cr, {c.code, "1/R01/B01/A1"}, c.symbology, 0, 0, 40 * qevstore::kPointsPerMm,
                                           20 * qevstore::kPointsPerMm, 2 * qevstore::kPointsPerMm, &error);
    const std::string png = dir_ + "/label.png";
    cairo_surface_write_to_png(surface, png.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ASSERT_TRUE(drawn) << error;
    EXPECT_EQ(decodedCodes(png, c.symbology == qevstore::Symbology::kDataMatrix), std::vector<std::string>{c.code});
  }
}

TEST_F(PrintSheetTest, ACodeTooLongForItsLabelIsRefused) {
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  std::string error;
  EXPECT_FALSE(qevstore::drawLabel(cr, {std::string(45, 'X'), "1/R01"}, qevstore::Symbology::kCode128, 0, 0,
                                   25 * qevstore::kPointsPerMm, 12 * qevstore::kPointsPerMm, qevstore::kPointsPerMm,
                                   &error));
  EXPECT_NE(error.find("too many for the 22 mm that a label leaves"), std::string::npos) << error;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
