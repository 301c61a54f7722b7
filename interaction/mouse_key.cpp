// The left mouse button and the keys of a view's window: a press picks one
// element (Ctrl adds it to the selection), a release far enough from the
// press picks every element caught by the dragged rectangle, and the arrow
// keys move the current element of the view last pressed. Each change is
// redrawn with qev_show in redraw mode.
#include <cstdint>
#include <cstdlib>

#include "core/text.h"
#include "display/geometry.h"
#include "display/view_buffer.h"
#include "interaction/hit_testing.h"
#include "interaction/views.h"
#include "lifecycle/module_state.h"
#include "nodetype/node_table.h"
#include "qev/host_services.h"
#include "qev/qev_lnt.h"

namespace {

constexpr int32_t kRightLevelEdit = 4;
// A release whose horizontal plus vertical distance from the press is below
// this ends a click, not a drag.
constexpr int64_t kDragDistance = 5;
constexpr int32_t kRedrawMode = 1;

constexpr int32_t kKeyShift = 16;
constexpr int32_t kKeyCtrl = 17;
constexpr int32_t kKeyAlt = 18;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;

// The host's callers recognise this text; its wording is the system's own.
constexpr const char* kCellRangeMessage = "No must less then 1024.";
constexpr const char* kNotOpenMessage = "Module not open!";

// The cell of the element under a client point; -1 (with the message) when
// it lies outside the cell table.
int32_t hitCell(const NodeRecord& record, int32_t x, int32_t y, char* errText, uint32_t errSize) {
  const int64_t cell = static_cast<int64_t>(gHitTestElement(record, x, y)) * record.cols;
  if (cell < 0 || cell >= kCellCount) {
    gSetError(errText, errSize, kCellRangeMessage);
    return -1;
  }
  return static_cast<int32_t>(cell);
}

int32_t redraw(QevWindow* window, int32_t view, int32_t node, char* errText, uint32_t errSize) {
  const int32_t r = qev_show(window, view, node, kRedrawMode, errText, errSize);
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
bool elementCaught(const ElementDef& e, const DragRect& rect) {
  const int32_t points[3][2] = {{e.x0, e.y0}, {e.x1, e.y1}, {e.x2, e.y2}};
  for (const auto& p : points) {
    if (p[0] == 0) return false;
    if (rect.contains(gPicToClientX(p[0]), gPicToClientY(p[1]))) return true;
  }
  return false;
}

}  // namespace

extern "C" int32_t qev_lmousedown(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                                  uint32_t errSize) {
  if (!gIsOpen()) {
    gSetError(errText, errSize, kNotOpenMessage);
    return -1;
  }
  const int32_t right = qev_sysright_checkright(node, kRightLevelEdit, errText, errSize);
  if (right < 0) return right;
  if (right == 0) return 0;
  gState.pressX = x;
  gState.pressY = y;

  NodeRecord record;
  const int32_t loaded = gLoadNodeRecord(&record, node, errText, errSize);
  if (loaded < 0) return loaded;

  ViewBuffer& buffer = *gState.viewBuffer;
  const int32_t view = gViewOfWindow(window);
  buffer.activeView = view;
  buffer.activeWindow = window;
  buffer.activeNode = node;
  gMeasureView(window, view);

  const int32_t cell = hitCell(record, x, y, errText, errSize);
  if (cell < 0) return -1;
  ViewSlot& slot = buffer.views[view];
  if (gState.ctrlDown != 1) gClearSelection(slot, gLayoutCellCount(record));
  // Even with Ctrl held a press never unselects the pressed cell.
  slot.cells[cell].selected = 1;
  slot.currentIndex = cell;
  return redraw(window, view, node, errText, errSize);
}

extern "C" int32_t qev_lmouseup(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                                uint32_t errSize) {
  if (!gIsOpen()) {
    gSetError(errText, errSize, kNotOpenMessage);
    return -1;
  }
  const int32_t view = gViewOfWindow(window);
  gMeasureView(window, view);
  // No mouse movement reaches the module: a drag is told from a click only
  // here, by the distance from the press, and a click was handled by the press.
  const int64_t moved = std::llabs(static_cast<int64_t>(x) - gState.pressX) +
                        std::llabs(static_cast<int64_t>(y) - gState.pressY);
  if (moved < kDragDistance) return 0;

  const int32_t right = qev_sysright_checkright(node, kRightLevelEdit, errText, errSize);
  if (right < 0) return right;
  if (right == 0) return 0;

  NodeRecord record;
  const int32_t loaded = gLoadNodeRecord(&record, node, errText, errSize);
  if (loaded < 0) return loaded;
  const int32_t cell = hitCell(record, x, y, errText, errSize);
  if (cell < 0) return -1;

  ViewSlot& slot = gState.viewBuffer->views[view];
  if (gState.ctrlDown != 1) gClearSelection(slot, gLayoutCellCount(record));
  DragRect rect;
  rect.left = x < gState.pressX ? x : gState.pressX;
  rect.right = x < gState.pressX ? gState.pressX : x;
  rect.top = y < gState.pressY ? y : gState.pressY;
  rect.bottom = y < gState.pressY ? gState.pressY : y;
  const int32_t elements = record.rows < kMaxElements ? record.rows : kMaxElements;
  for (int32_t i = 0; i < elements; ++i) {
    const int64_t caughtCell = static_cast<int64_t>(i) * record.cols;
    if (caughtCell >= kCellCount) break;
    if (elementCaught(record.elements[i], rect)) slot.cells[caughtCell].selected = 1;
  }
  // The cell under the release point becomes current, caught or not.
  slot.currentIndex = cell;
  return redraw(window, view, node, errText, errSize);
}

extern "C" int32_t qev_ldoubleclick(int32_t, int32_t, int32_t, int32_t) { return 0; }

extern "C" int32_t qev_key(int32_t keyCode, int32_t state, char* errText, uint32_t errSize) {
  if (keyCode == kKeyCtrl) {
    gState.ctrlDown = state == 1 ? 1 : 0;
    return 0;
  }
  if (keyCode == kKeyShift || keyCode == kKeyAlt || state != 1) return 0;
  if (keyCode != kKeyLeft && keyCode != kKeyUp && keyCode != kKeyRight && keyCode != kKeyDown) return 0;
  if (!gIsOpen()) return 0;
  ViewBuffer& buffer = *gState.viewBuffer;
  const int32_t v = buffer.activeView;
  if (v < 0 || v >= kViewCount) return 0;
  ViewSlot& slot = buffer.views[v];

  NodeRecord record;
  const int32_t loaded = gLoadNodeRecord(&record, slot.shownNode, errText, errSize);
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
    case kKeyLeft:
      if (row != 0 || col != 0) cur -= 1;
      break;
    case kKeyRight:
      if (cur < cells - 1) cur += 1;
      break;
    case kKeyUp:
      if (row != 0) cur -= cols;
      break;
    case kKeyDown:
      if (row != lastRow && cur + cols < cells) cur += cols;
      break;
  }

  slot.currentIndex = cur;
  // Arrow keys always leave a single selected cell, Ctrl or not.
  gClearSelection(slot, cells);
  slot.cells[cur].selected = 1;
  const int32_t shown = qev_show(buffer.activeWindow, buffer.activeView, buffer.activeNode, kRedrawMode, errText,
                                 errSize);
  if (shown < 0) return shown;
  // The next level's view follows the cursor.
  if (v == 0 || v == 1) buffer.views[v + 1].shownNode = slot.cells[cur].node;
  return 0;
}
