// The selection as the host sees it: node-list files, single node numbers,
// and the two display modes (the work of qev_getnodes, qev_setnodes,
// qev_getcurnode, qev_getnextnode, qev_setcurnode, qev_setshowtype and
// qev_settype). None of these redraws.
//
// A window's views are the view slots whose window is the given handle, in
// the order 0, 1, 2. With the view buffer not allocated (the module
// closed) there are no views.
#ifndef QEV_INTERACTION_SELECTION_H
#define QEV_INTERACTION_SELECTION_H

#include <cstdint>

#include "display/display_modes.h"
#include "display/view_buffer.h"
#include "qev/platform.h"

int32_t gWriteSelection(const ViewBuffer& views, QevWindow* window, const char* path, char* errText,
                        uint32_t errSize);
int32_t gReadSelection(ViewBuffer& views, QevWindow* window, const char* path, char* errText, uint32_t errSize);
int32_t gCurrentNode(const ViewBuffer& views, QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);
int32_t gNextNode(const ViewBuffer& views, QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);
int32_t gSelectNode(ViewBuffer& views, QevWindow* window, int32_t node);
int32_t gSetShowType(DisplayModes& modes, int32_t showType);
int32_t gSetType(DisplayModes& modes, int32_t kind, int32_t value);

#endif
