// Block transfers between surfaces: copy, stretch (nearest neighbour, so that
// scaled pictures stay crisp and the copy is fast) and constant-opacity blend.
// Writing into a window's surface counts as a copy to the window.
#include <algorithm>
#include <cmath>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

// Paints the source image into the context, scaled so that the source
// rectangle (sx, sy, sw, sh) covers the destination rectangle (x, y, w, h),
// clipped to both rectangles. Negative sizes mirror.
void paintScaled(cairo_t* cr, cairo_surface_t* image, double x, double y, double w, double h, double sx, double sy,
                 double sw, double sh, cairo_operator_t op, double alpha) {
  cairo_save(cr);
  cairo_rectangle(cr, std::min(x, x + w), std::min(y, y + h), std::fabs(w), std::fabs(h));
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / sw, h / sh);
  cairo_translate(cr, -sx, -sy);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_clip(cr);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, op);
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

void paintAt(cairo_t* cr, cairo_surface_t* image, int32_t x, int32_t y, cairo_operator_t op, double alpha) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_clip(cr);
  cairo_set_source_surface(cr, image, x, y);
  cairo_set_operator(cr, op);
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

const std::string& sourceName(QevSurface* source) {
  static const std::string none;
  return source && surfaceLive(source) && !source->isWindow && source->bitmap ? source->bitmap->fileName : none;
}

// The loaded picture behind a memory surface, when it is still the shared
// decoded one (then scaled copies of it can be reused).
const std::shared_ptr<DecodedImage>* decodedSource(QevSurface* source) {
  if (source->isWindow || !source->bitmap || !source->bitmap->decoded) return nullptr;
  return &source->bitmap->decoded;
}

int32_t stretch(QevSurface* dest, int32_t x, int32_t y, int32_t w, int32_t h, QevSurface* source, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (rop != QEV_SRCCOPY || !surfaceLive(source)) return 0;
  cairo_surface_t* image = surfaceTarget(source);
  if (!image) return 0;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return 1;
  // Every pixel of the destination rectangle gets a source pixel when the
  // source rectangle lies inside the source picture.
  if (w > 0 && h > 0 && sw > 0 && sh > 0 && sx >= 0 && sy >= 0 &&
      int64_t(sx) + sw <= cairo_image_surface_get_width(image) &&
      int64_t(sy) + sh <= cairo_image_surface_get_height(image))
    bitmapCoverFill(dest, x, y, w, h);
  cairo_t* cr = surfaceContext(dest);
  if (!cr) return 0;
  // The destination may be the source's own picture (now made private).
  if (source == dest) image = dest->crTarget;
  const auto* decoded = decodedSource(source);
  cairo_surface_t* scaled = decoded && (w != sw || h != sh) ? decodedScaled(*decoded, sx, sy, sw, sh, w, h) : nullptr;
  if (scaled) paintAt(cr, scaled, x, y, CAIRO_OPERATOR_SOURCE, 1.0);
  else paintScaled(cr, image, x, y, w, h, sx, sy, sw, sh, CAIRO_OPERATOR_SOURCE, 1.0);
  surfaceTouched(dest);
  return 1;
}

}  // namespace

extern "C" {

int32_t qev_stretch_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (!surfaceLive(dest)) return 0;
  if (dest->recorder)
    recordOp(dest, "stretch_blt", {x, y, width, height, sx, sy, sw, sh, static_cast<int32_t>(rop)}).text =
        sourceName(source);
  return stretch(dest, x, y, width, height, source, sx, sy, sw, sh, rop);
}

int32_t qev_bit_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                    int32_t sx, int32_t sy, uint32_t rop) {
  if (!surfaceLive(dest)) return 0;
  if (dest->recorder)
    recordOp(dest, "bit_blt", {x, y, width, height, sx, sy, static_cast<int32_t>(rop)}).text = sourceName(source);
  return stretch(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

int32_t qev_alpha_blend(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t alpha) {
  if (!surfaceLive(dest)) return 0;
  if (dest->recorder)
    recordOp(dest, "alpha_blend", {x, y, width, height, sx, sy, sw, sh, alpha}).text = sourceName(source);
  if (!surfaceLive(source) || width < 0 || height < 0 || sw < 0 || sh < 0) return 0;
  cairo_surface_t* image = surfaceTarget(source);
  if (!image) return 0;
  if (width == 0 || height == 0 || sw == 0 || sh == 0 || alpha == 0) return 1;
  cairo_t* cr = surfaceContext(dest);
  if (!cr) return 0;
  if (source == dest) image = dest->crTarget;
  const double a = alpha / 255.0;
  const auto* decoded = decodedSource(source);
  cairo_surface_t* scaled = decoded && (width != sw || height != sh)
                                ? decodedScaled(*decoded, sx, sy, sw, sh, width, height)
                                : nullptr;
  if (scaled) paintAt(cr, scaled, x, y, CAIRO_OPERATOR_OVER, a);
  else paintScaled(cr, image, x, y, width, height, sx, sy, sw, sh, CAIRO_OPERATOR_OVER, a);
  surfaceTouched(dest);
  return 1;
}

}  // extern "C"
