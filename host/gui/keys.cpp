// Translating GDK keys into the plug-in's key codes.
#include "host/gui/keys.h"

#include "host/store/plugin_codes.h"

namespace qevstore {

// One switch folds both Ctrl keys, and each arrow with its keypad twin, into a single code; keypad
// digits, as sent with Num Lock on, end in the 0 case.
int32_t pluginKeyCode(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return QEV_KEY_CTRL;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return QEV_KEY_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return QEV_KEY_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return QEV_KEY_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return QEV_KEY_DOWN;
    default: return 0;
  }
}

}  // namespace qevstore
