// The 22 entry points of qev_lnt.so. Each one checks what it needs, hands
// the error buffer on and makes one call into the part that does the work;
// the contracts are on the declarations in qev/qev_lnt.h.
//
// The original platform switched the UI framework's per-module state at each
// entry point; this build has no such framework state, so the entry points
// need no switch.
#include "core/host_calls.h"
#include "core/messages.h"
#include "core/text.h"
#include "display/microform.h"
#include "display/tank_view.h"
#include "entry/module.h"
#include "interaction/mouse_key.h"
#include "interaction/selection.h"
#include "nodetype/attr_commands.h"
#include "position/position.h"
#include "qev/qev_lnt.h"
#include "structure/create.h"
#include "structure/delete.h"

namespace {

Module gTheModule;

// Counts an entry point as running for as long as it runs, so that the
// module frees and replaces nothing a running call uses (Module::enter).
class Running {
 public:
  Running() { gTheModule.enter(); }
  ~Running() { gTheModule.leave(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// The entry points that need the open module fail with this check while it
// is closed, before they touch anything.
bool requireOpen(char* errText, uint32_t errSize) {
  if (gTheModule.isOpen()) return true;
  gSetError(errText, errSize, kNotOpenMessage);
  return false;
}

}  // namespace

Module& gModule() { return gTheModule; }

extern "C" {

int32_t qev_open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize) {
  return gTheModule.open(database, hostPlugins, errText, errSize);
}

int32_t qev_close(int32_t, int32_t) { return gTheModule.close(); }

int32_t qev_attr(int32_t, int32_t attrIndex, int32_t, int32_t) {
  const Running running;
  return gMakeTempNodeType(gTheModule.context(), attrIndex);
}

int32_t qev_attrmodify(int32_t, int32_t, int32_t) {
  const Running running;
  return gShowNoEditableAttributes(gTheModule.context());
}

int32_t qev_create(const char* pNodefile, int32_t pAttrIndex, int32_t pLevel, int32_t pNoCheck, int32_t pSqlMode,
                   char* errText, uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gCreateStructure(gTheModule.context(), gTheModule.nodes(), pNodefile, pAttrIndex, pLevel, pNoCheck,
                          pSqlMode, errText, errSize);
}

int32_t qev_delete(const char* pNodefile, char* errText, uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gDeleteStructure(gTheModule.context(), gTheModule.nodes(), pNodefile, errText, errSize);
}

int32_t qev_show(QevWindow* window, int32_t view, int32_t node, int32_t mode, char* errText, uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gShowView(gTheModule.showContext(), window, view, node, mode, errText, errSize);
}

int32_t qev_showmicroform(QevSurface* surface, const QevRect* rect, int32_t node, int32_t mode, char* errText,
                          uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gShowMicroform(gTheModule.context(), gTheModule.nodes(), surface, rect, node, mode, errText, errSize);
}

int32_t qev_showmicroform2(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t) {
  const Running running;
  return 0;
}

int32_t qev_lmousedown(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText, uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gMouseDown(gTheModule.showContext(), gTheModule.pointer(), window, node, x, y, errText, errSize);
}

int32_t qev_lmouseup(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText, uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gMouseUp(gTheModule.showContext(), gTheModule.pointer(), window, node, x, y, errText, errSize);
}

int32_t qev_ldoubleclick(int32_t, int32_t, int32_t, int32_t) {
  const Running running;
  return 0;
}

int32_t qev_key(int32_t keyCode, int32_t state, char* errText, uint32_t errSize) {
  const Running running;
  return gKeyEvent(gTheModule.showContext(), gTheModule.pointer(), keyCode, state, errText, errSize);
}

int32_t qev_getnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  const Running running;
  return gWriteSelection(gTheModule.views(), window, path, errText, errSize);
}

int32_t qev_setnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize) {
  const Running running;
  return gReadSelection(gTheModule.views(), window, path, errText, errSize);
}

int32_t qev_getcurnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  const Running running;
  return gCurrentNode(gTheModule.views(), window, nodeOut, errText, errSize);
}

int32_t qev_getnextnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize) {
  const Running running;
  return gNextNode(gTheModule.views(), window, nodeOut, errText, errSize);
}

int32_t qev_setcurnode(QevWindow* window, int32_t node, int32_t, int32_t) {
  const Running running;
  return gSelectNode(gTheModule.views(), window, node);
}

int32_t qev_setshowtype(int32_t showType, int32_t, int32_t) {
  const Running running;
  return gSetShowType(gTheModule.modes(), showType);
}

int32_t qev_settype(int32_t kind, int32_t value, int32_t, int32_t) {
  const Running running;
  return gSetType(gTheModule.modes(), kind, value);
}

int32_t qev_getnostrbypos(int32_t node, int32_t pPos, char* posText, uint32_t posTextSize, char* errText,
                          uint32_t errSize) {
  const Running running;
  if (!requireOpen(errText, errSize)) return -1;
  return gGetNoStrByPos(gTheModule.context(), gTheModule.nodes(), node, pPos, posText, posTextSize, errText,
                        errSize);
}

int32_t qev_getposbynostr(int32_t, int32_t, int32_t, int32_t) {
  const Running running;
  // The reverse conversion exists as an entry point but converts nothing.
  gLog(gTheModule.context(), "qev_getposbynostr", "...");
  return 0;
}

}  // extern "C"
