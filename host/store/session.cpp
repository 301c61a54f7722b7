// A session on a store: connection, host services, the plug-in opened.
#include "host/store/session.h"

#include <filesystem>

#include "host/store/home.h"
#include "host/store/host_context.h"
#include "qev/platform.h"
#include "qev/plugin_table.h"

namespace qevstore {

Session::~Session() {
  if (open_) plugin_.qev_close(0, 0);
  context().database = SQL_NULL_HDBC;
}

bool Session::start(const SessionOptions& options, std::string* error) {
  home_ = options.home;
  if (!std::filesystem::is_directory(home_ + "/etc")) {
    *error = "no home directory at " + home_ + " (make one with: qevstore init " + home_ + ")";
    return false;
  }
  const std::string connect =
      options.connect.empty() ? qev::db::sqliteConnectionString(storePath(home_)) : options.connect;
  if (options.connect.empty() && !std::filesystem::exists(storePath(home_))) {
    *error = "no store at " + storePath(home_) +
             " (a home made with --connect needs that --connect on every command)";
    return false;
  }
  if (!store_.connect(connect, error)) return false;
  HostContext& host = context();
  host.homeDir = home_;
  host.database = store_.handle();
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
