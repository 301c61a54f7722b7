// What the pictures of HOME/pic are drawn with: a canvas of the platform's
// drawing calls saved as a .bmp file, the palettes of the three picture
// sets, and the writer of a whole set (the backgrounds of the three views in
// each palette, and the two 16 x 16 state icons). pictures.cpp draws the
// neutral backgrounds of a new home on it, demo_pictures.cpp the demo
// tank's.
//
// A view stretches its picture over the whole client area and maps 325
// picture units onto the shorter side, so in a 4:3 window one picture unit
// is kHeight / 325 pixels of a 4:3 picture in both directions. The pictures
// are drawn in those units, around the tank outline of centre (162, 166) and
// radius 150.
#ifndef QEV_HOST_STORE_PICTURE_CANVAS_H
#define QEV_HOST_STORE_PICTURE_CANVAS_H

#include <cmath>
#include <cstdint>
#include <string>

#include "qev/platform.h"

namespace qevstore::pictures {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr double kUnit = kHeight / 325.0;  // pixels per picture unit
constexpr double kPi = 3.14159265358979323846;

// Tank outline of the module's settings, in picture units.
constexpr double kTankX = 162, kTankY = 166, kTankR = 150;

inline int32_t px(double units) { return static_cast<int32_t>(std::lround(units * kUnit)); }

struct Rgb {
  double r, g, b;
};

QevColour colourOf(const Rgb& c);

inline Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline Rgb shade(const Rgb& c, double by) { return Rgb{c.r + by, c.g + by, c.b + by}; }

// The colours of one picture set: the floor and the metal of the tank. The
// three sets differ in tone only, so that each picture mode looks its own.
struct Palette {
  Rgb floorTop, floorBottom, metal, accent;
};

// A bitmap of w x h selected into a memory surface for drawing, saved at the end.
class Canvas {
 public:
  Canvas(int32_t w, int32_t h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool save(const std::string& path) const;

  void fill(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& c);
  // A filled ellipse without outline (pen width 0) or with an outline.
  void ellipse(int32_t l, int32_t t, int32_t r, int32_t b, const Rgb& fillColour, const Rgb* outline = nullptr,
               int32_t penWidth = 1);
  void disc(double cx, double cy, double r, const Rgb& c);
  // A box with corners rounded to the radius.
  void roundedBox(int32_t l, int32_t t, int32_t r, int32_t b, int32_t round, const Rgb& c);
  // An unfilled circle.
  void ring(double cx, double cy, double r, const Rgb& c, int32_t penWidth = 1);
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& c, int32_t penWidth = 1);
  // A filled polygon (through a path and a region).
  void polygon(const QevPoint* points, int count, const Rgb& c);
  // Text of height pixels in a bold face (0: the system font).
  void text(int32_t x, int32_t y, const char* s, const Rgb& c, int32_t height = 0);
  // The width of s in the font of that height.
  int32_t textWidth(const char* s, int32_t height);

  int32_t width, height;
  QevSurface* dc = nullptr;
  QevObject* bitmap = nullptr;
  QevObject* previous = nullptr;
};

// Draws the background of one view in a palette.
using ViewDrawing = void (*)(Canvas&, const Palette&);

// Writes the three picture sets (qev_v, qev_H, qev_G) of the three views,
// each view drawn by views[v] in the set's palette, and the state icons
// webs16.bmp and webs16_jc.bmp into HOME/pic. false with a message.
bool writePictures(const std::string& home, const ViewDrawing (&views)[3], std::string* error);

}  // namespace qevstore::pictures

#endif
