// Block transfers between surfaces: copy, stretch (nearest neighbour, so that
// scaled pictures stay crisp and the copy is fast) and constant-opacity blend.
// Writing into a window's surface counts as a copy to the window.
#include <algorithm>
#include <cmath>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

constexpr uint32_t kSrcCopy = QEV_SRCCOPY;

uint8_t ropIndex(uint32_t rop) { return (rop >> 16) & 0xFF; }

// Whether the ternary raster operation reads the source.
bool usesSource(uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }

// The ternary raster operation on 24-bit pixel values: bit (P*4 + S*2 + D)
// of the index is the result for that combination of pattern, source and
// destination bits.
uint32_t rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int k = 0; k < 8; ++k) {
    if (!(index & (1u << k))) continue;
    r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  }
  return r & 0xFFFFFFu;
}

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

// A raster operation other than a plain copy: the scaled source is made
// first, then combined with the destination pixel by pixel.
void blitRop(QevSurface* dest, cairo_t* cr, int32_t x, int32_t y, int32_t w, int32_t h, cairo_surface_t* image,
             int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t index) {
  cairo_surface_t* target = dest->crTarget;
  const int32_t tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int64_t l = std::max<int64_t>(0, std::min<int64_t>(x, int64_t(x) + w));
  const int64_t t = std::max<int64_t>(0, std::min<int64_t>(y, int64_t(y) + h));
  const int64_t r = std::min<int64_t>(tw, std::max<int64_t>(x, int64_t(x) + w));
  const int64_t b = std::min<int64_t>(th, std::max<int64_t>(y, int64_t(y) + h));
  if (r <= l || b <= t) return;
  cairo_surface_t* source = nullptr;
  if (image && usesSource(index)) {
    // The source as it lands on the destination, in a picture of the clipped box.
    source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(r - l), int(b - t));
    cairo_t* sc = cairo_create(source);
    paintScaled(sc, image, double(x) - l, double(y) - t, w, h, sx, sy, sw, sh, CAIRO_OPERATOR_SOURCE, 1.0);
    cairo_destroy(sc);
    cairo_surface_flush(source);
  }
  const uint32_t pattern = dest->brush && !dest->brush->brushNull ? toPixel(dest->brush->brushColour) : 0;
  cairo_surface_flush(target);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  const int stride = cairo_image_surface_get_stride(target) / 4;
  const uint32_t* sdata = source ? reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(source)) : nullptr;
  const int sstride = source ? cairo_image_surface_get_stride(source) / 4 : 0;
  for (int64_t yy = t; yy < b; ++yy) {
    uint32_t* row = data + yy * stride;
    const uint32_t* srow = sdata ? sdata + (yy - t) * sstride : nullptr;
    for (int64_t xx = l; xx < r; ++xx) row[xx] = rop3(index, pattern, srow ? srow[xx - l] : 0, row[xx]);
  }
  cairo_surface_mark_dirty(target);
  if (source) cairo_surface_destroy(source);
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
  const uint8_t index = ropIndex(rop);
  const bool needSource = usesSource(index);
  if (needSource && !surfaceLive(source)) return 0;
  cairo_surface_t* image = needSource ? surfaceTarget(source) : nullptr;
  if (needSource && !image) return 0;
  if (w == 0 || h == 0 || (needSource && (sw == 0 || sh == 0))) return 1;
  cairo_t* cr = surfaceContext(dest);
  if (!cr) return 0;
  // The destination may be the source's own picture (now made private).
  if (needSource && source == dest) image = dest->crTarget;
  if (index == ropIndex(kSrcCopy)) {
    const auto* decoded = decodedSource(source);
    cairo_surface_t* scaled = decoded && (w != sw || h != sh) ? decodedScaled(*decoded, sx, sy, sw, sh, w, h) : nullptr;
    if (scaled) paintAt(cr, scaled, x, y, CAIRO_OPERATOR_SOURCE, 1.0);
    else paintScaled(cr, image, x, y, w, h, sx, sy, sw, sh, CAIRO_OPERATOR_SOURCE, 1.0);
  } else {
    blitRop(dest, cr, x, y, w, h, image, sx, sy, sw ? sw : 1, sh ? sh : 1, index);
  }
  surfaceTouched(dest);
  return 1;
}

}  // namespace

extern "C" {

int32_t qev_stretch_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (!surfaceLive(dest)) return 0;
  if (g_recording)
    recordOp(dest, "stretch_blt", {x, y, width, height, sx, sy, sw, sh, static_cast<int32_t>(rop)}).text =
        sourceName(source);
  return stretch(dest, x, y, width, height, source, sx, sy, sw, sh, rop);
}

int32_t qev_bit_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                    int32_t sx, int32_t sy, uint32_t rop) {
  if (!surfaceLive(dest)) return 0;
  if (g_recording)
    recordOp(dest, "bit_blt", {x, y, width, height, sx, sy, static_cast<int32_t>(rop)}).text = sourceName(source);
  return stretch(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

int32_t qev_alpha_blend(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height, QevSurface* source,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t alpha) {
  if (!surfaceLive(dest)) return 0;
  if (g_recording)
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
