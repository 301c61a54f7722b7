// Internal declarations shared by the files of libqev_platform: the layout of
// the opaque handles, the registries that make handle checks real, and the
// functions one part of the library offers the others.
#ifndef QEV_PLATFORM_INTERNAL_H
#define QEV_PLATFORM_INTERNAL_H

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace qev::detail {

struct FontEntry;     // text.cpp: a resolved font (Pango description and metrics)
struct DecodedImage;  // bitmap.cpp: a decoded file kept for reuse

enum class Kind : uint8_t { Pen, Brush, Font, Bitmap, Region };

// One element of a path in device space (pixel centres at +0.5). Arcs are
// elliptic and run with decreasing angle (counter-clockwise on the screen).
struct PathElem {
  enum Type : uint8_t { Move, Line, Arc, Close } type;
  double x = 0, y = 0;             // Move, Line; Arc: centre
  double rx = 0, ry = 0;           // Arc radii
  double from = 0, to = 0;         // Arc angles, to <= from
};
using Path = std::vector<PathElem>;

// Adds the path to the cairo context's current path.
void appendPath(cairo_t* cr, const Path& path);

}  // namespace qev::detail

struct QevObject {
  qev::detail::Kind kind;
  bool stock = false;
  int32_t selectCount = 0;  // surfaces that have it selected

  // Pen.
  int32_t penStyle = QEV_PS_SOLID;
  int32_t penWidth = 1;
  QevColour penColour = 0;

  // Brush.
  bool brushNull = false;
  QevColour brushColour = 0;

  // Font: the arguments it was made with, and the resolved font. The system
  // font resolves through the platform setting each time it is used.
  bool systemFont = false;
  int32_t fontHeight = 0, fontWidth = 0, fontWeight = 0;
  qev::detail::FontEntry* font = nullptr;

  // Bitmap: an RGB24 image. A loaded bitmap shares the decoded picture with
  // the decode cache until something draws into it (then it gets its own).
  cairo_surface_t* image = nullptr;
  std::shared_ptr<qev::detail::DecodedImage> decoded;
  std::string fileName;  // the path it was loaded from, empty when made
  // A solid fill of a rectangle that is not painted yet: the last thing done
  // to the picture, held back because a copy that covers it may follow (and
  // then it is never painted). bitmapSettle paints it before anything else
  // reads the picture or draws on it.
  bool fillPending = false;
  QevRect pendingRect{0, 0, 0, 0};
  QevColour pendingColour = 0;

  // Region: the closed figures of the path it was made from, filled with the
  // even-odd rule, and their bounds.
  qev::detail::Path figures;
  QevRect bounds{0, 0, 0, 0};

  explicit QevObject(qev::detail::Kind k) : kind(k) {}
  ~QevObject();
  QevObject(const QevObject&) = delete;
  QevObject& operator=(const QevObject&) = delete;
};

struct QevSurface {
  int32_t serial = 0;
  QevWindow* window = nullptr;  // set for a window surface
  bool isWindow = false;
  QevRecorder* recorder = nullptr;  // where its calls are recorded; NULL: not recorded

  QevObject* pen = nullptr;
  QevObject* brush = nullptr;
  QevObject* font = nullptr;
  QevObject* bitmap = nullptr;  // memory surfaces only

  QevColour textColour = 0;
  int32_t bkMode = QEV_OPAQUE;
  int32_t rop = QEV_R2_COPYPEN;
  QevPoint current{0, 0};

  // The path: open between begin and end; done after end until it is
  // turned into a region.
  bool pathOpen = false;
  bool pathDone = false;
  bool pathHasPoint = false;
  qev::detail::Path path;

  // Cairo context on the current target, made on first use.
  cairo_t* cr = nullptr;
  cairo_surface_t* crTarget = nullptr;
};

struct QevWindow {
  int32_t width = 0, height = 0;
  cairo_surface_t* picture = nullptr;
  QevWindowHandler handler = nullptr;
  void* user = nullptr;
  uint32_t serial = 0;
  std::vector<QevSurface*> surfaces;  // outstanding window surfaces
  QevRecorder* recorder = nullptr;    // given to its surfaces
};

struct QevDialog {
  std::string caption;
  int32_t low = 0, high = 100, pos = 0;
};

namespace qev::detail {

// ---- registries (window.cpp, surface.cpp, objects.cpp) ----
bool windowLive(const QevWindow* w);
bool surfaceLive(const QevSurface* s);
bool objectLive(const QevObject* o);  // includes stock objects
QevObject* registerObject(std::unique_ptr<QevObject> o);
QevObject* stockDefaultBitmap();      // the 1x1 bitmap of a new memory surface

// ---- surfaces (surface.cpp) ----
// The image the surface draws into, NULL when it has none.
cairo_surface_t* surfaceTarget(QevSurface* s);
// A context ready for drawing on the target (antialias off, operator OVER,
// no clip, identity matrix, empty path). Makes a shared loaded picture
// private first. NULL when there is no target.
cairo_t* surfaceContext(QevSurface* s);
void surfaceDropContext(QevSurface* s);
// Detaches and frees a window surface when its window goes away.
void surfaceFree(QevSurface* s);
QevSurface* surfaceNewWindow(QevWindow* w);
// Called after a blit wrote into the surface's target.
void surfaceTouched(QevSurface* s);

// ---- fills held back (bitmap.cpp) ----
// Holds back a fill of the surface's picture instead of painting it; false
// when it cannot be (a window, a shared picture, a fill held back already).
bool bitmapHoldFill(QevSurface* s, const QevRect& rect, QevColour colour);
// Paints the fill held back on the bitmap, if any.
void bitmapSettle(QevObject* bitmap);
// Forgets the fill held back on the surface's picture when a copy is about
// to paint the rectangle (x, y, w, h) whole.
void bitmapCoverFill(QevSurface* s, int32_t x, int32_t y, int32_t w, int32_t h);

// ---- objects (objects.cpp) ----
QevObject* stockSystemFont();
// Gives a bitmap its own copy of a picture it shares with the decode cache.
void bitmapMakePrivate(QevObject* bitmap);
QevObject* bitmapFromImage(cairo_surface_t* image);  // takes the reference

// ---- colours ----
inline uint32_t toPixel(QevColour c) {  // 0x00BBGGRR -> Cairo RGB24 0x00RRGGBB
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline QevColour fromPixel(uint32_t p) { return toPixel(p & 0xFFFFFFu); }
inline void setSource(cairo_t* cr, QevColour c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// ---- text (text.cpp) ----
// The shared font for these CreateFont arguments (faceName in the code page).
FontEntry* fontLookup(int32_t height, int32_t width, int32_t weight, bool italic, bool underline,
                      bool strikeOut, const char* faceName);
FontEntry* fontResolve(const QevObject* font);
// The code page text as UTF-8; invalid sequences become U+FFFD.
std::string toUtf8(const char* text, size_t length);

// ---- bitmaps (bitmap.cpp) ----
// A picture of the loaded file, scaled to width x height from the source
// rectangle, kept for reuse; NULL when the request is not cacheable.
cairo_surface_t* decodedScaled(const std::shared_ptr<DecodedImage>& d, int32_t sx, int32_t sy, int32_t sw,
                               int32_t sh, int32_t width, int32_t height);

// ---- PNG files (png_writer.cpp) ----
// Writes an RGB24 picture as a PNG file of up-filtered rows compressed at
// zlib's level (0 to 9), on several threads. false when it cannot be written
// whole (and then no file is left).
bool writeFastPng(cairo_surface_t* picture, int level, const char* path);

// ---- recording (recording.cpp) ----
// One recorded call: the public QevDrawOp's fields, owning its text.
struct Record {
  const char* op;
  int32_t surface;
  bool windowSurface;
  uint8_t argCount;
  int32_t args[9];
  int32_t penStyle = 0, penWidth = 0;
  QevColour penColour = 0;
  bool brushNull = false;
  QevColour brushColour = 0;
  bool systemFont = true;
  int32_t fontHeight = 0, fontWidth = 0, fontWeight = 0;
  QevColour textColour = 0;
  int32_t bkMode = QEV_OPAQUE, rop = QEV_R2_COPYPEN;
  std::string text;
};
// Appends a call to the surface's recorder, with the surface's current state,
// and returns it so that the caller can adjust fields. Only for a surface
// whose recorder is set.
Record& recordOp(QevSurface* s, const char* op, std::initializer_list<int32_t> args);
// Stops every surface (surface.cpp) and window (window.cpp) recording into it.
void surfacesForgetRecorder(const QevRecorder* r);
void windowsForgetRecorder(const QevRecorder* r);

}  // namespace qev::detail

#endif
