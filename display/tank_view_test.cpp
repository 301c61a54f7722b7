// The tank view: what qev_show draws, in which order, with which pens,
// brushes, fonts and colours, and what it keeps between drawings. The
// drawings are checked by what they put on the surface (qev::drawn), each
// call with the state it drew with, not by the calls that select that state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/geometry.h"
#include "display/view_buffer.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/display_fixture.h"

using qev::DrawOp;
using qev::recorded;
using qev::recordStart;
using qev::recordStop;
using qev::testing::DisplayTest;
using qev::testing::frameSurface;
using qev::testing::host;
using qev::testing::opNames;
using qev::testing::opsNamed;
using qev::testing::opsOn;

namespace {

// Drives qev_show against real windows and a simulated host, and compares the recorded operations,
// the pixels, the stored cells and the host's query lists with expected values. The fixture writes
// small types and a colour callback; a test inserts a container and its children, then calls
// qev_show directly or through draw(), which returns the operations of the off-screen surface.
// Cells, node records and kept pictures live in the module between calls, so many tests draw
// twice: mode 0 reads rights, colours and records afresh, another mode repaints what is stored.
// Marks set in a view slot therefore have to come after a first drawing.
constexpr QevColour kChildColour = 0x00AA00;
// The colour for every node except 11, so also for a position without a child, whose node is 0.
constexpr QevColour kEmptyColour = 0xE0E0E0;

// A 650 x 400 window: scale 400/325, origin (0, 0). Picture (10, 20)-(60, 80)
// maps to (12, 24)-(73, 98); the sector A (162, 16), B (162, 166), C (12, 166)
// to A (199, 19), B (199, 204), C (14, 204), radius 185; the tank outline to
// the circle of centre (199, 204) and radius 184.
class TankViewTest : public DisplayTest {
 protected:
  // In a type, the line after the header selects the shape (1 rectangles, 2 sectors) and the next
  // one gives the number of elements. An element is a label and six numbers: two corners followed
  // by zeros for a rectangle, the points A, B and C for a sector. The base SetUp has to run first,
  // since it prepares the directory and the host used here.
  void SetUp() override {
    DisplayTest::SetUp();
    writeType("onerect", "h,\n1,\n1,\nA,10,20,60,80,0,0,\n");
    writeType("onesector", "h,\n2,\n1,\nA,162,16,162,166,12,166,\n");
    writeType("four", "h,\n1,\n4,\nP1,10,10,20,20,0,0,\nP2,10,30,20,40,0,0,\nP3,10,50,20,60,0,0,\nP4,10,70,20,80,0,0,\n");
    host().colour = [](int32_t node, int32_t) -> int32_t { return node == 11 ? kChildColour : kEmptyColour; };
  }

  // Draws with recording on and returns the operations of the off-screen surface.
  std::vector<DrawOp> draw(QevWindow* window, int32_t view, int32_t node, int32_t mode, int32_t* result) {
    recordStart(window);
    *result = qev_show(window, view, node, mode, err, sizeof err);
    recordStop();
    int32_t w = 0, h = 0;
    QevRect client;
    qev_window_get_client_rect(window, &client);
    w = client.right;
    h = client.bottom;
    all = recorded();
    return opsOn(all, frameSurface(all, w, h));
  }

  // The operations of every surface in the last draw(), needed for the copy to the window, which
  // is not an operation of the frame.
  std::vector<DrawOp> all;
};

// Compares the whole argument list, so a wrong count fails as well as a wrong value; the
// operation's name is printed with the failure.
void expectArgs(const DrawOp& op, std::vector<int32_t> args) { EXPECT_EQ(op.args, args) << op.op; }

// The raster operation of the blits, as qev::drawn writes it.
const std::string kCopy = std::to_string(QEV_SRCCOPY);

// A text as qev::drawn writes it, drawn without a background.
std::string text(const std::string& what, int32_t x, int32_t y, const std::string& state) {
  return "text_out " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(what.size()) + " \"" +
         what + "\" " + state + " transparent";
}

TEST_F(TankViewTest, RectangleElementLayersPensAndTexts) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  insertNode(11, 10, 1, "R1");
  home->write("etc/qevstore.ini", "[SYSTEM]\nShowRackBoxBarcode=1\n");
  writePicture("pic/webs16.bmp", 16, 16, 0x00FFFF);
  host().state = [](int32_t node) { return node == 11 ? 1 : 0; };
  QevWindow* w = makeWindow(650, 400);
  int32_t result = -9;
  draw(w, 0, 10, 0, &result);  // fills the cells
  ASSERT_EQ(result, 0) << err;
  views().slot(0).cells[0].selected = 1;

  const std::vector<DrawOp> ops = draw(w, 0, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  const std::vector<DrawOp> fills = opsNamed(ops, "fill_rect");
  expectArgs(fills[0], {0, 0, 650, 400});
  EXPECT_EQ(fills[0].brushColour, 0xFFFFFFu);
  expectArgs(fills[1], {12, 24, 73, 98});
  EXPECT_EQ(fills[1].brushColour, kChildColour);

  const DrawOp ellipse = opsNamed(ops, "ellipse")[0];
  expectArgs(ellipse, {15, 20, 383, 388});
  EXPECT_EQ(ellipse.penWidth, 2);
  EXPECT_EQ(ellipse.penColour, 0xC0C0C0u);
  EXPECT_EQ(ellipse.brushColour, 0xFFFFFFu);

  expectArgs(opsNamed(ops, "draw_edge")[0], {13, 25, 72, 97, QEV_EDGE_BUMP, QEV_BF_RECT});
  const std::vector<DrawOp> frames = opsNamed(ops, "rectangle");
  expectArgs(frames[0], {15, 27, 70, 95});
  expectArgs(frames[1], {16, 28, 69, 94});
  for (const DrawOp& f : frames) {
    EXPECT_EQ(f.penColour, 0x0000FFu);
    EXPECT_EQ(f.penWidth, 1);
    EXPECT_EQ(f.brushColour, kChildColour);
  }

  const DrawOp icon = opsNamed(ops, "stretch_blt")[0];
  EXPECT_EQ(std::vector<int32_t>(icon.args.begin(), icon.args.begin() + 4), (std::vector<int32_t>{51, 76, 16, 16}));
  EXPECT_NE(icon.text.find("webs16.bmp"), std::string::npos) << icon.text;

  // Glyph: B = (13, 25, 72, 97): x from 27 to 42, y from 49 to 73, returns of 4.8.
  const std::vector<DrawOp> glyph = opsNamed(ops, "line_to");
  const std::vector<std::vector<int32_t>> points = {{27, 49}, {42, 49}, {42, 73}, {27, 73}, {27, 68}};
  ASSERT_EQ(glyph.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    expectArgs(glyph[i], points[i]);
    EXPECT_EQ(glyph[i].penWidth, 2);
    EXPECT_EQ(glyph[i].penColour, 0xED9564u);
  }
  expectArgs(opsNamed(ops, "move_to")[0], {27, 53});

  const std::vector<DrawOp> texts = opsNamed(ops, "text_out");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "$000011");
  EXPECT_FALSE(texts[0].systemFont);
  EXPECT_EQ(texts[0].fontHeight, 8);
  EXPECT_EQ(texts[0].fontWidth, 5);
  EXPECT_EQ(texts[0].fontWeight, 100);
  int32_t cw = 0, ch = 0;
  for (const DrawOp& e : opsNamed(ops, "text_extent"))
    if (e.text == "$000011") {
      QevSurface* probe = qev_surface_create_compatible(nullptr);
      QevObject* small = qev_font_create(8, 5, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
      QevObject* old = qev_select_object(probe, small);
      qev_get_text_extent(probe, "$000011", 7, &cw, &ch);
      qev_select_object(probe, old);
      qev_delete_object(small);
      qev_surface_delete(probe);
    }
  EXPECT_EQ(texts[0].args[0], 70 - cw);
  EXPECT_EQ(texts[0].args[1], 95 - ch);
  EXPECT_EQ(texts[1].text, "R1-A");
  EXPECT_TRUE(texts[1].systemFont);
  expectArgs(texts[1], {15, 27, 4});
  EXPECT_EQ(texts[1].bkMode, QEV_TRANSPARENT);
  EXPECT_EQ(texts[1].textColour, 0x000000u);
  EXPECT_EQ(texts[2].text, "Rack");
  expectArgs(texts[2], {0, 0, 4});
  EXPECT_EQ(texts[2].textColour, 0xFF0000u);
  EXPECT_TRUE(texts[2].systemFont);

  // The whole picture, bottom to top, each call with the pen, brush or font it drew with.
  const std::vector<std::string> picture = {
      "fill_rect 0,0,650,400 brush FFFFFF",                                   // view rectangle, white
      "ellipse 15,20,383,388 pen 2 C0C0C0 brush FFFFFF",                      // tank outline
      "fill_rect 12,24,73,98 brush 00AA00",                                   // element colour
      "draw_edge 13,25,72,97,9,15",                                           // bump frame
      "rectangle 15,27,70,95 pen 1 0000FF brush 00AA00",                      // selection frame
      "rectangle 16,28,69,94 pen 1 0000FF brush 00AA00",
      "stretch_blt 51,76,16,16,0,0,16,16," + kCopy + " webs16.bmp",           // state icon
      "move_to 27,53",                                                        // glyph
      "line_to 27,49 pen 2 ED9564",
      "line_to 42,49 pen 2 ED9564",
      "line_to 42,73 pen 2 ED9564",
      "line_to 27,73 pen 2 ED9564",
      "line_to 27,68 pen 2 ED9564",
      text("$000011", 70 - cw, 95 - ch, "font 8x5 weight 100 colour 000000"),  // bar code
      text("R1-A", 15, 27, "system font colour 000000"),                      // label
      text("Rack", 0, 0, "system font colour FF0000"),                        // title
  };
  EXPECT_EQ(qev::drawn(ops), picture);

  // The frame reaches the window in one copy of the whole client area.
  const std::vector<DrawOp> copies = opsNamed(all, "bit_blt");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].windowSurface);
  expectArgs(copies[0], {0, 0, 650, 400, 0, 0, static_cast<int32_t>(QEV_SRCCOPY)});

  // Pixels: the selection frame is red 3 pixels inside the element's edge.
  EXPECT_EQ(qev_window_get_pixel(w, 15, 60), 0x0000FFu);
  EXPECT_EQ(qev_window_get_pixel(w, 16, 60), 0x0000FFu);
  EXPECT_EQ(qev_window_get_pixel(w, 20, 80), kChildColour);
  EXPECT_EQ(qev_window_get_pixel(w, 55, 80), 0x00FFFFu) << "the state icon";
  EXPECT_EQ(qev_cursor_current(), QEV_CURSOR_ARROW);
}

TEST_F(TankViewTest, SectorElementPathOutlineAndLabel) {
  insertNode(10, 0, 1, "tank", "onesector", "qev_lnt");
  insertNode(11, 10, 1, "R1");
  writePicture("pic/webs16_jc.bmp", 16, 16, 0x00FFFF);
  host().state = [](int32_t node) { return node == 11 ? 2 : 0; };
  QevWindow* w = makeWindow(650, 400);
  int32_t result = -9;
  draw(w, 0, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  views().slot(0).cells[0].selected = 1;

  const std::vector<DrawOp> ops = draw(w, 0, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  const std::vector<int32_t> arcArgs = {14, 19, 384, 389, 199, 19, 14, 204};
  expectArgs(opsNamed(ops, "arc_to")[0], arcArgs);
  const std::vector<DrawOp> arcs = opsNamed(ops, "arc");
  ASSERT_EQ(arcs.size(), 2u);
  expectArgs(arcs[0], arcArgs);
  EXPECT_EQ(arcs[0].penColour, 0x000000u);
  EXPECT_EQ(arcs[0].penWidth, 1);
  expectArgs(arcs[1], arcArgs);
  EXPECT_EQ(arcs[1].penColour, 0x0000FFu);
  EXPECT_EQ(arcs[1].penWidth, 2);

  const std::vector<DrawOp> lines = opsNamed(ops, "line_to");
  const std::vector<std::vector<int32_t>> ends = {{199, 19}, {199, 204}, {199, 19}, {14, 204}, {199, 19}, {14, 204}};
  ASSERT_EQ(lines.size(), ends.size());
  for (size_t i = 0; i < ends.size(); ++i) expectArgs(lines[i], ends[i]);
  for (const DrawOp& m : opsNamed(ops, "move_to")) expectArgs(m, {199, 204});

  const DrawOp paint = opsNamed(ops, "paint_region")[0];
  EXPECT_EQ(paint.brushColour, kChildColour);

  // The icon is centred on the chord's midpoint (106, 111).
  const DrawOp icon = opsNamed(ops, "stretch_blt")[0];
  EXPECT_EQ(std::vector<int32_t>(icon.args.begin(), icon.args.begin() + 4), (std::vector<int32_t>{98, 103, 16, 16}));
  EXPECT_NE(icon.text.find("webs16_jc.bmp"), std::string::npos) << icon.text;

  // The label hangs centred below the centroid (137, 142).
  const DrawOp label = opsNamed(ops, "text_out")[0];
  EXPECT_EQ(label.text, "R1-A");
  EXPECT_TRUE(label.systemFont);
  int32_t lw = 0, lh = 0;
  for (const DrawOp& e : opsNamed(ops, "text_extent"))
    if (e.text == "R1-A") {
      QevSurface* probe = qev_surface_create_compatible(nullptr);
      qev_get_text_extent(probe, "R1-A", 4, &lw, &lh);
      qev_surface_delete(probe);
    }
  expectArgs(label, {137 - lw / 2, 142, 4});

  const std::string arc = "14,19,384,389,199,19,14,204";
  const std::vector<std::string> picture = {
      "fill_rect 0,0,650,400 brush FFFFFF",
      "ellipse 15,20,383,388 pen 2 C0C0C0 brush FFFFFF",
      // The sector's path and its fill.
      "begin_path", "move_to 199,204", "line_to 199,19", "arc_to " + arc,
      "line_to 199,204", "end_path", "path_to_region",
      "paint_region 14,19,200,205 brush 00AA00",
      // Its outline in black, one pixel wide.
      "arc " + arc + " pen 1 000000", "move_to 199,204", "line_to 199,19 pen 1 000000",
      "move_to 199,204", "line_to 14,204 pen 1 000000",
      // Selected: once more in red, two pixels wide.
      "arc " + arc + " pen 2 0000FF", "move_to 199,204", "line_to 199,19 pen 2 0000FF",
      "move_to 199,204", "line_to 14,204 pen 2 0000FF",
      "stretch_blt 98,103,16,16,0,0,16,16," + kCopy + " webs16_jc.bmp",  // icon
      text("R1-A", 137 - lw / 2, 142, "system font colour 000000"),       // label
      text("Rack", 0, 0, "system font colour FF0000"),                    // title
  };
  EXPECT_EQ(qev::drawn(ops), picture);

  // Pixels inside the sector have its colour; the radius is red.
  EXPECT_EQ(qev_window_get_pixel(w, 120, 180), kChildColour);
  EXPECT_EQ(qev_window_get_pixel(w, 170, 60), kChildColour);
  EXPECT_EQ(qev_window_get_pixel(w, 199, 120), 0x0000FFu);
  // Outside the sector but inside the tank outline: white.
  EXPECT_EQ(qev_window_get_pixel(w, 260, 260), 0xFFFFFFu);
}

// Checks which file stands for which state. In views 0 and 1, state 1 takes the first file, the
// higher states tried take the second, and 0 or a negative state gives no icon. View 2 does not
// even ask for the state.
TEST_F(TankViewTest, StateIconsByViewAndState) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  insertNode(11, 10, 1, "R1");
  writePicture("pic/webs16.bmp", 16, 16, 0x00FFFF);
  writePicture("pic/webs16_jc.bmp", 16, 16, 0xFF00FF);
  QevWindow* w = makeWindow(650, 400);
  // The element's frame box B is (13, 25, 72, 97); the icon's corner sits 5
  // pixels inside it (9 in view 1).
  const struct {
    int32_t view, state;
    const char* file;  // nullptr: no icon
    int32_t x, y;
    bool asked;
  } cases[] = {{0, 1, "webs16.bmp", 51, 76, true},    {1, 1, "webs16.bmp", 47, 72, true},
               {0, 2, "webs16_jc.bmp", 51, 76, true}, {1, 7, "webs16_jc.bmp", 47, 72, true},
               {0, 0, nullptr, 0, 0, true},            {1, -4, nullptr, 0, 0, true},
               {2, 1, nullptr, 0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("view " + std::to_string(c.view) + " state " + std::to_string(c.state));
    const int32_t state = c.state;
    // The state is captured by value because the host keeps the function beyond this turn of the
    // loop.
    host().state = [state](int32_t) { return state; };
    host().stateQueries.clear();
    int32_t result = -9;
    const std::vector<DrawOp> ops = draw(w, c.view, 10, 0, &result);
    ASSERT_EQ(result, 0) << err;
    EXPECT_EQ(host().stateQueries.size(), c.asked ? 1u : 0u);
    const std::vector<DrawOp> blits = opsNamed(ops, "stretch_blt");
    if (c.file == nullptr) {
      // Without an icon there is no blit to index, so the turn ends here.
      EXPECT_TRUE(blits.empty());
      continue;
    }
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(blits[0].args.begin(), blits[0].args.begin() + 4),
              (std::vector<int32_t>{c.x, c.y, 16, 16}));
    EXPECT_EQ(std::filesystem::path(blits[0].text).filename(), c.file);
  }

  // Without the icon files nothing is drawn and nothing is reported.
  home->remove("pic/webs16.bmp");
  host().state = [](int32_t) { return 1; };
  int32_t result = -9;
  EXPECT_TRUE(opsNamed(draw(w, 0, 10, 0, &result), "stretch_blt").empty());
  EXPECT_EQ(result, 0);
}

// Draws three positions holding a child with a blank name, no child at all, and a child with a
// name. Bar codes are on, so each position gives two texts, followed by the title: seven in all.
TEST_F(TankViewTest, LabelsAndBarcodesOfEmptyAndBlankPositions) {
  writeType("three", "h,\n1,\n3,\nA,10,10,100,40,0,0,\nB,10,50,100,80,0,0,\nC,10,90,100,120,0,0,\n");
  insertNode(10, 0, 1, "rack", "three", "qev_lnt");
  insertNode(11, 10, 1, " ");
  insertNode(13, 10, 3, "X");
  home->write("etc/qevstore.ini", "[SYSTEM]\nShowRackBoxBarcode=1\n");
  QevWindow* w = makeWindow(650, 400);
  int32_t result = -9;
  const std::vector<DrawOp> ops = draw(w, 2, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  std::vector<std::string> texts;
  for (const DrawOp& t : opsNamed(ops, "text_out")) texts.push_back(t.text);
  // A child named " " and an empty position show the position label alone.
  EXPECT_EQ(texts, (std::vector<std::string>{"$000011", "A", "$000000", "B", "$000013", "X-C", "Tube"}));
  // View 2 asks for no states; every position, the empty one too, is checked.
  EXPECT_TRUE(host().stateQueries.empty());
  std::vector<int32_t> checked;
  for (const auto& check : host().rightChecks) checked.push_back(check.first);
  // The container is checked first, then the positions in order, with node 0 for the empty one.
  // All of them ask for the same right.
  EXPECT_EQ(checked, (std::vector<int32_t>{10, 11, 0, 13}));
  for (const auto& check : host().rightChecks) EXPECT_EQ(check.second, 4);
}

// Makes each child fail in its own way: 11 has no colour, for 12 the rights check itself fails,
// and 13 is refused. All three are painted in the same grey and the drawing still returns 0, so
// trouble with one child does not stop the others.
TEST_F(TankViewTest, RightsAndColourFailures) {
  writeType("three", "h,\n1,\n3,\nA,10,10,100,40,0,0,\nB,10,50,100,80,0,0,\nC,10,90,100,120,0,0,\n");
  insertNode(10, 0, 1, "rack", "three", "qev_lnt");
  insertNode(11, 10, 1, "a");
  insertNode(12, 10, 2, "b");
  insertNode(13, 10, 3, "c");
  host().checkRight = [](int32_t node, int32_t, char* text, uint32_t size) -> int32_t {
    if (node == 12) {
      std::snprintf(text, size, "right service down");
      return -5;
    }
    return node == 13 ? 0 : 1;
  };
  host().colour = [](int32_t node, int32_t) -> int32_t { return node == 11 ? -2 : kChildColour; };
  QevWindow* w = makeWindow(650, 400);
  int32_t result = -9;
  const std::vector<DrawOp> ops = draw(w, 1, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  const std::vector<DrawOp> fills = opsNamed(ops, "fill_rect");
  // One fill for the view rectangle and one for each of the three elements; the loop therefore
  // starts at 1.
  ASSERT_EQ(fills.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(fills[i].brushColour, 0xC0C0C0u) << "element " << i - 1;
  const ViewSlot& slot = views().slot(1);
  EXPECT_EQ(slot.cells[0].colour, 0xC0C0C0u);
  EXPECT_EQ(slot.cells[1].colour, 0xC0C0C0u);
  // The colour service left no text; the log line carries the buffer as it is.
  EXPECT_EQ(host().logOf("qev_show"), (std::vector<std::string>{"", "right service down"}));
}

// A redraw in a mode other than 0 has to work from the stored cells and the node table. The host's
// answer is changed and its query lists are emptied in between, so a fresh question would show in
// the colour or in a list.
TEST_F(TankViewTest, RedrawPaintsStoredColoursWithoutAskingTheHost) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  insertNode(11, 10, 1, "R1");
  QevWindow* w = makeWindow(650, 400);
  int32_t result = -9;
  draw(w, 0, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  EXPECT_EQ(views().slot(0).cells[0].colour, kChildColour);

  host().colour = [](int32_t, int32_t) -> int32_t { return 0x112233; };
  host().rightChecks.clear();
  host().colourQueries.clear();
  host().stateQueries.clear();
  // Nor the database: the records are in the node table and the cells are kept.
  store->exec("alter table container_node rename to container_node_gone");
  std::vector<DrawOp> ops = draw(w, 0, 10, 1, &result);
  store->exec("alter table container_node_gone rename to container_node");
  ASSERT_EQ(result, 0) << err;
  EXPECT_EQ(opsNamed(ops, "fill_rect")[1].brushColour, kChildColour);
  EXPECT_TRUE(host().rightChecks.empty());
  EXPECT_TRUE(host().colourQueries.empty());
  EXPECT_EQ(host().stateQueries, (std::vector<int32_t>{11})) << "states are asked in every mode";

  // Mode 0 asks again and has to replace the stored colour, both in the operations and in the
  // window.
  ops = draw(w, 0, 10, 0, &result);
  EXPECT_EQ(opsNamed(ops, "fill_rect")[1].brushColour, 0x112233u);
  EXPECT_EQ(qev_window_get_pixel(w, 20, 80), 0x112233u);
}

TEST_F(TankViewTest, ProgressForFourElements) {
  insertNode(10, 0, 1, "rack", "four", "qev_lnt");
  makeMainWindow();
  QevWindow* w = makeWindow(650, 400);
  ASSERT_EQ(qev_show(w, 1, 10, 0, err, sizeof err), 0) << err;
  // With four rows and one column the elements send 20 * i / 4, which is 0, 5, 10, 15, and the
  // micro-forms 80 * i / 4 + 20, which is 20, 40, 60, 80. The closing 0 resets the display.
  EXPECT_EQ(progress, (std::vector<intptr_t>{0, 5, 10, 15, 20, 40, 60, 80, 0}));

  // A type without elements sends only the final 0.
  writeType("none", "h,\n1,\n0,\n");
  insertNode(20, 0, 1, "empty", "none", "qev_lnt");
  progress.clear();
  // With no rows neither loop runs, so nothing is divided by the row count.
  ASSERT_EQ(qev_show(w, 1, 20, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(progress, (std::vector<intptr_t>{0}));
}

// Goes through the returns that come before any drawing, in the order of the checks. The window's
// picture serial must stay as it was, which shows that not even a blank picture reached it.
TEST_F(TankViewTest, EarlyReturns) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  QevWindow* w = makeWindow(650, 400);
  const uint32_t serial = qev_window_picture_serial(w);

  host().checkRight = [](int32_t, int32_t, char*, uint32_t) -> int32_t { return 0; };
  int32_t result = -9;
  recordStart(w);
  result = qev_show(w, 0, 10, 0, err, sizeof err);
  recordStop();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(recorded().empty()) << "nothing drawn without the right";
  EXPECT_EQ(qev_window_picture_serial(w), serial);
  EXPECT_EQ(qev_cursor_current(), QEV_CURSOR_ARROW);

  host().checkRight = [](int32_t, int32_t, char* text, uint32_t size) -> int32_t {
    std::snprintf(text, size, "no rights table");
    return -3;
  };
  // A failing rights check gives 0 just as a refusal does; the difference shows only in the error
  // text and the log.
  EXPECT_EQ(qev_show(w, 0, 10, 0, err, sizeof err), 0);
  EXPECT_STREQ(err, "no rights table");
  EXPECT_EQ(host().logOf("qev_show"), (std::vector<std::string>{"no rights table"}));

  host().checkRight = nullptr;
  // A marker text, to show that a view out of range gives -1 without writing a message. The node
  // has to exist here, since its record is loaded before the view is checked.
  std::strcpy(err, "unchanged");
  EXPECT_EQ(qev_show(w, 3, 10, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "unchanged");
  EXPECT_EQ(qev_show(w, -1, 10, 1, err, sizeof err), -1);
  EXPECT_EQ(qev_window_picture_serial(w), serial);

  EXPECT_EQ(qev_show(w, 0, 404, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "No data from the nodeid");

}

// A slot keeps its marks while both window and node stay the same. Changing the node alone and
// then the window alone clears them, each in mode 1, so the clearing does not depend on a full
// drawing. currentIndex is left as it was throughout.
TEST_F(TankViewTest, SelectionMarksSurviveOnlyTheSameNodeAndWindow) {
  insertNode(10, 0, 1, "rack", "four", "qev_lnt");
  insertNode(20, 0, 2, "rack2", "four", "qev_lnt");
  QevWindow* w = makeWindow(650, 400);
  QevWindow* other = makeWindow(650, 400);
  ViewSlot& slot = views().slot(1);
  ASSERT_EQ(qev_show(w, 1, 10, 0, err, sizeof err), 0) << err;
  slot.cells[2].selected = 1;
  slot.currentIndex = 2;
  ASSERT_EQ(qev_show(w, 1, 10, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(slot.cells[2].selected, 1);
  ASSERT_EQ(qev_show(w, 1, 20, 1, err, sizeof err), 0) << err;
  EXPECT_EQ(slot.cells[2].selected, 0);
  EXPECT_EQ(slot.shownNode, 20);
  slot.cells[2].selected = 1;
  ASSERT_EQ(qev_show(other, 1, 20, 1, err, sizeof err), 0) << err;
  EXPECT_EQ(slot.cells[2].selected, 0);
  EXPECT_EQ(slot.window, other);
  EXPECT_EQ(slot.currentIndex, 2);
}

TEST_F(TankViewTest, BackgroundPictureAndOverlay) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  writePicture("pic/qev_v1.bmp", 64, 48, 0x404040);
  home->write("etc/qev_spic.ini", "[V1]\nX0Scale=0.25\nY0Scale=0.1\nwScale=0.5\nhScale=0.5\n");
  gReadPicScale(context());
  module().modes().picMode = 1;
  QevWindow* w = makeWindow(800, 600);
  int32_t result = -9;
  const std::vector<DrawOp> ops = draw(w, 1, 10, 0, &result);
  ASSERT_EQ(result, 0) << err;
  const ViewTransform drawn = gMeasureView(context(), 1, w, 1);
  EXPECT_EQ(drawn.originX, 200);
  EXPECT_EQ(drawn.originY, 60);

  const std::vector<std::string> names = opNames(qev::visibleOps(ops));
  auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  auto last = [&](const std::string& name) {
    return names.rend() - std::find(names.rbegin(), names.rend(), name) - 1;
  };
  // Bottom to top: white view rectangle, picture, outline, element, title, picture blended.
  EXPECT_LT(at("fill_rect"), at("stretch_blt"));
  EXPECT_LT(at("stretch_blt"), at("ellipse"));
  EXPECT_LT(at("ellipse"), at("draw_edge"));
  EXPECT_LT(at("draw_edge"), last("text_out"));
  EXPECT_LT(last("text_out"), at("alpha_blend"));
  EXPECT_EQ(at("alpha_blend"), static_cast<long>(names.size()) - 1) << "the blend is drawn last";

  expectArgs(opsNamed(ops, "fill_rect")[0], {200, 60, 600, 360});
  const DrawOp back = opsNamed(ops, "stretch_blt")[0];
  expectArgs(back, {0, 0, 800, 600, 0, 0, 64, 48, static_cast<int32_t>(QEV_SRCCOPY)});
  EXPECT_NE(back.text.find("qev_v1.bmp"), std::string::npos);
  expectArgs(opsNamed(ops, "alpha_blend")[0], {0, 0, 800, 600, 0, 0, 64, 48, 100});
  // The title stands at the client area's left edge.
  const DrawOp title = opsNamed(ops, "text_out").back();
  EXPECT_EQ(title.text, "Box");
  expectArgs(title, {0, 60, 3});
  // Outside the view rectangle the picture shows (blended over itself).
  EXPECT_EQ(qev_window_get_pixel(w, 5, 590), 0x404040u);
}

// A drawing paints over the picture of the drawing before it only where its
// background covers the window; a window of another size, or a drawing
// without a background, gets a picture of its own.
TEST_F(TankViewTest, DrawingsOfAWindowFollowItsSizeAndBackground) {
  insertNode(10, 0, 1, "rack", "onerect", "qev_lnt");
  home->write("etc/qev_spic.ini", "[V1]\nX0Scale=0.25\nY0Scale=0.1\nwScale=0.5\nhScale=0.5\n");
  gReadPicScale(context());
  module().modes().picMode = 1;
  QevWindow* w = makeWindow(400, 300);
  const struct {
    const char* what;
    // The value for no picture has its top byte set, so it cannot be mistaken for one of the
    // colours used here.
    QevColour background;  // 0xFFFFFFFF: no picture
    int32_t width, height;
    QevColour corner;  // the pixel in the far corner, outside the view rectangle
  } steps[] = {
      {"with a background", 0x404040, 400, 300, 0x404040},
      {"another background", 0x208020, 400, 300, 0x208020},
      {"a larger window", 0x404040, 640, 480, 0x404040},
      {"no background", 0xFFFFFFFF, 640, 480, 0x000000},
      {"a background again", 0x202080, 640, 480, 0x202080},
      {"a smaller window", 0xFFFFFFFF, 320, 200, 0x000000},
  };
  // The steps share one window, so each drawing could pick up the picture kept from an earlier
  // one. The step without a background at 640 x 480 follows one of equal size: had it used the
  // kept picture, the far corner would still be grey instead of black.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.background == 0xFFFFFFFFu)
      home->remove("pic/qev_v1.bmp");
    else
      writePicture("pic/qev_v1.bmp", 64, 48, step.background);
    ASSERT_NE(qev_window_set_client_size(w, step.width, step.height), 0);
    ASSERT_EQ(qev_show(w, 1, 10, 1, err, sizeof err), 0) << err;
    EXPECT_EQ(qev_window_get_pixel(w, step.width - 1, step.height - 1), step.corner);
    // The view rectangle's corner: white under the picture.
    EXPECT_EQ(qev_window_get_pixel(w, step.width / 4, step.height / 10),
              step.background == 0xFFFFFFFFu ? 0xFFFFFFu : step.background);
  }
}

// A stand-in for another plug-in's micro-form.
struct MicroformCall {
  int32_t node, mode;
  QevRect rect;
  uint32_t size;
};
// The plug-in table holds plain functions, which cannot capture a test's variables, so the calls
// are collected globally. A test has to clear the list before it counts.
std::vector<MicroformCall> gOtherCalls;
// Copies the rectangle, since the pointer refers to a local of the caller. The text and the
// negative result are there to be dropped: a child's failure must not become the result of the
// whole view.
int32_t otherMicroform(QevSurface*, const QevRect* rect, int32_t node, int32_t mode, char* text, uint32_t size) {
  gOtherCalls.push_back({node, mode, *rect, size});
  std::snprintf(text, size, "ignored");
  return -7;
}

// Gives the four children one case each: this module's own ladder, no layout, another plug-in, and
// a plug-in name that the table does not have. Only the first and the third may draw anything.
TEST_F(TankViewTest, ChildrenMicroformsThroughThePluginTable) {
  writeType("box3", "h,\n1,\n3,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\n");
  insertNode(10, 0, 1, "rack", "four", "qev_lnt");
  insertNode(11, 10, 1, "laid out", "box3", "qev_lnt");
  insertNode(12, 10, 2, "plain");
  insertNode(13, 10, 3, "foreign", "box3", "other");
  insertNode(14, 10, 4, "unknown", "box3", "nobody");
  qev_plugin_table_set(plugins.data(), 5, "other", otherMicroform);
  gOtherCalls.clear();

  QevWindow* w = makeWindow(120, 960);
  ASSERT_EQ(qev_show(w, 1, 10, 0, err, sizeof err), 0) << err;
  // The first drawing has already called the other plug-in, so the list is emptied before the
  // recorded redraw. Mode 2 is used to see the mode handed on unchanged.
  gOtherCalls.clear();
  int32_t result = -9;
  const std::vector<DrawOp> ops = draw(w, 1, 10, 2, &result);
  ASSERT_EQ(result, 0) << err;

  int32_t cx = 0, cy = 0;
  QevSurface* probe = qev_surface_create_compatible(nullptr);
  qev_get_text_extent(probe, "B", 1, &cx, &cy);
  qev_surface_delete(probe);
  // Repeats the drawing's grid: it starts one "B" right of and below the view rectangle's corner
  // and reaches to the window's far edges.
  const int32_t gridW = 120 - cx, gridH = 960 - cy;
  const int32_t h = gridH / 4;

  ASSERT_EQ(gOtherCalls.size(), 1u);
  EXPECT_EQ(gOtherCalls[0].node, 13);
  EXPECT_EQ(gOtherCalls[0].mode, 2);
  EXPECT_EQ(gOtherCalls[0].size, 128u);
  const QevRect band2 = gOtherCalls[0].rect;
  EXPECT_EQ(band2.left, cx);
  // The top is multiplied before it is divided, so it can differ from two band heights: a grid of
  // 943 would give 1886 / 4 = 471, not 2 * 235 = 470.
  EXPECT_EQ(band2.top, cy + (2 * gridH) / 4);
  // Right and bottom go one pixel further than the cell's size, so that neighbouring cells share a
  // line.
  EXPECT_EQ(band2.right, cx + gridW + 1);
  EXPECT_EQ(band2.bottom, band2.top + h + 1);

  // This module's own ladder for child 11 in band 0: three rows in light grey.
  int32_t ladderLines = 0;
  for (const DrawOp& op : opsNamed(ops, "line_to"))
    if (op.penColour == 0xDCDCDCu) {
      ++ladderLines;
      EXPECT_LT(op.args[1], cy + h + 1) << "inside band 0";
    }
  // Two uprights and one rung more than the three rows.
  EXPECT_EQ(ladderLines, 2 + 4);
}

// Changes a child's row directly in the database, behind the module's back. The node table still
// holds the old record, and only the clearing at the start of a mode 0 drawing brings in the new
// one.
TEST_F(TankViewTest, ChildChangedBetweenFullDrawingsShowsItsNewLayout) {
  writeType("box3", "h,\n1,\n3,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\n");
  writeType("box5", "h,\n1,\n5,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\nd,1,1,2,2,0,0,\ne,1,1,2,2,0,0,\n");
  insertNode(10, 0, 1, "rack", "four", "qev_lnt");
  insertNode(11, 10, 1, "laid out", "box3", "qev_lnt");
  qev_plugin_table_set(plugins.data(), 5, "other", otherMicroform);
  QevWindow* w = makeWindow(120, 960);
  // The ladder of child 11: two uprights and one rung more than its rows.
  auto ladderLines = [&](int32_t mode) {
    int32_t result = -9;
    const std::vector<DrawOp> ops = draw(w, 1, 10, mode, &result);
    EXPECT_EQ(result, 0) << err;
    int lines = 0;
    // The ladder's grey tells its lines from those of the elements, so counting by colour gives
    // the rows of the child's current layout.
    for (const DrawOp& op : opsNamed(ops, "line_to")) lines += op.penColour == 0xDCDCDCu;
    return lines;
  };
  EXPECT_EQ(ladderLines(0), 2 + 4);

  store->exec("update container_node set chr_otherattr = 'box5' where num_node = 11");
  EXPECT_EQ(ladderLines(1), 2 + 4) << "a redraw keeps the records it has";
  EXPECT_EQ(ladderLines(0), 2 + 6);

  // Handed to another plug-in, the child is drawn by that one.
  store->exec("update container_node set chr_nodetypename = 'other' where num_node = 11");
  gOtherCalls.clear();
  // No ladder line is left and the other plug-in is called once: the name is read from the fresh
  // record, not remembered from the drawing before.
  EXPECT_EQ(ladderLines(0), 0);
  ASSERT_EQ(gOtherCalls.size(), 1u);
  EXPECT_EQ(gOtherCalls[0].node, 11);

  // Taken away, it has no micro-form.
  store->exec("update container_node set chr_nodetypename = ' ', chr_otherattr = ' ' where num_node = 11");
  // The list is emptied again, as the drawing before this one has added a call that would hide the
  // result.
  gOtherCalls.clear();
  EXPECT_EQ(ladderLines(0), 0);
  EXPECT_TRUE(gOtherCalls.empty());
}

// A drawing looks at a type's file once: the children drawn after the file
// changed in the middle of the drawing (here by another plug-in's
// micro-form, drawn between them) still have the layout its first look
// found, and the next drawing has the new one.
std::function<void()> gBetweenChildren;
int32_t changingMicroform(QevSurface*, const QevRect*, int32_t, int32_t, char*, uint32_t) {
  if (gBetweenChildren) gBetweenChildren();
  return 0;
}

TEST_F(TankViewTest, ATypeFileIsLookedAtOncePerDrawing) {
  const std::string box3 = "h,\n1,\n3,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\n";
  const std::string box5 = "h,\n1,\n5,\na,1,1,2,2,0,0,\nb,1,1,2,2,0,0,\nc,1,1,2,2,0,0,\nd,1,1,2,2,0,0,\ne,1,1,2,2,0,0,\n";
  writeType("box", box3);
  insertNode(10, 0, 1, "rack", "four", "qev_lnt");
  insertNode(11, 10, 1, "first", "box", "qev_lnt");
  insertNode(12, 10, 2, "foreign", "box", "changer");
  insertNode(13, 10, 3, "third", "box", "qev_lnt");
  insertNode(14, 10, 4, "fourth", "box", "qev_lnt");
  qev_plugin_table_set(plugins.data(), 5, "changer", changingMicroform);
  QevWindow* w = makeWindow(120, 960);
  // The lines of this module's ladders: two uprights and one rung more than
  // its rows for each of the three children it draws.
  auto ladderLines = [&] {
    int32_t result = -9;
    const std::vector<DrawOp> ops = draw(w, 1, 10, 0, &result);
    EXPECT_EQ(result, 0) << err;
    int lines = 0;
    for (const DrawOp& op : opsNamed(ops, "line_to")) lines += op.penColour == 0xDCDCDCu;
    return lines;
  };
  gBetweenChildren = [&] { writeType("box", box5); };
  EXPECT_EQ(ladderLines(), 3 * (2 + 4)) << "the children after the change have the first look's three rows";
  gBetweenChildren = nullptr;
  EXPECT_EQ(ladderLines(), 3 * (2 + 6)) << "the next drawing looks again";
  // A file gone in the middle of a drawing is gone for the next one.
  gBetweenChildren = [&] { home->remove("etc/qev_lnt_box.txt"); };
  EXPECT_EQ(ladderLines(), 3 * (2 + 6));
  gBetweenChildren = nullptr;
  EXPECT_EQ(ladderLines(), 0) << "children whose type cannot be read have no micro-form";
}

// After qev_close both entry points must return before they use their arguments or the released
// tables; the null surface would not allow any drawing.
TEST_F(TankViewTest, ClosedModuleTouchesNoWorkArea) {
  QevWindow* w = makeWindow(100, 100);
  const uint32_t serial = qev_window_picture_serial(w);
  qev_close(0, 0);
  EXPECT_EQ(qev_show(w, 0, 1, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "Module not open!");
  const QevRect rect{0, 0, 60, 60};
  EXPECT_EQ(qev_showmicroform(nullptr, &rect, 1, 0, err, sizeof err), -1);
  EXPECT_EQ(qev_window_picture_serial(w), serial);
  // Opens the module again with the same store and table, as the fixture had it when the test
  // began.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0) << err;
}

}  // namespace
