// The ViewBuffer: for each of the three views, the window it was drawn into,
// the node on show, the current cell and the 1024 cells of its positions.
#ifndef QEV_DISPLAY_VIEW_BUFFER_H
#define QEV_DISPLAY_VIEW_BUFFER_H

#include <cstdint>

#include "nodetype/node_record.h"
#include "qev/platform.h"

constexpr int kViewCount = 3;
constexpr int kCellCount = 1024;

struct ElementCell {
  int32_t node;        // num_node of the child at this position; 0 = none
  int32_t selected;    // 1 = selected
  char childName[64];  // chr_name of the child, at most 63 characters
  QevColour colour;    // fill colour of the latest full drawing
};

struct ViewSlot {
  QevWindow* window;  // window of the latest drawing; null before the first
  int32_t shownNode;
  int32_t currentIndex;
  ElementCell cells[kCellCount];  // cell k: the child at position k + 1
};

struct ViewBuffer {
  int32_t activeView;  // the view last pressed with the mouse
  QevWindow* activeWindow;
  int32_t activeNode;
  ViewSlot views[kViewCount];
};

// Fills the slot's cells with the children of shownNode. 0, or -1 with a message.
int32_t gGetCNodeElems(int32_t shownNode, ViewSlot* slot, char* errText, uint32_t errSize);
// The cell of a layout's row and column: row * cols + col.
inline int32_t gCellIndex(const NodeRecord& record, int32_t row, int32_t col) { return row * record.cols + col; }
// Sends the percentage to the host's main window (message QEV_WM_USER + 1). Always 0.
int32_t gNotifyProgress(int32_t percent);
// Forgets the cached main-window handle, so that the next notice asks the
// host again. The module itself never calls it: the handle is kept for as
// long as the library is loaded. For test programs that change hosts.
void gForgetMainWindow();

#endif
