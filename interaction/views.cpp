// The views of a window and the bounds of a layout's cells.
#include "interaction/views.h"

#include "display/geometry.h"
#include "lifecycle/module_state.h"

int32_t gFindViewOfWindow(QevWindow* window) {
  if (!gIsOpen()) return -1;
  for (int32_t v = 0; v < kViewCount; ++v)
    if (gState.viewBuffer->views[v].window == window) return v;
  return -1;
}

int32_t gViewOfWindow(QevWindow* window) {
  const int32_t view = gFindViewOfWindow(window);
  return view < 0 ? 0 : view;
}

int32_t gLayoutCellCount(const NodeRecord& record) {
  const int64_t cells = static_cast<int64_t>(record.rows) * record.cols;
  if (cells <= 0) return 0;
  return cells > kCellCount ? kCellCount : static_cast<int32_t>(cells);
}

void gClearSelection(ViewSlot& slot, int32_t count) {
  for (int32_t k = 0; k < count && k < kCellCount; ++k) slot.cells[k].selected = 0;
}

void gMeasureView(QevWindow* window, int32_t view) {
  gSetViewScale(window, view);
  // The hit test maps element points with the module-wide origin. A drawing
  // stores the origin of the view it draws; if another view was drawn since,
  // that origin belongs to the wrong view under a calibrated picture mode, so
  // the pressed view's own origin is set here (it is (0, 0) in picture mode 0).
  QevRect rect = {0, 0, 0, 0};
  gGetViewRect(window, view, &rect);
  gState.originX = rect.left;
  gState.originY = rect.top;
}
