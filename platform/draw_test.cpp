/*
 * Draws lines, shapes, paths, arcs and edges through the platform's C calls and checks which
 * pixels they set. A typical test takes a small canvas, selects a pen or brush through a Selected
 * object kept in the enclosing block, draws, and reads back a set of coordinates or single probes.
 * Expected sets are written by hand, built from boxes, or taken from a second drawing: a larger
 * canvas for cut lines, Cairo's own fill for random figures. Path tests follow one order: begin,
 * move and line, end, convert to a region, paint, delete.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/test_canvas.h"

using namespace qev::test;

namespace {

// Half-open like the rectangles under test: box(2, 3, 6, 8) holds columns 2..5 and rows 3..7, 20
// pixels. When r <= l or b <= t the loops don't run and the set is empty.
PixelSet box(int l, int t, int r, int b) {
  PixelSet out;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) out.insert({x, y});
  return out;
}

struct FillCase {
  QevRect rect;
  PixelSet expected;
};

TEST(FillRect, CoversLeftTopInclusiveRightBottomExclusive) {
  const std::vector<FillCase> cases = {
      {{2, 3, 6, 8}, box(2, 3, 6, 8)},
      {{0, 0, 1, 1}, box(0, 0, 1, 1)},
      {{5, 5, 5, 9}, {}},            // empty
      {{6, 3, 2, 8}, {}},            // right before left
      {{-4, -4, 3, 2}, box(0, 0, 3, 2)},  // clipped at the picture's edge
  };
  for (const FillCase& c : cases) {
    // A new canvas for each case keeps one case's pixels out of the next one's set.
    Canvas canvas(12, 12);
    canvas.fillRect(c.rect, kRed);
    // Comparing all non-white pixels, not just the red ones, also catches a stray pixel of another
    // colour.
    EXPECT_EQ(canvas.pixelsNot(kWhite), c.expected)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
}

TEST(FillRect, NullBrushPaintsNothing) {
  Canvas canvas(8, 8);
  QevRect r{0, 0, 8, 8};
  // Painting nothing still counts as success here: the call has to return nonzero.
  EXPECT_NE(qev_fill_rect(canvas.surface, &r, qev_stock_object(QEV_NULL_BRUSH)), 0);
  EXPECT_TRUE(canvas.pixelsNot(kWhite).empty());
}

struct LineCase {
  QevPoint from, to;
  PixelSet expected;  // the end pixel is not painted
};

TEST(Line, OnePixelPenCoversExactlyTheLinesPixels) {
  // The sloped cases pin down the rounding. From (0,0) to (6,2), y grows by 1/3 per column: 0.33
  // rounds to 0 at x = 1 and 0.67 to 1 at x = 2. The reversed line must take the same pixels,
  // apart from the unpainted end. From (2,0) to (0,6) the line is steep, so it has one pixel per
  // row instead of per column.
  const std::vector<LineCase> cases = {
      {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {{3, 6}, {3, 2}, {{3, 6}, {3, 5}, {3, 4}, {3, 3}}},
      {{0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {{0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
      {{6, 2}, {0, 0}, {{6, 2}, {5, 2}, {4, 1}, {3, 1}, {2, 1}, {1, 0}}},
      {{2, 0}, {0, 6}, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 5}}},
      {{4, 4}, {4, 4}, {}},
      {{-3, 2}, {3, 2}, {{0, 2}, {1, 2}, {2, 2}}},  // starts outside
  };
  for (const LineCase& c : cases) {
    Canvas canvas(10, 10);
    qev_move_to(canvas.surface, c.from.x, c.from.y, nullptr);
    qev_line_to(canvas.surface, c.to.x, c.to.y);
    EXPECT_EQ(canvas.pixelsNot(kWhite), c.expected) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    QevPoint current;
    // Moving reports the previous position through the last argument, which is how the test learns
    // where the line left the current point. That is the exact end, although its pixel stays
    // unpainted, and it holds for the zero-length line too.
    qev_move_to(canvas.surface, 0, 0, &current);
    EXPECT_EQ(current.x, c.to.x);
    EXPECT_EQ(current.y, c.to.y);
  }
}

// A line that crosses the picture's edge sets the same pixels inside it as
// the whole line, drawn where it fits, sets there.
TEST(Line, LinesCutByTheEdgeKeepTheirPixels) {
  // A fixed seed makes a failing case repeatable. The arithmetic is unsigned, so overflow wraps by
  // definition, and the result is taken from the bits above the low 16.
  unsigned seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
  };
  for (int k = 0; k < 300; ++k) {
    // Braced initialisers are evaluated left to right, so the order of the next() calls, and with
    // it the sequence of lines, is the same with every compiler.
    const QevPoint from{next(40), next(40)}, to{next(40), next(40)};
    // Offsets run from -15 to 14, so the 20 x 20 window can hang over any side of the 40 x 40
    // picture, and some lines miss it entirely and must leave it white.
    const int ox = next(30) - 15, oy = next(30) - 15;  // where the cut picture's corner lies
    Canvas whole(40, 40);
    qev_move_to(whole.surface, from.x, from.y, nullptr);
    qev_line_to(whole.surface, to.x, to.y);
    Canvas cut(20, 20);
    qev_move_to(cut.surface, from.x - ox, from.y - oy, nullptr);
    qev_line_to(cut.surface, to.x - ox, to.y - oy);
    PixelSet expected;
    // Moves the whole line's pixels into the window's coordinates and drops those outside. With ox
    // = 10, x = 12 becomes 2, while x = 30 becomes 20 and is left out.
    for (const auto& [x, y] : whole.pixelsNot(kWhite))
      if (x - ox >= 0 && x - ox < 20 && y - oy >= 0 && y - oy < 20) expected.insert({x - ox, y - oy});
    // ASSERT ends the test at the first mismatch, so one rounding error doesn't report itself for
    // hundreds of lines.
    ASSERT_EQ(cut.pixelsNot(kWhite), expected) << from.x << "," << from.y << " -> " << to.x << "," << to.y
                                                << " seen from " << ox << "," << oy;
  }
}

TEST(Line, PolylineJoinsWithoutGapsAndWidePenIsCentred) {
  Canvas canvas(20, 20);
  {
    Selected pen(canvas.surface, qev_pen_create(QEV_PS_SOLID, 1, kBlue));
    qev_move_to(canvas.surface, 1, 1, nullptr);
    qev_line_to(canvas.surface, 5, 1);
    qev_line_to(canvas.surface, 5, 4);
    // The corner (5,1) is painted by the second line, which starts there, not by the first, which
    // leaves out its end. The last end, (5,4), stays white.
    EXPECT_EQ(canvas.pixelsOf(kBlue), PixelSet({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {5, 3}}));
  }
  {
    // Width 3 around row 12 means rows 11 to 13. Column 9 is halfway along, so the shape of the
    // line's ends has no influence.
    Selected pen(canvas.surface, qev_pen_create(QEV_PS_SOLID, 3, kRed));
    qev_move_to(canvas.surface, 4, 12, nullptr);
    qev_line_to(canvas.surface, 14, 12);
    for (int y : {11, 12, 13}) EXPECT_EQ(canvas.at(9, y), kRed) << y;
    for (int y : {10, 14}) EXPECT_EQ(canvas.at(9, y), kWhite) << y;
  }
  {
    Selected pen(canvas.surface, qev_stock_object(QEV_NULL_PEN));
    qev_move_to(canvas.surface, 0, 18, nullptr);
    qev_line_to(canvas.surface, 19, 18);
    EXPECT_EQ(canvas.at(5, 18), kWhite);
  }
}

TEST(Shapes, RectangleOutlinesInsideTheBoxAndFillsTheInterior) {
  Canvas canvas(12, 10);
  {
    Selected brush(canvas.surface, qev_brush_create_solid(kRed));
    qev_rectangle(canvas.surface, 2, 2, 8, 6);
    // Right and bottom are exclusive, so the outline runs along columns 2 and 7 and rows 2 and 5,
    // leaving columns 3..6 and rows 3..4 for the brush. The loops insert the corners twice, which
    // a set absorbs.
    PixelSet outline;
    for (int x = 2; x < 8; ++x) outline.insert({x, 2}), outline.insert({x, 5});
    for (int y = 2; y < 6; ++y) outline.insert({2, y}), outline.insert({7, y});
    EXPECT_EQ(canvas.pixelsOf(kBlack), outline);
    EXPECT_EQ(canvas.pixelsOf(kRed), box(3, 3, 7, 5));

    // Without an outline the fill stops one pixel short on the right and bottom.
    canvas.fill(kWhite);
    Selected pen(canvas.surface, qev_stock_object(QEV_NULL_PEN));
    qev_rectangle(canvas.surface, 2, 2, 8, 6);
    EXPECT_EQ(canvas.pixelsNot(kWhite), box(2, 2, 7, 5));
  }
  // A null brush leaves the interior alone.
  canvas.fill(kGreen);
  Selected brush(canvas.surface, qev_stock_object(QEV_NULL_BRUSH));
  qev_rectangle(canvas.surface, 0, 0, 12, 10);
  EXPECT_EQ(canvas.at(5, 5), kGreen);
  // The null pen was selected in the block above only; here the black outline must be back, on the
  // last column inside the box.
  EXPECT_EQ(canvas.at(11, 5), kBlack);
}

TEST(Shapes, EllipseStaysInsideItsBox) {
  Canvas canvas(30, 30);
  Selected brush(canvas.surface, qev_brush_create_solid(kRed));
  qev_ellipse(canvas.surface, 5, 5, 25, 21);
  const PixelSet painted = canvas.pixelsNot(kWhite);
  ASSERT_FALSE(painted.empty());
  // The start values lie outside the 30 x 30 canvas, so the first painted pixel replaces them all.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (auto [x, y] : painted) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // The ellipse must touch all four sides of its box, with right 25 and bottom 21 exclusive: the
  // last column is 24 and the last row 20.
  EXPECT_EQ(minX, 5);
  EXPECT_EQ(maxX, 24);
  EXPECT_EQ(minY, 5);
  EXPECT_EQ(maxY, 20);
  EXPECT_EQ(canvas.at(15, 13), kRed);
  EXPECT_EQ(canvas.at(5, 13), kBlack);
  EXPECT_EQ(canvas.at(5, 5), kWhite);  // corner outside the ellipse
}

// A sector from the ray to `from` to the ray to `to`, filled through a path
// and a region. Rays are given as directions from the centre.
struct SectorCase {
  // y grows downwards, so {0, -1} is the ray pointing up. Swapping the two rays selects the rest
  // of the circle: from right to up is one quadrant, from up to right the other three.
  QevPoint from, to;
  bool topRight, topLeft, bottomLeft, bottomRight;  // which quadrants it covers
};

TEST(Path, SectorFillRunsCounterClockwiseOnTheScreen) {
  const int c = 30, r = 20;
  const std::vector<SectorCase> cases = {
      {{1, 0}, {0, -1}, true, false, false, false},
      {{0, -1}, {-1, 0}, false, true, false, false},
      {{-1, 0}, {0, 1}, false, false, true, false},
      {{0, 1}, {1, 0}, false, false, false, true},
      {{0, -1}, {1, 0}, false, true, true, true},  // the long way round
      {{1, 0}, {-1, 0}, true, true, false, false},  // the upper half
  };
  for (const SectorCase& k : cases) {
    Canvas canvas(2 * c, 2 * c);
    Selected brush(canvas.surface, qev_brush_create_solid(kBlue));
    // Scales the directions to points on the circle: {1, 0} becomes (50, 30) and {0, -1} becomes
    // (30, 10).
    const int xs = c + r * k.from.x, ys = c + r * k.from.y, xe = c + r * k.to.x, ye = c + r * k.to.y;
    qev_begin_path(canvas.surface);
    // The outline goes from the centre to the arc's start, along the arc and back to the centre.
    qev_move_to(canvas.surface, c, c, nullptr);
    qev_line_to(canvas.surface, xs, ys);
    qev_arc_to(canvas.surface, c - r, c - r, c + r, c + r, xs, ys, xe, ye);
    qev_line_to(canvas.surface, c, c);
    qev_end_path(canvas.surface);
    QevObject* region = qev_path_to_region(canvas.surface);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(canvas.pixelsNot(kWhite).empty()) << "a path draws nothing by itself";
    EXPECT_NE(qev_paint_region(canvas.surface, region), 0);
    EXPECT_NE(qev_delete_object(region), 0);
    const std::string name = std::to_string(k.from.x) + "," + std::to_string(k.from.y) + " -> " +
                             std::to_string(k.to.x) + "," + std::to_string(k.to.y);
    // One probe per quadrant, 10 pixels from the centre both ways. That is about 14 from the
    // centre, well inside the radius of 20 and clear of the straight sides.
    const int d = r / 2;
    EXPECT_EQ(canvas.at(c + d, c - d) == kBlue, k.topRight) << name;
    EXPECT_EQ(canvas.at(c - d, c - d) == kBlue, k.topLeft) << name;
    EXPECT_EQ(canvas.at(c - d, c + d) == kBlue, k.bottomLeft) << name;
    EXPECT_EQ(canvas.at(c + d, c + d) == kBlue, k.bottomRight) << name;
    // Nothing outside the circle.
    EXPECT_EQ(canvas.at(c + r + 2, c), kWhite) << name;
    EXPECT_EQ(canvas.at(c, c - r - 2), kWhite) << name;
  }
}

using Figure = std::vector<QevPoint>;

struct RegionCase {
  const char* name;
  std::vector<Figure> figures;
  PixelSet expected;
};

// Set difference and union for writing expected pixels. The left operand is taken by value, so the
// caller's set is unchanged.
PixelSet operator-(PixelSet a, const PixelSet& b) {
  for (const auto& p : b) a.erase(p);
  return a;
}
PixelSet operator+(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(Path, RegionCoversThePixelsInsideItsFigures) {
  // Pixels with x + y == 8 lie on the slanted edge, which is a right-hand edge and therefore
  // outside; 36 pixels remain.
  PixelSet triangle;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x + y < 8; ++x) triangle.insert({x, y});
  // Two boxes of 24 pixels sharing 6. Under the even-odd rule the shared part is covered twice and
  // drops out, leaving 36.
  const PixelSet a = box(0, 0, 6, 4), b = box(3, 2, 9, 6);
  const std::vector<RegionCase> cases = {
      {"rectangle", {{{2, 2}, {8, 2}, {8, 6}, {2, 6}}}, box(2, 2, 8, 6)},
      {"triangle", {{{0, 0}, {8, 0}, {0, 8}}}, triangle},
      {"overlap, even-odd", {{{0, 0}, {6, 0}, {6, 4}, {0, 4}}, {{3, 2}, {9, 2}, {9, 6}, {3, 6}}}, (a + b) - box(3, 2, 6, 4)},
  };
  for (const RegionCase& c : cases) {
    Canvas canvas(12, 12);
    Selected brush(canvas.surface, qev_brush_create_solid(kRed));
    qev_begin_path(canvas.surface);
    for (const Figure& f : c.figures) {
      qev_move_to(canvas.surface, f[0].x, f[0].y, nullptr);
      // No line leads back to f[0], so the expected sets also require the conversion to close each
      // figure.
      for (size_t i = 1; i < f.size(); ++i) qev_line_to(canvas.surface, f[i].x, f[i].y);
    }
    qev_end_path(canvas.surface);
    QevObject* region = qev_path_to_region(canvas.surface);
    ASSERT_NE(region, nullptr) << c.name;
    qev_paint_region(canvas.surface, region);
    qev_delete_object(region);
    EXPECT_EQ(canvas.pixelsNot(kWhite), c.expected) << c.name;
  }
}

TEST(Path, RegionNeedsAnEndedPath) {
  Canvas canvas(10, 10);
  EXPECT_EQ(qev_path_to_region(canvas.surface), nullptr);
  qev_begin_path(canvas.surface);
  qev_move_to(canvas.surface, 1, 1, nullptr);
  qev_line_to(canvas.surface, 8, 1);
  qev_line_to(canvas.surface, 8, 8);
  EXPECT_EQ(qev_path_to_region(canvas.surface), nullptr);  // still open
  qev_end_path(canvas.surface);
  QevObject* region = qev_path_to_region(canvas.surface);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(qev_path_to_region(canvas.surface), nullptr);  // the path was used up
  // A region can't be selected like a pen or brush: the call must return null, and the test still
  // deletes the region itself.
  EXPECT_EQ(qev_select_object(canvas.surface, region), nullptr);
  qev_delete_object(region);
}

// The pixels of an even-odd fill of the figures by Cairo itself, on a white
// image, with the rules of the platform: pixel centres at (x + 0.5, y + 0.5),
// a centre on an edge inside on the left and top only.
PixelSet cairoFill(const std::vector<Figure>& figures, int width, int height) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const Figure& f : figures) {
    for (size_t i = 0; i < f.size(); ++i) {
      // Adding 0.5 puts a whole coordinate on a pixel centre; the 1/256 shift left and up then
      // settles centres lying on an edge. A box from 2 to 8 gets edges just below 2.5 and 8.5, so
      // pixel 2 is in and pixel 8 is out.
      const double x = f[i].x + 0.5 - 1.0 / 256, y = f[i].y + 0.5 - 1.0 / 256;
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Pending drawing has to reach the image before its bytes are read directly.
  cairo_surface_flush(image);
  PixelSet out;
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // Rows are found by the stride, which may be wider than the pixels. The top byte of an RGB24
  // pixel is unused, so only the low 24 bits are compared with black.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF) == 0) out.insert({x, y});
  cairo_surface_destroy(image);
  return out;
}

// A figure is filled from what its first fill found (a redraw fills the same
// sectors again): every fill of it, the first, the next on a fresh picture
// and one on a picture of another size, sets exactly Cairo's pixels, also
// for figures that reach past the picture's edges and cross themselves.
TEST(Path, FiguresFilledAgainSetThePixelsOfCairosFill) {
  std::mt19937 random(20261224u);
  // Reaches 12 pixels or more past each side of the 48 x 40 canvas.
  std::uniform_int_distribution<int> coordinate(-12, 60);
  std::vector<std::vector<Figure>> cases = {
      {{{0, 0}, {10, 0}, {0, 10}}},
      {{{-5, -5}, {70, 3}, {20, 50}}, {{10, 10}, {30, 12}, {18, 30}}},
  };
  for (int k = 0; k < 150; ++k) {
    // Alternates one and two figures, with 3 to 7 points each: k = 7 gives two figures of 5
    // points.
    std::vector<Figure> figures(1 + k % 2);
    for (Figure& f : figures)
      for (int n = 3 + k % 5; n > 0; --n) f.push_back({coordinate(random), coordinate(random)});
    cases.push_back(figures);
  }
  auto fill = [](Canvas& canvas, const std::vector<Figure>& figures) {
    Selected brush(canvas.surface, qev_brush_create_solid(kBlack));
    qev_begin_path(canvas.surface);
    for (const Figure& f : figures) {
      qev_move_to(canvas.surface, f[0].x, f[0].y, nullptr);
      for (size_t i = 1; i < f.size(); ++i) qev_line_to(canvas.surface, f[i].x, f[i].y);
    }
    qev_end_path(canvas.surface);
    QevObject* region = qev_path_to_region(canvas.surface);
    // Without a region the canvas stays white, and the comparison then passes only if Cairo's fill
    // is empty too.
    if (region != nullptr) qev_paint_region(canvas.surface, region);
    qev_delete_object(region);
    return canvas.pixelsOf(kBlack);
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const PixelSet expected = cairoFill(cases[k], 48, 40);
    for (int round = 0; round < 2; ++round) {
      Canvas canvas(48, 40);
      EXPECT_EQ(fill(canvas, cases[k]), expected) << "case " << k << ", fill " << round + 1;
    }
    // SpanCache has the target's size in its key, so spans kept for 48 x 40 are not taken for 64 x
    // 24.
    Canvas other(64, 24);
    EXPECT_EQ(fill(other, cases[k]), cairoFill(cases[k], 64, 24)) << "case " << k << " on another size";
  }
}

TEST(Arc, DrawsCounterClockwiseAndLeavesTheCurrentPointAtTheEnd) {
  const int c = 30, r = 20;
  // The offset along both axes of the arc's 45-degree point: 19.5 / 1.414 = 13.79, rounded to 14.
  const int d = static_cast<int>(std::lround((r - 0.5) / std::sqrt(2.0)));
  for (int width : {1, 3}) {
    Canvas canvas(2 * c, 2 * c);
    Selected pen(canvas.surface, qev_pen_create(QEV_PS_SOLID, width, kBlack));
    // Looks at the 3 x 3 pixels around a point, so the check doesn't depend on how the curve
    // rounds.
    auto inked = [&](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (canvas.at(x + dx, y + dy) == kBlack) return true;
      return false;
    };
    // From the ray to the right to the ray upwards: the top-right quarter.
    qev_move_to(canvas.surface, c, c, nullptr);
    qev_arc_to(canvas.surface, c - r, c - r, c + r, c + r, c + r, c, c, c - r);
    EXPECT_TRUE(inked(c + d, c - d)) << width;
    EXPECT_FALSE(inked(c - d, c - d)) << width;
    EXPECT_FALSE(inked(c - d, c + d)) << width;
    EXPECT_FALSE(inked(c + d, c + d)) << width;
    // Row 30, halfway between the centre and the arc's start at (50, 30), is inked only by the
    // joining line.
    EXPECT_TRUE(inked(c + r / 2, c)) << "the line from the current point to the arc's start";
    QevPoint current;
    qev_move_to(canvas.surface, 0, 0, &current);
    EXPECT_EQ(current.x, c);
    EXPECT_EQ(current.y, c - r);

    // Equal rays: the whole ellipse.
    canvas.fill(kWhite);
    qev_arc(canvas.surface, c - r, c - r, c + r, c + r, c + r, c, c + r, c);
    EXPECT_TRUE(inked(c + d, c - d)) << width;
    EXPECT_TRUE(inked(c - d, c - d)) << width;
    EXPECT_TRUE(inked(c - d, c + d)) << width;
    EXPECT_TRUE(inked(c + d, c + d)) << width;
  }
}

// Raster operations and edge styles other than the ones drawn are refused,
// and nothing is painted.
TEST(RasterOp, OnlyCopyIsDrawn) {
  Canvas canvas(10, 10);
  Canvas source(10, 10, kRed);
  // A refused mode returns 0 and must leave the copy mode in force, as the next two calls confirm.
  EXPECT_EQ(qev_set_rop2(canvas.surface, 7 /* xor pen */), 0);
  EXPECT_EQ(qev_get_rop2(canvas.surface), QEV_R2_COPYPEN);
  EXPECT_EQ(qev_set_rop2(canvas.surface, QEV_R2_COPYPEN), QEV_R2_COPYPEN);
  EXPECT_EQ(qev_bit_blt(canvas.surface, 0, 0, 10, 10, source.surface, 0, 0, 0x00660046u /* xor */), 0);
  EXPECT_EQ(qev_stretch_blt(canvas.surface, 0, 0, 10, 10, source.surface, 0, 0, 5, 5, 0x00EE0086u /* or */), 0);
  QevRect r{1, 1, 9, 9};
  EXPECT_EQ(qev_draw_edge(canvas.surface, &r, 0x0005u /* raised */, QEV_BF_RECT), 0);
  // The source is solid red, so a refused copy that painted anyway would show up here.
  EXPECT_TRUE(canvas.pixelsNot(kWhite).empty());
  EXPECT_NE(qev_bit_blt(canvas.surface, 0, 0, 10, 10, source.surface, 0, 0, QEV_SRCCOPY), 0);
  EXPECT_TRUE(canvas.pixelsNot(kRed).empty());
}

TEST(Edge, BumpFrameIsRaisedOutsideAndSunkenInside) {
  Canvas canvas(12, 12, kBlue);
  QevRect r{1, 1, 11, 11};
  // The adjust flag makes the call shrink r to the area inside the frame. Two rings of one pixel
  // move each side by 2: 1 becomes 3 and 11 becomes 9.
  ASSERT_NE(qev_draw_edge(canvas.surface, &r, QEV_EDGE_BUMP, QEV_BF_RECT | 0x2000 /* adjust */), 0);
  const QevColour light = QEV_RGB(0xE3, 0xE3, 0xE3), dark = QEV_RGB(0x69, 0x69, 0x69);
  struct Probe {
    int x, y;
    QevColour colour;
  };
  const std::vector<Probe> probes = {
      {5, 1, light}, {1, 5, light},  {5, 10, dark}, {10, 5, dark},   // outer ring
      {5, 2, dark},  {2, 5, dark},   {5, 9, light}, {9, 5, light},   // inner ring
      {5, 5, kBlue}, {0, 0, kBlue},  {11, 11, kBlue},               // middle and outside untouched
      {10, 1, dark}, {1, 10, dark},                                 // far corners belong to the dark sides
  };
  for (const Probe& p : probes) EXPECT_EQ(canvas.at(p.x, p.y), p.colour) << p.x << "," << p.y;
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(r.right, 9);
  EXPECT_EQ(r.bottom, 9);
}

}  // namespace
