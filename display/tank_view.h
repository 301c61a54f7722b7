// The tank view: qev_show (declared in qev/qev_lnt.h) and the micro-forms of
// the children, drawn by the plug-in in charge of each.
#ifndef QEV_DISPLAY_TANK_VIEW_H
#define QEV_DISPLAY_TANK_VIEW_H

#include <cstdint>

#include "qev/platform.h"

// The size of the text buffer handed to a child's micro-form.
constexpr uint32_t kMicroformTextSize = 128;

// Draws the micro-form of childNode into rect through the host's plug-in
// table: the entry whose name equals the child's moduleName draws it. 0 when
// there is nothing to draw (no child, no layout, no such plug-in), the
// loader's negative result when the child's record does not load, otherwise
// the plug-in's result.
int32_t gShowChildMicroform(QevSurface* surface, const QevRect* rect, int32_t childNode, int32_t mode,
                            char* errText, uint32_t errSize);

#endif
