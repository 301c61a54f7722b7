// Drawing surfaces: the state a surface keeps between calls (selected
// objects, colours, modes, current point, path) and the Cairo context on the
// image it draws into.
#include <unordered_set>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

// Surfaces that exist now; handles from callers are checked against this set before they are used.
std::unordered_set<const QevSurface*>& surfaces() {
  static std::unordered_set<const QevSurface*> set;
  return set;
}

// Counts up for each new surface, so unlike an address it is not taken over by a later surface
// once one is deleted.
int32_t g_nextSerial = 1;

// Counts the selection, to be balanced by release when the surface is freed.
void selectInitial(QevObject*& slot, QevObject* o) {
  slot = o;
  if (o) ++o->selectCount;
}

// Leaves the bitmap slot empty: a window surface draws into its window's picture, and
// qev_surface_create_compatible selects the default bitmap itself.
QevSurface* newSurface() {
  auto* s = new QevSurface;
  s->serial = g_nextSerial++;
  selectInitial(s->pen, qev_stock_object(QEV_BLACK_PEN));
  selectInitial(s->brush, qev_stock_object(QEV_WHITE_BRUSH));
  selectInitial(s->font, qev_stock_object(QEV_SYSTEM_FONT));
  surfaces().insert(s);
  return s;
}

void release(QevObject*& slot) {
  if (slot) --slot->selectCount;
  slot = nullptr;
}

}  // namespace

bool qev::detail::surfaceLive(const QevSurface* s) { return s && surfaces().count(s) != 0; }

QevSurface* qev::detail::surfaceNewWindow(QevWindow* w) {
  QevSurface* s = newSurface();
  s->isWindow = true;
  s->window = w;
  s->recorder = w->recorder;
  return s;
}

void qev::detail::surfacesForgetRecorder(const QevRecorder* r) {
  for (const QevSurface* s : surfaces())
    if (s->recorder == r) const_cast<QevSurface*>(s)->recorder = nullptr;
}

void qev::detail::surfaceFree(QevSurface* s) {
  surfaces().erase(s);
  // Dropped before the bitmap is released, because the context draws into that bitmap's image.
  surfaceDropContext(s);
  release(s->pen);
  release(s->brush);
  release(s->font);
  release(s->bitmap);
  delete s;
}

cairo_surface_t* qev::detail::surfaceTarget(QevSurface* s) {
  if (s->isWindow) return s->window ? s->window->picture : nullptr;
  // A pending fill is settled before the image is handed out, so the caller does not work on
  // pixels that lack it.
  if (s->bitmap && s->bitmap->fillPending) bitmapSettle(s->bitmap);
  return s->bitmap ? s->bitmap->image : nullptr;
}

void qev::detail::surfaceDropContext(QevSurface* s) {
  if (s->cr) cairo_destroy(s->cr);
  s->cr = nullptr;
  s->crTarget = nullptr;
}

// Returns a context with an empty path, or null when there is nothing to draw into. Call it for
// each drawing operation and do not keep the result, since a changed target replaces the context.
cairo_t* qev::detail::surfaceContext(QevSurface* s) {
  // Comes before the target is read, so that the image picked up is the one the bitmap has after
  // bitmapMakePrivate.
  if (!s->isWindow && s->bitmap && s->bitmap->decoded) bitmapMakePrivate(s->bitmap);
  cairo_surface_t* target = surfaceTarget(s);
  if (!target) return nullptr;
  // A context on an old picture, or one that an invalid transformation put
  // into Cairo's sticky error state, is replaced.
  if (s->cr && (s->crTarget != target || cairo_status(s->cr) != CAIRO_STATUS_SUCCESS)) surfaceDropContext(s);
  if (!s->cr) {
    s->cr = cairo_create(target);
    s->crTarget = target;
    cairo_set_antialias(s->cr, CAIRO_ANTIALIAS_NONE);
  }
  // The context is reused between calls, and a path left in it would be added to the next one.
  cairo_new_path(s->cr);
  return s->cr;
}

void qev::detail::surfaceTouched(QevSurface* s) {
  if (s->isWindow && s->window) ++s->window->serial;
}

extern "C" {

QevSurface* qev_surface_create_compatible(QevSurface* surface) {
  // Null is accepted and gives a surface without a recorder; a stale handle gives null.
  if (surface && !surfaceLive(surface)) return nullptr;
  QevSurface* s = newSurface();
  selectInitial(s->bitmap, stockDefaultBitmap());
  // A surface made for drawing that ends up on a recording surface records too.
  if (surface) s->recorder = surface->recorder;
  return s;
}

int32_t qev_surface_delete(QevSurface* surface) {
  if (!surfaceLive(surface) || surface->isWindow) return 0;
  surfaceFree(surface);
  return 1;
}

int32_t qev_set_bk_mode(QevSurface* surface, int32_t mode) {
  if (!surfaceLive(surface) || (mode != QEV_TRANSPARENT && mode != QEV_OPAQUE)) return 0;
  const int32_t previous = surface->bkMode;
  surface->bkMode = mode;
  // Recorded after the change, so the record's state already shows the new mode.
  if (surface->recorder) recordOp(surface, "set_bk_mode", {mode});
  return previous;
}

QevColour qev_set_text_colour(QevSurface* surface, QevColour colour) {
  if (!surfaceLive(surface)) return 0xFFFFFFFFu;
  const QevColour previous = surface->textColour;
  // Only the low 24 bits are kept: 0x120000FF is stored as 0x0000FF, while the record's argument
  // keeps the value as passed. A colour stored here therefore cannot equal the 0xFFFFFFFF returned
  // for a bad surface.
  surface->textColour = colour & 0xFFFFFFu;
  if (surface->recorder) recordOp(surface, "set_text_colour", {static_cast<int32_t>(colour)});
  return previous;
}

QevColour qev_get_text_colour(QevSurface* surface) {
  return surfaceLive(surface) ? surface->textColour : 0xFFFFFFFFu;
}

int32_t qev_set_rop2(QevSurface* surface, int32_t rop) {
  // QEV_R2_COPYPEN is the one mode accepted; for another the surface is unchanged and 0 comes
  // back.
  if (!surfaceLive(surface) || rop != QEV_R2_COPYPEN) return 0;
  const int32_t previous = surface->rop;
  surface->rop = rop;
  if (surface->recorder) recordOp(surface, "set_rop2", {rop});
  return previous;
}

int32_t qev_get_rop2(QevSurface* surface) { return surfaceLive(surface) ? surface->rop : 0; }

}  // extern "C"
