// The pixel rules of outlines and fills (see raster.h): one-pixel pens set
// the pixels of the line themselves; wider pens and every fill go through
// Cairo, without antialiasing (a figure filled before, from the spans of
// Cairo's first fill of it: fill_spans.cpp).
#include "raster.h"

using namespace qev::detail;

namespace {

// Direct access to the pixels of a surface's target, to draw one-pixel lines.
struct Pixels {
  cairo_surface_t* image = nullptr;
  uint32_t* data = nullptr;
  int32_t width = 0, height = 0, stride = 0;  // stride in pixels
  uint32_t pen = 0;                           // Cairo pixel value

  bool open(QevSurface* s, QevColour colour) {
    if (!surfaceContext(s)) return false;
    image = s->crTarget;
    cairo_surface_flush(image);
    data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image));
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
    stride = cairo_image_surface_get_stride(image) / 4;
    pen = toPixel(colour);
    return data && width > 0 && height > 0;
  }
  ~Pixels() {
    if (data) cairo_surface_mark_dirty(image);
  }
  void plot(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    data[y * stride + x] = pen;
  }
};

// The pixels of the line from (x0, y0) towards (x1, y1): one per step along
// the major axis, the minor coordinate rounded; the end pixel only on request.
// Only the steps that fall inside the picture are visited.
void rasterLine(Pixels& px, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool withEnd) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int64_t n = std::max(adx, ady);
  if (n == 0) {
    if (withEnd) px.plot(x0, y0);
    return;
  }
  const int64_t count = withEnd ? n + 1 : n;
  const bool xMajor = adx >= ady;
  const int64_t start = xMajor ? x0 : y0;
  const int64_t step = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t limit = xMajor ? px.width : px.height;
  int64_t first, last;  // steps [first, last) keep the major coordinate inside
  if (step > 0) {
    first = std::max<int64_t>(0, -start);
    last = std::min<int64_t>(count, limit - start);
  } else {
    first = std::max<int64_t>(0, start - (limit - 1));
    last = std::min<int64_t>(count, start + 1);
  }
  if (first >= last) return;
  // Step i has the minor offset round(i * minorDelta / n), halves rounded
  // up: the quotient q and remainder r of (2 i minorDelta + n) / 2n, kept
  // up to date without dividing.
  const int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t minorDelta = xMajor ? ady : adx;
  const __int128 num = static_cast<__int128>(2 * first) * minorDelta + n;
  int64_t q = static_cast<int64_t>(num / (2 * n));
  int64_t r = static_cast<int64_t>(num % (2 * n));
  const int64_t minorStart = xMajor ? y0 : x0;
  // The minor coordinate moves one way, so when both ends of the visited
  // steps lie inside the picture every step does, and the pixels are set
  // without a check each: most lines of a drawing lie inside.
  const int64_t minorLimit = xMajor ? px.height : px.width;
  const __int128 lastNum = static_cast<__int128>(2 * (last - 1)) * minorDelta + n;
  const int64_t minorFirst = minorStart + minorStep * q;
  const int64_t minorLast = minorStart + minorStep * static_cast<int64_t>(lastNum / (2 * n));
  if (minorFirst >= 0 && minorFirst < minorLimit && minorLast >= 0 && minorLast < minorLimit) {
    const int64_t majorStride = xMajor ? step : step * px.stride;
    const int64_t minorStride = xMajor ? minorStep * px.stride : minorStep;
    const int64_t major0 = start + step * first;
    uint32_t* p = xMajor ? px.data + minorFirst * px.stride + major0 : px.data + major0 * px.stride + minorFirst;
    for (int64_t i = first; i < last; ++i) {
      *p = px.pen;
      p += majorStride;
      r += 2 * minorDelta;
      if (r >= 2 * n) {
        r -= 2 * n;
        p += minorStride;
      }
    }
    return;
  }
  for (int64_t i = first; i < last; ++i) {
    const int64_t major = start + step * i;
    const int64_t minor = minorStart + minorStep * q;
    if (xMajor) px.plot(major, minor);
    else px.plot(minor, major);
    r += 2 * minorDelta;
    if (r >= 2 * n) {
      r -= 2 * n;
      ++q;
    }
  }
}

// A one-pixel outline along the ellipse from angle `from` down to `to`,
// as a chain of short lines between the rounded points.
void rasterArc(Pixels& px, const Ellipse& e, double from, double to, bool closed) {
  const double sweep = from - to;
  const double length = sweep * std::max(e.rx, e.ry);
  const int steps = static_cast<int>(std::min(20000.0, std::max(4.0, std::ceil(length))));
  QevPoint prev = e.point(from);
  for (int k = 1; k <= steps; ++k) {
    const QevPoint p = e.point(k == steps ? to : from - sweep * k / steps);
    if (p.x == prev.x && p.y == prev.y) continue;
    rasterLine(px, prev.x, prev.y, p.x, p.y, false);
    prev = p;
  }
  if (!closed) px.plot(prev.x, prev.y);
  else if (e.rx == 0 && e.ry == 0) px.plot(prev.x, prev.y);
}

bool widePen(const QevSurface* s) { return s->pen->penWidth > 1; }

// A context for a wide pen's stroke: its width, round caps and joins, its colour.
cairo_t* widePenContext(QevSurface* s) {
  cairo_t* cr = surfaceContext(s);
  if (!cr) return nullptr;
  cairo_set_line_width(cr, s->pen->penWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setSource(cr, s->pen->penColour);
  return cr;
}

}  // namespace

void qev::detail::arcAngles(const Ellipse& e, int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys,
                            int32_t xe, int32_t ye, double* from, double* to) {
  *from = e.angle(xs, ys);
  *to = e.angle(xe, ye);
  // Rays compared exactly, in doubled coordinates relative to the box centre.
  const int64_t sx = 2 * int64_t(xs) - l - r, sy = 2 * int64_t(ys) - t - b;
  const int64_t ex = 2 * int64_t(xe) - l - r, ey = 2 * int64_t(ye) - t - b;
  const bool same = sx * ey - sy * ex == 0 && sx * ex + sy * ey > 0;
  if (same || *to == *from) {
    *to = *from - 2 * kPi;
    return;
  }
  while (*to >= *from) *to -= 2 * kPi;
  while (*to < *from - 2 * kPi) *to += 2 * kPi;
}

void qev::detail::strokeLine(QevSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!penVisible(s)) return;
  if (!widePen(s)) {
    Pixels px;
    if (px.open(s, s->pen->penColour)) rasterLine(px, x0, y0, x1, y1, false);
    return;
  }
  cairo_t* cr = widePenContext(s);
  if (!cr) return;
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_stroke(cr);
}

void qev::detail::strokeArc(QevSurface* s, const Ellipse& e, double from, double to) {
  if (!penVisible(s)) return;
  const bool closed = from - to >= 2 * kPi - 1e-12;
  if (!widePen(s)) {
    Pixels px;
    if (px.open(s, s->pen->penColour)) rasterArc(px, e, from, to, closed);
    return;
  }
  cairo_t* cr = widePenContext(s);
  if (!cr) return;
  appendPath(cr, Path{e.arc(from, to)});
  if (closed) cairo_close_path(cr);
  cairo_stroke(cr);
}

void qev::detail::strokeBox(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!penVisible(s)) return;
  if (!widePen(s)) {
    Pixels px;
    if (!px.open(s, s->pen->penColour)) return;
    const int32_t r = right - 1, b = bottom - 1;
    rasterLine(px, left, top, r, top, false);
    rasterLine(px, r, top, r, b, false);
    rasterLine(px, r, b, left, b, false);
    rasterLine(px, left, b, left, top, false);
    return;
  }
  cairo_t* cr = widePenContext(s);
  if (!cr) return;
  cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1.0, bottom - top - 1.0);
  cairo_stroke(cr);
}

void qev::detail::fillBox(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom, QevColour colour) {
  if (right <= left || bottom <= top) return;
  cairo_t* cr = surfaceContext(s);
  if (!cr) return;
  setSource(cr, colour);
  cairo_rectangle(cr, left, top, double(right) - left, double(bottom) - top);
  cairo_fill(cr);
}

void qev::detail::fillPath(QevSurface* s, const Path& path, QevColour colour, cairo_fill_rule_t rule) {
  cairo_t* cr = surfaceContext(s);
  if (!cr) return;
  if (fillFromSpans(s->crTarget, path, colour, rule)) return;
  setSource(cr, colour);
  addFigure(cr, path, rule);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void qev::detail::addFigure(cairo_t* cr, const Path& path, cairo_fill_rule_t rule) {
  cairo_save(cr);
  cairo_translate(cr, -kTieShift, -kTieShift);
  appendPath(cr, path);
  cairo_restore(cr);
  cairo_set_fill_rule(cr, rule);
}

void qev::detail::appendPath(cairo_t* cr, const Path& path) {
  for (const PathElem& e : path) {
    switch (e.type) {
      case PathElem::Move: cairo_move_to(cr, e.x, e.y); break;
      case PathElem::Line: cairo_line_to(cr, e.x, e.y); break;
      case PathElem::Close: cairo_close_path(cr); break;
      case PathElem::Arc:
        if (e.rx > 1e-9 && e.ry > 1e-9) {
          cairo_save(cr);
          cairo_translate(cr, e.x, e.y);
          cairo_scale(cr, e.rx, e.ry);
          cairo_arc_negative(cr, 0, 0, 1, e.from, e.to);
          cairo_restore(cr);
        } else {
          // A flat ellipse: its arc is a line back and forth.
          const int steps = 8;
          for (int k = 0; k <= steps; ++k) {
            const double a = e.from + (e.to - e.from) * k / steps;
            const double x = e.x + e.rx * std::cos(a), y = e.y + e.ry * std::sin(a);
            if (k == 0 && !cairo_has_current_point(cr)) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
          }
        }
        break;
    }
  }
}
