// Paths and regions: between qev_begin_path and qev_end_path the lines,
// arcs and shapes of a surface build its path; the closed path becomes a
// region, which is filled by the even-odd rule.
#include "raster.h"

using namespace qev::detail;

namespace {

// Starts a figure at the current point unless one is under way.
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

int32_t clampInt(double v) { return static_cast<int32_t>(std::max(-1e9, std::min(1e9, v))); }

}  // namespace

void qev::detail::pathMoveTo(QevSurface* s, int32_t x, int32_t y) {
  s->path.push_back(PathElem{PathElem::Move, x + 0.5, y + 0.5});
  s->pathHasPoint = true;
}

void qev::detail::pathLineTo(QevSurface* s, int32_t x, int32_t y) {
  pathAddPoint(s);
  s->path.push_back(PathElem{PathElem::Line, x + 0.5, y + 0.5});
}

void qev::detail::pathRectangle(QevSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Path& p = s->path;
  const double l = left + 0.5, t = top + 0.5, r = right - 0.5, b = bottom - 0.5;
  p.push_back(PathElem{PathElem::Move, l, t});
  p.push_back(PathElem{PathElem::Line, l, b});  // counter-clockwise, as GDI adds it
  p.push_back(PathElem{PathElem::Line, r, b});
  p.push_back(PathElem{PathElem::Line, r, t});
  p.push_back(PathElem{PathElem::Close});
  s->pathHasPoint = false;
}

void qev::detail::pathEllipse(QevSurface* s, const Ellipse& e) {
  s->path.push_back(PathElem{PathElem::Move, e.px(0) + 0.5, e.py(0) + 0.5});
  s->path.push_back(e.arc());
  s->path.push_back(PathElem{PathElem::Close});
  s->pathHasPoint = false;
}

void qev::detail::pathArc(QevSurface* s, const Ellipse& e, double from, double to, bool joined) {
  if (joined) {
    // Cairo joins the current point to the arc's start with a line.
    pathAddPoint(s);
  } else {
    // An arc in a path is a figure of its own.
    s->path.push_back(PathElem{PathElem::Move, e.px(from) + 0.5, e.py(from) + 0.5});
    s->pathHasPoint = true;
  }
  s->path.push_back(e.arc(from, to));
}

extern "C" {

int32_t qev_begin_path(QevSurface* surface) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "begin_path", {});
  surface->path.clear();
  surface->pathOpen = true;
  surface->pathDone = false;
  surface->pathHasPoint = false;
  return 1;
}

int32_t qev_end_path(QevSurface* surface) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "end_path", {});
  if (!surface->pathOpen) return 0;
  surface->pathOpen = false;
  surface->pathDone = true;
  return 1;
}

QevObject* qev_path_to_region(QevSurface* surface) {
  if (!surfaceLive(surface)) return nullptr;
  if (surface->recorder) recordOp(surface, "path_to_region", {});
  if (!surface->pathDone) return nullptr;
  Path figures = closedFigures(surface->path);
  surface->path.clear();
  surface->pathDone = false;
  surface->pathHasPoint = false;
  cairo_t* cr = surfaceContext(surface);
  if (!cr) return nullptr;
  appendPath(cr, figures);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_new_path(cr);
  if (!(x2 > x1 && y2 > y1)) return nullptr;  // nothing could be inside
  auto o = std::make_unique<QevObject>(Kind::Region);
  o->figures = std::move(figures);
  o->bounds = QevRect{clampInt(std::floor(x1)), clampInt(std::floor(y1)), clampInt(std::ceil(x2)),
                      clampInt(std::ceil(y2))};
  return registerObject(std::move(o));
}

int32_t qev_paint_region(QevSurface* surface, QevObject* region) {
  if (!surfaceLive(surface) || !objectLive(region) || region->kind != Kind::Region) return 0;
  if (surface->recorder) {
    const QevRect& b = region->bounds;
    recordOp(surface, "paint_region", {b.left, b.top, b.right, b.bottom});
  }
  if (brushVisible(surface)) fillPath(surface, region->figures, surface->brush->brushColour, CAIRO_FILL_RULE_EVEN_ODD);
  return 1;
}

}  // extern "C"
