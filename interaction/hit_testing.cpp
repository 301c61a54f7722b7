// Hit testing of rectangles and circle sectors.
#include "interaction/hit_testing.h"

#include <cmath>
#include <cstdint>


namespace {

// The angle test's allowance on |angle ABC - (angle PBC + angle PBA)|.
constexpr double kSectorTolerance = 0.1;

// Truncates toward zero into 32 bits. A view scale of 0 makes the inverse
// mapping divide by zero; such values end up at the range's ends (NaN at 0)
// instead of being undefined.
int32_t truncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Client pixel back to a picture coordinate (used for the tested point
// only). A point further out than twice the range of the elements lies
// outside every one of them, and is taken to that distance, so that mapping
// it to the client again stays within 32 bits.
int32_t clientToPicture(int32_t client, int32_t origin, double scale) {
  const int32_t p = truncToInt32((static_cast<double>(client) - origin) / scale);
  constexpr int32_t kFar = 2 * kMaxPictureCoordinate;
  return p < -kFar ? -kFar : p > kFar ? kFar : p;
}

}  // namespace

double gGetDistance(const ViewTransform& t, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t dx = static_cast<int64_t>(gPicToClientX(t, x1)) - gPicToClientX(t, x2);
  const int64_t dy = static_cast<int64_t>(gPicToClientY(t, y1)) - gPicToClientY(t, y2);
  // The sum of squares is a 32-bit integer; it wraps for distances beyond
  // any window rather than overflowing.
  const int32_t squares = static_cast<int32_t>(static_cast<uint32_t>(dx * dx + dy * dy));
  return std::sqrt(static_cast<double>(squares));
}

double gGetAngle(double a, double b, double c) { return std::acos((b * b + c * c - a * a) * 0.5 / b / c); }

bool gPtInSector(const ViewTransform& t, int32_t cx, int32_t cy, const ElementDef& e) {
  const int32_t px = clientToPicture(cx, t.originX, t.scale);
  const int32_t py = clientToPicture(cy, t.originY, t.scale);
  // The radius is the distance to the first arc end; the second one's
  // distance is not used.
  const double radius = gGetDistance(t, e.x0, e.y0, e.x1, e.y1);
  const double pb = gGetDistance(t, px, py, e.x1, e.y1);
  if (pb > radius) return false;
  const double pc = gGetDistance(t, px, py, e.x2, e.y2);
  const double pa = gGetDistance(t, px, py, e.x0, e.y0);
  const double cb = gGetDistance(t, e.x2, e.y2, e.x1, e.y1);
  const double ca = gGetDistance(t, e.x2, e.y2, e.x0, e.y0);
  const double angleToC = gGetAngle(pc, pb, cb);
  const double angleToA = gGetAngle(pa, pb, radius);
  const double opening = gGetAngle(ca, radius, cb);
  // Written as "outside only when greater", so that an undefined angle (NaN)
  // never makes the point outside.
  return !(std::fabs(opening - (angleToC + angleToA)) > kSectorTolerance);
}

int32_t gHitTestElement(const ViewTransform& t, const NodeRecord& record, int32_t cx, int32_t cy) {
  const int32_t count = record.elementCount < kMaxElements ? record.elementCount : kMaxElements;
  for (int32_t i = 0; i < count; ++i) {
    const ElementDef& e = record.elements[i];
    bool inside;
    if (record.shapeKind == 1) {
      const int32_t left = gPicToClientX(t, e.x0), top = gPicToClientY(t, e.y0);
      const int32_t right = gPicToClientX(t, e.x1), bottom = gPicToClientY(t, e.y1);
      inside = left <= cx && cx < right && top <= cy && cy < bottom;
    } else {
      inside = gPtInSector(t, cx, cy, e);
    }
    if (inside) return i;
  }
  return 0;
}
