// qevstore gui: the desktop program (host/gui), started from the command line.
#include <climits>
#include <string>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/gui/gui.h"

namespace qevstore {

// Turns the parsed command line into GuiOptions and hands them to runGui. A negative return means
// failure with the reason in error, and goes out through fail; any other return is passed on as
// the command's own status.
int runGuiCommand(const Invocation& invocation) {
  GuiOptions options;
  options.common = invocation.session;
  options.node = invocation.number("node", 0);
  invocation.size("size", &options.window.width, &options.window.height);
  invocation.size("view-size", &options.view.width, &options.view.height);
  // The field's own initial value serves as the fallback, so leaving out --watch keeps it; 0 is a
  // real choice here, unlike for --node.
  options.watchSeconds = invocation.number("watch", options.watchSeconds);
  std::string error;
  const int code = runGui(options, &error);
  return code < 0 ? fail(error) : code;
}

std::vector<Option> guiOptions() {
  return {
      number("node", "N", "the tank to show (default: the first top-level node)", 1, INT_MAX),
      size("size", "the size of the window (default: nine tenths of the screen)", 200, 8192),
      size("view-size", "the size of each view's picture instead", 50, 4096),
      number("watch", "S", "how often the store is checked for changes by others, in seconds (default 5, 0: never)", 0,
             3600),
  };
}

}  // namespace qevstore
