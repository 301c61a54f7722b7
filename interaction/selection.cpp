// The selection as the host sees it. The contracts are those of the entry
// points in qev/qev_lnt.h.
#include "interaction/selection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/node_list.h"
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

// Opens path for writing, made or emptied. The open does not wait
// (O_NONBLOCK), so a FIFO nobody reads fails at once instead of hanging.
FILE* openForWriting(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

int32_t writeError(int error, char* errText, uint32_t errSize) {
  char message[128];
  std::snprintf(message, sizeof message, "Write pNodefile error: %s", std::strerror(error));
  gSetError(errText, errSize, message);
  return -1;
}

}  // namespace

int32_t gWriteSelection(const ViewBuffer& views, QevWindow* window, const char* path, char* errText,
                        uint32_t errSize) {
  FILE* file = openForWriting(path);
  if (file == nullptr) {
    gSetError(errText, errSize, kOpenFileMessage);
    return -1;
  }
  int32_t count = 0;
  bool written = true;
  for (int32_t v = 0; v < kViewCount && written; ++v) {
    if (!isWindowView(views, v, window)) continue;
    const ViewSlot& slot = views.slot(v);
    for (const ElementCell& cell : slot.cells) {
      if (cell.selected != 1) continue;
      if (std::fprintf(file, "%d\n", cell.node) < 0) {
        written = false;
        break;
      }
      ++count;
    }
  }
  // Whatever a full disk refuses shows at the latest when the file is closed.
  if (std::fflush(file) != 0 || std::ferror(file)) written = false;
  const int error = errno;
  if (std::fclose(file) != 0 && written) return writeError(errno, errText, errSize);
  if (!written) return writeError(error, errText, errSize);
  return count;
}

int32_t gReadSelection(ViewBuffer& views, QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  const int32_t view = views.findViewOfWindow(window);
  if (view < 0) {
    gSetError(errText, errSize, kNoWindowMessage);
    return -1;
  }
  // The whole list is read, and refused for a line that is no node number,
  // before the selection changes.
  std::vector<int32_t> lines;
  if (gReadNodeList(path, &lines, errText, errSize, kOpenFileMessage) < 0) return -1;
  ViewSlot& slot = views.slot(view);
  // Counted in 64 bits: a long list of blank lines matches a thousand cells
  // each. The result stops at the largest 32-bit count.
  int64_t count = 0;
  // A blank line gives 0 and flags every cell without a child.
  for (int32_t value : lines) {
    for (ElementCell& cell : slot.cells) {
      if (cell.node != value) continue;
      cell.selected = 1;
      ++count;
    }
  }
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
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
