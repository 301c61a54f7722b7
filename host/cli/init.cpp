// qevstore init: a new home directory with settings, node types, pictures
// and an empty store (a SQLite file in the home, or the tables in the
// --connect data source).
#include <cstdio>

#include "host/cli/commands.h"
#include "host/store/home.h"

namespace qevstore {
namespace {

int runInit(const Args& input) {
  Args args = input;
  SessionOptions options;
  std::string error;
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    args.insert(args.begin(), "--home");
  }
  if (!takeCommonOptions(args, &options, &error)) return fail(error);
  if (!args.empty()) return fail("unexpected argument: " + args[0]);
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

QEVSTORE_COMMAND(init, "init", "HOME [--connect ODBC]",
                 "Makes a new home directory: settings, node types, pictures, an empty store (the SQLite file "
                 "HOME/data/qevstore.db, or the tables in the --connect data source).",
                 runInit);

}  // namespace qevstore
