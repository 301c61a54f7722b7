// View geometry: view rectangles under the picture mode, the view transform
// and the mapping of picture coordinates to client pixels. Every conversion
// to an integer truncates toward zero (a plain cast), never rounds.
#include "display/geometry.h"

namespace {

// The calibration record of view v under picture modes 1 to 3; nullptr for
// another view number or mode.
const PicScale* calibrationOf(const ModuleContext& ctx, int32_t picMode, int32_t view) {
  if (view < 0 || view > 2) return nullptr;
  switch (picMode) {
    case 1: return &ctx.picScaleV[view];
    case 2: return &ctx.picScaleH[view];
    case 3: return &ctx.picScaleG[view];
    default: return nullptr;
  }
}

}  // namespace

int32_t gGetViewRect(const ModuleContext& ctx, int32_t picMode, QevWindow* window, int32_t view, QevRect* out) {
  QevRect client{0, 0, 0, 0};
  qev_window_get_client_rect(window, &client);
  if (picMode < 1 || picMode > 3) {
    *out = client;
    return 0;
  }
  // A calibrated mode with no record for this view number leaves out alone.
  if (const PicScale* record = calibrationOf(ctx, picMode, view)) gApplyPicScale(client, out, *record);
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

ViewTransform gMeasureView(const ModuleContext& ctx, int32_t picMode, QevWindow* window, int32_t view) {
  QevRect r{0, 0, 0, 0};
  gGetViewRect(ctx, picMode, window, view, &r);
  const double sw = (r.right - r.left) * kViewScaleFactor;
  const double sh = (r.bottom - r.top) * kViewScaleFactor;
  return ViewTransform{sw > sh ? sh : sw, r.left, r.top};
}

int32_t gScaleLength(const ViewTransform& t, int32_t n) { return static_cast<int32_t>(n * t.scale); }

int32_t gPicToClientX(const ViewTransform& t, int32_t x) { return static_cast<int32_t>(x * t.scale) + t.originX; }

int32_t gPicToClientY(const ViewTransform& t, int32_t y) { return static_cast<int32_t>(y * t.scale) + t.originY; }

const char* gGetPicturePath(const ModuleContext& ctx, int32_t picMode, int32_t view) {
  static char path[256];
  const char* format = "pic/qev_v%d.bmp";
  if (picMode == 2) format = "pic/qev_H%d.bmp";
  if (picMode == 3) format = "pic/qev_G%d.bmp";
  gHomePath(ctx, path, sizeof path, format, view);
  return path;
}
