// The neutral pictures of a new home's HOME/pic (`qevstore init`): the
// backgrounds of the three views, a tank outline, a rack frame and a box
// tray with no positions painted in, so that any node type lays its
// elements onto a clean picture.
#include "host/store/pictures.h"

#include "host/store/picture_canvas.h"

namespace qevstore {
namespace {

using namespace pictures;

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

}  // namespace

bool writeHomePictures(const std::string& home, std::string* error) {
  static const ViewDrawing views[3] = {drawNeutralTank, drawNeutralRack, drawNeutralBox};
  return writePictures(home, views, error);
}

}  // namespace qevstore
