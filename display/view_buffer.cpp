// The child element table of a view and the progress notice to the host's
// main window.
#include "display/view_buffer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/host_calls.h"
#include "core/recordset.h"
#include "core/text.h"
#include "db/recordsets.h"
#include "lifecycle/module_state.h"

namespace {

// The host's main window, asked for once and kept for as long as the library
// is loaded (qev_open does not clear it). A null answer is not kept, so the
// next notice asks again.
QevWindow* gMainWindow = nullptr;

// The message number of a progress notice: the first user message plus one.
constexpr uint32_t kProgressMessage = QEV_WM_USER + 1;

}  // namespace

int32_t gGetCNodeElems(int32_t shownNode, ViewSlot* slot, char* errText, uint32_t errSize) {
  // Only the children change here; selection marks and colours stay.
  for (ElementCell& cell : slot->cells) {
    cell.node = 0;
    std::memset(cell.childName, 0, sizeof cell.childName);
  }

  char sql[256];
  std::snprintf(sql, sizeof sql,
                "select num_node, chr_name, num_posinfnode as num_pos from container_node"
                " where num_fnode = %d order by num_posinfnode",
                shownNode);
  std::unique_ptr<CDB_ContainerNode> rs = gOpenRecordset<CDB_ContainerNode>(gState.context.database, sql, errText, errSize);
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
        gLog(gState.context, "qev_sampleshelf", "gGetCNodeElems pos in fnode error");
      }
      rs->moveNext();
    }
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    rs->close();
    return -1;
  } catch (const std::bad_alloc&) {
    gSetError(errText, errSize, "No memory!");
    rs->close();
    return -1;
  }
  rs->close();
  return 0;
}

int32_t gNotifyProgress(int32_t percent) {
  if (gMainWindow == nullptr) gMainWindow = qev_mainwin_gethwnd();
  if (qev_window_is_valid(gMainWindow) == 1)
    qev_window_send_message(gMainWindow, kProgressMessage, static_cast<intptr_t>(percent), 0);
  return 0;
}

void gForgetMainWindow() { gMainWindow = nullptr; }
