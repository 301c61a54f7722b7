// The ViewBuffer: for each of the three views, the window it was drawn into,
// the node on show, the current cell and the 1024 cells of its positions;
// and the view the mouse pressed last.
//
// The buffer owns its storage, allocated at the module's first open and
// released at its last close; without it there are no views. Not
// thread-safe.
#ifndef QEV_DISPLAY_VIEW_BUFFER_H
#define QEV_DISPLAY_VIEW_BUFFER_H

#include <cstdint>
#include <memory>

#include "core/context.h"
#include "nodetype/node_record.h"
#include "nodetype/node_table.h"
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

// The view last pressed with the mouse, whose current cell the keys move.
struct ActiveView {
  int32_t view;
  QevWindow* window;
  int32_t node;
};

class ViewBuffer {
 public:
  // Allocates the storage, every field zero; a buffer allocated already is
  // released first. false without memory.
  bool allocate();
  void release() { storage_.reset(); }
  bool allocated() const { return storage_ != nullptr; }

  // View slot v and the active view. REQUIRES: allocated, 0 <= v < kViewCount.
  ViewSlot& slot(int32_t v) { return storage_->views[v]; }
  const ViewSlot& slot(int32_t v) const { return storage_->views[v]; }
  ActiveView& active() { return storage_->active; }

  // The first view (0, 1, 2) whose window is the given one; -1 when none is
  // or the buffer is not allocated.
  int32_t findViewOfWindow(QevWindow* window) const;

 private:
  struct Storage {
    ActiveView active;
    ViewSlot views[kViewCount];
  };
  std::unique_ptr<Storage> storage_;
};

// Fills the slot's cells with the children of shownNode, read on the
// context's connection. With a node table, the same query's layout columns
// of every child are kept in the table's rows, so that loading the children
// asks the database nothing more. 0, or -1 with a message.
int32_t gGetCNodeElems(const ModuleContext& ctx, int32_t shownNode, ViewSlot* slot, char* errText, uint32_t errSize,
                       NodeTable* nodes = nullptr);
// The cell of a layout's row and column: row * cols + col.
inline int32_t gCellIndex(const NodeRecord& record, int32_t row, int32_t col) { return row * record.cols + col; }

// The host's main window as the progress notices know it: asked for at the
// first notice and kept for as long as the library is loaded (a first open
// does not clear it). A null answer is not kept, so the next notice asks again.
struct MainWindowCache {
  QevWindow* window = nullptr;
};
// Sends the percentage to the host's main window (message QEV_WM_USER + 1). Always 0.
int32_t gNotifyProgress(MainWindowCache& mainWindow, int32_t percent);

#endif
