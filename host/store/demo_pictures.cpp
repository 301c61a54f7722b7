// The detailed pictures of the demo tank (`qevstore demo`): the tank lid
// with the level gauge, its 13-box rack in the open tank, its 10 x 10 box
// with the tube holes, drawn around the element layouts of the demo's node
// types.
#include "host/store/demo_pictures.h"

#include <cmath>
#include <cstdint>

#include "host/store/picture_canvas.h"

namespace qevstore {
namespace {

using namespace pictures;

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

}  // namespace

bool writeDemoPictures(const std::string& home, std::string* error) {
  static const ViewDrawing views[3] = {drawTankView, drawRackView, drawBoxView};
  return writePictures(home, views, error);
}

}  // namespace qevstore
