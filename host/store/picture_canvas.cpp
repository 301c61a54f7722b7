// The canvas of the home's pictures, the palettes of the three picture sets,
// the state icons and the writer of a set.
#include "host/store/picture_canvas.h"

namespace qevstore::pictures {
namespace {

// State 1: a sample tube in its place: a blue cap over a filled tube with a
// rounded bottom.
void drawTubeIcon(Canvas& c) {
  c.fill(0, 0, 16, 16, Rgb{250, 250, 250});
  const Rgb outline{40, 70, 130};
  // The ellipse goes first because the next fill covers it down to row 13: only its lowest rows
  // stay visible, as the rounded bottom.
  c.ellipse(5, 9, 12, 16, Rgb{70, 130, 225}, &outline);
  c.fill(5, 4, 12, 13, Rgb{70, 130, 225});
  // A pale band over the top of the fill leaves the tube looking full from row 7 down.
  c.fill(5, 4, 12, 7, Rgb{205, 224, 248});
  // The two side lines carry the ellipse's outline up to the cap, which is drawn last and one
  // pixel wider on either side.
  c.line(5, 4, 5, 13, outline);
  c.line(11, 4, 11, 13, outline);
  c.fill(7, 5, 8, 13, Rgb{235, 242, 252});
  c.fill(4, 1, 13, 4, Rgb{30, 80, 190});
  c.line(4, 3, 13, 3, Rgb{20, 50, 130});
}

// State 2 and above: a sample waiting to go out, an arrow leaving upward.
void drawOutIcon(Canvas& c) {
  c.fill(0, 0, 16, 16, Rgb{255, 236, 170});
  // Clockwise from the tip at (8, 1): the head widens to x 2 and 14 at row 8, the shaft runs from
  // x 6 to 10 down to row 14. The first point is not repeated, since polygon() closes the shape.
  const QevPoint arrow[] = {{8, 1}, {14, 8}, {10, 8}, {10, 14}, {6, 14}, {6, 8}, {2, 8}};
  c.polygon(arrow, 7, Rgb{215, 60, 30});
}

}  // namespace

// Channels are doubles that shade() may push outside 0 to 255, so they are clamped before
// rounding: 290 becomes 255. A mix of 150 and 126 at 0.7 is 133.2 and gives 133.
QevColour colourOf(const Rgb& c) {
  auto clamp = [](double v) { return static_cast<int>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
  return QEV_RGB(clamp(c.r), clamp(c.g), clamp(c.b));
}

Canvas::Canvas(int32_t w, int32_t h) : width(w), height(h) {
  dc = qev_surface_create_compatible(nullptr);
  bitmap = qev_bitmap_create_compatible(dc, w, h);
  // The object that was selected before is kept, so that the destructor can put it back.
  previous = qev_select_object(dc, bitmap);
}

Canvas::~Canvas() {
  // Deselects the bitmap first, so that it is no longer in use by the surface when it is deleted.
  qev_select_object(dc, previous);
  qev_surface_delete(dc);
  qev_delete_object(bitmap);
}

bool Canvas::save(const std::string& path) const { return qev_bitmap_save_bmp(bitmap, path.c_str()) != 0; }

void Canvas::fill(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& c) {
  // The brush is passed to the call directly, so nothing has to be selected or restored.
  QevObject* brush = qev_brush_create_solid(colourOf(c));
  const QevRect rect{l, t, r, b};
  qev_fill_rect(dc, &rect, brush);
  qev_delete_object(brush);
}

void Canvas::ellipse(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& fillColour, const Rgb* outline,
                     int32_t penWidth) {
  QevObject* brush = qev_brush_create_solid(colourOf(fillColour));
  // Without an outline a null pen is selected, else the surface's current pen would draw an edge.
  // penWidth counts only with an outline.
  QevObject* pen = outline ? qev_pen_create(QEV_PS_SOLID, penWidth, colourOf(*outline))
                           : qev_pen_create(QEV_PS_NULL, 1, 0);
  QevObject* previousBrush = qev_select_object(dc, brush);
  QevObject* previousPen = qev_select_object(dc, pen);
  qev_ellipse(dc, l, t, r, b);
  qev_select_object(dc, previousPen);
  qev_select_object(dc, previousBrush);
  qev_delete_object(pen);
  qev_delete_object(brush);
}

void Canvas::disc(double cx, double cy, double r, const Rgb& c) {
  ellipse(static_cast<int32_t>(std::lround(cx - r)), static_cast<int32_t>(std::lround(cy - r)),
          static_cast<int32_t>(std::lround(cx + r)), static_cast<int32_t>(std::lround(cy + r)), c);
}

void Canvas::roundedBox(int32_t l, int32_t t, int32_t r, int32_t b, int32_t round, const Rgb& c) {
  // Two overlapping bars leave a square of side round open at each corner, which a disc then
  // fills. For l = 22, r = 594 and round = 18 this bar spans x 40 to 576. round must not exceed
  // half the shorter side, or the bars turn inside out.
  fill(l + round, t, r - round, b, c);
  fill(l, t + round, r, b - round, c);
  disc(l + round, t + round, round, c);
  disc(r - round, t + round, round, c);
  disc(l + round, b - round, round, c);
  disc(r - round, b - round, round, c);
}

void Canvas::ring(double cx, double cy, double r, const Rgb& c, int32_t penWidth) {
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, penWidth, colourOf(c));
  QevObject* previousPen = qev_select_object(dc, pen);
  // The null brush keeps what is already drawn inside the circle. It is a stock object, so only
  // the pen is deleted below.
  QevObject* previousBrush = qev_select_object(dc, qev_stock_object(QEV_NULL_BRUSH));
  qev_ellipse(dc, static_cast<int32_t>(std::lround(cx - r)), static_cast<int32_t>(std::lround(cy - r)),
              static_cast<int32_t>(std::lround(cx + r)), static_cast<int32_t>(std::lround(cy + r)));
  qev_select_object(dc, previousBrush);
  qev_select_object(dc, previousPen);
  qev_delete_object(pen);
}

void Canvas::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& c, int32_t penWidth) {
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, penWidth, colourOf(c));
  QevObject* previousPen = qev_select_object(dc, pen);
  qev_move_to(dc, x0, y0, nullptr);
  qev_line_to(dc, x1, y1);
  qev_select_object(dc, previousPen);
  qev_delete_object(pen);
}

void Canvas::polygon(const QevPoint* points, int count, const Rgb& c) {
  QevObject* brush = qev_brush_create_solid(colourOf(c));
  QevObject* previousBrush = qev_select_object(dc, brush);
  qev_begin_path(dc);
  // Reads points[0] unconditionally, so count must be at least 1.
  qev_move_to(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) qev_line_to(dc, points[i].x, points[i].y);
  qev_line_to(dc, points[0].x, points[0].y);
  qev_end_path(dc);
  QevObject* region = qev_path_to_region(dc);
  // The region is painted with the selected brush and no pen, so the polygon has no outline.
  // Without a region nothing is drawn and the caller is not told.
  if (region != nullptr) qev_paint_region(dc, region);
  qev_select_object(dc, previousBrush);
  if (region != nullptr) qev_delete_object(region);
  qev_delete_object(brush);
}

void Canvas::text(int32_t x, int32_t y, const char* s, const Rgb& c, int32_t height) {
  // With height 0 no font is made and the one already selected in the surface is used.
  QevObject* font = height > 0 ? qev_font_create(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, nullptr) : nullptr;
  QevObject* previousFont = font != nullptr ? qev_select_object(dc, font) : nullptr;
  // Transparent mode lets the picture show between the letters. Mode and colour are put back
  // afterwards, so one text does not affect later drawing.
  const int32_t previousMode = qev_set_bk_mode(dc, QEV_TRANSPARENT);
  const QevColour previousColour = qev_set_text_colour(dc, colourOf(c));
  qev_text_out(dc, x, y, s, static_cast<int32_t>(std::char_traits<char>::length(s)));
  qev_set_text_colour(dc, previousColour);
  qev_set_bk_mode(dc, previousMode);
  if (font != nullptr) {
    qev_select_object(dc, previousFont);
    qev_delete_object(font);
  }
}

// Measures with the same face and weight as text() uses for a height above 0, so pass both the
// same height.
int32_t Canvas::textWidth(const char* s, int32_t height) {
  QevObject* font = qev_font_create(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  QevObject* previousFont = qev_select_object(dc, font);
  int32_t w = 0, h = 0;
  qev_get_text_extent(dc, s, static_cast<int32_t>(std::char_traits<char>::length(s)), &w, &h);
  qev_select_object(dc, previousFont);
  qev_delete_object(font);
  return w;
}

bool writePictures(const std::string& home, const ViewDrawing (&views)[3], std::string* error) {
  const struct {
    char letter;
    Palette palette;
  } sets[] = {
      {'v', {{214, 218, 222}, {176, 181, 188}, {150, 156, 164}, {90, 170, 235}}},
      {'H', {{222, 214, 202}, {186, 176, 162}, {160, 152, 140}, {235, 170, 90}}},
      {'G', {{208, 220, 210}, {170, 186, 174}, {146, 160, 150}, {110, 210, 150}}},
  };
  // Nine pictures, qev_v0.bmp to qev_G2.bmp, the digit being the index into views. The first
  // failure ends the run and leaves the files already written in place.
  for (const auto& set : sets)
    for (int v = 0; v < 3; ++v) {
      // A new canvas for each picture, so nothing of one view carries over into the next.
      Canvas canvas(kWidth, kHeight);
      views[v](canvas, set.palette);
      const std::string path = home + "/pic/qev_" + set.letter + std::to_string(v) + ".bmp";
      if (!canvas.save(path)) {
        if (error) *error = "cannot write " + path;
        return false;
      }
    }
  const struct {
    const char* file;
    void (*draw)(Canvas&);
  } icons[] = {{"webs16.bmp", drawTubeIcon}, {"webs16_jc.bmp", drawOutIcon}};
  // The icons take no palette, so one pair serves all three sets. Their drawing coordinates are
  // fixed for 16 x 16.
  for (const auto& icon : icons) {
    Canvas canvas(16, 16);
    icon.draw(canvas);
    const std::string path = home + "/pic/" + icon.file;
    if (!canvas.save(path)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace qevstore::pictures
