// The selection as the host sees it: node-list files (qev_getnodes,
// qev_setnodes), single node numbers (qev_getcurnode, qev_getnextnode,
// qev_setcurnode), and the two display modes (qev_setshowtype, qev_settype).
// None of these redraws; the host calls qev_show when it wants the change seen.
//
// A window's views are the view slots whose window is the given handle, in
// the order 0, 1, 2. With the module closed there are no views.
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "display/view_buffer.h"
#include "interaction/views.h"
#include "lifecycle/module_state.h"
#include "qev/host_services.h"
#include "qev/qev_lnt.h"

namespace {

constexpr int32_t kRightLevelSee = 1;
constexpr int32_t kPicModeKind = 1;
// Node-list lines are read into a buffer of this size, so a line of 128 or
// more characters arrives as several reads, each taken as a line of its own.
constexpr int kLineBufferSize = 128;

constexpr const char* kOpenFileMessage = "Open pNodefile error!";
constexpr const char* kNoWindowMessage = "No window.";
// Hosts match this text; the name in it is the system's own.
constexpr const char* kCurrentIndexMessage = "Qev_sampleshelf_getcurnode's CurNo error";

bool isWindowView(int32_t v, QevWindow* window) {
  return gIsOpen() && gState.viewBuffer->views[v].window == window;
}

bool validIndex(int32_t index) { return index >= 0 && index < kCellCount; }

// Owns a FILE* opened within one call.
class File {
 public:
  File(const char* path, const char* mode) : f_(path == nullptr ? nullptr : std::fopen(path, mode)) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

}  // namespace

extern "C" int32_t qev_getnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  File file(path, "w");
  if (file.get() == nullptr) {
    gSetError(errText, errSize, kOpenFileMessage);
    return -1;
  }
  int32_t count = 0;
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(v, window)) continue;
    const ViewSlot& slot = gState.viewBuffer->views[v];
    for (const ElementCell& cell : slot.cells) {
      if (cell.selected != 1) continue;
      std::fprintf(file.get(), "%d\n", cell.node);
      ++count;
    }
  }
  return count;
}

extern "C" int32_t qev_setnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  const int32_t view = gFindViewOfWindow(window);
  if (view < 0) {
    gSetError(errText, errSize, kNoWindowMessage);
    return -1;
  }
  File file(path, "r");
  if (file.get() == nullptr) {
    gSetError(errText, errSize, kOpenFileMessage);
    return -1;
  }
  ViewSlot& slot = gState.viewBuffer->views[view];
  int32_t count = 0;
  char line[kLineBufferSize];
  // The line end is not cut and only an empty read is skipped, so a blank
  // line gives 0 and flags every cell without a child. A read error ends the
  // file like its end does.
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (line[0] == '\0') continue;
    const int32_t value = gAtol(line);
    for (ElementCell& cell : slot.cells) {
      if (cell.node != value) continue;
      cell.selected = 1;
      ++count;
    }
  }
  return count;
}

extern "C" int32_t qev_getcurnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(v, window)) continue;
    const ViewSlot& slot = gState.viewBuffer->views[v];
    if (!validIndex(slot.currentIndex)) {
      gSetError(errText, errSize, kCurrentIndexMessage);
      return -1;
    }
    const ElementCell& cell = slot.cells[slot.currentIndex];
    if (cell.selected != 1) continue;
    if (nodeOut != nullptr) *nodeOut = cell.node;
    return cell.node;
  }
  return 0;
}

extern "C" int32_t qev_getnextnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(v, window)) continue;
    const ViewSlot& slot = gState.viewBuffer->views[v];
    if (!validIndex(slot.currentIndex)) {
      gSetError(errText, errSize, kCurrentIndexMessage);
      return -1;
    }
    if (slot.cells[slot.currentIndex].selected != 1) continue;
    // The children stand in consecutive cells: the first empty cell ends them.
    for (int32_t k = slot.currentIndex + 1; k < kCellCount; ++k) {
      const int32_t node = slot.cells[k].node;
      if (node == 0) break;
      const int32_t right = qev_sysright_checkright(node, kRightLevelSee, errText, errSize);
      if (right < 0) return right;
      if (right == 0) continue;
      if (nodeOut != nullptr) *nodeOut = node;
      return node;
    }
  }
  return 0;
}

extern "C" int32_t qev_setcurnode(QevWindow* window, int32_t node, int32_t, int32_t) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(v, window)) continue;
    ViewSlot& slot = gState.viewBuffer->views[v];
    gClearSelection(slot, kCellCount);
    for (int32_t k = 0; k < kCellCount; ++k) {
      if (slot.cells[k].node != node) continue;
      slot.cells[k].selected = 1;
      slot.currentIndex = k;
      return 1;
    }
  }
  return 0;
}

extern "C" int32_t qev_setshowtype(int32_t showType, int32_t, int32_t) {
  gState.showType = showType;
  return 0;
}

extern "C" int32_t qev_settype(int32_t kind, int32_t value, int32_t, int32_t) {
  if (kind == kPicModeKind) gState.picMode = value;
  return 0;
}
