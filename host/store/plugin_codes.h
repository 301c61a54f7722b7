// Numbers of the plug-in's interface that the host hands over or receives,
// each defined once for the whole host: the virtual key codes of qev_key
// and the message that carries the drawing progress to the host's main
// window. Named after the plug-in's own names, so that each can give way to
// a public constant of the plug-in's headers.
#ifndef QEV_HOST_STORE_PLUGIN_CODES_H
#define QEV_HOST_STORE_PLUGIN_CODES_H

#include <cstdint>

#include "qev/platform.h"

namespace qevstore {

// qev_key's key codes: Ctrl and the four arrows.
constexpr int32_t kQevKeyCtrl = 17;
constexpr int32_t kQevKeyLeft = 37;
constexpr int32_t kQevKeyUp = 38;
constexpr int32_t kQevKeyRight = 39;
constexpr int32_t kQevKeyDown = 40;

// Sent to the host's main window while qev_show draws: wParam is the
// percentage done, 0 when the drawing ends.
constexpr uint32_t kQevDrawingProgressMessage = QEV_WM_USER + 1;

}  // namespace qevstore

#endif
