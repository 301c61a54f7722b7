// The views of a window and the bounds of a layout's cells, shared by the
// mouse, keyboard and selection handling.
#ifndef QEV_INTERACTION_VIEWS_H
#define QEV_INTERACTION_VIEWS_H

#include <cstdint>

#include "display/view_buffer.h"
#include "nodetype/node_record.h"
#include "qev/platform.h"

// The view a press or release in the window acts on: the window's first
// view, or view 0 when no view has been drawn into it.
int32_t gViewOfWindow(const ViewBuffer& views, QevWindow* window);

// The number of cells the layout covers, rows * cols, limited to 0 ... 1024
// so that loops over it never leave the cell table.
int32_t gLayoutCellCount(const NodeRecord& record);

// Clears the selected flag of the first count cells of the slot.
void gClearSelection(ViewSlot& slot, int32_t count);

#endif
