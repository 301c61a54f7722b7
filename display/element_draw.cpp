// Element drawing: one position of the node on show, as a rectangle (racks
// and boxes) or as a circle sector (the rack positions of a tank).
//
// Every pen, brush, bitmap, region and surface made here is released before
// the function that made it returns; the sector pen is the exception the
// caller relies on (it stays selected for the next element).
#include "display/element_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/host_calls.h"
#include "core/text.h"
#include "display/geometry.h"
#include "position/position.h"
#include "qev/qev_lnt.h"

namespace {

constexpr QevColour kSelectionColour = 0x0000FF;  // red
constexpr QevColour kOutlineColour = 0x000000;    // black
constexpr QevColour kGlyphColour = 0xED9564;

QevRect deflated(const QevRect& r, int32_t by) { return QevRect{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

int32_t textLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

// The fill colour of a cell: stored in a redraw; in full mode from the host's
// right and colour services, and stored for the redraws to come.
QevColour elementColour(const ElementDrawing& d, ElementCell& cell, char* errText, uint32_t errSize) {
  if (d.mode != 0) return cell.colour;
  QevColour colour = kNoColour;
  const int32_t right = qev_sysright_checkright(cell.node, QEV_RIGHT_SHOW, errText, errSize);
  if (right < 0) gLog(*d.ctx, "qev_show", errText);
  if (right == 1) {
    const int32_t answer = qev_scolor_getcolor(d.ctx->database, cell.node, d.showType, errText, errSize);
    if (answer < 0)
      gLog(*d.ctx, "qev_show", errText);
    else
      colour = static_cast<QevColour>(answer);
  }
  cell.colour = colour;
  return colour;
}

// The host's state of the cell's node: 1 or more asks for an icon.
int32_t nodeState(const ElementDrawing& d, const ElementCell& cell) {
  char text[128];
  std::memset(text, 0, sizeof text);
  return qev_web_getstate(d.ctx->database, cell.node, text, sizeof text);
}

// "name-position", or the position label alone for a position without a
// named child.
void formatLabel(char* out, size_t size, const ElementCell& cell, int32_t k, const NodeRecord& record) {
  char name[64];
  gCopyText(name, sizeof name, cell.childName);
  char position[32];
  gCopyText(position, sizeof position, gGetPosStrByIndex(k, &record));
  if (!gIsBlankText(name))
    std::snprintf(out, size, "%s-%s", name, position);
  else
    std::snprintf(out, size, "%s", position);
}

// "$" and the node number written with at least six digits.
void formatBarcode(char* out, size_t size, const ElementCell& cell) { std::snprintf(out, size, "%s%.6d", "$", cell.node); }

void drawRectangleElement(QevSurface* surface, const ElementDrawing& drawing, const ElementDef& def,
                          const ElementCell& cell, QevObject* brush, const char* label) {
  const ViewTransform& t = drawing.transform;
  const QevRect a{gPicToClientX(t, def.x0), gPicToClientY(t, def.y0), gPicToClientX(t, def.x1),
                  gPicToClientY(t, def.y1)};
  qev_fill_rect(surface, &a, brush);

  QevRect b = deflated(a, 1);
  qev_draw_edge(surface, &b, QEV_EDGE_BUMP, QEV_BF_RECT);
  const QevRect d = deflated(b, 2);

  if (cell.selected == 1) {
    // A red frame two pixels wide inside the bump frame, with the current
    // (red, 1 pixel) pen and the element's brush.
    QevObject* previousBrush = qev_select_object(surface, brush);
    qev_rectangle(surface, d.left, d.top, d.right, d.bottom);
    const QevRect inner = deflated(d, 1);
    qev_rectangle(surface, inner.left, inner.top, inner.right, inner.bottom);
    qev_select_object(surface, previousBrush);
  }

  if (drawing.view == 0 || drawing.view == 1) {
    const int32_t state = nodeState(drawing, cell);
    if (state >= 1) gDrawStateIcon(*drawing.ctx, surface, b, drawing.view, state, drawing.icons);
  }
  gDrawElementGlyph(surface, b);

  if (drawing.barcodes == 1) {
    char code[32];
    formatBarcode(code, sizeof code, cell);
    int32_t w = 0, h = 0;
    qev_get_text_extent(surface, code, textLength(code), &w, &h);
    qev_text_out(surface, d.right - w, d.bottom - h, code, textLength(code));
  }

  qev_select_object(surface, drawing.fonts.initial);
  qev_text_out(surface, d.left, d.top, label, textLength(label));
  qev_select_object(surface, drawing.fonts.small);
}

// Replaces the surface's pen by a new solid pen and deletes the one replaced.
void replacePen(QevSurface* surface, int32_t width, QevColour colour) {
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, width, colour);
  QevObject* replaced = qev_select_object(surface, pen);
  qev_delete_object(replaced);
}

void drawSectorElement(QevSurface* surface, const ElementDrawing& drawing, const ElementDef& def,
                       const ElementCell& cell, QevObject* brush, const char* label) {
  replacePen(surface, 1, kOutlineColour);

  const ViewTransform& t = drawing.transform;
  const QevPoint a{gPicToClientX(t, def.x0), gPicToClientY(t, def.y0)};
  const QevPoint b{gPicToClientX(t, def.x1), gPicToClientY(t, def.y1)};
  const QevPoint c{gPicToClientX(t, def.x2), gPicToClientY(t, def.y2)};
  const int32_t dx = a.x - b.x;
  const int32_t dy = a.y - b.y;
  // The sum of squares in 32 bits (unsigned arithmetic, wrapping as the
  // 32-bit original would), the root in double precision.
  const int32_t squares = static_cast<int32_t>(static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                                               static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy));
  const int32_t r = squares < 0 ? 0 : static_cast<int32_t>(std::sqrt(static_cast<double>(squares)));
  const QevRect box{b.x - r, b.y - r, b.x + r, b.y + r};

  // Fill: the closed outline B -> A -> arc -> B as a region, painted with the
  // element's brush.
  QevObject* previousBrush = qev_select_object(surface, brush);
  qev_begin_path(surface);
  qev_move_to(surface, b.x, b.y, nullptr);
  qev_line_to(surface, a.x, a.y);
  qev_arc_to(surface, box.left, box.top, box.right, box.bottom, a.x, a.y, c.x, c.y);
  qev_line_to(surface, b.x, b.y);
  qev_end_path(surface);
  QevObject* region = qev_path_to_region(surface);
  if (region != nullptr) qev_paint_region(surface, region);
  qev_select_object(surface, previousBrush);
  if (region != nullptr) qev_delete_object(region);

  auto outline = [&] {
    qev_arc(surface, box.left, box.top, box.right, box.bottom, a.x, a.y, c.x, c.y);
    qev_move_to(surface, b.x, b.y, nullptr);
    qev_line_to(surface, a.x, a.y);
    qev_move_to(surface, b.x, b.y, nullptr);
    qev_line_to(surface, c.x, c.y);
  };
  outline();
  if (cell.selected == 1) {
    replacePen(surface, 2, kSelectionColour);
    outline();
  }

  qev_select_object(surface, drawing.fonts.initial);

  // The icon sits on the chord's midpoint (integer halves truncate).
  const QevPoint m{(c.x + a.x) / 2, (c.y + a.y) / 2};
  if (drawing.view == 0 || drawing.view == 1) {
    const int32_t state = nodeState(drawing, cell);
    if (state >= 1)
      gDrawStateIcon(*drawing.ctx, surface, QevRect{m.x - 3, m.y - 3, m.x + 13, m.y + 13}, drawing.view, state,
                     drawing.icons);
  }

  // The label hangs below the centroid of the three points, centred on it.
  const QevPoint g{(c.x + b.x + a.x) / 3, (c.y + b.y + a.y) / 3};
  int32_t w = 0, h = 0;
  qev_get_text_extent(surface, label, textLength(label), &w, &h);
  qev_text_out(surface, g.x - w / 2, g.y, label, textLength(label));

  qev_select_object(surface, drawing.fonts.small);

  if (drawing.barcodes == 1) {
    char code[32];
    formatBarcode(code, sizeof code, cell);
    qev_get_text_extent(surface, code, textLength(code), &w, &h);
    qev_text_out(surface, g.x - w / 2, g.y + 20, code, textLength(code));
  }
}

}  // namespace

void gDrawElement(QevSurface* surface, const ElementDrawing& drawing, const NodeRecord& record, ViewSlot* slot,
                  int32_t i, char* errText, uint32_t errSize) {
  const int32_t k = gCellIndex(record, i, 0);
  if (i < 0 || i >= kMaxElements || k < 0 || k >= kCellCount) return;
  ElementCell& cell = slot->cells[k];
  const ElementDef& def = record.elements[i];

  const QevColour colour = elementColour(drawing, cell, errText, errSize);
  char label[128];
  formatLabel(label, sizeof label, cell, k, record);

  QevObject* brush = qev_brush_create_solid(colour);
  if (record.shapeKind == 1)
    drawRectangleElement(surface, drawing, def, cell, brush, label);
  else
    drawSectorElement(surface, drawing, def, cell, brush, label);
  qev_delete_object(brush);
}

namespace {

QevObject* loadStateIcon(const ModuleContext& ctx, int32_t state) {
  char path[256];
  gHomePath(ctx, path, sizeof path, state == 1 ? "pic/webs16.bmp" : "pic/webs16_jc.bmp");
  return qev_bitmap_load(path);
}

}  // namespace

StateIcons::~StateIcons() {
  for (QevObject* icon : icons_)
    if (icon != nullptr) qev_delete_object(icon);
}

QevObject* StateIcons::icon(const ModuleContext& ctx, int32_t state) {
  const int k = state == 1 ? 0 : 1;
  if (!loaded_[k]) {
    icons_[k] = loadStateIcon(ctx, state);
    loaded_[k] = true;
  }
  return icons_[k];
}

int32_t gDrawStateIcon(const ModuleContext& ctx, QevSurface* surface, const QevRect& box, int32_t view,
                       int32_t state, StateIcons* icons) {
  const int32_t inset = view == 1 ? 9 : 5;
  QevObject* icon = icons != nullptr ? icons->icon(ctx, state) : loadStateIcon(ctx, state);
  if (icon == nullptr) return 0;
  int32_t w = 0, h = 0;
  qev_bitmap_get_size(icon, &w, &h);
  QevSurface* iconSurface = qev_surface_create_compatible(surface);
  QevObject* previousBitmap = qev_select_object(iconSurface, icon);
  qev_stretch_blt(surface, box.right - inset - 16, box.bottom - inset - 16, 16, 16, iconSurface, 0, 0, w, h,
                  QEV_SRCCOPY);
  qev_select_object(iconSurface, previousBitmap);
  qev_surface_delete(iconSurface);
  if (icons == nullptr) qev_delete_object(icon);
  return 0;
}

int32_t gDrawElementGlyph(QevSurface* surface, const QevRect& box) {
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 2, kGlyphColour);
  QevObject* previousPen = qev_select_object(surface, pen);

  const double left = box.left;
  const double top = box.top;
  const double w = box.right - left;
  const double h = box.bottom - top;
  const int32_t xa = static_cast<int32_t>(left + w * 0.25);
  const int32_t xb = static_cast<int32_t>(left + w * 0.5);
  const double ya = top + h * 0.5 - h * 0.16666666666666666;
  const double yb = top + h * 0.6666666666666666;
  const double d = h * 0.06666666666666667;
  qev_move_to(surface, xa, static_cast<int32_t>(ya + d), nullptr);
  qev_line_to(surface, xa, static_cast<int32_t>(ya));
  qev_line_to(surface, xb, static_cast<int32_t>(ya));
  qev_line_to(surface, xb, static_cast<int32_t>(yb));
  qev_line_to(surface, xa, static_cast<int32_t>(yb));
  qev_line_to(surface, xa, static_cast<int32_t>(yb - d));

  qev_select_object(surface, previousPen);
  qev_delete_object(pen);
  return 0;
}
