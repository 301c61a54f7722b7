// View geometry: the view rectangle of a window under the picture mode and
// calibration, the view scale (325 picture units across the shorter side),
// and the mapping of picture coordinates to client pixels.
#ifndef QEV_DISPLAY_GEOMETRY_H
#define QEV_DISPLAY_GEOMETRY_H

#include <cstdint>

#include "lifecycle/module_state.h"
#include "qev/platform.h"

// The double nearest to 1/325.
constexpr double kViewScaleFactor = 0.003076923076923077;

// The part of the window's client area that view v uses. Returns 0. For a
// view other than 0, 1, 2 under picture modes 1 to 3, out is left as it was.
int32_t gGetViewRect(QevWindow* window, int32_t view, QevRect* out);
// The calibrated rectangle of client rectangle c. Returns 0.
int32_t gApplyPicScale(const QevRect& c, QevRect* out, const PicScale& p);
// viewScale <- the smaller of width/325 and height/325 of the view rectangle. Returns 0.
int32_t gSetViewScale(QevWindow* window, int32_t view);
// trunc(n * viewScale); trunc(x * viewScale) + originX; trunc(y * viewScale) + originY.
int32_t gScaleLength(int32_t n);
int32_t gPicToClientX(int32_t x);
int32_t gPicToClientY(int32_t y);
// The background picture path of view v under the current picture mode, in
// a buffer that the next call overwrites.
const char* gGetPicturePath(int32_t view);

#endif
