// View geometry: the view rectangle of a window under the picture mode and
// calibration, the view transform (325 picture units across the shorter
// side of the view rectangle, from its left-top corner), and the mapping of
// picture coordinates to client pixels.
#ifndef QEV_DISPLAY_GEOMETRY_H
#define QEV_DISPLAY_GEOMETRY_H

#include <cstdint>

#include "core/context.h"
#include "qev/platform.h"

// The double nearest to 1/325.
constexpr double kViewScaleFactor = 0.003076923076923077;

// The mapping of picture coordinates to the client pixels of one view.
struct ViewTransform {
  double scale;     // client pixels per picture unit
  int32_t originX;  // the view rectangle's left-top corner
  int32_t originY;
};

// The part of the window's client area that view v uses under picMode.
// Returns 0. For a view other than 0, 1, 2 under picture modes 1 to 3, out
// is left as it was.
int32_t gGetViewRect(const ModuleContext& ctx, int32_t picMode, QevWindow* window, int32_t view, QevRect* out);
// The calibrated rectangle of client rectangle c. Returns 0.
int32_t gApplyPicScale(const QevRect& c, QevRect* out, const PicScale& p);
// The transform of view v of the window under picMode, as its drawing and
// the hit tests of its presses use it: the scale is the smaller of width/325
// and height/325 of the view rectangle, the origin its left-top corner (both
// 0 where gGetViewRect leaves the rectangle alone).
ViewTransform gMeasureView(const ModuleContext& ctx, int32_t picMode, QevWindow* window, int32_t view);
// trunc(n * scale); trunc(x * scale) + originX; trunc(y * scale) + originY.
int32_t gScaleLength(const ViewTransform& t, int32_t n);
int32_t gPicToClientX(const ViewTransform& t, int32_t x);
int32_t gPicToClientY(const ViewTransform& t, int32_t y);
// The background picture path of view v under picMode, in a buffer that
// the next call overwrites.
const char* gGetPicturePath(const ModuleContext& ctx, int32_t picMode, int32_t view);

#endif
