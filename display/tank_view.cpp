// qev_show: one view of a container node, composed off-screen from bottom
// to top (background picture, tank outline, elements, title, the children's
// micro-forms, the picture blended over everything) and copied to the window
// in one step, so the window never shows a half-drawn picture.
#include "display/tank_view.h"

#include <cstdio>
#include <cstring>

#include "core/host_calls.h"
#include "core/text.h"
#include "display/element_draw.h"
#include "display/geometry.h"
#include "nodetype/attr_file.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"

namespace {

constexpr QevColour kOutlineColour = 0xC0C0C0;  // tank outline and micro-form pen
constexpr QevColour kSelectionPenColour = 0x0000FF;
constexpr QevColour kTitleColour = 0xFF0000;    // blue
constexpr uint8_t kOverlayOpacity = 100;         // of 255

// The font of the bar-code texts: height 8, width 5, thin, ANSI character
// set, default precision, quality and pitch, no face name.
QevObject* createSmallFont() {
  return qev_font_create(8, 5, 0, 0, 100, 0, 0, 0, /*ANSI_CHARSET*/ 0, /*OUT_DEFAULT_PRECIS*/ 0,
                         /*CLIP_DEFAULT_PRECIS*/ 0, /*DEFAULT_QUALITY*/ 0, /*DEFAULT_PITCH*/ 0, nullptr);
}

// Every return of qev_show leaves the standard arrow cursor.
int32_t finish(int32_t result) {
  qev_cursor_set(QEV_CURSOR_ARROW);
  return result;
}

const char* titleFormat(int32_t view) {
  switch (view) {
    case 0: return "Rack%s";
    case 1: return "Box%s";
    default: return "Tube%s";
  }
}

// Copies the whole picture onto (x, y, width, height) of the destination,
// stretched, or blended at the overlay's opacity. The picture is held by a
// temporary surface for the copy only.
void copyPicture(QevSurface* dest, QevSurface* compatibleWith, QevObject* picture, const QevRect& to, bool blend) {
  int32_t pw = 0, ph = 0;
  qev_bitmap_get_size(picture, &pw, &ph);
  QevSurface* pictureSurface = qev_surface_create_compatible(compatibleWith);
  QevObject* previousBitmap = qev_select_object(pictureSurface, picture);
  if (blend)
    qev_alpha_blend(dest, to.left, to.top, to.right - to.left, to.bottom - to.top, pictureSurface, 0, 0, pw, ph,
                    kOverlayOpacity);
  else
    qev_stretch_blt(dest, to.left, to.top, to.right - to.left, to.bottom - to.top, pictureSurface, 0, 0, pw, ph,
                    QEV_SRCCOPY);
  qev_select_object(pictureSurface, previousBitmap);
  qev_surface_delete(pictureSurface);
}

// The tank outline of the module settings is drawn in picture coordinates:
// one the drawing cannot scale is a format error of the settings file.
bool outlineInRange(const ModuleContext& ctx, char* errText, uint32_t errSize) {
  const struct {
    const char* key;
    int32_t value;
  } outline[] = {{"CenterX", ctx.centerX}, {"CenterY", ctx.centerY}, {"R", ctx.radius}};
  for (const auto& o : outline) {
    if (o.value >= -kMaxPictureCoordinate && o.value <= kMaxPictureCoordinate) continue;
    char message[384];
    std::snprintf(message, sizeof message, "%s: [SYSTEM] %s=%d is out of range (-%d to %d)", ctx.moduleIniFile, o.key,
                  o.value, kMaxPictureCoordinate, kMaxPictureCoordinate);
    gSetError(errText, errSize, message);
    return false;
  }
  return true;
}

// What every layer of one drawing draws from.
struct ViewDrawing {
  const ShowContext& show;
  int32_t view;
  int32_t mode;
  int32_t barcodes;  // 1 draws the bar-code texts
  const NodeRecord& record;
  ViewSlot* slot;
  ViewTransform transform;
};

// The grid area of the micro-forms.
struct Grid {
  int32_t left, top, width, height;
};

// The off-screen composition of one drawing: the background picture (if it
// loads), the window's surface, a memory surface compatible with it and the
// frame selected into that. Whatever way the drawing ends, the destructor
// gives back what was taken, in this order: the picture (unless dropped
// after its last use), the frame's selection, a frame made for this drawing
// alone, the memory surface, the window's surface.
class Composition {
 public:
  Composition(const ShowContext& show, QevWindow* window, int32_t view, const QevRect& client);
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  // false when there is no window surface or no memory for the frame:
  // then nothing can be drawn.
  bool ready() const { return frame_ != nullptr; }
  QevSurface* windowSurface() const { return windowSurface_; }
  QevSurface* surface() const { return dc_; }
  QevObject* picture() const { return picture_; }
  // Deletes the picture once it is drawn for the last time.
  void dropPicture() {
    qev_delete_object(picture_);
    picture_ = nullptr;
  }

 private:
  QevWindow* window_;
  QevObject* picture_ = nullptr;
  bool frameKept_ = false;  // the frame is the cache's
  QevSurface* windowSurface_ = nullptr;
  QevSurface* dc_ = nullptr;
  QevObject* frame_ = nullptr;
  QevObject* previousBitmap_ = nullptr;
};

Composition::Composition(const ShowContext& show, QevWindow* window, int32_t view, const QevRect& client)
    : window_(window) {
  // The background picture, if it loads (a picture that does not is no
  // error; the drawing goes on without it). It covers the whole client area,
  // so a frame kept from the drawing before can be painted over; without it
  // the frame is a new one, black where nothing is drawn.
  char picturePath[256];
  gCopyText(picturePath, sizeof picturePath, gGetPicturePath(show.ctx, show.modes.picMode, view));
  picture_ = qev_bitmap_load(picturePath);
  frameKept_ = picture_ != nullptr;

  windowSurface_ = qev_window_get_surface(window);
  dc_ = windowSurface_ == nullptr ? nullptr : qev_surface_create_compatible(windowSurface_);
  if (dc_ != nullptr)
    frame_ = frameKept_ ? show.frames.frameFor(window, windowSurface_, client.right, client.bottom)
                        : qev_bitmap_create_compatible(windowSurface_, client.right, client.bottom);
  if (frame_ != nullptr) previousBitmap_ = qev_select_object(dc_, frame_);
}

Composition::~Composition() {
  if (picture_ != nullptr) qev_delete_object(picture_);
  if (frame_ != nullptr) {
    qev_select_object(dc_, previousBitmap_);
    if (!frameKept_) qev_delete_object(frame_);
  }
  if (dc_ != nullptr) qev_surface_delete(dc_);
  if (windowSurface_ != nullptr) qev_window_release_surface(window_, windowSurface_);
}

// The slot of the view, marked as showing node in window; a slot that
// showed another node or window loses its selection marks.
ViewSlot* slotFor(ViewBuffer& views, int32_t view, QevWindow* window, int32_t node) {
  ViewSlot* slot = &views.slot(view);
  if (slot->window != window || slot->shownNode != node) {
    slot->window = window;
    slot->shownNode = node;
    for (ElementCell& cell : slot->cells) cell.selected = 0;
  }
  return slot;
}

// The grid area of the micro-forms starts one "B" right and down from the
// view rectangle's corner.
Grid microformGrid(QevSurface* dc, const QevRect& viewRect) {
  int32_t cx = 0, cy = 0;
  qev_get_text_extent(dc, "B", 1, &cx, &cy);
  const int32_t left = viewRect.left + cx;
  const int32_t top = viewRect.top + cy;
  return Grid{left, top, viewRect.right - left, viewRect.bottom - top};
}

// Tank outline, filled by the surface's initial white brush.
void drawOutline(QevSurface* dc, const ModuleContext& ctx, const ViewTransform& transform) {
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 2, kOutlineColour);
  QevObject* previousPen = qev_select_object(dc, pen);
  const int32_t x = gPicToClientX(transform, ctx.centerX);
  const int32_t y = gPicToClientY(transform, ctx.centerY);
  const int32_t r = gScaleLength(transform, ctx.radius);
  qev_ellipse(dc, x - r, y - r, x + r, y + r);
  qev_select_object(dc, previousPen);
  qev_delete_object(pen);
}

// Elements: drawn with the red pen (sectors replace it by their own) and
// the small font current; the labels switch to the initial font and back.
// Once the pen and the font are selected the copy-pen mix is set; it stays
// set for the title and the micro-forms, and the mix before it is returned
// for the caller to restore after them.
int32_t drawElements(QevSurface* dc, const ViewDrawing& d, StateIcons* icons, char* errText, uint32_t errSize) {
  QevObject* redPen = qev_pen_create(QEV_PS_SOLID, 1, kSelectionPenColour);
  QevObject* penBeforeElements = qev_select_object(dc, redPen);
  QevObject* smallFont = createSmallFont();
  QevObject* initialFont = qev_select_object(dc, smallFont);
  const int32_t previousRop = qev_get_rop2(dc);
  qev_set_rop2(dc, QEV_R2_COPYPEN);

  const ElementDrawing drawing{&d.show.ctx, d.transform, d.view, d.mode, d.barcodes, d.show.modes.showType,
                               ElementFonts{initialFont, smallFont}, icons};
  for (int32_t i = 0; i < d.record.rows; ++i) {
    gNotifyProgress(d.show.mainWindow, (20 * i) / d.record.rows);
    gDrawElement(dc, drawing, d.record, d.slot, i, errText, errSize);
  }

  // The pen current now is the red one or the last sector's own.
  QevObject* elementPen = qev_select_object(dc, penBeforeElements);
  qev_delete_object(elementPen);
  qev_select_object(dc, initialFont);
  qev_delete_object(smallFont);
  return previousRop;
}

// Title, in the initial font at the client area's left edge.
void drawTitle(QevSurface* dc, int32_t view, int32_t top) {
  char title[16];
  std::snprintf(title, sizeof title, titleFormat(view), "");
  const QevColour previousColour = qev_set_text_colour(dc, kTitleColour);
  qev_text_out(dc, 0, top, title, static_cast<int32_t>(std::strlen(title)));
  qev_set_text_colour(dc, previousColour);
}

// Micro-forms: band i of the grid area for the child at position i + 1.
void drawMicroforms(QevSurface* dc, const ViewDrawing& d, const Grid& grid) {
  QevObject* gridPen = qev_pen_create(QEV_PS_SOLID, 1, kOutlineColour);
  QevObject* penBeforeGrid = qev_select_object(dc, gridPen);
  const int32_t rows = d.record.rows;
  const int32_t cols = d.record.cols;
  if (rows > 0 && cols > 0) {
    const int32_t w = grid.width / cols;
    const int32_t h = grid.height / rows;
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        gNotifyProgress(d.show.mainWindow, ((j + i * cols) * 80) / (cols * rows) + 20);
        const int32_t left = grid.left + (j * grid.width) / cols;
        const int32_t top = grid.top + (i * grid.height) / rows;
        // Neighbouring cells overlap by one pixel.
        const QevRect cell{left, top, left + w + 1, top + h + 1};
        const int32_t k = gCellIndex(d.record, i, j);
        if (k < 0 || k >= kCellCount) continue;
        char childText[kMicroformTextSize] = {0};
        gShowChildMicroform(d.show.ctx, d.show.nodes, dc, &cell, d.slot->cells[k].node, d.mode, childText,
                            sizeof childText);
      }
    }
  }
  qev_select_object(dc, penBeforeGrid);
  qev_delete_object(gridPen);
}

// Elements, title and micro-forms, in the copy-pen mix; the state icons are
// loaded once for all the elements and deleted after the micro-forms.
void drawContent(QevSurface* dc, const ViewDrawing& d, const Grid& grid, char* errText, uint32_t errSize) {
  StateIcons icons;
  const int32_t previousRop = drawElements(dc, d, &icons, errText, errSize);
  drawTitle(dc, d.view, d.transform.originY);
  drawMicroforms(dc, d, grid);
  qev_set_rop2(dc, previousRop);
}

// Overlay: the picture once more, at low opacity over everything; it is
// not needed after that.
void drawOverlay(Composition& composition, const QevRect& client) {
  if (composition.picture() == nullptr) return;
  copyPicture(composition.surface(), composition.windowSurface(), composition.picture(),
              QevRect{0, 0, client.right - client.left, client.bottom - client.top}, /*blend=*/true);
  composition.dropPicture();
}

// Composes the view off-screen, bottom to top, and copies it to the window
// in one step. false with the reason in message when there is no window to
// draw into or no memory for the off-screen picture: then nothing is drawn.
bool composeView(const ShowContext& show, QevWindow* window, int32_t view, int32_t mode, int32_t barcodes,
                 const NodeRecord& record, ViewSlot* slot, char* message, size_t messageSize, char* errText,
                 uint32_t errSize) {
  const ModuleContext& ctx = show.ctx;
  QevRect viewRect{0, 0, 0, 0};
  gGetViewRect(ctx, show.modes.picMode, window, view, &viewRect);
  const ViewDrawing drawing{show, view, mode, barcodes, record, slot,
                            gMeasureView(ctx, show.modes.picMode, window, view)};
  QevRect client{0, 0, 0, 0};
  qev_window_get_client_rect(window, &client);

  Composition composition(show, window, view, client);
  if (!composition.ready()) {
    if (composition.windowSurface() == nullptr)
      std::snprintf(message, messageSize, "No window to draw view %d into", view);
    else
      std::snprintf(message, messageSize, "Cannot make a picture of %d x %d pixels", client.right, client.bottom);
    return false;
  }
  QevSurface* dc = composition.surface();

  // White under the view rectangle; where the picture follows, the platform
  // does not paint what the picture covers.
  qev_fill_rect(dc, &viewRect, qev_stock_object(QEV_WHITE_BRUSH));
  // Background: the whole picture over the whole client area.
  if (composition.picture() != nullptr)
    copyPicture(dc, composition.windowSurface(), composition.picture(), client, /*blend=*/false);
  const Grid grid = microformGrid(dc, viewRect);
  qev_set_bk_mode(dc, QEV_TRANSPARENT);

  drawOutline(dc, ctx, drawing.transform);
  drawContent(dc, drawing, grid, errText, errSize);
  drawOverlay(composition, client);

  qev_bit_blt(composition.windowSurface(), 0, 0, client.right, client.bottom, dc, 0, 0, QEV_SRCCOPY);
  return true;
}

}  // namespace

QevObject* FrameCache::frameFor(QevWindow* window, QevSurface* compatible, int32_t width, int32_t height) {
  Frame* slot = nullptr;
  for (Frame& frame : frames_) {
    // A window that is gone no longer needs its picture.
    if (frame.bitmap != nullptr && frame.window != window && qev_window_is_valid(frame.window) != 1) {
      qev_delete_object(frame.bitmap);
      frame = Frame{};
    }
    if (frame.bitmap != nullptr && frame.window == window) slot = &frame;
  }
  if (slot == nullptr) {
    for (Frame& frame : frames_)
      if (slot == nullptr && frame.bitmap == nullptr) slot = &frame;
  }
  if (slot == nullptr) {
    slot = &frames_[next_];
    next_ = (next_ + 1) % 3;
  }
  if (slot->bitmap != nullptr && slot->window == window && slot->width == width && slot->height == height)
    return slot->bitmap;
  if (slot->bitmap != nullptr) qev_delete_object(slot->bitmap);
  *slot = Frame{window, width, height, qev_bitmap_create_compatible(compatible, width, height)};
  return slot->bitmap;
}

void FrameCache::release() {
  for (Frame& frame : frames_) {
    if (frame.bitmap != nullptr) qev_delete_object(frame.bitmap);
    frame = Frame{};
  }
  next_ = 0;
}

int32_t gShowChildMicroform(const ModuleContext& ctx, NodeTable& nodes, QevSurface* surface, const QevRect* rect,
                            int32_t childNode, int32_t mode, char* errText, uint32_t errSize) {
  if (childNode == 0) return 0;
  // Only the child's plug-in name is read here: a record in the table is
  // read where it stands instead of being copied whole (some 14 KB, for
  // every child of every drawing).
  const NodeRecord* known = nodes.find(childNode);
  NodeRecord loadedRecord;
  if (known == nullptr) {
    const int32_t loaded = nodes.load(ctx, &loadedRecord, childNode, errText, errSize);
    if (loaded < 0) return loaded;
    known = &loadedRecord;
  }
  const NodeRecord& child = *known;
  if (!gHasLayout(child)) return 0;
  const void* table = ctx.hostPlugins;
  if (table == nullptr) return 0;
  for (int entry = 0; entry < QEV_PLUGIN_ENTRY_COUNT; ++entry) {
    const char* name = reinterpret_cast<const char*>(qev_plugin_entry(const_cast<void*>(table), entry));
    if (strncmp(name, child.moduleName, QEV_PLUGIN_NAME_MAX) != 0) continue;
    QevMicroformProc proc = qev_plugin_table_proc(table, entry);
    return proc != nullptr ? proc(surface, rect, childNode, mode, errText, errSize) : 0;
  }
  return 0;
}

int32_t gShowView(const ShowContext& show, QevWindow* window, int32_t view, int32_t node, int32_t mode,
                  char* errText, uint32_t errSize) {
  // The node's children are mostly of one type: its file is looked at once.
  const AttrFileScope attrFiles;
  const ModuleContext& ctx = show.ctx;
  const int32_t barcodes = qev_profile_get_int("SYSTEM", "ShowRackBoxBarcode", 0, ctx.storeIniFile) == 1;

  if (mode == 0) {
    const int32_t right = qev_sysright_checkright(node, QEV_RIGHT_SHOW, errText, errSize);
    if (right < 0) gLog(ctx, "qev_show", errText);
    if (right < 1) return finish(0);
    // Every record this drawing uses is read afresh.
    show.nodes.clear();
  }

  NodeRecord record;
  const int32_t loaded = show.nodes.load(ctx, &record, node, errText, errSize);
  if (loaded < 0) return finish(loaded);
  if (view < 0 || view > 2) return finish(-1);
  if (!outlineInRange(ctx, errText, errSize)) return finish(-1);

  ViewSlot* slot = slotFor(show.views, view, window, node);
  if (mode == 0 && gGetCNodeElems(ctx, slot->shownNode, slot, errText, errSize, &show.nodes) < 0) return finish(-1);

  char message[128];
  if (!composeView(show, window, view, mode, barcodes, record, slot, message, sizeof message, errText, errSize)) {
    gSetError(errText, errSize, message);
    gLog(ctx, "qev_show", message);
    return finish(-1);
  }
  qev_cursor_set(QEV_CURSOR_ARROW);
  gNotifyProgress(show.mainWindow, 0);
  return 0;
}
