// The keys of qevstore gui that go to the plug-in.
#ifndef QEV_HOST_GUI_KEYS_H
#define QEV_HOST_GUI_KEYS_H

#include <gtk/gtk.h>

#include <cstdint>

namespace qevstore {

// The qev_key code of a GDK key value: either Ctrl, and the four arrows of
// the cursor block and of the keypad; 0 for any other key.
int32_t pluginKeyCode(guint keyval);

}  // namespace qevstore

#endif
