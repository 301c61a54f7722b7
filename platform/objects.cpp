// Drawing objects: pens, brushes, fonts, bitmaps and regions, the stock
// objects, and selecting objects into surfaces. Every live object is in a
// registry, so a handle that was deleted (or never was one) is refused
// without being dereferenced.
#include <unordered_set>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

// The set holds addresses and owns nothing; an object made at run time is freed in
// qev_delete_object.
std::unordered_set<const QevObject*>& objects() {
  static std::unordered_set<const QevObject*> set;
  return set;
}

// The stock objects are plain members, not heap objects, so they must never reach delete. What the
// constructor leaves alone keeps the QevObject defaults: blackPen is solid, 1 wide and colour 0.
struct Stock {
  QevObject whiteBrush{Kind::Brush}, ltGrayBrush{Kind::Brush}, grayBrush{Kind::Brush};
  QevObject dkGrayBrush{Kind::Brush}, blackBrush{Kind::Brush}, nullBrush{Kind::Brush};
  QevObject whitePen{Kind::Pen}, blackPen{Kind::Pen}, nullPen{Kind::Pen};
  QevObject systemFont{Kind::Font};
  QevObject defaultBitmap{Kind::Bitmap};

  Stock() {
    auto brush = [](QevObject& o, QevColour c) { o.brushColour = c; };
    brush(whiteBrush, QEV_RGB(255, 255, 255));
    brush(ltGrayBrush, QEV_RGB(192, 192, 192));
    brush(grayBrush, QEV_RGB(128, 128, 128));
    brush(dkGrayBrush, QEV_RGB(64, 64, 64));
    brush(blackBrush, QEV_RGB(0, 0, 0));
    nullBrush.brushNull = true;
    whitePen.penColour = QEV_RGB(255, 255, 255);
    nullPen.penStyle = QEV_PS_NULL;
    systemFont.systemFont = true;
    defaultBitmap.image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // The stock flag makes qev_delete_object leave these alone, and being in the registry lets
    // objectLive accept them like created objects.
    for (QevObject* o : all()) {
      o->stock = true;
      objects().insert(o);
    }
  }

  // A new stock member has to be listed here too, or it is never registered and qev_select_object
  // refuses it.
  std::vector<QevObject*> all() {
    return {&whiteBrush, &ltGrayBrush, &grayBrush, &dkGrayBrush, &blackBrush, &nullBrush,
            &whitePen,   &blackPen,    &nullPen,   &systemFont,  &defaultBitmap};
  }
};

Stock& stock() {
  objects();  // the registry must outlive the stock objects
  static Stock s;
  return s;
}

}  // namespace

// Drops this object's own reference to the image. The font entry is shared, so it is not freed
// here.
QevObject::~QevObject() {
  if (image) cairo_surface_destroy(image);
}

bool qev::detail::objectLive(const QevObject* o) {
  if (!o) return false;
  // Builds the stock objects on first use, so that they are registered before the lookup. The
  // lookup compares addresses and never reads through o.
  stock();
  return objects().count(o) != 0;
}

// Ownership passes from the unique_ptr to the returned handle, which lives until
// qev_delete_object.
QevObject* qev::detail::registerObject(std::unique_ptr<QevObject> o) {
  stock();
  QevObject* raw = o.release();
  objects().insert(raw);
  return raw;
}

QevObject* qev::detail::stockDefaultBitmap() { return &stock().defaultBitmap; }
QevObject* qev::detail::stockSystemFont() { return &stock().systemFont; }

QevObject* qev::detail::bitmapFromImage(cairo_surface_t* image) {
  auto o = std::make_unique<QevObject>(Kind::Bitmap);
  o->image = image;
  return registerObject(std::move(o));
}

// A set decoded pointer means the image is shared with the decode cache. Every path past the first
// check replaces the image and clears decoded, so a second call returns at once.
void qev::detail::bitmapMakePrivate(QevObject* bitmap) {
  if (!bitmap->decoded) return;
  cairo_surface_t* shared = bitmap->image;
  const int w = cairo_image_surface_get_width(shared), h = cairo_image_surface_get_height(shared);
  cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS) {
    // No memory for a copy: the bitmap keeps drawing on nothing rather than
    // on the shared picture of the file.
    cairo_surface_destroy(own);
    own = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0);
    cairo_surface_destroy(shared);
    bitmap->image = own;
    bitmap->decoded.reset();
    return;
  }
  cairo_t* cr = cairo_create(own);
  // SOURCE replaces the new image's pixels outright instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, shared, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // This gives up only the bitmap's reference, and only once the pixels have been copied.
  cairo_surface_destroy(shared);
  bitmap->image = own;
  bitmap->decoded.reset();
}

extern "C" {

QevObject* qev_stock_object(int32_t which) {
  Stock& s = stock();
  switch (which) {
    case QEV_WHITE_BRUSH: return &s.whiteBrush;
    case 1: return &s.ltGrayBrush;
    case 2: return &s.grayBrush;
    case 3: return &s.dkGrayBrush;
    case 4: return &s.blackBrush;
    case QEV_NULL_BRUSH: return &s.nullBrush;
    case 6: return &s.whitePen;
    case QEV_BLACK_PEN: return &s.blackPen;
    case QEV_NULL_PEN: return &s.nullPen;
    case QEV_SYSTEM_FONT: return &s.systemFont;
    default: return nullptr;
  }
}

QevObject* qev_pen_create(int32_t style, int32_t width, QevColour colour) {
  if (style < 0 || style > 8) return nullptr;  // solid, dashes, null, inside frame, user, alternate
  auto o = std::make_unique<QevObject>(Kind::Pen);
  o->penStyle = style;
  // Widths below 1 become 1, so 0 and -5 both give a one-pixel pen.
  o->penWidth = width < 1 ? 1 : width;
  // Keeps the three colour bytes, 0x00BBGGRR: 0xFF0000FF is stored as 0x000000FF, plain red.
  o->penColour = colour & 0xFFFFFFu;
  return registerObject(std::move(o));
}

QevObject* qev_brush_create_solid(QevColour colour) {
  auto o = std::make_unique<QevObject>(Kind::Brush);
  o->brushColour = colour & 0xFFFFFFu;
  return registerObject(std::move(o));
}

QevObject* qev_font_create(int32_t height, int32_t width, int32_t escapement, int32_t orientation,
                           int32_t weight, uint32_t italic, uint32_t underline, uint32_t strikeOut,
                           uint32_t charSet, uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                           uint32_t pitchAndFamily, const char* faceName) {
  // Both ends are allowed: 0 and 1000 pass, 1001 fails before any font is looked up.
  if (weight < 0 || weight > 1000) return nullptr;
  FontEntry* entry = fontLookup(height, width, weight, italic != 0, underline != 0, strikeOut != 0, faceName);
  if (!entry) return nullptr;
  auto o = std::make_unique<QevObject>(Kind::Font);
  o->fontHeight = height;
  o->fontWidth = width;
  o->fontWeight = weight;
  o->font = entry;
  return registerObject(std::move(o));
}

// Puts the object in the surface's slot for its kind and returns the one it displaced, which the
// caller can select again to restore the surface. The select counts kept here are what
// qev_delete_object relies on to refuse an object still in use.
QevObject* qev_select_object(QevSurface* surface, QevObject* object) {
  if (!surfaceLive(surface) || !objectLive(object)) return nullptr;
  QevObject** slot = nullptr;
  const char* op = nullptr;
  switch (object->kind) {
    case Kind::Pen: slot = &surface->pen; op = "select_pen"; break;
    case Kind::Brush: slot = &surface->brush; op = "select_brush"; break;
    case Kind::Font: slot = &surface->font; op = "select_font"; break;
    case Kind::Bitmap:
      // A window surface has no bitmap slot to fill; only memory surfaces do.
      if (surface->isWindow) return nullptr;
      slot = &surface->bitmap;
      op = "select_bitmap";
      break;
    case Kind::Region: return nullptr;
  }
  QevObject* previous = *slot;
  // Selecting the object already in the slot changes no count and returns that same object.
  if (previous != object) {
    // A bitmap is the picture of one memory surface at a time.
    if (object->kind == Kind::Bitmap && object->selectCount > 0 && !object->stock) return nullptr;
    ++object->selectCount;
    if (previous) --previous->selectCount;
    *slot = object;
    // The cached cairo context still draws on the old bitmap's image, so it is dropped and a new
    // one is made on next use.
    if (object->kind == Kind::Bitmap) surfaceDropContext(surface);
  }
  // Recorded after the swap, because recordOp copies the surface's current state and should show
  // the new object.
  if (surface->recorder) {
    if (object->kind == Kind::Bitmap) {
      Record& r = recordOp(surface, op, {cairo_image_surface_get_width(object->image),
                                         cairo_image_surface_get_height(object->image)});
      r.text = object->fileName;
    } else {
      recordOp(surface, op, {});
    }
  }
  return previous;
}

int32_t qev_delete_object(QevObject* object) {
  if (!objectLive(object)) return 0;
  // Deleting a stock object reports success but frees nothing, so its handle stays valid.
  if (object->stock) return 1;
  // A surface slot still points at the object, so freeing it now would leave that slot dangling.
  if (object->selectCount > 0) return 0;
  objects().erase(object);
  delete object;
  return 1;
}

}  // extern "C"
