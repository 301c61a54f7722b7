// TEMPORARY test-only stand-in for the view geometry and qev_show, which
// are written in parallel. Removed once they land.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/recordsets.h"
#include "display/geometry.h"
#include "display/view_buffer.h"
#include "lifecycle/module_state.h"
#include "nodetype/node_table.h"
#include "qev/host_services.h"
#include "qev/qev_lnt.h"

// Turns a window's client area into view rectangles, a picture scale and an origin, and fills a
// view slot with a node's children. qev_show ties this together: it sets the scale, checks the
// right, loads the record, updates the slot and then sets the origin. Scale and origin are single
// values in gState, so the coordinate conversions follow the view drawn last.
int32_t gApplyPicScale(const QevRect& c, QevRect* out, const PicScale& p) {
  const int32_t W = c.right - c.left, H = c.bottom - c.top;
  out->left = static_cast<int32_t>(W * p.X0Scale + c.left);
  out->top = static_cast<int32_t>(H * p.Y0Scale + c.top);
  // Measured from the left edge just computed, so that edge must be set first: a 650 pixel client
  // at 0 with both scales 0.5 gives 325 to 650.
  out->right = static_cast<int32_t>(W * p.wScale + out->left);
  out->bottom = static_cast<int32_t>(H * p.hScale + out->top);
  return 0;
}
int32_t gGetViewRect(QevWindow* window, int32_t v, QevRect* out) {
  QevRect c = {0, 0, 0, 0};
  qev_window_get_client_rect(window, &c);
  if (gState.picMode >= 1 && gState.picMode <= 3) {
    // Returns without writing out, so the rectangle keeps what the caller put there; the callers
    // here start from zeros.
    if (v < 0 || v > 2) return 0;
    const PicScale* p = gState.picMode == 1 ? gState.picScaleV : gState.picMode == 2 ? gState.picScaleH
                                                                                      : gState.picScaleG;
    return gApplyPicScale(c, out, p[v]);
  }
  *out = c;
  return 0;
}
int32_t gSetViewScale(QevWindow* window, int32_t view) {
  QevRect r = {0, 0, 0, 0};
  gGetViewRect(window, view, &r);
  const double sw = (r.right - r.left) * kViewScaleFactor, sh = (r.bottom - r.top) * kViewScaleFactor;
  // The smaller scale wins, so the picture fits both ways: in a 650 x 325 view the height decides.
  gState.viewScale = sw > sh ? sh : sw;
  return 0;
}
int32_t gScaleLength(int32_t n) { return static_cast<int32_t>(n * gState.viewScale); }
// The origin is added after truncation: at scale 2 and origin 10, x = 20 gives 50. gScaleLength
// omits it because a length has no position.
int32_t gPicToClientX(int32_t x) { return static_cast<int32_t>(x * gState.viewScale) + gState.originX; }
int32_t gPicToClientY(int32_t y) { return static_cast<int32_t>(y * gState.viewScale) + gState.originY; }

int32_t gGetCNodeElems(int32_t shownNode, ViewSlot* slot, char* errText, uint32_t errSize) {
  // The query returns rows only for existing children, so every cell is emptied first. The
  // selected flags are not touched here.
  for (ElementCell& c : slot->cells) {
    c.node = 0;
    c.childName[0] = '\0';
  }
  char sql[256];
  std::snprintf(sql, sizeof sql,
                "select num_node, chr_name, num_posinfnode as num_pos from container_node where num_fnode = %d "
                "order by num_posinfnode",
                shownNode);
  auto rs = gOpenRecordset<CDB_ContainerNode>(gState.database, sql, errText, errSize);
  if (!rs) return -1;
  for (; !rs->isEOF(); rs->moveNext()) {
    const int32_t p = rs->num_fnode;
    // Positions count from 1 and cells from 0, so position 5 fills cells[4]; positions outside the
    // table are skipped.
    if (p >= 1 && p <= kCellCount) slot->cells[p - 1].node = rs->num_node;
  }
  rs->close();
  return 0;
}

extern "C" int32_t qev_show(QevWindow* window, int32_t view, int32_t node, int32_t mode, char* errText,
                            uint32_t errSize) {
  gSetViewScale(window, view);
  if (mode == 0) {
    const int32_t r = qev_sysright_checkright(node, 4, errText, errSize);
    // Without the right the call returns 0 before the slot changes, but the scale has already been
    // set.
    if (r < 1) return 0;
    gClearNodeTable();
  }
  NodeRecord record;
  const int32_t loaded = gLoadNodeRecord(&record, node, errText, errSize);
  if (loaded < 0) return loaded;
  if (view < 0 || view > 2) return -1;
  ViewSlot& s = gState.viewBuffer->views[view];
  // Drawing the same node into the same window again keeps its selection; a different node or
  // window clears the flags in all cells.
  if (s.window != window || s.shownNode != node) {
    s.window = window;
    s.shownNode = node;
    for (ElementCell& c : s.cells) c.selected = 0;
  }
  // Only mode 0 reads the children again; other modes draw with the cells already in the slot.
  if (mode == 0 && gGetCNodeElems(node, &s, errText, errSize) < 0) return -1;
  QevRect r = {0, 0, 0, 0};
  gGetViewRect(window, view, &r);
  gState.originX = r.left;
  gState.originY = r.top;
  // Copies a picture to the window, as a drawing does.
  QevSurface* ws = qev_window_get_surface(window);
  if (ws != nullptr) {
    QevSurface* memory = qev_surface_create_compatible(ws);
    qev_bit_blt(ws, 0, 0, 1, 1, memory, 0, 0, QEV_SRCCOPY);
    qev_surface_delete(memory);
    qev_window_release_surface(window, ws);
  }
  return 0;
}
