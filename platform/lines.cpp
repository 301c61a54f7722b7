// Lines and arcs with the current pen, from and to the surface's current
// point. Between qev_begin_path and qev_end_path they build the path instead.
#include "raster.h"

using namespace qev::detail;

extern "C" {

// The old current point is handed back before it is overwritten, so a caller can return to it
// later; previous may be null when it isn't needed.
int32_t qev_move_to(QevSurface* surface, int32_t x, int32_t y, QevPoint* previous) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "move_to", {x, y});
  if (previous) *previous = surface->current;
  surface->current = QevPoint{x, y};
  if (surface->pathOpen) pathMoveTo(surface, x, y);
  return 1;
}

int32_t qev_line_to(QevSurface* surface, int32_t x, int32_t y) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "line_to", {x, y});
  // Both branches start from the surface's current point (pathLineTo only when no figure is under
  // way), so the point is updated after them. Moving it first would give a line from (x, y) to
  // itself.
  if (surface->pathOpen) pathLineTo(surface, x, y);
  else strokeLine(surface, surface->current.x, surface->current.y, x, y);
  surface->current = QevPoint{x, y};
  return 1;
}

int32_t qev_arc(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart,
                int32_t yStart, int32_t xEnd, int32_t yEnd) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "arc", {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
  const Ellipse e(left, top, right, bottom);
  double from, to;
  arcAngles(e, left, top, right, bottom, xStart, yStart, xEnd, yEnd, &from, &to);
  // The arc stands alone here: nothing joins it to the current point, and the current point stays
  // where it was.
  if (surface->pathOpen) pathArc(surface, e, from, to, false);
  else strokeArc(surface, e, from, to);
  return 1;
}

int32_t qev_arc_to(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart,
                   int32_t yStart, int32_t xEnd, int32_t yEnd) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "arc_to", {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
  const Ellipse e(left, top, right, bottom);
  double from, to;
  arcAngles(e, left, top, right, bottom, xStart, yStart, xEnd, yEnd, &from, &to);
  if (surface->pathOpen) {
    pathArc(surface, e, from, to, true);
  } else {
    const QevPoint start = e.point(from);
    // Outside a path the joining line is stroked separately. It needs the old current point, so
    // that is replaced only at the end.
    strokeLine(surface, surface->current.x, surface->current.y, start.x, start.y);
    strokeArc(surface, e, from, to);
  }
  surface->current = e.point(to);
  return 1;
}

}  // extern "C"
