// Windows: a client size, a picture (what the window shows), a message handler.
// Every live window is in a registry so that a handle check is a lookup and
// never a dereference of a pointer that may be gone.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

// The set is built on first use, so it is ready however early a window is made. It owns nothing:
// create and destroy keep it in step with the live windows.
std::unordered_set<const QevWindow*>& windows() {
  static std::unordered_set<const QevWindow*> set;
  return set;
}

// Cairo image surfaces allow no longer side than this. Zero is allowed, so a window may have an
// empty picture.
constexpr int32_t kMaxSide = 32767;

// The caller owns the returned surface. Cairo reports a failed creation through an error surface
// and not a null pointer, hence the status check, which turns it into nullptr.
cairo_surface_t* whitePicture(int32_t width, int32_t height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  if (width > 0 && height > 0) {
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // The cast keeps the product out of int: at 32767 x 32767 the stride is 131068 bytes and the
    // total 4294705156, beyond INT32_MAX. Writing behind Cairo's back needs the flush before and
    // the mark_dirty after.
    std::memset(data, 0xFF, static_cast<size_t>(cairo_image_surface_get_stride(s)) * height);
    cairo_surface_mark_dirty(s);
  }
  return s;
}

bool validSize(int32_t w, int32_t h) { return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide; }

}  // namespace

bool qev::detail::windowLive(const QevWindow* w) { return w && windows().count(w) != 0; }

// Clears the recorder pointer of every window that still refers to r, so none keeps it once r is
// gone.
void qev::detail::windowsForgetRecorder(const QevRecorder* r) {
  for (const QevWindow* w : windows())
    if (w->recorder == r) const_cast<QevWindow*>(w)->recorder = nullptr;
}

extern "C" {

QevWindow* qev_window_create(int32_t clientWidth, int32_t clientHeight) {
  if (!validSize(clientWidth, clientHeight)) return nullptr;
  // Made before the window, so a failure here leaves nothing to undo.
  cairo_surface_t* picture = whitePicture(clientWidth, clientHeight);
  if (!picture) return nullptr;
  auto* w = new QevWindow;
  w->width = clientWidth;
  w->height = clientHeight;
  w->picture = picture;
  windows().insert(w);
  return w;
}

void qev_window_destroy(QevWindow* window) {
  if (!windowLive(window)) return;
  // Unregistered first, so the handle already counts as dead while its surfaces are freed. The
  // loop below runs over a local list and does not depend on the window's own staying unchanged.
  windows().erase(window);
  // Surfaces still obtained from the window die with it.
  std::vector<QevSurface*> surfaces;
  surfaces.swap(window->surfaces);
  for (QevSurface* s : surfaces) surfaceFree(s);
  cairo_surface_destroy(window->picture);
  delete window;
}

int32_t qev_window_is_valid(const QevWindow* window) { return windowLive(window) ? 1 : 0; }

int32_t qev_window_get_client_rect(const QevWindow* window, QevRect* rect) {
  if (!windowLive(window) || !rect) return 0;
  *rect = QevRect{0, 0, window->width, window->height};
  return 1;
}

// Keeps the picture's top left part and leaves new area white: from 100 x 80 to 120 x 60, 100 x 60
// pixels are copied, 20 columns on the right are white and the lower 20 rows are lost. On failure
// the window keeps its old picture and size.
int32_t qev_window_set_client_size(QevWindow* window, int32_t width, int32_t height) {
  if (!windowLive(window) || !validSize(width, height)) return 0;
  if (width == window->width && height == window->height) return 1;
  cairo_surface_t* picture = whitePicture(width, height);
  if (!picture) return 0;
  cairo_t* cr = cairo_create(picture);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, window->picture, 0, 0);
  cairo_rectangle(cr, 0, 0, std::min(width, window->width), std::min(height, window->height));
  cairo_fill(cr);
  cairo_destroy(cr);
  // Contexts of the window's surfaces point at the old picture.
  for (QevSurface* s : window->surfaces) surfaceDropContext(s);
  // Released only now, after the copy has read it and the surfaces have dropped their contexts.
  cairo_surface_destroy(window->picture);
  window->picture = picture;
  window->width = width;
  window->height = height;
  return 1;
}

void qev_window_set_handler(QevWindow* window, QevWindowHandler handler, void* user) {
  if (!windowLive(window)) return;
  window->handler = handler;
  window->user = user;
}

// Calls the handler directly and returns its result; 0 also stands for a dead window or no
// handler.
intptr_t qev_window_send_message(QevWindow* window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (!windowLive(window) || !window->handler) return 0;
  return window->handler(window, message, wParam, lParam, window->user);
}

int32_t qev_window_save_png(QevWindow* window, const char* path) {
  if (!windowLive(window) || !path) return 0;
  if (window->width == 0 || window->height == 0) return 0;
  cairo_surface_flush(window->picture);
  return cairo_surface_write_to_png(window->picture, path) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

int32_t qev_window_save_png_level(QevWindow* window, const char* path, int32_t level) {
  if (!windowLive(window) || !path || level < 0 || level > 9) return 0;
  if (window->width == 0 || window->height == 0) return 0;
  return writeFastPng(window->picture, level, path) ? 1 : 0;
}

// Hands out the picture's own memory, not a copy, so the pointer is good only until a resize or
// destroy replaces it. Each output may be null.
int32_t qev_window_get_picture(const QevWindow* window, const uint32_t** pixels, int32_t* width,
                               int32_t* height, int32_t* strideBytes) {
  if (!windowLive(window)) return 0;
  cairo_surface_flush(window->picture);
  if (pixels) *pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(window->picture));
  if (width) *width = window->width;
  if (height) *height = window->height;
  if (strideBytes) *strideBytes = cairo_image_surface_get_stride(window->picture);
  return 1;
}

uint32_t qev_window_picture_serial(const QevWindow* window) { return windowLive(window) ? window->serial : 0; }

uint32_t qev_window_get_pixel(const QevWindow* window, int32_t x, int32_t y) {
  if (!windowLive(window) || x < 0 || y < 0 || x >= window->width || y >= window->height) return 0xFFFFFFFFu;
  cairo_surface_flush(window->picture);
  const unsigned char* data = cairo_image_surface_get_data(window->picture);
  const int stride = cairo_image_surface_get_stride(window->picture);
  uint32_t p;
  // Rows are stride bytes apart and pixels 4: with a stride of 400, (3, 2) is at byte 812.
  std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
  return fromPixel(p);
}

QevSurface* qev_window_get_surface(QevWindow* window) {
  if (!windowLive(window)) return nullptr;
  QevSurface* s = surfaceNewWindow(window);
  // Listed so that a resize can drop its context and destroy can free it.
  window->surfaces.push_back(s);
  return s;
}

int32_t qev_window_release_surface(QevWindow* window, QevSurface* surface) {
  if (!windowLive(window) || !surfaceLive(surface) || surface->window != window) return 0;
  auto& list = window->surfaces;
  // Taken off the list before it is freed, so that destroying the window does not free it again.
  list.erase(std::remove(list.begin(), list.end(), surface), list.end());
  surfaceFree(surface);
  return 1;
}

}  // extern "C"
