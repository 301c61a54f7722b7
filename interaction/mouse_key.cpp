// The left mouse button and the keys of a view's window: a press picks one
// element (Ctrl adds it to the selection), a release far enough from the
// press picks every element caught by the dragged rectangle, and the arrow
// keys move the current element of the view last pressed. Each change is
// redrawn as qev_show redraws (mode 1).
#include "interaction/mouse_key.h"

#include <cstdint>
#include <cstdlib>

#include "core/text.h"
#include "display/geometry.h"
#include "interaction/hit_testing.h"
#include "interaction/views.h"
#include "qev/host_services.h"
#include "qev/qev_lnt.h"

namespace {

// A release whose horizontal plus vertical distance from the press is below
// this ends a click, not a drag.
constexpr int64_t kDragDistance = 5;
constexpr int32_t kRedrawMode = 1;

// The host's callers recognise this text; its wording is the system's own.
constexpr const char* kCellRangeMessage = "No must less then 1024.";

// The cell of the element under a client point; -1 (with the message) when
// it lies outside the cell table.
int32_t hitCell(const ViewTransform& t, const NodeRecord& record, int32_t x, int32_t y, char* errText,
                uint32_t errSize) {
  const int64_t cell = static_cast<int64_t>(gHitTestElement(t, record, x, y)) * record.cols;
  if (cell < 0 || cell >= kCellCount) {
    gSetError(errText, errSize, kCellRangeMessage);
    return -1;
  }
  return static_cast<int32_t>(cell);
}

int32_t redraw(const ShowContext& show, QevWindow* window, int32_t view, int32_t node, char* errText,
               uint32_t errSize) {
  const int32_t r = gShowView(show, window, view, node, kRedrawMode, errText, errSize);
  return r < 0 ? r : 0;
}

// Half-open drag rectangle: left <= x < right, top <= y < bottom.
struct DragRect {
  int32_t left, top, right, bottom;
  bool contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// True when one of the element's points, taken in the order (x0, y0),
// (x1, y1), (x2, y2) and stopping before the first whose x is 0, lies in the
// rectangle once mapped to the client.
bool elementCaught(const ViewTransform& t, const ElementDef& e, const DragRect& rect) {
  const int32_t points[3][2] = {{e.x0, e.y0}, {e.x1, e.y1}, {e.x2, e.y2}};
  for (const auto& p : points) {
    if (p[0] == 0) return false;
    if (rect.contains(gPicToClientX(t, p[0]), gPicToClientY(t, p[1]))) return true;
  }
  return false;
}

}  // namespace

int32_t gMouseDown(const ShowContext& show, PointerState& pointer, QevWindow* window, int32_t node, int32_t x,
                   int32_t y, char* errText, uint32_t errSize) {
  const int32_t right = qev_sysright_checkright(node, QEV_RIGHT_SHOW, errText, errSize);
  if (right < 0) return right;
  if (right == 0) return 0;
  pointer.pressX = x;
  pointer.pressY = y;

  NodeRecord record;
  const int32_t loaded = show.nodes.load(show.ctx, &record, node, errText, errSize);
  if (loaded < 0) return loaded;

  ViewBuffer& buffer = show.views;
  const int32_t view = gViewOfWindow(buffer, window);
  buffer.active() = ActiveView{view, window, node};
  // The pressed view's own transform, whichever view was drawn last.
  const ViewTransform transform = gMeasureView(show.ctx, show.modes.picMode, window, view);

  const int32_t cell = hitCell(transform, record, x, y, errText, errSize);
  if (cell < 0) return -1;
  ViewSlot& slot = buffer.slot(view);
  if (pointer.ctrlDown != 1) gClearSelection(slot, gLayoutCellCount(record));
  // Even with Ctrl held a press never unselects the pressed cell.
  slot.cells[cell].selected = 1;
  slot.currentIndex = cell;
  return redraw(show, window, view, node, errText, errSize);
}

int32_t gMouseUp(const ShowContext& show, PointerState& pointer, QevWindow* window, int32_t node, int32_t x,
                 int32_t y, char* errText, uint32_t errSize) {
  const int32_t view = gViewOfWindow(show.views, window);
  const ViewTransform transform = gMeasureView(show.ctx, show.modes.picMode, window, view);
  // No mouse movement reaches the module: a drag is told from a click only
  // here, by the distance from the press, and a click was handled by the press.
  const int64_t moved = std::llabs(static_cast<int64_t>(x) - pointer.pressX) +
                        std::llabs(static_cast<int64_t>(y) - pointer.pressY);
  if (moved < kDragDistance) return 0;

  const int32_t right = qev_sysright_checkright(node, QEV_RIGHT_SHOW, errText, errSize);
  if (right < 0) return right;
  if (right == 0) return 0;

  NodeRecord record;
  const int32_t loaded = show.nodes.load(show.ctx, &record, node, errText, errSize);
  if (loaded < 0) return loaded;
  const int32_t cell = hitCell(transform, record, x, y, errText, errSize);
  if (cell < 0) return -1;

  ViewSlot& slot = show.views.slot(view);
  if (pointer.ctrlDown != 1) gClearSelection(slot, gLayoutCellCount(record));
  DragRect rect;
  rect.left = x < pointer.pressX ? x : pointer.pressX;
  rect.right = x < pointer.pressX ? pointer.pressX : x;
  rect.top = y < pointer.pressY ? y : pointer.pressY;
  rect.bottom = y < pointer.pressY ? pointer.pressY : y;
  const int32_t elements = record.rows < kMaxElements ? record.rows : kMaxElements;
  for (int32_t i = 0; i < elements; ++i) {
    const int64_t caughtCell = static_cast<int64_t>(i) * record.cols;
    if (caughtCell >= kCellCount) break;
    if (elementCaught(transform, record.elements[i], rect)) slot.cells[caughtCell].selected = 1;
  }
  // The cell under the release point becomes current, caught or not.
  slot.currentIndex = cell;
  return redraw(show, window, view, node, errText, errSize);
}

int32_t gKeyEvent(const ShowContext& show, PointerState& pointer, int32_t keyCode, int32_t state, char* errText,
                  uint32_t errSize) {
  if (keyCode == QEV_KEY_CTRL) {
    pointer.ctrlDown = state == 1 ? 1 : 0;
    return 0;
  }
  if (keyCode == QEV_KEY_SHIFT || keyCode == QEV_KEY_ALT || state != 1) return 0;
  if (keyCode != QEV_KEY_LEFT && keyCode != QEV_KEY_UP && keyCode != QEV_KEY_RIGHT && keyCode != QEV_KEY_DOWN)
    return 0;
  ViewBuffer& buffer = show.views;
  if (!buffer.allocated()) return 0;  // the module is closed
  const int32_t v = buffer.active().view;
  if (v < 0 || v >= kViewCount) return 0;
  ViewSlot& slot = buffer.slot(v);

  NodeRecord record;
  const int32_t loaded = show.nodes.load(show.ctx, &record, slot.shownNode, errText, errSize);
  if (loaded < 0) return loaded;
  // A view that shows no node has an empty record (cols 0): there is no
  // layout to move in, and the row arithmetic would divide by zero.
  const int32_t cells = gLayoutCellCount(record);
  if (record.cols <= 0 || cells == 0) return 0;

  // The current cell can lie beyond the layout (pressed while the view showed
  // a larger node, or set by qev_setcurnode); it is brought back to the
  // layout's last cell before it moves, so it never leaves the cell table.
  int32_t cur = slot.currentIndex;
  if (cur < 0 || cur >= cells) cur = cells - 1;
  const int32_t cols = record.cols;
  const int32_t row = cur / cols, col = cur % cols;
  const int32_t lastRow = (cells - 1) / cols;
  switch (keyCode) {
    case QEV_KEY_LEFT:
      if (row != 0 || col != 0) cur -= 1;
      break;
    case QEV_KEY_RIGHT:
      if (cur < cells - 1) cur += 1;
      break;
    case QEV_KEY_UP:
      if (row != 0) cur -= cols;
      break;
    case QEV_KEY_DOWN:
      if (row != lastRow && cur + cols < cells) cur += cols;
      break;
  }

  slot.currentIndex = cur;
  // Arrow keys always leave a single selected cell, Ctrl or not.
  gClearSelection(slot, cells);
  slot.cells[cur].selected = 1;
  const ActiveView& active = buffer.active();
  const int32_t shown = gShowView(show, active.window, active.view, active.node, kRedrawMode, errText, errSize);
  if (shown < 0) return shown;
  // The next level's view follows the cursor.
  if (v == 0 || v == 1) buffer.slot(v + 1).shownNode = slot.cells[cur].node;
  return 0;
}
