// Fills of figures that were filled before. A view is drawn again and again
// with the same figures (the sectors of a tank, the boxes of a rack), and
// Cairo's general fill, path to polygon to scan conversion, costs far more
// than the pixels it sets. The first fill of a figure lets Cairo decide its
// pixels once, on a mask of the target's size with the same coordinates
// (the pixels a non-antialiased fill covers do not depend on the target's
// format), and keeps them as spans under the figure's exact geometry; every
// fill of it afterwards sets the spans' pixels.
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "raster.h"

namespace qev::detail {
namespace {

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wmemset fills 32-bit pixels");

struct Span {
  int32_t y, x0, x1;  // pixels x0 .. x1-1 of row y
};

// The kept spans stay below kMaxSpans (12 bytes each); when a figure would
// pass it, all are dropped and the cache fills again.
constexpr size_t kMaxSpans = size_t(1) << 20;
// A target bigger than this is filled by Cairo each time: its mask alone
// would take more memory than the spans of many views.
constexpr int64_t kMaxMaskPixels = int64_t(4096) * 4096;

class SpanCache {
 public:
  ~SpanCache() {
    if (mask_) cairo_surface_destroy(mask_);
  }

  // The spans of the figure on a target of w x h pixels; nullptr when Cairo
  // could not fill it (an invalid coordinate puts a context into its error
  // state: the caller's own fill then fails in the same way).
  const std::vector<Span>* spans(const Path& path, cairo_fill_rule_t rule, int32_t w, int32_t h) {
    std::string key = keyOf(path, rule, w, h);
    auto found = shapes_.find(key);
    if (found != shapes_.end()) return &found->second;
    std::vector<Span> spans;
    if (!rasterize(path, rule, w, h, &spans)) return nullptr;
    if (count_ + spans.size() > kMaxSpans) {
      shapes_.clear();
      count_ = 0;
    }
    count_ += spans.size();
    return &shapes_.emplace(std::move(key), std::move(spans)).first->second;
  }

 private:
  static std::string keyOf(const Path& path, cairo_fill_rule_t rule, int32_t w, int32_t h) {
    std::string key;
    key.reserve(12 + path.size() * (1 + 6 * sizeof(double)));
    auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    const int32_t head[3] = {static_cast<int32_t>(rule), w, h};
    put(head, sizeof head);
    for (const PathElem& e : path) {
      put(&e.type, sizeof e.type);
      if (e.type == PathElem::Close) continue;
      put(&e.x, sizeof e.x);
      put(&e.y, sizeof e.y);
      if (e.type != PathElem::Arc) continue;
      const double arc[4] = {e.rx, e.ry, e.from, e.to};
      put(arc, sizeof arc);
    }
    return key;
  }

  // Fills the figure on the mask as fillPath fills it on a target, reads the
  // runs of covered pixels and clears them again.
  bool rasterize(const Path& path, cairo_fill_rule_t rule, int32_t w, int32_t h, std::vector<Span>* out) {
    if (!mask_ || cairo_image_surface_get_width(mask_) != w || cairo_image_surface_get_height(mask_) != h) {
      if (mask_) cairo_surface_destroy(mask_);
      mask_ = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);  // zeroed
    }
    if (cairo_surface_status(mask_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask_);
      mask_ = nullptr;
      return false;
    }
    cairo_t* cr = cairo_create(mask_);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    addFigure(cr, path, rule);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    cairo_fill(cr);
    const bool filled = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!filled) return false;
    cairo_surface_flush(mask_);
    // The rows and columns the fill can have touched, a pixel wider on each
    // side than its extents.
    auto clamp = [](double v, int32_t limit) {
      return v < 0 ? 0 : v > limit ? limit : static_cast<int32_t>(v);
    };
    const int32_t left = clamp(std::floor(x1) - 1, w), right = clamp(std::ceil(x2) + 1, w);
    const int32_t top = clamp(std::floor(y1) - 1, h), bottom = clamp(std::ceil(y2) + 1, h);
    unsigned char* data = cairo_image_surface_get_data(mask_);
    const int stride = cairo_image_surface_get_stride(mask_);
    for (int32_t y = top; y < bottom; ++y) {
      unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
      for (int32_t x = left; x < right;) {
        if (row[x] == 0) {
          ++x;
          continue;
        }
        const int32_t start = x;
        while (x < right && row[x] != 0) ++x;
        out->push_back(Span{y, start, x});
      }
      if (right > left) std::memset(row + left, 0, static_cast<size_t>(right - left));
    }
    cairo_surface_mark_dirty(mask_);
    return true;
  }

  std::unordered_map<std::string, std::vector<Span>> shapes_;
  size_t count_ = 0;
  cairo_surface_t* mask_ = nullptr;
};

SpanCache& spanCache() {
  static SpanCache cache;
  return cache;
}

}  // namespace

bool fillFromSpans(cairo_surface_t* image, const Path& path, QevColour colour, cairo_fill_rule_t rule) {
  if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24) return false;
  const int32_t w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxMaskPixels) return false;
  const std::vector<Span>* spans = spanCache().spans(path, rule, w, h);
  if (!spans) return false;
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data) return false;
  const int stride = cairo_image_surface_get_stride(image);
  const uint32_t pixel = toPixel(colour);
  for (const Span& s : *spans) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(s.y) * stride);
    const int32_t n = s.x1 - s.x0;
    if (n < 16) {
      std::fill(row + s.x0, row + s.x1, pixel);
    } else {
      // The C library's wide-character fill is its vectorised fill of 32-bit
      // values: long spans (the big sectors of a large view) go through it.
      std::wmemset(reinterpret_cast<wchar_t*>(row + s.x0), static_cast<wchar_t>(pixel), static_cast<size_t>(n));
    }
  }
  cairo_surface_mark_dirty(image);
  return true;
}

}  // namespace qev::detail
