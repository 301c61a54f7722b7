// Making a new home directory and its store.
#include <stdlib.h>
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

// A value of 0 is kept as it stands; only a negative one, such as -5, is replaced by the default.
int busyTimeoutMs(const std::string& home) {
  const int32_t value =
      qev_profile_get_int("SYSTEM", "BusyTimeout", kDefaultBusyTimeoutMs, systemSettingsPath(home).c_str());
  return value < 0 ? kDefaultBusyTimeoutMs : value;
}

namespace {

// The process's file mode creation mask.
mode_t currentUmask() {
  // umask can only be read by setting it, so the mask is changed for a moment and put straight
  // back. It belongs to the whole process, not to the calling thread.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

bool writeSettings(const std::string& home, std::string* error) {
  const std::string module = pluginSettingsPath(home);
  const std::string store = systemSettingsPath(home);
  // The chain stops at the first write that fails, so later keys are then not written. The centre,
  // radius and TempNum keys go to the plug-in's file, the others to the store's.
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

namespace {

// Everything of a home, made in dir.
bool makeHomeIn(const std::string& dir, const std::string& connectionString, qev::db::Connection& store,
                std::string* error) {
  namespace fs = std::filesystem;
  // The folders come first because the settings go into etc/ and the SQLite file into data/. The
  // store comes last, so a failure to write the local files leaves a data source untouched.
  std::error_code ec;
  for (const char* sub : {"/etc", "/pic", "/log", "/temp", "/data"}) {
    fs::create_directories(dir + sub, ec);
    if (ec) {
      if (error) *error = "cannot create " + dir + sub + ": " + ec.message();
      return false;
    }
  }
  if (!writeSettings(dir, error)) return false;
  if (!writeNodeTypes(dir, error)) return false;
  if (!writeHomePictures(dir, error)) return false;
  // Without a connection string the store argument was never connected; the SQLite file is made
  // from its path alone.
  if (connectionString.empty()) return createSqliteStore(storePath(dir), error);
  return createSchema(store, error);
}

}  // namespace

bool initHome(const std::string& home, const std::string& connectionString, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An existing empty directory is accepted, because the rename at the end can replace an empty
  // directory but not a filled one.
  if (fs::exists(home, ec) && !(fs::is_directory(home, ec) && fs::is_empty(home, ec))) {
    if (error) *error = "the home directory exists and is not empty: " + home;
    return false;
  }
  // A data source is checked before the home is made, so that a refusal
  // leaves nothing behind.
  qev::db::Connection store;
  if (!connectionString.empty()) {
    if (!store.connect(connectionString, error)) return false;
    std::string existing;
    // The call's result tells whether the look-up worked; a table that was found is reported
    // through existing, which stays empty for a usable database.
    if (!existingStoreTable(store, &existing, error)) return false;
    if (!existing.empty()) {
      if (error)
        *error = "the data source holds a store already (it has the table " + existing +
                 "); give it an empty database";
      return false;
    }
  }
  // The home is made in a folder beside it and renamed into place when it
  // is whole, so a failed init leaves no half-made home to block the next.
  fs::path target = fs::path(home).lexically_normal();
  // A trailing slash leaves an empty file name: /srv/lab/ becomes /srv/lab here. A bare name such
  // as lab has no parent, so its folder is made in the current directory.
  if (target.filename().empty()) target = target.parent_path();
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::create_directories(parent, ec);
  // For /srv/lab the pattern is /srv/.lab.init-XXXXXX. Staying in the same parent matters, since
  // rename does not work across file systems.
  std::string pattern = (parent / ("." + target.filename().string() + ".init-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = "cannot create a folder beside " + home + ": " + std::strerror(errno);
    return false;
  }
  // mkdtemp has replaced the X's in pattern itself, so this is the real folder name. The mode set
  // next is what a plain mkdir would give: with a mask of 022 it is 0755.
  const std::string building = pattern;
  ::chmod(building.c_str(), 0777 & ~currentUmask());  // mkdtemp makes it private
  bool ok = makeHomeIn(building, connectionString, store, error);
  // The home appears under its final name in this one step, so it is either absent or whole there.
  if (ok && ::rename(building.c_str(), target.c_str()) != 0) {
    if (error) *error = "cannot move the new home into place at " + home + ": " + std::strerror(errno);
    ok = false;
  }
  // The error_code form does not throw, so a clean-up that fails leaves the first failure's
  // message in place.
  if (!ok) fs::remove_all(building, ec);
  return ok;
}

}  // namespace qevstore
