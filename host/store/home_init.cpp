// Making a new home directory and its store.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/store/home.h"
#include "host/store/pictures.h"
#include "host/store/schema.h"
#include "qev/platform.h"

namespace qevstore {

std::string storePath(const std::string& home) { return home + "/data/qevstore.db"; }
std::string pluginSettingsPath(const std::string& home) { return home + "/etc/qev_lnt.ini"; }
std::string systemSettingsPath(const std::string& home) { return home + "/etc/qevstore.ini"; }

int busyTimeoutMs(const std::string& home) {
  const int32_t value =
      qev_profile_get_int("SYSTEM", "BusyTimeout", kDefaultBusyTimeoutMs, systemSettingsPath(home).c_str());
  return value < 0 ? kDefaultBusyTimeoutMs : value;
}

namespace {

bool writeSettings(const std::string& home, std::string* error) {
  const std::string module = pluginSettingsPath(home);
  const std::string store = systemSettingsPath(home);
  bool ok = qev_profile_write_string("SYSTEM", "CenterX", "162", module.c_str()) &&
            qev_profile_write_string("SYSTEM", "CenterY", "166", module.c_str()) &&
            qev_profile_write_string("SYSTEM", "R", "150", module.c_str()) &&
            qev_profile_write_string("SYSTEM", "TempNum", "0", module.c_str()) &&
            qev_profile_write_string("SYSTEM", "ShowRackBoxBarcode", "0", store.c_str()) &&
            qev_profile_write_string("SYSTEM", "StoreEncoding", "GBK", store.c_str()) &&
            qev_profile_write_string("SYSTEM", "BusyTimeout", std::to_string(kDefaultBusyTimeoutMs).c_str(),
                                     store.c_str());
  if (!ok && error) *error = "cannot write the settings files in " + home + "/etc";
  return ok;
}

}  // namespace

bool initHome(const std::string& home, const std::string& connectionString, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(home, ec) && !(fs::is_directory(home, ec) && fs::is_empty(home, ec))) {
    if (error) *error = "the home directory exists and is not empty: " + home;
    return false;
  }
  // A data source is checked before the home is made, so that a refusal
  // leaves nothing behind.
  qev::db::Connection store;
  if (!connectionString.empty()) {
    if (!store.connect(connectionString, error)) return false;
    const std::string existing = existingStoreTable(store);
    if (!existing.empty()) {
      if (error)
        *error = "the data source holds a store already (it has the table " + existing +
                 "); give it an empty database";
      return false;
    }
  }
  for (const char* dir : {"", "/etc", "/pic", "/log", "/temp", "/data"}) {
    fs::create_directories(home + dir, ec);
    if (ec) {
      if (error) *error = "cannot create " + home + dir + ": " + ec.message();
      return false;
    }
  }
  if (!writeSettings(home, error)) return false;
  if (!writeNodeTypes(home, error)) return false;
  if (!writeHomePictures(home, error)) return false;
  if (connectionString.empty()) return createSqliteStore(storePath(home), error);
  return createSchema(store, error);
}

}  // namespace qevstore
