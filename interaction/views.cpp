// The views of a window and the bounds of a layout's cells.
#include "interaction/views.h"

int32_t gViewOfWindow(const ViewBuffer& views, QevWindow* window) {
  const int32_t view = views.findViewOfWindow(window);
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
