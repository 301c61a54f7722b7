// View geometry: view rectangles under the picture mode, the view scale and
// the mapping of picture coordinates to client pixels. Every conversion to an
// integer truncates toward zero (a plain cast), never rounds.
#include "display/geometry.h"

#include "core/context.h"

namespace {

// The calibration record of view v under picture modes 1 to 3; nullptr for
// another view number or mode.
const PicScale* calibrationOf(int32_t view) {
  if (view < 0 || view > 2) return nullptr;
  switch (gState.picMode) {
    case 1: return &gState.context.picScaleV[view];
    case 2: return &gState.context.picScaleH[view];
    case 3: return &gState.context.picScaleG[view];
    default: return nullptr;
  }
}

}  // namespace

int32_t gGetViewRect(QevWindow* window, int32_t view, QevRect* out) {
  QevRect client{0, 0, 0, 0};
  qev_window_get_client_rect(window, &client);
  const int32_t mode = gState.picMode;
  if (mode < 1 || mode > 3) {
    *out = client;
    return 0;
  }
  // A calibrated mode with no record for this view number leaves out alone.
  if (const PicScale* record = calibrationOf(view)) gApplyPicScale(client, out, *record);
  return 0;
}

int32_t gApplyPicScale(const QevRect& c, QevRect* out, const PicScale& p) {
  const int32_t w = c.right - c.left;
  const int32_t h = c.bottom - c.top;
  out->left = static_cast<int32_t>(w * p.X0Scale + c.left);
  out->top = static_cast<int32_t>(h * p.Y0Scale + c.top);
  // Right and bottom build on the already truncated left and top.
  out->right = static_cast<int32_t>(w * p.wScale + out->left);
  out->bottom = static_cast<int32_t>(h * p.hScale + out->top);
  return 0;
}

int32_t gSetViewScale(QevWindow* window, int32_t view) {
  QevRect r{0, 0, 0, 0};
  gGetViewRect(window, view, &r);
  const double sw = (r.right - r.left) * kViewScaleFactor;
  const double sh = (r.bottom - r.top) * kViewScaleFactor;
  gState.viewScale = sw > sh ? sh : sw;
  return 0;
}

int32_t gScaleLength(int32_t n) { return static_cast<int32_t>(n * gState.viewScale); }

int32_t gPicToClientX(int32_t x) { return static_cast<int32_t>(x * gState.viewScale) + gState.originX; }

int32_t gPicToClientY(int32_t y) { return static_cast<int32_t>(y * gState.viewScale) + gState.originY; }

const char* gGetPicturePath(int32_t view) {
  static char path[256];
  const char* format = "pic/qev_v%d.bmp";
  if (gState.picMode == 2) format = "pic/qev_H%d.bmp";
  if (gState.picMode == 3) format = "pic/qev_G%d.bmp";
  gHomePath(gState.context, path, sizeof path, format, view);
  return path;
}
