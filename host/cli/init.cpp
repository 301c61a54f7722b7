// qevstore init: a new home directory with settings, node types, pictures
// and an empty store (a SQLite file in the home, or the tables in the
// --connect data source).
#include <cstdio>

#include "host/cli/commands.h"
#include "host/store/home.h"

namespace qevstore {
namespace {

int runInit(const Invocation& invocation) {
  SessionOptions options = invocation.session;
  if (!invocation.operands().empty()) {
    if (invocation.has("home")) return invocation.usageError("give HOME or --home DIR, not both");
    options.home = absoluteHome(invocation.operands()[0]);
  }
  std::string error;
  if (!initHome(options.home, options.connect, &error)) return fail(error);
  std::printf("made home directory %s\n", options.home.c_str());
  std::printf("  settings   %s, %s\n", pluginSettingsPath(options.home).c_str(),
              systemSettingsPath(options.home).c_str());
  if (options.connect.empty()) {
    std::printf("  store      %s (SQLite, empty)\n", storePath(options.home).c_str());
  } else {
    std::printf("  store      the tables in the --connect data source (empty)\n");
    std::printf("give every command on this home the same --connect\n");
  }
  return 0;
}

}  // namespace

QEVSTORE_COMMAND(init, "init", "[HOME]",
                 "Makes a new home directory (HOME, else --home or the default home): settings, node types, "
                 "pictures, an empty store (the SQLite file HOME/data/qevstore.db, or the tables in the --connect "
                 "data source).",
                 {}, true, runInit);

}  // namespace qevstore
