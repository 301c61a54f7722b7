// Bitmaps: made black in memory, or loaded from a file with gdk-pixbuf;
// written as 24-bit .bmp or as PNG.
//
// The plug-in loads its background and icon pictures again on every paint and
// deletes them afterwards, so decoded files are kept (keyed by path,
// modification time and size) and a loaded bitmap shares the decoded picture
// until something draws into it. Scaled copies of a decoded picture are kept
// as well, because stretching the background to the whole view is the most
// expensive step of a paint.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

#include "platform_internal.h"

using namespace qev::detail;

namespace qev::detail {

// One decoded file, with the path, time and size it was decoded under. The cache and every bitmap
// loaded from it share it, so dropping it from the cache frees the pixels only once no such bitmap
// is left.
struct DecodedImage {
  std::string path;
  int64_t mtimeNs = 0;
  int64_t size = 0;
  cairo_surface_t* image = nullptr;

  // A stretched copy, identified by its source rectangle and its target size together. The list
  // owns the surface.
  struct Scaled {
    int32_t sx, sy, sw, sh, width, height;
    cairo_surface_t* image;
  };
  std::list<Scaled> scaled;  // most recently used first

  // Gives up only this object's references; a bitmap that took its own reference to the image
  // keeps the surface alive.
  ~DecodedImage() {
    for (Scaled& s : scaled) cairo_surface_destroy(s.image);
    if (image) cairo_surface_destroy(image);
  }
};

}  // namespace qev::detail

namespace {

constexpr size_t kMaxDecoded = 16;
// 256 MiB, counting the decoded pictures and their scaled copies together.
constexpr size_t kMaxDecodedBytes = 256u << 20;
constexpr size_t kMaxScaledPerImage = 2;
constexpr int32_t kMaxSide = 32767;

std::list<std::shared_ptr<DecodedImage>>& decodedCache() {
  static std::list<std::shared_ptr<DecodedImage>> cache;  // most recently used first
  return cache;
}

// RGB24 surfaces use four bytes per pixel, so a 1920x1080 picture counts as 8294400 bytes.
size_t imageBytes(cairo_surface_t* s) {
  return static_cast<size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s);
}

// Walks from the most recently used picture to the oldest, adding up sizes. The bytes of an erased
// entry stay in the sum, so once the limit is passed every older picture goes too: with three
// pictures of 100 MiB the third brings the sum to 300 and is dropped. The first is kept whatever
// its size, since the byte limit applies only from the second on.
void trimCache() {
  auto& cache = decodedCache();
  size_t bytes = 0, count = 0;
  for (auto it = cache.begin(); it != cache.end();) {
    bytes += imageBytes((*it)->image);
    for (auto& s : (*it)->scaled) bytes += imageBytes(s.image);
    ++count;
    if (count > kMaxDecoded || (count > 1 && bytes > kMaxDecodedBytes)) it = cache.erase(it);
    else ++it;
  }
}

// Accepts 8-bit RGB with or without alpha and returns a new surface that the caller owns, or
// nullptr for other layouts.
cairo_surface_t* fromPixbuf(GdkPixbuf* pb) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(pb);
  if (channels < 3) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  const int srcStride = gdk_pixbuf_get_rowstride(pb);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstStride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const guchar* in = src + static_cast<size_t>(y) * srcStride;
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    // Packs each pixel as 0x00RRGGBB in the machine's byte order, as cairo's RGB24 expects: 255,
    // 128, 0 becomes 0x00FF8000. Stepping by channels skips an alpha byte, so transparency is
    // ignored.
    for (int x = 0; x < w; ++x, in += channels) out[x] = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
  }
  // Cairo has to be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

// Returns the kept picture when path, modification time and size all match, and otherwise reads
// the file and keeps the result. The stat runs on every call, which is how a changed file is
// noticed; anything but a regular file gives nullptr.
std::shared_ptr<DecodedImage> decode(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Nanoseconds let two writes within one second be told apart where the file system records them.
  const int64_t mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto& cache = decodedCache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if ((*it)->path != path) continue;
    if ((*it)->mtimeNs == mtimeNs && (*it)->size == int64_t(st.st_size)) {
      // Moves the entry to the front without copying it, which keeps the list in order of use for
      // trimCache.
      cache.splice(cache.begin(), cache, it);
      return cache.front();
    }
    // Bitmaps loaded from the old content keep their picture; only later loads see the new one. A
    // path has at most one entry, so the search can stop here.
    cache.erase(it);  // the file changed
    break;
  }
  GError* error = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path, &error);
  if (error) g_error_free(error);
  if (!pb) return nullptr;
  cairo_surface_t* image = fromPixbuf(pb);
  g_object_unref(pb);
  if (!image) return nullptr;
  auto d = std::make_shared<DecodedImage>();
  d->path = path;
  d->mtimeNs = mtimeNs;
  d->size = st.st_size;
  d->image = image;
  // At the front before trimming, so the new picture is the one entry that the trim is sure to
  // keep.
  cache.push_front(d);
  trimCache();
  return d;
}

// Checks that the object is live before reading its fields; gives nullptr for anything that is not
// a bitmap with a picture.
const QevObject* asBitmap(const QevObject* o) {
  return objectLive(o) && o->kind == Kind::Bitmap && o->image ? o : nullptr;
}

// The bitmap with its picture as drawn, for reading its pixels.
const QevObject* asPaintedBitmap(const QevObject* o) {
  const QevObject* b = asBitmap(o);
  // The held-back fill counts as drawn already, so carrying it out changes the bitmap's pixels but
  // not what a caller may expect to see, hence the cast.
  if (b && b->fillPending) bitmapSettle(const_cast<QevObject*>(b));
  return b;
}

// Stores the low byte first whatever the machine's own order, as the .bmp format requires.
void put16(unsigned char* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

// Notes a fill instead of painting it, in the hope that a later drawing covers it. False means
// nothing was noted and the caller has to paint: for a window, a stock bitmap, one still sharing a
// decoded picture, or one that already holds a fill, since there is room for just one.
bool qev::detail::bitmapHoldFill(QevSurface* s, const QevRect& rect, QevColour colour) {
  QevObject* b = s->isWindow ? nullptr : s->bitmap;
  if (!b || b->stock || b->decoded || b->fillPending || !b->image) return false;
  b->fillPending = true;
  b->pendingRect = rect;
  b->pendingColour = colour;
  return true;
}

// Paints the held-back fill, if there is one. This has to happen before the pixels are read or
// partly drawn over, or the fill would be missing or land on top of newer drawing.
void qev::detail::bitmapSettle(QevObject* b) {
  if (!b->fillPending) return;
  b->fillPending = false;
  // As the surface's own context would fill it: no antialiasing, the
  // rectangle's pixels, the colour over them.
  cairo_t* cr = cairo_create(b->image);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  setSource(cr, b->pendingColour);
  const QevRect& r = b->pendingRect;
  // Subtracting as doubles keeps the width and height from overflowing when the edges lie at the
  // ends of the 32-bit range.
  cairo_rectangle(cr, r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
  cairo_fill(cr);
  cairo_destroy(cr);
}

// Drops the held-back fill when the rectangle given covers all of it that lies on the picture, so
// it fits only a drawing that replaces every pixel there. On a 100x80 picture a fill from 0 to 200
// across and 0 to 80 down is clipped to 100x80: a drawing of 100x80 at (0, 0) drops it, one 99
// wide leaves it pending. A fill wholly off the picture is dropped as well.
void qev::detail::bitmapCoverFill(QevSurface* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  QevObject* b = s->isWindow ? nullptr : s->bitmap;
  if (!b || !b->fillPending) return;
  // The part of the held-back fill that lies on the picture.
  const QevRect& r = b->pendingRect;
  const int64_t left = std::max<int64_t>(r.left, 0), top = std::max<int64_t>(r.top, 0);
  const int64_t right = std::min<int64_t>(r.right, cairo_image_surface_get_width(b->image));
  const int64_t bottom = std::min<int64_t>(r.bottom, cairo_image_surface_get_height(b->image));
  if (right <= left || bottom <= top ||
      (x <= left && y <= top && int64_t(x) + w >= right && int64_t(y) + h >= bottom))
    b->fillPending = false;
}

// Returns a stretched copy of part of the picture, made once and then reused. The surface stays
// the property of d, so the caller must not destroy it, and later calls with other sizes can push
// it out. nullptr means that the source rectangle leaves the picture, a size is not positive, the
// target exceeds 8192 on a side, or cairo failed.
cairo_surface_t* qev::detail::decodedScaled(const std::shared_ptr<DecodedImage>& d, int32_t sx, int32_t sy,
                                            int32_t sw, int32_t sh, int32_t width, int32_t height) {
  const int iw = cairo_image_surface_get_width(d->image), ih = cairo_image_surface_get_height(d->image);
  if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0 || sx < 0 || sy < 0 || int64_t(sx) + sw > iw ||
      int64_t(sy) + sh > ih || width > 8192 || height > 8192)
    return nullptr;
  for (auto it = d->scaled.begin(); it != d->scaled.end(); ++it) {
    if (it->sx == sx && it->sy == sy && it->sw == sw && it->sh == sh && it->width == width && it->height == height) {
      d->scaled.splice(d->scaled.begin(), d->scaled, it);
      return it->image;
    }
  }
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, double(width) / sw, double(height) / sh);
  // Applied to the source before the scaling above, so source column sx lands on column 0: with sx
  // 1, sw 2 and width 30, source column 2 starts at (2 - 1) * 15 = 15.
  cairo_translate(cr, -sx, -sy);
  cairo_set_source_surface(cr, d->image, 0, 0);
  // Nearest takes whole source pixels without mixing neighbours, and the padding below repeats the
  // edge pixels where sampling falls just outside the picture.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  d->scaled.push_front(DecodedImage::Scaled{sx, sy, sw, sh, width, height, out});
  // The new copy is at the front, so the least recently used one goes.
  while (d->scaled.size() > kMaxScaledPerImage) {
    cairo_surface_destroy(d->scaled.back().image);
    d->scaled.pop_back();
  }
  // The copy adds to the bytes counted, so older pictures may have to go now.
  trimCache();
  return out;
}

extern "C" {

// A null surface is accepted, a dead one is not. Zero sides become one pixel, so a 0x0 request
// gives a 1x1 bitmap, and that is the size reported later.
QevObject* qev_bitmap_create_compatible(QevSurface* surface, int32_t width, int32_t height) {
  if ((surface && !surfaceLive(surface)) || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    return nullptr;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return bitmapFromImage(image);
}

QevObject* qev_bitmap_load(const char* path) {
  if (!path || !*path) return nullptr;
  std::shared_ptr<DecodedImage> d = decode(path);
  if (!d) return nullptr;
  // The bitmap gets a reference of its own beside the one the decoded picture holds, so either can
  // go first.
  QevObject* o = bitmapFromImage(cairo_surface_reference(d->image));
  // Marks the pixels as shared, which also makes bitmapHoldFill refuse this bitmap.
  o->decoded = std::move(d);
  o->fileName = path;
  return o;
}

// A pending fill cannot change the size, so it is left pending. Either output pointer may be null.
int32_t qev_bitmap_get_size(const QevObject* bitmap, int32_t* width, int32_t* height) {
  const QevObject* b = asBitmap(bitmap);
  if (!b) return 0;
  if (width) *width = cairo_image_surface_get_width(b->image);
  if (height) *height = cairo_image_surface_get_height(b->image);
  return 1;
}

int32_t qev_bitmap_save_bmp(const QevObject* bitmap, const char* path) {
  const QevObject* b = asPaintedBitmap(bitmap);
  if (!b || !path) return 0;
  cairo_surface_flush(b->image);
  const int w = cairo_image_surface_get_width(b->image), h = cairo_image_surface_get_height(b->image);
  const int stride = cairo_image_surface_get_stride(b->image);
  const unsigned char* data = cairo_image_surface_get_data(b->image);
  // Rows are padded to a multiple of four bytes: width 5 gives 15 + 3 = 18, rounded down to 16.
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t imageSize = rowBytes * uint32_t(h);
  unsigned char header[54] = {'B', 'M'};
  put32(header + 2, 54 + imageSize);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(w));
  put32(header + 22, uint32_t(h));  // positive: rows bottom-up
  put16(header + 26, 1);
  put16(header + 28, 24);
  put32(header + 34, imageSize);
  put32(header + 38, 2835);  // 72 dpi
  put32(header + 42, 2835);
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  // Starts zeroed and only the pixel bytes are rewritten, so the padding is written as zeros.
  std::vector<unsigned char> row(rowBytes, 0);
  for (int y = h - 1; ok && y >= 0; --y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Blue, green, red is the byte order of 24-bit .bmp.
      row[3 * x + 0] = in[x] & 0xFF;
      row[3 * x + 1] = (in[x] >> 8) & 0xFF;
      row[3 * x + 2] = (in[x] >> 16) & 0xFF;
    }
    ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
  }
  // The file is closed even after a failed write, and an error found while flushing the last bytes
  // counts as a failure too.
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

int32_t qev_bitmap_save_png(const QevObject* bitmap, const char* path) {
  const QevObject* b = asPaintedBitmap(bitmap);
  if (!b || !path) return 0;
  cairo_surface_flush(b->image);
  return cairo_surface_write_to_png(b->image, path) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

// Gives 0xFFFFFFFF for a bad bitmap or a position outside the picture. A held-back fill is painted
// first, so the pixel read is the one the caller has drawn.
uint32_t qev_bitmap_get_pixel(const QevObject* bitmap, int32_t x, int32_t y) {
  const QevObject* b = asPaintedBitmap(bitmap);
  if (!b) return 0xFFFFFFFFu;
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(b->image) || y >= cairo_image_surface_get_height(b->image))
    return 0xFFFFFFFFu;
  cairo_surface_flush(b->image);
  const unsigned char* data = cairo_image_surface_get_data(b->image);
  uint32_t p;
  std::memcpy(&p, data + static_cast<size_t>(y) * cairo_image_surface_get_stride(b->image) + 4 * size_t(x), 4);
  return fromPixel(p);
}

}  // extern "C"
