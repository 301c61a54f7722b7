// Drawing of one element (child position) of the node on show: its colour,
// frame or outline, selection mark, state icon, glyph, label and bar code.
#ifndef QEV_DISPLAY_ELEMENT_DRAW_H
#define QEV_DISPLAY_ELEMENT_DRAW_H

#include <cstdint>

#include "core/context.h"
#include "display/geometry.h"
#include "display/view_buffer.h"
#include "nodetype/node_record.h"
#include "qev/platform.h"

// The colour painted and stored for a position whose colour query fails: the
// failure leaves no valid colour, so it is shown like a position the user has
// no right to.
constexpr QevColour kNoColour = 0xC0C0C0;

// The fonts the element drawing switches between: the surface's initial font
// (labels) and the small font of the bar codes, which is selected on entry
// and again on return.
struct ElementFonts {
  QevObject* initial;
  QevObject* small;
};

// The two state icons as one drawing uses them: each file loaded at its
// first use and kept until the drawing ends, since a view shows an icon at
// many of its positions.
class StateIcons {
 public:
  StateIcons() = default;
  StateIcons(const StateIcons&) = delete;
  StateIcons& operator=(const StateIcons&) = delete;
  ~StateIcons();
  // The icon of the state (HOME/pic/webs16.bmp for 1, webs16_jc.bmp above);
  // nullptr when its file does not load. Owned by this.
  QevObject* icon(const ModuleContext& ctx, int32_t state);

 private:
  QevObject* icons_[2] = {nullptr, nullptr};
  bool loaded_[2] = {false, false};
};

// What one drawing of a view fixes for all its elements.
struct ElementDrawing {
  const ModuleContext* ctx;  // the connection for the colour and state services, the home for the icons
  ViewTransform transform;
  int32_t view;
  int32_t mode;      // 0 asks the host for the colours and stores them; any other value paints the stored ones
  int32_t barcodes;  // 1 draws the bar-code texts
  int32_t showType;  // handed to the colour service
  ElementFonts fonts;
  StateIcons* icons;  // nullptr: every icon is loaded where it is drawn
};

// Draws element i of record (cell gCellIndex(record, i, 0) of slot) on the
// surface. REQUIRES: the surface has the small font and a pen of the caller's
// selected; for sectors that pen is replaced (and deleted) by the element's
// own, which stays selected for the next element or for the caller to
// delete. Service failures are logged under "qev_show"; nothing is returned.
void gDrawElement(QevSurface* surface, const ElementDrawing& drawing, const NodeRecord& record, ViewSlot* slot,
                  int32_t i, char* errText, uint32_t errSize);

// Draws the state icon (webs16.bmp for state 1, webs16_jc.bmp above) as a
// 16 x 16 square inside the box's bottom-right corner (HOME/pic/), taken
// from icons when given. A missing file draws nothing. Returns 0.
int32_t gDrawStateIcon(const ModuleContext& ctx, QevSurface* surface, const QevRect& box, int32_t view, int32_t state,
                       StateIcons* icons = nullptr);

// Draws the bracket glyph in the second quarter of the box's width. Returns 0.
int32_t gDrawElementGlyph(QevSurface* surface, const QevRect& box);

#endif
