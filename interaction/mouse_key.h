// The left mouse button and the keys of a view's window (the work of
// qev_lmousedown, qev_lmouseup and qev_key).
#ifndef QEV_INTERACTION_MOUSE_KEY_H
#define QEV_INTERACTION_MOUSE_KEY_H

#include <cstdint>

#include "display/tank_view.h"
#include "qev/platform.h"

// What the mouse and the keys leave for the next event: Ctrl held, and the
// point of the last press (a release tells a drag from a click by it). All
// 0 after a first open.
struct PointerState {
  int32_t ctrlDown = 0;
  int32_t pressX = 0;
  int32_t pressY = 0;
};

// A press picks the element under (x, y) in the window's view of node
// (Ctrl adds it to the selection) and redraws the view. REQUIRES: the node
// table and the view buffer are allocated.
int32_t gMouseDown(const ShowContext& show, PointerState& pointer, QevWindow* window, int32_t node, int32_t x,
                   int32_t y, char* errText, uint32_t errSize);
// A release far enough from the press picks every element the dragged
// rectangle catches and redraws the view. REQUIRES: as for gMouseDown.
int32_t gMouseUp(const ShowContext& show, PointerState& pointer, QevWindow* window, int32_t node, int32_t x,
                 int32_t y, char* errText, uint32_t errSize);
// Ctrl is remembered at any time; the arrow keys move the current element
// of the view last pressed and redraw it, while the module is open.
int32_t gKeyEvent(const ShowContext& show, PointerState& pointer, int32_t keyCode, int32_t state, char* errText,
                  uint32_t errSize);

#endif
