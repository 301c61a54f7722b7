// Shapes: filled rectangles, rectangles and ellipses with an outline, and the
// bump edge of a frame.
#include "raster.h"

using namespace qev::detail;

namespace {

// The colours of the bump edge: light on the top and left of its outer ring
// and on the bottom and right of its inner ring, dark on the other sides.
constexpr QevColour kLight = QEV_RGB(0xE3, 0xE3, 0xE3);
constexpr QevColour kDark = QEV_RGB(0x69, 0x69, 0x69);

constexpr uint32_t kBfAdjust = 0x2000;  // the rectangle is left inside the edge

// One ring of an edge: the top and left sides in one colour, then the bottom
// and right sides (which own the two far corners) in the other; the
// rectangle shrinks by one pixel on each side drawn.
void edgeRing(QevSurface* s, QevRect& r, uint32_t flags, QevColour topLeft, QevColour bottomRight) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (flags & QEV_BF_TOP) fillBox(s, r.left, r.top, r.right, r.top + 1, topLeft);
  if (flags & QEV_BF_LEFT) fillBox(s, r.left, r.top, r.left + 1, r.bottom, topLeft);
  if (flags & QEV_BF_BOTTOM) fillBox(s, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
  if (flags & QEV_BF_RIGHT) fillBox(s, r.right - 1, r.top, r.right, r.bottom, bottomRight);
  if (flags & QEV_BF_TOP) ++r.top;
  if (flags & QEV_BF_LEFT) ++r.left;
  if (flags & QEV_BF_BOTTOM) --r.bottom;
  if (flags & QEV_BF_RIGHT) --r.right;
}

}  // namespace

extern "C" {

int32_t qev_fill_rect(QevSurface* surface, const QevRect* rect, QevObject* brush) {
  if (!surfaceLive(surface) || !rect || !objectLive(brush) || brush->kind != Kind::Brush) return 0;
  if (surface->recorder) {
    Record& r = recordOp(surface, "fill_rect", {rect->left, rect->top, rect->right, rect->bottom});
    r.brushNull = brush->brushNull;
    r.brushColour = brush->brushColour;
  }
  if (brush->brushNull || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  if (bitmapHoldFill(surface, *rect, brush->brushColour)) return 1;
  if (!surfaceContext(surface)) return 0;
  fillBox(surface, rect->left, rect->top, rect->right, rect->bottom, brush->brushColour);
  return 1;
}

int32_t qev_rectangle(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "rectangle", {left, top, right, bottom});
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (surface->pathOpen) {
    pathRectangle(surface, left, top, right, bottom);
    return 1;
  }
  if (right - left < 2 || bottom - top < 2) return 1;
  if (!surfaceContext(surface)) return 0;
  if (!penVisible(surface)) {
    // Without an outline the fill stops one pixel short on the right and bottom.
    if (brushVisible(surface)) fillBox(surface, left, top, right - 1, bottom - 1, surface->brush->brushColour);
    return 1;
  }
  if (brushVisible(surface))
    fillBox(surface, left + 1, top + 1, right - 1, bottom - 1, surface->brush->brushColour);
  strokeBox(surface, left, top, right, bottom);
  return 1;
}

int32_t qev_ellipse(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!surfaceLive(surface)) return 0;
  if (surface->recorder) recordOp(surface, "ellipse", {left, top, right, bottom});
  const Ellipse e(left, top, right, bottom);
  if (surface->pathOpen) {
    pathEllipse(surface, e);
    return 1;
  }
  if (std::abs(int64_t(right) - left) < 2 || std::abs(int64_t(bottom) - top) < 2) return 1;
  if (!surfaceContext(surface)) return 0;
  if (brushVisible(surface))
    fillPath(surface, Path{e.arc(), PathElem{PathElem::Close}}, surface->brush->brushColour,
             CAIRO_FILL_RULE_WINDING);
  strokeArc(surface, e, 0, -2 * kPi);
  return 1;
}

int32_t qev_draw_edge(QevSurface* surface, QevRect* rect, uint32_t edge, uint32_t flags) {
  if (!surfaceLive(surface) || !rect) return 0;
  if (surface->recorder)
    recordOp(surface, "draw_edge", {rect->left, rect->top, rect->right, rect->bottom, static_cast<int32_t>(edge),
                                    static_cast<int32_t>(flags)});
  if (edge != QEV_EDGE_BUMP || !surfaceContext(surface)) return 0;
  QevRect r = *rect;
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  edgeRing(surface, r, flags, kLight, kDark);
  edgeRing(surface, r, flags, kDark, kLight);
  if (flags & kBfAdjust) *rect = r;
  return 1;
}

}  // extern "C"
