// Shared by the drawing files of libqev_platform (shapes.cpp, lines.cpp,
// paths.cpp): the pixel rules of outlines and fills, the geometry of ellipses
// and arcs, and the building of a surface's path.
//
// Coordinates follow the rules the plug-in's drawing code was written for: a
// point (x, y) names a pixel, whose centre is at (x + 0.5, y + 0.5) in Cairo's
// device space; fills cover left <= x < right; an outline drawn in a box
// (left, top, right, bottom) runs through the pixels left .. right-1; a line
// does not paint its end pixel. Arcs run counter-clockwise as seen on the
// screen (y grows downwards), which is the direction of decreasing angle.
#ifndef QEV_PLATFORM_RASTER_H
#define QEV_PLATFORM_RASTER_H

#include <algorithm>
#include <cmath>

#include "platform_internal.h"

namespace qev::detail {

constexpr double kPi = 3.14159265358979323846;

// The ellipse of a box in pixel space: the outline's pixel centres run from
// left to right-1 and top to bottom-1.
struct Ellipse {
  double cx, cy, rx, ry;  // pixel space
  double lcx, lcy;        // the box centre, where the rays start

  Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    cx = (double(l) + r - 1) / 2;
    cy = (double(t) + b - 1) / 2;
    rx = std::max(0.0, (double(r) - l - 1) / 2);
    ry = std::max(0.0, (double(b) - t - 1) / 2);
    lcx = (double(l) + r) / 2;
    lcy = (double(t) + b) / 2;
  }

  // The parameter angle where the ray from the box centre through (x, y)
  // meets the ellipse.
  double angle(int32_t x, int32_t y) const {
    const double dx = x - lcx, dy = y - lcy;
    if (rx > 0 && ry > 0) return std::atan2(dy * rx, dx * ry);
    return std::atan2(dy, dx);
  }
  double px(double a) const { return cx + rx * std::cos(a); }
  double py(double a) const { return cy + ry * std::sin(a); }
  QevPoint point(double a) const {
    return QevPoint{static_cast<int32_t>(std::floor(px(a) + 0.5)), static_cast<int32_t>(std::floor(py(a) + 0.5))};
  }
  // The whole ellipse (or the part from `from` down to `to`) as a path
  // element in device space.
  PathElem arc(double from = 0, double to = -2 * kPi) const {
    return PathElem{PathElem::Arc, cx + 0.5, cy + 0.5, rx, ry, from, to};
  }
};

// Start and end angle of an arc, end < start, counter-clockwise on the screen;
// rays that coincide give the whole ellipse.
void arcAngles(const Ellipse& e, int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys, int32_t xe,
               int32_t ye, double* from, double* to);

inline bool penVisible(const QevSurface* s) { return s->pen && s->pen->penStyle != QEV_PS_NULL; }
inline bool brushVisible(const QevSurface* s) { return s->brush && !s->brush->brushNull; }

// ---- outlines (raster.cpp), with the current pen ----
// One-pixel pens are rasterised pixel by pixel, so that a line covers exactly
// the pixels of the line; wider pens are stroked by Cairo with round caps and
// joins. A null pen draws nothing.
// A straight line, the end pixel excluded.
void strokeLine(QevSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The arc from angle `from` down to `to`; a sweep of a whole turn is closed.
void strokeArc(QevSurface* s, const Ellipse& e, double from, double to);
// The outline of a box through the pixels left .. right-1, top .. bottom-1.
void strokeBox(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom);

// ---- fills (raster.cpp), through Cairo without antialiasing ----
// A pixel is filled when its centre is inside.
void fillBox(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom, QevColour colour);
void fillPath(QevSurface* s, const Path& path, QevColour colour, cairo_fill_rule_t rule);
// Makes the path the figure of the context's next fill, with the tie rule
// below and the fill rule: every fill of a figure goes through it, so that
// the spans kept of one fill are those of the next.
void addFigure(cairo_t* cr, const Path& path, cairo_fill_rule_t rule);

// Cairo samples pixel centres. A centre that lies exactly on an edge is to
// be inside on the left and top of a figure and outside on its right and
// bottom; moving the figure up and left by Cairo's finest step (1/256 of a
// pixel) settles every such tie that way.
constexpr double kTieShift = 1.0 / 256;

// Sets the pixels of the path's fill on an RGB24 image from the spans that
// Cairo's fill of the same figure gave the first time (fill_spans.cpp);
// false when the fill is left to Cairo.
bool fillFromSpans(cairo_surface_t* image, const Path& path, QevColour colour, cairo_fill_rule_t rule);

// ---- the path of a surface between begin and end (paths.cpp) ----
// Each adds to the open path what the primitive of the same name draws.
void pathMoveTo(QevSurface* s, int32_t x, int32_t y);
void pathLineTo(QevSurface* s, int32_t x, int32_t y);
void pathRectangle(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom);
void pathEllipse(QevSurface* s, const Ellipse& e);
// An arc of its own (qev_arc) or joined to the current point (qev_arc_to).
void pathArc(QevSurface* s, const Ellipse& e, double from, double to, bool joined);

}  // namespace qev::detail

#endif
