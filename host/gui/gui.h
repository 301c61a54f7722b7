// The desktop program as the command line starts it: the one declaration
// of host/gui that the command line sees.
#ifndef QEV_HOST_GUI_GUI_H
#define QEV_HOST_GUI_GUI_H

#include <string>

#include "host/store/session.h"

namespace qevstore {

struct GuiSize {
  int width = 0, height = 0;  // 0: not given
};

struct GuiOptions {
  SessionOptions common;
  int node = 0;          // 0: the first top-level node of the store
  GuiSize window;        // 0 x 0: fits the screen
  GuiSize view;          // 0 x 0: as the window allows
  int watchSeconds = 5;  // how often the store is checked for changes by others; 0: never
  // Set by runGui: the store's primary could not be reached at the start,
  // and the session works on the read connection until it can.
  bool startReadOnly = false;
};

// Opens the display, starts a session on the store and runs the main
// window until the user quits: the program's exit code. -1 with the
// reason in error when the display or the store cannot be opened.
//
// The search, the details, the tooltips and the watch read the read
// connection when one is set ([STORE] ReadConnect, --read-connect). When
// the store's primary cannot be reached at the start and a read connection
// is set, the program shows the store from there, says "read only: the
// store's primary cannot be reached", refuses changes with that reason and
// goes back to the primary by itself once it answers again. A primary lost
// while the program runs (checked every two seconds) leads to the same mode.
int runGui(const GuiOptions& options, std::string* error);

}  // namespace qevstore

#endif
