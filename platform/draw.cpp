// Lines, shapes, arcs, paths, regions and 3-D edges.
//
// Coordinates follow the rules the plug-in's drawing code was written for: a
// point (x, y) names a pixel, whose centre is at (x + 0.5, y + 0.5) in Cairo's
// device space; fills cover left <= x < right; an outline drawn in a box
// (left, top, right, bottom) runs through the pixels left .. right-1; a line
// does not paint its end pixel. Arcs run counter-clockwise as seen on the
// screen (y grows downwards), which is the direction of decreasing angle.
//
// One-pixel pens are rasterised here, pixel by pixel, so that a line covers
// exactly the pixels of the line and a raster operation such as XOR touches
// each pixel once. Wider pens and all fills go through Cairo, without
// antialiasing; a raster operation other than copy is then applied through a
// coverage mask.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- raster operations -------------------------------------------------

inline uint32_t rop2(int32_t rop, uint32_t d, uint32_t p) {
  uint32_t r;
  switch (rop) {
    case QEV_R2_BLACK: r = 0; break;
    case 2: r = ~(d | p); break;        // not merge pen
    case 3: r = d & ~p; break;          // mask not pen
    case 4: r = ~p; break;              // not copy pen
    case 5: r = p & ~d; break;          // mask pen not
    case QEV_R2_NOT: r = ~d; break;
    case QEV_R2_XORPEN: r = d ^ p; break;
    case 8: r = ~(d & p); break;        // not mask pen
    case 9: r = d & p; break;           // mask pen
    case 10: r = ~(d ^ p); break;       // not xor pen
    case 11: r = d; break;              // no operation
    case 12: r = d | ~p; break;         // merge not pen
    case 14: r = p | ~d; break;         // merge pen not
    case 15: r = d | p; break;          // merge pen
    case QEV_R2_WHITE: r = 0xFFFFFFu; break;
    default: r = p; break;              // copy pen
  }
  return r & 0xFFFFFFu;
}

// Direct access to the pixels of a surface's target.
struct Pixels {
  cairo_surface_t* image = nullptr;
  uint32_t* data = nullptr;
  int32_t width = 0, height = 0, stride = 0;  // stride in pixels
  int32_t rop = QEV_R2_COPYPEN;
  uint32_t pen = 0;  // Cairo pixel value

  bool open(QevSurface* s, QevColour colour) {
    if (!surfaceContext(s)) return false;
    image = s->crTarget;
    cairo_surface_flush(image);
    data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image));
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
    stride = cairo_image_surface_get_stride(image) / 4;
    rop = s->rop;
    pen = toPixel(colour);
    return data && width > 0 && height > 0;
  }
  ~Pixels() {
    if (data) cairo_surface_mark_dirty(image);
  }
  void plot(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint32_t& d = data[y * stride + x];
    d = rop == QEV_R2_COPYPEN ? pen : rop2(rop, d, pen);
  }
  // Pixels x0 <= x < x1 of row y, already inside the picture.
  void span(int32_t y, int32_t x0, int32_t x1) {
    uint32_t* row = data + static_cast<size_t>(y) * stride;
    if (rop == QEV_R2_COPYPEN) {
      std::fill(row + x0, row + x1, pen);
      return;
    }
    for (int32_t x = x0; x < x1; ++x) row[x] = rop2(rop, row[x], pen);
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

// ---- ellipses ------------------------------------------------------------

// The ellipse of a box in pixel space: the outline's pixel centres run from
// left to right-1 and top to bottom-1.
struct Ellipse {
  double cx, cy, rx, ry;        // pixel space
  double lcx, lcy;              // the box centre, where the rays start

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
};

// Start and end angle of an arc, end < start, counter-clockwise on the screen;
// rays that coincide give the whole ellipse.
void arcAngles(const Ellipse& e, int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys, int32_t xe,
               int32_t ye, double* from, double* to) {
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

// ---- filling paths ---------------------------------------------------------

void addEdge(std::vector<Edge>& edges, double ax, double ay, double bx, double by) {
  if (ay == by || !std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
  if (ay < by) edges.push_back(Edge{ax, ay, by, (bx - ax) / (by - ay), 1});
  else edges.push_back(Edge{bx, by, ay, (ax - bx) / (ay - by), -1});
}

// The path as closed polygons; arcs become chords no more than a tenth of a
// pixel away from the curve.
std::vector<Edge> flatten(const Path& path) {
  std::vector<Edge> edges;
  edges.reserve(path.size() * 4);
  bool has = false;
  double sx = 0, sy = 0, cx = 0, cy = 0;
  auto lineTo = [&](double x, double y) {
    if (has) addEdge(edges, cx, cy, x, y);
    else sx = x, sy = y, has = true;
    cx = x, cy = y;
  };
  auto close = [&] {
    if (has) addEdge(edges, cx, cy, sx, sy);
    cx = sx, cy = sy;
  };
  for (const PathElem& e : path) {
    switch (e.type) {
      case PathElem::Move:
        close();
        has = false;
        lineTo(e.x, e.y);
        break;
      case PathElem::Line: lineTo(e.x, e.y); break;
      case PathElem::Close: close(); break;
      case PathElem::Arc: {
        const double r = std::max(e.rx, e.ry), sweep = std::fabs(e.to - e.from);
        int n = 1;
        if (r > 0.1) n = static_cast<int>(std::ceil(sweep / (2 * std::acos(1 - 0.1 / r))));
        n = std::min(std::max(n, 1), 20000);
        for (int k = 0; k <= n; ++k) {
          const double a = k == n ? e.to : e.from + (e.to - e.from) * k / n;
          lineTo(e.x + e.rx * std::cos(a), e.y + e.ry * std::sin(a));
        }
        break;
      }
    }
  }
  close();
  return edges;
}

std::vector<Edge> sortedEdges(const Path& path) {
  std::vector<Edge> edges = flatten(path);
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  return edges;
}

// Fills the polygon of the edges (sorted by their top): a pixel is inside
// when its centre is (left and top edges inclusive), by the even-odd or the
// non-zero winding rule.
void fillEdges(QevSurface* s, const std::vector<Edge>& edges, QevColour colour, bool evenOdd) {
  if (s->rop == 11 || edges.empty()) return;  // 11: no operation
  Pixels px;
  if (!px.open(s, colour)) return;
  double bottom = edges[0].y1;
  for (const Edge& e : edges) bottom = std::max(bottom, e.y1);
  const double firstRow = std::max(0.0, std::ceil(edges[0].y0 - 0.5));
  const double endRow = std::min<double>(px.height, std::ceil(bottom - 0.5));
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  size_t next = 0;
  for (int32_t y = static_cast<int32_t>(firstRow); y < endRow; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [yc](const Edge* e) { return e->y1 <= yc; }),
                 active.end());
    xs.clear();
    for (const Edge* e : active) xs.emplace_back(e->x0 + (yc - e->y0) * e->slope, e->dir);
    std::sort(xs.begin(), xs.end());
    auto fill = [&](double xa, double xb) {
      const double a = std::max(0.0, std::ceil(xa - 0.5));
      const double b = std::min<double>(px.width, std::ceil(xb - 0.5));
      if (b > a) px.span(y, static_cast<int32_t>(a), static_cast<int32_t>(b));
    };
    if (evenOdd) {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) fill(xs[i].first, xs[i + 1].first);
    } else {
      int winding = 0;
      double from = 0;
      for (const auto& [x, dir] : xs) {
        if (winding == 0) from = x;
        winding += dir;
        if (winding == 0) fill(from, x);
      }
    }
  }
}

void fillPath(QevSurface* s, const Path& path, QevColour colour, bool evenOdd) {
  fillEdges(s, sortedEdges(path), colour, evenOdd);
}

// Fills left <= x < right, top <= y < bottom with the surface's raster operation.
void fillBox(QevSurface* s, int32_t l, int32_t t, int32_t r, int32_t b, QevColour colour) {
  if (s->rop == 11) return;
  Pixels px;
  if (!px.open(s, colour)) return;
  l = std::max(l, 0), t = std::max(t, 0), r = std::min(r, px.width), b = std::min(b, px.height);
  for (int32_t y = t; y < b && l < r; ++y) px.span(y, l, r);
}

// ---- wide pens ------------------------------------------------------------

// Strokes the context's current path in the colour, with the surface's
// raster operation (through a coverage mask unless it is a plain copy); the
// path is consumed.
void strokePath(QevSurface* s, cairo_t* cr, QevColour colour) {
  if (s->rop == QEV_R2_COPYPEN) {
    setSource(cr, colour);
    cairo_stroke(cr);
    return;
  }
  if (s->rop == 11) {  // no operation
    cairo_new_path(cr);
    return;
  }
  double x1, y1, x2, y2;
  cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
  cairo_surface_t* target = s->crTarget;
  const int32_t tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int32_t X0 = static_cast<int32_t>(std::max(0.0, std::floor(x1)));
  const int32_t Y0 = static_cast<int32_t>(std::max(0.0, std::floor(y1)));
  const int32_t X1 = static_cast<int32_t>(std::min<double>(tw, std::ceil(x2)));
  const int32_t Y1 = static_cast<int32_t>(std::min<double>(th, std::ceil(y2)));
  if (X1 <= X0 || Y1 <= Y0) {
    cairo_new_path(cr);
    return;
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, X1 - X0, Y1 - Y0);
  cairo_t* m = cairo_create(mask);
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  cairo_translate(m, -X0, -Y0);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_append_path(m, path);
  cairo_path_destroy(path);
  cairo_new_path(cr);
  cairo_set_line_width(m, cairo_get_line_width(cr));
  cairo_set_line_cap(m, cairo_get_line_cap(cr));
  cairo_set_line_join(m, cairo_get_line_join(cr));
  cairo_stroke(m);
  cairo_destroy(m);
  cairo_surface_flush(mask);

  const unsigned char* mdata = cairo_image_surface_get_data(mask);
  const int mstride = cairo_image_surface_get_stride(mask);
  cairo_surface_flush(target);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  const int stride = cairo_image_surface_get_stride(target) / 4;
  const uint32_t pen = toPixel(colour);
  for (int32_t y = Y0; y < Y1; ++y) {
    const unsigned char* mrow = mdata + (y - Y0) * mstride;
    uint32_t* row = data + static_cast<size_t>(y) * stride;
    for (int32_t x = X0; x < X1; ++x)
      if (mrow[x - X0] >= 0x80) row[x] = rop2(s->rop, row[x], pen);
  }
  cairo_surface_mark_dirty(target);
  cairo_surface_destroy(mask);
}

bool penVisible(const QevSurface* s) { return s->pen && s->pen->penStyle != QEV_PS_NULL; }
bool brushVisible(const QevSurface* s) { return s->brush && !s->brush->brushNull; }
bool widePen(const QevSurface* s) { return s->pen->penWidth > 1; }

void setWidePen(cairo_t* cr, const QevSurface* s) {
  cairo_set_line_width(cr, s->pen->penWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

Path ellipsePath(const Ellipse& e) {
  return Path{PathElem{PathElem::Arc, e.cx + 0.5, e.cy + 0.5, e.rx, e.ry, 0, -2 * kPi}, PathElem{PathElem::Close}};
}

// A straight line with the current pen, the end pixel excluded.
void drawLine(QevSurface* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!penVisible(s)) return;
  if (!widePen(s)) {
    Pixels px;
    if (px.open(s, s->pen->penColour)) rasterLine(px, x0, y0, x1, y1, false);
    return;
  }
  cairo_t* cr = surfaceContext(s);
  if (!cr) return;
  setWidePen(cr, s);
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  strokePath(s, cr, s->pen->penColour);
}

void drawArc(QevSurface* s, const Ellipse& e, double from, double to) {
  if (!penVisible(s)) return;
  const bool closed = from - to >= 2 * kPi - 1e-12;
  if (!widePen(s)) {
    Pixels px;
    if (px.open(s, s->pen->penColour)) rasterArc(px, e, from, to, closed);
    return;
  }
  cairo_t* cr = surfaceContext(s);
  if (!cr) return;
  setWidePen(cr, s);
  appendPath(cr, Path{PathElem{PathElem::Arc, e.cx + 0.5, e.cy + 0.5, e.rx, e.ry, from, to}});
  if (closed) cairo_close_path(cr);
  strokePath(s, cr, s->pen->penColour);
}

void pathAddPoint(QevSurface* s) {
  if (!s->pathHasPoint) {
    s->path.push_back(PathElem{PathElem::Move, s->current.x + 0.5, s->current.y + 0.5});
    s->pathHasPoint = true;
  }
}

// The closed figures of a path: every figure is closed before the next begins.
Path closedFigures(const Path& path) {
  Path out;
  out.reserve(path.size() + 4);
  bool open = false;
  for (const PathElem& e : path) {
    if (e.type == PathElem::Move && open) out.push_back(PathElem{PathElem::Close});
    if (e.type == PathElem::Close) open = false;
    else open = true;
    out.push_back(e);
  }
  if (open) out.push_back(PathElem{PathElem::Close});
  return out;
}

// System colours of the classic 3-D look.
constexpr QevColour kHighlight = QEV_RGB(0xFF, 0xFF, 0xFF);
constexpr QevColour kLight = QEV_RGB(0xE3, 0xE3, 0xE3);
constexpr QevColour kShadow = QEV_RGB(0xA0, 0xA0, 0xA0);
constexpr QevColour kDarkShadow = QEV_RGB(0x69, 0x69, 0x69);
constexpr QevColour kFace = QEV_RGB(0xF0, 0xF0, 0xF0);
constexpr QevColour kWindow = QEV_RGB(0xFF, 0xFF, 0xFF);
constexpr QevColour kFrame = QEV_RGB(0, 0, 0);

constexpr uint32_t kBfDiagonal = 0x0010, kBfMiddle = 0x0800, kBfSoft = 0x1000, kBfAdjust = 0x2000,
                   kBfFlat = 0x4000, kBfMono = 0x8000;

// One ring of an edge: the top and left sides in one colour, then the bottom
// and right sides (which own the two far corners) in the other; the
// rectangle shrinks by one pixel on each side drawn.
void edgeRing(cairo_t* cr, QevRect& r, uint32_t flags, QevColour topLeft, QevColour bottomRight) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  auto fill = [cr](int32_t l, int32_t t, int32_t rr, int32_t b, QevColour c) {
    if (rr <= l || b <= t) return;
    setSource(cr, c);
    cairo_rectangle(cr, l, t, rr - l, b - t);
    cairo_fill(cr);
  };
  if (flags & QEV_BF_TOP) fill(r.left, r.top, r.right, r.top + 1, topLeft);
  if (flags & QEV_BF_LEFT) fill(r.left, r.top, r.left + 1, r.bottom, topLeft);
  if (flags & QEV_BF_BOTTOM) fill(r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
  if (flags & QEV_BF_RIGHT) fill(r.right - 1, r.top, r.right, r.bottom, bottomRight);
  if (flags & QEV_BF_TOP) ++r.top;
  if (flags & QEV_BF_LEFT) ++r.left;
  if (flags & QEV_BF_BOTTOM) --r.bottom;
  if (flags & QEV_BF_RIGHT) --r.right;
}

}  // namespace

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

extern "C" {

int32_t qev_fill_rect(QevSurface* surface, const QevRect* rect, QevObject* brush) {
  if (!surfaceLive(surface) || !rect || !objectLive(brush) || brush->kind != Kind::Brush) return 0;
  if (g_recording) {
    qev::DrawOp& r = recordOp(surface, "fill_rect", {rect->left, rect->top, rect->right, rect->bottom});
    r.brushNull = brush->brushNull;
    r.brushColour = brush->brushColour;
  }
  if (brush->brushNull || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  cairo_t* cr = surfaceContext(surface);
  if (!cr) return 0;
  setSource(cr, brush->brushColour);
  cairo_rectangle(cr, rect->left, rect->top, double(rect->right) - rect->left, double(rect->bottom) - rect->top);
  cairo_fill(cr);
  return 1;
}

int32_t qev_rectangle(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "rectangle", {left, top, right, bottom});
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (surface->pathOpen) {
    Path& p = surface->path;
    const double l = left + 0.5, t = top + 0.5, r = right - 0.5, b = bottom - 0.5;
    p.push_back(PathElem{PathElem::Move, l, t});
    p.push_back(PathElem{PathElem::Line, l, b});  // counter-clockwise, as GDI adds it
    p.push_back(PathElem{PathElem::Line, r, b});
    p.push_back(PathElem{PathElem::Line, r, t});
    p.push_back(PathElem{PathElem::Close});
    surface->pathHasPoint = false;
    return 1;
  }
  if (right - left < 2 || bottom - top < 2) return 1;
  cairo_t* cr = surfaceContext(surface);
  if (!cr) return 0;
  if (!penVisible(surface)) {
    // Without an outline the fill stops one pixel short on the right and bottom.
    if (brushVisible(surface)) fillBox(surface, left, top, right - 1, bottom - 1, surface->brush->brushColour);
    return 1;
  }
  if (brushVisible(surface))
    fillBox(surface, left + 1, top + 1, right - 1, bottom - 1, surface->brush->brushColour);
  if (!widePen(surface)) {
    Pixels px;
    if (!px.open(surface, surface->pen->penColour)) return 0;
    const int32_t r = right - 1, b = bottom - 1;
    rasterLine(px, left, top, r, top, false);
    rasterLine(px, r, top, r, b, false);
    rasterLine(px, r, b, left, b, false);
    rasterLine(px, left, b, left, top, false);
    return 1;
  }
  setWidePen(cr, surface);
  cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1.0, bottom - top - 1.0);
  strokePath(surface, cr, surface->pen->penColour);
  return 1;
}

int32_t qev_ellipse(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "ellipse", {left, top, right, bottom});
  const Ellipse e(left, top, right, bottom);
  if (surface->pathOpen) {
    surface->path.push_back(PathElem{PathElem::Move, e.px(0) + 0.5, e.py(0) + 0.5});
    surface->path.push_back(PathElem{PathElem::Arc, e.cx + 0.5, e.cy + 0.5, e.rx, e.ry, 0, -2 * kPi});
    surface->path.push_back(PathElem{PathElem::Close});
    surface->pathHasPoint = false;
    return 1;
  }
  if (std::abs(int64_t(right) - left) < 2 || std::abs(int64_t(bottom) - top) < 2) return 1;
  cairo_t* cr = surfaceContext(surface);
  if (!cr) return 0;
  if (brushVisible(surface)) fillPath(surface, ellipsePath(e), surface->brush->brushColour, false);
  drawArc(surface, e, 0, -2 * kPi);
  return 1;
}

int32_t qev_move_to(QevSurface* surface, int32_t x, int32_t y, QevPoint* previous) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "move_to", {x, y});
  if (previous) *previous = surface->current;
  surface->current = QevPoint{x, y};
  if (surface->pathOpen) {
    surface->path.push_back(PathElem{PathElem::Move, x + 0.5, y + 0.5});
    surface->pathHasPoint = true;
  }
  return 1;
}

int32_t qev_line_to(QevSurface* surface, int32_t x, int32_t y) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "line_to", {x, y});
  if (surface->pathOpen) {
    pathAddPoint(surface);
    surface->path.push_back(PathElem{PathElem::Line, x + 0.5, y + 0.5});
  } else {
    drawLine(surface, surface->current.x, surface->current.y, x, y);
  }
  surface->current = QevPoint{x, y};
  return 1;
}

int32_t qev_arc(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart,
                int32_t yStart, int32_t xEnd, int32_t yEnd) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "arc", {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
  const Ellipse e(left, top, right, bottom);
  double from, to;
  arcAngles(e, left, top, right, bottom, xStart, yStart, xEnd, yEnd, &from, &to);
  if (surface->pathOpen) {
    // An arc in a path is a figure of its own.
    surface->path.push_back(PathElem{PathElem::Move, e.px(from) + 0.5, e.py(from) + 0.5});
    surface->path.push_back(PathElem{PathElem::Arc, e.cx + 0.5, e.cy + 0.5, e.rx, e.ry, from, to});
    surface->pathHasPoint = true;
    return 1;
  }
  drawArc(surface, e, from, to);
  return 1;
}

int32_t qev_arc_to(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart,
                   int32_t yStart, int32_t xEnd, int32_t yEnd) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "arc_to", {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
  const Ellipse e(left, top, right, bottom);
  double from, to;
  arcAngles(e, left, top, right, bottom, xStart, yStart, xEnd, yEnd, &from, &to);
  const QevPoint start = e.point(from);
  if (surface->pathOpen) {
    pathAddPoint(surface);
    // Cairo joins the current point to the arc's start with a line.
    surface->path.push_back(PathElem{PathElem::Arc, e.cx + 0.5, e.cy + 0.5, e.rx, e.ry, from, to});
  } else {
    drawLine(surface, surface->current.x, surface->current.y, start.x, start.y);
    drawArc(surface, e, from, to);
  }
  surface->current = e.point(to);
  return 1;
}

int32_t qev_begin_path(QevSurface* surface) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "begin_path", {});
  surface->path.clear();
  surface->pathOpen = true;
  surface->pathDone = false;
  surface->pathHasPoint = false;
  return 1;
}

int32_t qev_end_path(QevSurface* surface) {
  if (!surfaceLive(surface)) return 0;
  if (g_recording) recordOp(surface, "end_path", {});
  if (!surface->pathOpen) return 0;
  surface->pathOpen = false;
  surface->pathDone = true;
  return 1;
}

QevObject* qev_path_to_region(QevSurface* surface) {
  if (!surfaceLive(surface)) return nullptr;
  if (g_recording) recordOp(surface, "path_to_region", {});
  if (!surface->pathDone) return nullptr;
  Path path = closedFigures(surface->path);
  surface->path.clear();
  surface->pathDone = false;
  surface->pathHasPoint = false;
  std::vector<Edge> edges = sortedEdges(path);
  if (edges.empty()) return nullptr;
  double x1 = edges[0].x0, x2 = x1, y1 = edges[0].y0, y2 = edges[0].y1;
  for (const Edge& e : edges) {
    const double xb = e.x0 + (e.y1 - e.y0) * e.slope;
    x1 = std::min({x1, e.x0, xb});
    x2 = std::max({x2, e.x0, xb});
    y2 = std::max(y2, e.y1);
  }
  if (!(x2 > x1 && y2 > y1)) return nullptr;
  auto o = std::make_unique<QevObject>(Kind::Region);
  o->edges = std::move(edges);
  auto clampInt = [](double v) { return static_cast<int32_t>(std::max(-1e9, std::min(1e9, v))); };
  o->bounds = QevRect{clampInt(std::floor(x1)), clampInt(std::floor(y1)), clampInt(std::ceil(x2)),
                      clampInt(std::ceil(y2))};
  return registerObject(std::move(o));
}

int32_t qev_paint_region(QevSurface* surface, QevObject* region) {
  if (!surfaceLive(surface) || !objectLive(region) || region->kind != Kind::Region) return 0;
  if (g_recording) {
    const QevRect& b = region->bounds;
    recordOp(surface, "paint_region", {b.left, b.top, b.right, b.bottom});
  }
  if (!brushVisible(surface)) return 1;
  fillEdges(surface, region->edges, surface->brush->brushColour, true);
  return 1;
}

int32_t qev_draw_edge(QevSurface* surface, QevRect* rect, uint32_t edge, uint32_t flags) {
  if (!surfaceLive(surface) || !rect) return 0;
  if (g_recording)
    recordOp(surface, "draw_edge", {rect->left, rect->top, rect->right, rect->bottom, static_cast<int32_t>(edge),
                                    static_cast<int32_t>(flags)});
  cairo_t* cr = surfaceContext(surface);
  if (!cr) return 0;
  if (flags & kBfDiagonal) return 1;  // diagonal edges are not drawn by this platform

  QevColour outerTL = 0, outerBR = 0, innerTL = 0, innerBR = 0;
  const bool outer = edge & (QEV_BDR_RAISEDOUTER | QEV_BDR_SUNKENOUTER);
  const bool inner = edge & (QEV_BDR_RAISEDINNER | QEV_BDR_SUNKENINNER);
  if (flags & kBfMono) {
    outerTL = outerBR = kFrame;
    innerTL = innerBR = kWindow;
  } else if (flags & kBfFlat) {
    outerTL = outerBR = kShadow;
    innerTL = innerBR = kFace;
  } else {
    const bool soft = flags & kBfSoft;
    if (edge & QEV_BDR_RAISEDOUTER) {
      outerTL = soft ? kHighlight : kLight;
      outerBR = kDarkShadow;
    } else {
      outerTL = soft ? kDarkShadow : kShadow;
      outerBR = kHighlight;
    }
    if (edge & QEV_BDR_RAISEDINNER) {
      innerTL = soft ? kLight : kHighlight;
      innerBR = kShadow;
    } else {
      innerTL = soft ? kShadow : kDarkShadow;
      innerBR = kLight;
    }
  }
  QevRect r = *rect;
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  if (outer) edgeRing(cr, r, flags, outerTL, outerBR);
  if (inner) edgeRing(cr, r, flags, innerTL, innerBR);
  if ((flags & kBfMiddle) && r.right > r.left && r.bottom > r.top) {
    setSource(cr, (flags & kBfMono) ? kWindow : kFace);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
  }
  if (flags & kBfAdjust) *rect = r;
  return 1;
}

}  // extern "C"
