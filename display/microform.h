// The micro-form of a node of this module: the miniature that a view (this
// module's or another plug-in's) draws for a child.
#ifndef QEV_DISPLAY_MICROFORM_H
#define QEV_DISPLAY_MICROFORM_H

#include <cstdint>

#include "core/context.h"
#include "nodetype/node_table.h"
#include "qev/platform.h"

// The work of qev_showmicroform: draws a ladder of the node's rows and
// columns into the lower right sixth of rect. 0 when drawn or when there is
// nothing to draw; the loader's negative result (with its message) when the
// node's record does not load.
int32_t gShowMicroform(const ModuleContext& ctx, NodeTable& nodes, QevSurface* surface, const QevRect* rect,
                       int32_t node, int32_t mode, char* errText, uint32_t errSize);

#endif
