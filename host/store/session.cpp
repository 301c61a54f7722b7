// A session on a store: connection, host services, the plug-in opened; and
// carrying on after the store's connection is lost.
#include "host/store/session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/store/data_source.h"
#include "host/store/home.h"
#include "host/store/host_context.h"
#include "qev/platform.h"
#include "qev/plugin_table.h"

namespace qevstore {

ReconnectPolicy reconnectPolicy(const std::string& home) {
  const std::string file = systemSettingsPath(home);
  ReconnectPolicy policy;
  auto read = [&file](const char* key, int fallback, int least) {
    const int value = qev_profile_get_int("STORE", key, fallback, file.c_str());
    return value < least ? least : value;
  };
  policy.firstDelayMs = read("ReconnectDelayMs", policy.firstDelayMs, 1);
  policy.maxDelayMs = read("ReconnectMaxDelayMs", policy.maxDelayMs, policy.firstDelayMs);
  policy.timeoutMs = read("ReconnectTimeoutMs", policy.timeoutMs, 0);
  return policy;
}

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
  const std::string source = storeConnection(home_, options.connect);
  if (source.empty()) {
    if (!std::filesystem::exists(storePath(home_))) {
      *error = "no store at " + storePath(home_) +
               " and no data source remembered in the home (give one with --connect)";
      return false;
    }
    connect_ = qev::db::sqliteConnectionString(storePath(home_));
  } else {
    std::string passwordFile = options.passwordFile;
    if (passwordFile.empty() && std::getenv(kPasswordVariable) == nullptr)
      passwordFile = rememberedPasswordFile(home_);
    if (!withPassword(source, passwordFile, &connect_, error)) return false;
  }
  policy_ = reconnectPolicy(home_);
  if (!store_.connect(connect_, error)) return false;
  HostContext& host = context();
  host.homeDir = home_;
  host.database = store_.handle();
  host.userId = options.user;
  const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
  if (!plugin_.load(pluginPath, error)) {
    *error = "cannot load the plug-in " + pluginPath + ": " + *error;
    return false;
  }
  table_.assign(QEV_PLUGIN_TABLE_SIZE, 0);
  qev_plugin_table_set(table_.data(), 0, "qev_lnt", plugin_.qev_showmicroform);
  return openPlugin(error);
}

bool Session::openPlugin(std::string* error) {
  char err[256] = {0};
  if (plugin_.qev_open(store_.handle(), table_.data(), err, sizeof err) != 0) {
    *error = std::string("qev_open failed: ") + err;
    return false;
  }
  open_ = true;
  return true;
}

bool Session::connectionLost() { return store_.handle() == SQL_NULL_HDBC || !store_.probe(); }

bool Session::reconnect(std::string* error) {
  using Clock = std::chrono::steady_clock;
  const auto lost = Clock::now();
  const auto deadline = lost + std::chrono::milliseconds(policy_.timeoutMs);
  // The plug-in lets go of the old handle before it is freed.
  if (open_) plugin_.qev_close(0, 0);
  open_ = false;
  store_.disconnect();
  context().database = SQL_NULL_HDBC;
  int delayMs = policy_.firstDelayMs;
  std::string reason;
  for (int attempt = 1;; ++attempt) {
    std::fprintf(stderr, "store connection lost; reconnecting (attempt %d)...\n", attempt);
    std::fflush(stderr);
    if (reconnecting_) reconnecting_(attempt);
    if (store_.connect(connect_, &reason)) break;
    if (Clock::now() + std::chrono::milliseconds(delayMs) > deadline) {
      *error = "the store's connection was lost and no attempt in " + std::to_string(policy_.timeoutMs / 1000.0) +
               " s connected again: " + reason;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    delayMs = delayMs * 2 > policy_.maxDelayMs ? policy_.maxDelayMs : delayMs * 2;
  }
  context().database = store_.handle();
  if (!openPlugin(error)) return false;
  ++reconnects_;
  lastOutage_ = std::chrono::duration<double>(Clock::now() - lost).count();
  std::fprintf(stderr, "store connection back after %.2f s; the plug-in is open on it again\n", lastOutage_);
  std::fflush(stderr);
  return true;
}

bool Session::retrying(const std::function<bool(std::string* error)>& work, std::string* error) {
  for (int outage = 0;; ++outage) {
    if (work(error)) return true;
    if (outage >= kMaxOutages || !connectionLost()) return false;
    if (!reconnect(error)) return false;
  }
}

}  // namespace qevstore
