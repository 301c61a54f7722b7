// The selection as the host sees it. The contracts are those of the entry
// points in qev/qev_lnt.h.
#include "interaction/selection.h"

#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "interaction/views.h"
#include "qev/host_services.h"
#include "qev/qev_lnt.h"

namespace {

constexpr int32_t kPicModeKind = 1;

constexpr const char* kOpenFileMessage = "Open pNodefile error!";
constexpr const char* kNoWindowMessage = "No window.";
// Hosts match this text; the name in it is the system's own.
constexpr const char* kCurrentIndexMessage = "Qev_sampleshelf_getcurnode's CurNo error";

bool isWindowView(const ViewBuffer& views, int32_t v, QevWindow* window) {
  return views.allocated() && views.slot(v).window == window;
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

int32_t gWriteSelection(const ViewBuffer& views, QevWindow* window, const char* path, char* errText,
                        uint32_t errSize) {
  File file(path, "w");
  if (file.get() == nullptr) {
    gSetError(errText, errSize, kOpenFileMessage);
    return -1;
  }
  int32_t count = 0;
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(views, v, window)) continue;
    const ViewSlot& slot = views.slot(v);
    for (const ElementCell& cell : slot.cells) {
      if (cell.selected != 1) continue;
      std::fprintf(file.get(), "%d\n", cell.node);
      ++count;
    }
  }
  return count;
}

int32_t gReadSelection(ViewBuffer& views, QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  const int32_t view = views.findViewOfWindow(window);
  if (view < 0) {
    gSetError(errText, errSize, kNoWindowMessage);
    return -1;
  }
  File file(path, "r");
  if (file.get() == nullptr) {
    gSetError(errText, errSize, kOpenFileMessage);
    return -1;
  }
  ViewSlot& slot = views.slot(view);
  int32_t count = 0;
  // Lines are read as the node-list files always were: a line of 128 or more
  // characters arrives as several reads, each taken as a line of its own.
  char line[kTextLineSize];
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

int32_t gCurrentNode(const ViewBuffer& views, QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(views, v, window)) continue;
    const ViewSlot& slot = views.slot(v);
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

int32_t gNextNode(const ViewBuffer& views, QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(views, v, window)) continue;
    const ViewSlot& slot = views.slot(v);
    if (!validIndex(slot.currentIndex)) {
      gSetError(errText, errSize, kCurrentIndexMessage);
      return -1;
    }
    if (slot.cells[slot.currentIndex].selected != 1) continue;
    // The children stand in consecutive cells: the first empty cell ends them.
    for (int32_t k = slot.currentIndex + 1; k < kCellCount; ++k) {
      const int32_t node = slot.cells[k].node;
      if (node == 0) break;
      const int32_t right = qev_sysright_checkright(node, QEV_RIGHT_SEE, errText, errSize);
      if (right < 0) return right;
      if (right == 0) continue;
      if (nodeOut != nullptr) *nodeOut = node;
      return node;
    }
  }
  return 0;
}

int32_t gSelectNode(ViewBuffer& views, QevWindow* window, int32_t node) {
  for (int32_t v = 0; v < kViewCount; ++v) {
    if (!isWindowView(views, v, window)) continue;
    ViewSlot& slot = views.slot(v);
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

int32_t gSetShowType(DisplayModes& modes, int32_t showType) {
  modes.showType = showType;
  return 0;
}

int32_t gSetType(DisplayModes& modes, int32_t kind, int32_t value) {
  if (kind == kPicModeKind) modes.picMode = value;
  return 0;
}
