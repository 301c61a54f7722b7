// The ViewBuffer, the child element table of a view and the progress notice
// to the host's main window.
#include "display/view_buffer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/host_calls.h"
#include "core/messages.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"

namespace {

// The message number of a progress notice: the first user message plus one.
constexpr uint32_t kProgressMessage = QEV_WM_USER + 1;

}  // namespace

bool ViewBuffer::allocate() {
  storage_.reset(new (std::nothrow) Storage());
  return storage_ != nullptr;
}

int32_t ViewBuffer::findViewOfWindow(QevWindow* window) const {
  if (!allocated()) return -1;
  for (int32_t v = 0; v < kViewCount; ++v)
    if (storage_->views[v].window == window) return v;
  return -1;
}

int32_t gGetCNodeElems(const ModuleContext& ctx, int32_t shownNode, ViewSlot* slot, char* errText, uint32_t errSize,
                       NodeTable* nodes) {
  // Only the children change here; selection marks and colours stay.
  for (ElementCell& cell : slot->cells) {
    cell.node = 0;
    std::memset(cell.childName, 0, sizeof cell.childName);
  }

  // The children's own layout columns come with them: a drawing loads every
  // child's record next, and would otherwise ask for each row on its own.
  char sql[256];
  std::snprintf(sql, sizeof sql,
                "select num_node, chr_name, num_posinfnode as num_pos, chr_nodetypename, num_rows, num_cols,"
                " chr_otherattr from container_node where num_fnode = %d order by num_posinfnode",
                shownNode);
  std::unique_ptr<CDB_ContainerNodeLayout> rs =
      gOpenRecordset<CDB_ContainerNodeLayout>(ctx.database, sql, errText, errSize);
  if (!rs) return -1;

  try {
    while (!rs->isEOF()) {
      // The third column of this result set carries num_posinfnode.
      const int32_t pos = rs->num_fnode;
      if (pos >= 1 && pos <= kCellCount) {
        ElementCell& cell = slot->cells[pos - 1];
        cell.node = rs->num_node;
        std::memset(cell.childName, 0, sizeof cell.childName);
        gCopyText(cell.childName, sizeof cell.childName, rs->chr_name);
      } else {
        gLog(ctx, "qev_sampleshelf", "gGetCNodeElems pos in fnode error");
      }
      if (nodes != nullptr)
        nodes->keepRow(rs->num_node, rs->chr_nodetypename, rs->chr_otherattr, rs->num_rows, rs->num_cols);
      rs->moveNext();
    }
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    rs->close();
    return -1;
  } catch (const std::bad_alloc&) {
    gSetError(errText, errSize, kNoMemoryMessage);
    rs->close();
    return -1;
  }
  rs->close();
  return 0;
}

int32_t gNotifyProgress(MainWindowCache& mainWindow, int32_t percent) {
  if (mainWindow.window == nullptr) mainWindow.window = qev_mainwin_gethwnd();
  if (qev_window_is_valid(mainWindow.window) == 1)
    qev_window_send_message(mainWindow.window, kProgressMessage, static_cast<intptr_t>(percent), 0);
  return 0;
}
