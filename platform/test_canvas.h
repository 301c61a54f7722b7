// Shared by the platform tests: a memory surface drawing into a bitmap of a
// given size, and pixel queries on it.
#ifndef QEV_PLATFORM_TEST_CANVAS_H
#define QEV_PLATFORM_TEST_CANVAS_H

#include <set>
#include <utility>

#include "qev/platform.h"

namespace qev::test {

constexpr QevColour kWhite = QEV_RGB(255, 255, 255);
constexpr QevColour kBlack = QEV_RGB(0, 0, 0);
constexpr QevColour kRed = QEV_RGB(255, 0, 0);
constexpr QevColour kGreen = QEV_RGB(0, 255, 0);
constexpr QevColour kBlue = QEV_RGB(0, 0, 255);

using PixelSet = std::set<std::pair<int, int>>;

// Owns its surface and bitmap, so copying is off: two copies would delete the same handles.
struct Canvas {
  QevSurface* surface = nullptr;
  QevObject* bitmap = nullptr;
  QevObject* initial = nullptr;
  int width, height;

  Canvas(int w, int h, QevColour background = kWhite) : width(w), height(h) {
    surface = qev_surface_create_compatible(nullptr);
    bitmap = qev_bitmap_create_compatible(surface, w, h);
    // The bitmap selected before is kept so that the destructor can put it back.
    initial = qev_select_object(surface, bitmap);
    fill(background);
  }
  ~Canvas() {
    // The bitmap is deselected before it is deleted, and the surface goes last because the
    // deselection needs it.
    qev_select_object(surface, initial);
    qev_delete_object(bitmap);
    qev_surface_delete(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Right and bottom are exclusive, so width and height cover the whole bitmap.
  void fill(QevColour c) { fillRect(QevRect{0, 0, width, height}, c); }
  void fillRect(QevRect r, QevColour c) {
    QevObject* brush = qev_brush_create_solid(c);
    // The brush is passed, not selected, so the surface keeps its own brush and this one can be
    // deleted at once.
    qev_fill_rect(surface, &r, brush);
    qev_delete_object(brush);
  }
  QevColour at(int x, int y) const { return qev_bitmap_get_pixel(bitmap, x, y); }
  // Every pixel that is not the colour.
  PixelSet pixelsNot(QevColour c) const {
    PixelSet out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) != c) out.insert({x, y});
    return out;
  }
  PixelSet pixelsOf(QevColour c) const {
    // Pixels are (x, y) pairs, column first.
    PixelSet out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) == c) out.insert({x, y});
    return out;
  }
};

// Selects an object for the lifetime of the guard, then deletes it.
struct Selected {
  // The surface must outlive the guard, whose destructor still uses it. Guards on one surface have
  // to end in reverse order of creation, which block scope gives.
  QevSurface* surface;
  QevObject* object;
  QevObject* previous;
  Selected(QevSurface* s, QevObject* o) : surface(s), object(o), previous(qev_select_object(s, o)) {}
  ~Selected() {
    // Puts the previous object back first, so that the object is no longer selected when it is
    // deleted.
    qev_select_object(surface, previous);
    qev_delete_object(object);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
};

}  // namespace qev::test

#endif
