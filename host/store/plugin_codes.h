// Numbers of the plug-in's interface that the host receives and that the
// plug-in's headers do not name, each defined once for the whole host. The
// key codes of qev_key are the public QEV_KEY_* of qev/qev_lnt.h.
#ifndef QEV_HOST_STORE_PLUGIN_CODES_H
#define QEV_HOST_STORE_PLUGIN_CODES_H

#include <cstdint>

#include "qev/platform.h"
#include "qev/qev_lnt.h"

namespace qevstore {

// Sent to the host's main window while qev_show draws: wParam is the
// percentage done, 0 when the drawing ends.
constexpr uint32_t kQevDrawingProgressMessage = QEV_WM_USER + 1;

}  // namespace qevstore

#endif
