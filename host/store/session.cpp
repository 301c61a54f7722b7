// A session on a store: connection, host services, the plug-in opened.
#include "host/store/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/store/data_source.h"
#include "host/store/home.h"
#include "host/store/host_context.h"
#include "host/store/schema.h"
#include "qev/platform.h"
#include "qev/plugin_table.h"

namespace qevstore {

bool connectStore(const SessionOptions& options, qev::db::Connection* store, std::string* error) {
  const std::string& home = options.home;
  if (!std::filesystem::is_directory(home + "/etc")) {
    *error = "no home directory at " + home + " (make one with: qevstore init " + home + ")";
    return false;
  }
  const std::string source = storeConnection(home, options.connect);
  std::string connect;
  if (source.empty()) {
    if (!std::filesystem::exists(storePath(home))) {
      *error = "no store at " + storePath(home) + " and no data source remembered in the home (give one with --connect)";
      return false;
    }
    connect = qev::db::sqliteConnectionString(storePath(home), busyTimeoutMs(home));
  } else {
    std::string passwordFile = options.passwordFile;
    if (passwordFile.empty() && std::getenv(kPasswordVariable) == nullptr) passwordFile = rememberedPasswordFile(home);
    if (!withPassword(source, passwordFile, &connect, error)) return false;
  }
  return store->connect(connect, error);
}

namespace {

// A store made before the current schema is brought up to date when it is
// opened, so that every command works with the history table and the
// unique indexes; what happened is noted on stderr. A store whose doubles
// keep it from its unique indexes still opens: the host's own checks
// refuse a second layout, and `qevstore upgrade` names what to remove.
void upgradeOnOpen(qev::db::Connection& store) {
  if (storeVersion(store) >= kStoreVersion) return;
  UpgradeResult result;
  std::string error;
  if (!upgradeStore(store, &result, &error)) {
    std::fprintf(stderr, "qevstore: note: the store could not be upgraded to version %d: %s\n", kStoreVersion,
                 error.c_str());
  } else if (!result.doubles.empty()) {
    std::fprintf(stderr,
                 "qevstore: note: the store stays at version %d: %zu doubles keep its unique indexes away (%s%s);"
                 " see qevstore upgrade\n",
                 result.after, result.doubles.size(), describeDouble(result.doubles[0]).c_str(),
                 result.doubles.size() > 1 ? ", ..." : "");
  } else if (result.after != result.before) {
    std::fprintf(stderr, "qevstore: note: upgraded the store from version %d to %d\n", result.before,
                 result.after);
  }
}

}  // namespace

Session::~Session() {
  if (open_) plugin_.qev_close(0, 0);
  context().database = SQL_NULL_HDBC;
  context().store = nullptr;
}

bool Session::start(const SessionOptions& options, std::string* error) {
  home_ = options.home;
  user_ = options.user;
  if (!connectStore(options, &store_, error)) return false;
  upgradeOnOpen(store_);
  HostContext& host = context();
  host.homeDir = options.pluginHome.empty() ? home_ : options.pluginHome;
  host.database = store_.handle();
  host.store = &store_;
  host.userId = options.user;
  // The module's 8-bit text is the store's: the platform draws it from that
  // encoding, and the catalogue answers in it.
  host.encoding = storeEncodingOf(home_);
  host.language = languageFromEnvironment();
  qev_platform_set_codepage(codePageOf(host.encoding));
  const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
  if (!plugin_.load(pluginPath, error)) {
    *error = "cannot load the plug-in " + pluginPath + ": " + *error;
    return false;
  }
  table_.assign(QEV_PLUGIN_TABLE_SIZE, 0);
  qev_plugin_table_set(table_.data(), 0, "qev_lnt", plugin_.qev_showmicroform);
  char err[256] = {0};
  if (plugin_.qev_open(store_.handle(), table_.data(), err, sizeof err) != 0) {
    *error = std::string("qev_open failed: ") + err;
    return false;
  }
  open_ = true;
  return true;
}

}  // namespace qevstore
