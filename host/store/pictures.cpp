// The pictures of HOME/pic: the backgrounds of the three views and the two
// 16 x 16 state icons, drawn with the platform's drawing calls and saved as
// .bmp files. `qevstore init` writes neutral backgrounds (a tank outline, a
// rack frame, a box tray); `qevstore demo` the detailed ones of its tank (a
// lid with a level gauge, its 13-box rack, its 10 x 10 box).
//
// A view stretches its picture over the whole client area and maps 325
// picture units onto the shorter side, so in a 4:3 window one picture unit
// is kHeight / 325 pixels of a 4:3 picture in both directions. The pictures
// are drawn in those units, around the tank outline of centre (162, 166) and
// radius 150; the demo's also around the element layouts of its node types.
#include "host/store/pictures.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "qev/platform.h"

namespace qevstore {
namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr double kUnit = kHeight / 325.0;  // pixels per picture unit
constexpr double kPi = 3.14159265358979323846;

// Tank outline of the module's settings, in picture units.
constexpr double kTankX = 162, kTankY = 166, kTankR = 150;

int32_t px(double units) { return static_cast<int32_t>(std::lround(units * kUnit)); }

struct Rgb {
  double r, g, b;
};

QevColour colourOf(const Rgb& c) {
  auto clamp = [](double v) { return static_cast<int>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
  return QEV_RGB(clamp(c.r), clamp(c.g), clamp(c.b));
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb shade(const Rgb& c, double by) { return Rgb{c.r + by, c.g + by, c.b + by}; }

// The colours of one picture set: the floor and the metal of the tank. The
// three sets differ in tone only, so that each picture mode looks its own.
struct Palette {
  Rgb floorTop, floorBottom, metal, accent;
};

// A bitmap of w x h selected into a memory surface for drawing, saved at the end.
class Canvas {
 public:
  Canvas(int32_t w, int32_t h) : width(w), height(h) {
    dc = qev_surface_create_compatible(nullptr);
    bitmap = qev_bitmap_create_compatible(dc, w, h);
    previous = qev_select_object(dc, bitmap);
  }
  ~Canvas() {
    qev_select_object(dc, previous);
    qev_surface_delete(dc);
    qev_delete_object(bitmap);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool save(const std::string& path) const { return qev_bitmap_save_bmp(bitmap, path.c_str()) != 0; }

  void fill(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& c) {
    QevObject* brush = qev_brush_create_solid(colourOf(c));
    const QevRect rect{l, t, r, b};
    qev_fill_rect(dc, &rect, brush);
    qev_delete_object(brush);
  }

  // A filled ellipse without outline (pen width 0) or with an outline.
  void ellipse(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& fillColour, const Rgb* outline = nullptr,
               int32_t penWidth = 1) {
    QevObject* brush = qev_brush_create_solid(colourOf(fillColour));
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

  void disc(double cx, double cy, double r, const Rgb& c) {
    ellipse(static_cast<int32_t>(std::lround(cx - r)), static_cast<int32_t>(std::lround(cy - r)),
            static_cast<int32_t>(std::lround(cx + r)), static_cast<int32_t>(std::lround(cy + r)), c);
  }

  // A box with corners rounded to the radius.
  void roundedBox(int32_t l, int32_t t, int32_t r, int32_t b, int32_t round, const Rgb& c) {
    fill(l + round, t, r - round, b, c);
    fill(l, t + round, r, b - round, c);
    disc(l + round, t + round, round, c);
    disc(r - round, t + round, round, c);
    disc(l + round, b - round, round, c);
    disc(r - round, b - round, round, c);
  }

  // An unfilled circle.
  void ring(double cx, double cy, double r, const Rgb& c, int32_t penWidth = 1) {
    QevObject* pen = qev_pen_create(QEV_PS_SOLID, penWidth, colourOf(c));
    QevObject* previousPen = qev_select_object(dc, pen);
    QevObject* previousBrush = qev_select_object(dc, qev_stock_object(QEV_NULL_BRUSH));
    qev_ellipse(dc, static_cast<int32_t>(std::lround(cx - r)), static_cast<int32_t>(std::lround(cy - r)),
                static_cast<int32_t>(std::lround(cx + r)), static_cast<int32_t>(std::lround(cy + r)));
    qev_select_object(dc, previousBrush);
    qev_select_object(dc, previousPen);
    qev_delete_object(pen);
  }

  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& c, int32_t penWidth = 1) {
    QevObject* pen = qev_pen_create(QEV_PS_SOLID, penWidth, colourOf(c));
    QevObject* previousPen = qev_select_object(dc, pen);
    qev_move_to(dc, x0, y0, nullptr);
    qev_line_to(dc, x1, y1);
    qev_select_object(dc, previousPen);
    qev_delete_object(pen);
  }

  // A filled polygon (through a path and a region).
  void polygon(const QevPoint* points, int count, const Rgb& c) {
    QevObject* brush = qev_brush_create_solid(colourOf(c));
    QevObject* previousBrush = qev_select_object(dc, brush);
    qev_begin_path(dc);
    qev_move_to(dc, points[0].x, points[0].y, nullptr);
    for (int i = 1; i < count; ++i) qev_line_to(dc, points[i].x, points[i].y);
    qev_line_to(dc, points[0].x, points[0].y);
    qev_end_path(dc);
    QevObject* region = qev_path_to_region(dc);
    if (region != nullptr) qev_paint_region(dc, region);
    qev_select_object(dc, previousBrush);
    if (region != nullptr) qev_delete_object(region);
    qev_delete_object(brush);
  }

  // Text of height pixels in a bold face (0: the system font).
  void text(int32_t x, int32_t y, const char* s, const Rgb& c, int32_t height = 0) {
    QevObject* font = height > 0 ? qev_font_create(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, nullptr) : nullptr;
    QevObject* previousFont = font != nullptr ? qev_select_object(dc, font) : nullptr;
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

  // The width of s in the font of that height.
  int32_t textWidth(const char* s, int32_t height) {
    QevObject* font = qev_font_create(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    QevObject* previousFont = qev_select_object(dc, font);
    int32_t w = 0, h = 0;
    qev_get_text_extent(dc, s, static_cast<int32_t>(std::char_traits<char>::length(s)), &w, &h);
    qev_select_object(dc, previousFont);
    qev_delete_object(font);
    return w;
  }

  int32_t width, height;
  QevSurface* dc = nullptr;
  QevObject* bitmap = nullptr;
  QevObject* previous = nullptr;
};

// A small deterministic noise source for the brushed and turned metal.
struct Noise {
  uint32_t state = 12345;
  double next() {  // -1 .. 1
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFF) / 32767.5 - 1.0;
  }
};

// Concrete floor plates: a vertical gradient with the seams of large plates.
void drawFloor(Canvas& c, const Palette& p) {
  for (int32_t y = 0; y < c.height; y += 2)
    c.fill(0, y, c.width, y + 2, mix(p.floorTop, p.floorBottom, static_cast<double>(y) / c.height));
  Noise noise;
  for (int i = 0; i < 900; ++i) {
    const int32_t x = static_cast<int32_t>((noise.next() + 1) / 2 * c.width);
    const int32_t y = static_cast<int32_t>((noise.next() + 1) / 2 * c.height);
    const Rgb base = mix(p.floorTop, p.floorBottom, static_cast<double>(y) / c.height);
    c.fill(x, y, x + 2, y + 2, shade(base, noise.next() * 10));
  }
  const int32_t plate = c.height / 4;
  for (int32_t x = plate / 2; x < c.width; x += plate) c.line(x, 0, x, c.height, shade(p.floorBottom, -18));
  for (int32_t y = plate / 2; y < c.height; y += plate) c.line(0, y, c.width, y, shade(p.floorBottom, -18));
}

// The round tank from above: shadow, rolled rim with bolts, and a lid of
// turned metal lit from the upper left.
void drawTankBody(Canvas& c, const Palette& p, bool open) {
  const double cx = kTankX * kUnit, cy = kTankY * kUnit, r = kTankR * kUnit;
  const double rim = 8 * kUnit;
  c.disc(cx + 9, cy + 11, r + rim + 4, shade(p.floorBottom, -45));
  c.disc(cx + 5, cy + 6, r + rim + 2, shade(p.floorBottom, -28));
  // The rim: a rolled edge, bright along its crest.
  const int steps = static_cast<int>(rim);
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    c.disc(cx, cy, r + rim * (1 - t), shade(p.metal, -55 + 85 * std::sin(kPi * t)));
  }
  if (open) {
    // Looking into the tank: dark depth with a frosty edge.
    for (int i = 0; i < 24; ++i) {
      const double t = i / 23.0;
      c.disc(cx, cy, r * (1 - 0.5 * t), mix(Rgb{200, 214, 226}, Rgb{36, 44, 56}, std::sqrt(t)));
    }
    c.disc(cx, cy, r * 0.5, Rgb{30, 38, 50});
    return;
  }
  // The lid: a radial gradient toward a highlight up and to the left, then
  // fine turning rings.
  const int discs = 70;
  for (int i = 0; i < discs; ++i) {
    const double t = static_cast<double>(i) / discs;
    const double rr = r * (1 - t);
    c.disc(cx - 0.22 * r * t, cy - 0.26 * r * t, rr, shade(mix(p.metal, shade(p.metal, 62), std::pow(t, 0.8)), 0));
  }
  Noise noise;
  for (double rr = 6; rr < r - 2; rr += 3)
    c.ring(cx, cy, rr, shade(mix(p.metal, shade(p.metal, 40), 1 - rr / r), noise.next() * 9));
  // The hub and the bolts of the rim.
  c.disc(cx, cy, 0.1 * r, shade(p.metal, -30));
  c.disc(cx - 2, cy - 2, 0.075 * r, shade(p.metal, 30));
  c.disc(cx, cy, 0.03 * r, shade(p.metal, -50));
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * kPi * (i + 0.5) / 16;
    const double bx = cx + (r + rim / 2) * std::cos(a), by = cy + (r + rim / 2) * std::sin(a);
    const double bolt = rim * 0.42;
    c.disc(bx + 1.5, by + 1.5, bolt, shade(p.metal, -80));
    c.disc(bx, by, bolt, shade(p.metal, -25));
    c.disc(bx - 0.5, by - 0.5, bolt * 0.7, shade(p.metal, 10));
    c.disc(bx - bolt * 0.3, by - bolt * 0.3, bolt * 0.3, shade(p.metal, 60));
  }
}

// The panel right of the tank: the filling level of liquid nitrogen.
void drawLevelPanel(Canvas& c, const Palette& p) {
  const int32_t left = px(kTankX + kTankR + 22), right = c.width - px(10);
  if (right - left < px(30)) return;
  const int32_t top = px(18), bottom = c.height - px(18);
  c.fill(left + 4, top + 5, right + 4, bottom + 5, shade(p.floorBottom, -40));
  c.fill(left, top, right, bottom, shade(p.metal, -20));
  QevRect frame{left, top, right, bottom};
  qev_draw_edge(c.dc, &frame, QEV_EDGE_BUMP, QEV_BF_RECT);
  const int32_t gl = left + (right - left) / 2 - px(9), gr = left + (right - left) / 2 + px(9);
  const int32_t gt = top + px(30), gb = bottom - px(30);
  c.fill(gl, gt, gr, gb, Rgb{40, 46, 54});
  const int32_t level = gt + (gb - gt) * 3 / 10;
  for (int32_t y = level; y < gb; ++y)
    c.fill(gl + 2, y, gr - 2, y + 1, mix(p.accent, shade(p.accent, -70), static_cast<double>(y - level) / (gb - level)));
  for (int i = 0; i <= 10; ++i) {
    const int32_t y = gt + (gb - gt) * i / 10;
    c.line(gr + 3, y, gr + (i % 5 == 0 ? px(8) : px(4)), y, Rgb{235, 238, 242});
  }
  // Large enough to read when the view shows the picture at half its size.
  const int32_t textHeight = px(13);
  const int32_t middle = (left + right) / 2;
  const Rgb white{250, 251, 252};
  c.text(middle - c.textWidth("LN2", textHeight) / 2, top + px(8), "LN2", white, textHeight);
  const int32_t cold = px(10);
  c.text(middle - c.textWidth("-196 C", cold) / 2, bottom - px(22), "-196 C", white, cold);
}

void drawTankView(Canvas& c, const Palette& p) {
  drawFloor(c, p);
  drawTankBody(c, p, /*open=*/false);
  drawLevelPanel(c, p);
}

// A rack standing in the open tank: two rails, shelves for the 13 boxes of
// the standard rack (x 112 to 212, 23 units each from y 14), a lifting bar,
// and the fronts of the boxes with a label patch and a finger notch.
void drawRackView(Canvas& c, const Palette& p) {
  drawFloor(c, p);
  drawTankBody(c, p, /*open=*/true);
  const Rgb steel = shade(p.metal, -10);
  const int32_t l = px(112), r = px(212);
  const int32_t top = px(14), bottom = px(14 + 13 * 23);
  // The rack's shadow on the tank's inside, then the rails.
  c.fill(px(104) + 6, px(4) + 8, px(220) + 6, bottom + px(6) + 8, Rgb{22, 28, 36});
  for (int side = 0; side < 2; ++side) {
    const int32_t x0 = side == 0 ? px(104) : px(212), x1 = side == 0 ? px(112) : px(220);
    for (int32_t x = x0; x < x1; ++x) {
      const double t = static_cast<double>(x - x0) / (x1 - x0);
      c.fill(x, px(4), x + 1, bottom + px(6), shade(steel, 45 * std::sin(kPi * t) - 15));
    }
  }
  c.fill(px(104), px(2), px(220), px(7), shade(steel, 25));
  c.line(px(104), px(7), px(220), px(7), shade(steel, -40));
  for (int i = 0; i < 13; ++i) {
    const int32_t t = px(14 + i * 23), b = px(14 + (i + 1) * 23);
    c.fill(l, t, r, b, Rgb{232, 230, 224});
    c.fill(l + px(6), t + px(5), l + px(34), b - px(5), Rgb{252, 252, 250});
    c.ellipse(r - px(20), t + px(7), r - px(8), b - px(7), Rgb{150, 148, 142});
    c.line(l, b - 1, r, b - 1, shade(steel, -30), 2);
  }
  c.line(l, top, r, top, shade(steel, -30), 2);
}

// A box of 10 x 10 tubes from above: the box body around the tube grid of
// the standard box (x and y from 22, 29 units a position), with a hole and
// the cap of a tube in every position.
void drawBoxView(Canvas& c, const Palette& p) {
  drawFloor(c, p);
  const Rgb body{126, 158, 204};
  const int32_t l = px(12), t = px(12), r = px(322), b = px(322);
  const int32_t round = px(10);
  c.fill(l + 8, t + 10, r + 8, b + 10, shade(p.floorBottom, -45));
  c.roundedBox(l, t, r, b, round, body);
  c.fill(px(20), px(20), px(314), px(314), shade(body, -40));
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) {
      const double cx = (22 + col * 29 + 14.5) * kUnit, cy = (22 + row * 29 + 14.5) * kUnit;
      const double hole = 12.5 * kUnit;
      c.disc(cx, cy, hole, shade(body, -75));
      c.disc(cx + 1, cy + 1, hole * 0.8, Rgb{196, 200, 208});
      c.disc(cx - hole * 0.15, cy - hole * 0.15, hole * 0.55, Rgb{236, 238, 242});
    }
  // The notch of the box's corner A1.
  const QevPoint notch[] = {{l, t + round * 2}, {l, t}, {l + round * 2, t}};
  c.polygon(notch, 3, shade(body, -60));
}

// ---- the neutral pictures of a new home ------------------------------------
//
// Any node type lays its positions onto these: they show the kind of
// container and nothing of a particular layout.

// A plain floor: the palette's gradient.
void drawPlainFloor(Canvas& c, const Palette& p) {
  for (int32_t y = 0; y < c.height; y += 2)
    c.fill(0, y, c.width, y + 2, mix(p.floorTop, p.floorBottom, static_cast<double>(y) / c.height));
}

// The tank's outline from above: a rim around a flat lid.
void drawNeutralTank(Canvas& c, const Palette& p) {
  drawPlainFloor(c, p);
  const double cx = kTankX * kUnit, cy = kTankY * kUnit, r = kTankR * kUnit;
  c.disc(cx + 4, cy + 5, r + 6 * kUnit, shade(p.floorBottom, -30));
  c.disc(cx, cy, r + 6 * kUnit, shade(p.metal, -35));
  c.disc(cx, cy, r + 3 * kUnit, shade(p.metal, 10));
  c.disc(cx, cy, r, shade(p.metal, 55));
}

// A rack's frame: two rails and a lifting bar around the square that 325
// picture units span, open inside.
void drawNeutralRack(Canvas& c, const Palette& p) {
  drawPlainFloor(c, p);
  const Rgb steel = shade(p.metal, -10);
  const int32_t l = px(6), r = px(319), t = px(4), b = px(321), rail = px(7);
  c.fill(l + 5, t + 7, r + 5, b + 7, shade(p.floorBottom, -30));
  c.fill(l, t, r, b, shade(p.floorTop, 12));
  c.fill(l, t, l + rail, b, steel);
  c.fill(r - rail, t, r, b, steel);
  c.fill(l, t, r, t + rail, shade(steel, 20));
  c.fill(l, b - px(3), r, b, shade(steel, -20));
}

// A box's tray from above: a rounded body around the square of positions,
// its floor plain.
void drawNeutralBox(Canvas& c, const Palette& p) {
  drawPlainFloor(c, p);
  const Rgb body = mix(p.metal, Rgb{126, 158, 204}, 0.7);
  const int32_t l = px(12), t = px(12), r = px(322), b = px(322), round = px(10);
  c.fill(l + 6, t + 8, r + 6, b + 8, shade(p.floorBottom, -35));
  c.roundedBox(l, t, r, b, round, body);
  c.fill(px(20), px(20), px(314), px(314), shade(body, 45));
}

// State 1: a sample tube in its place: a blue cap over a filled tube with a
// rounded bottom.
void drawTubeIcon(Canvas& c) {
  c.fill(0, 0, 16, 16, Rgb{250, 250, 250});
  const Rgb outline{40, 70, 130};
  c.ellipse(5, 9, 12, 16, Rgb{70, 130, 225}, &outline);
  c.fill(5, 4, 12, 13, Rgb{70, 130, 225});
  c.fill(5, 4, 12, 7, Rgb{205, 224, 248});
  c.line(5, 4, 5, 13, outline);
  c.line(11, 4, 11, 13, outline);
  c.fill(7, 5, 8, 13, Rgb{235, 242, 252});
  c.fill(4, 1, 13, 4, Rgb{30, 80, 190});
  c.line(4, 3, 13, 3, Rgb{20, 50, 130});
}

// State 2 and above: a sample waiting to go out, an arrow leaving upward.
void drawOutIcon(Canvas& c) {
  c.fill(0, 0, 16, 16, Rgb{255, 236, 170});
  const QevPoint arrow[] = {{8, 1}, {14, 8}, {10, 8}, {10, 14}, {6, 14}, {6, 8}, {2, 8}};
  c.polygon(arrow, 7, Rgb{215, 60, 30});
}

using ViewDrawing = void (*)(Canvas&, const Palette&);

// The three picture sets (qev_v, qev_H, qev_G) of the three views, and the
// state icons. false with a message.
bool writePictures(const std::string& home, const ViewDrawing (&views)[3], std::string* error) {
  const struct {
    char letter;
    Palette palette;
  } sets[] = {
      {'v', {{214, 218, 222}, {176, 181, 188}, {150, 156, 164}, {90, 170, 235}}},
      {'H', {{222, 214, 202}, {186, 176, 162}, {160, 152, 140}, {235, 170, 90}}},
      {'G', {{208, 220, 210}, {170, 186, 174}, {146, 160, 150}, {110, 210, 150}}},
  };
  for (const auto& set : sets)
    for (int v = 0; v < 3; ++v) {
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

}  // namespace

bool writeHomePictures(const std::string& home, std::string* error) {
  static const ViewDrawing views[3] = {drawNeutralTank, drawNeutralRack, drawNeutralBox};
  return writePictures(home, views, error);
}

bool writeDemoPictures(const std::string& home, std::string* error) {
  static const ViewDrawing views[3] = {drawTankView, drawRackView, drawBoxView};
  return writePictures(home, views, error);
}

}  // namespace qevstore
