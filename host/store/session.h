// A session of the reference host on a store: the connected store, the host
// services answering for it, the plug-in loaded and opened. What qevstore's
// commands and its GUI work in.
#ifndef QEV_HOST_STORE_SESSION_H
#define QEV_HOST_STORE_SESSION_H

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/plugin_loader.h"

namespace qevstore {

// Where a session works: the home directory (absolute), an ODBC connection
// string ("" for the one the home remembers, else the SQLite file
// HOME/data/qevstore.db), a file holding the store's password ("" for
// $QEV_PASSWORD, else the file the home remembers; see data_source.h), the
// plug-in's path ("" for the default, see defaultPluginPath) and the
// logged-in user.
struct SessionOptions {
  std::string home;
  std::string connect;
  std::string passwordFile;
  std::string plugin;
  int user = 1;
};

// Connects to the store of options alone (no plug-in, no host services):
// the SQLite file of the home, or the --connect data source. false with a
// message (a home or store file that is missing, the driver's message).
bool connectStore(const SessionOptions& options, qev::db::Connection* store, std::string* error);

// Not copyable. The destructor calls qev_close when qev_open succeeded.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the store (bringing an older one up to date, with a note
  // on stderr), points the host services at it, loads the
  // plug-in with a plug-in table naming itself and calls qev_open. false
  // with a message (a home or a store file that is missing, the driver's
  // message, the loader's, or qev_open's).
  bool start(const SessionOptions& options, std::string* error);
  Plugin& plugin() { return plugin_; }
  qev::db::Connection& store() { return store_; }
  const std::string& home() const { return home_; }
  int user() const { return user_; }
  unsigned char* pluginTable() { return table_.data(); }

 private:
  qev::db::Connection store_;
  Plugin plugin_;
  std::vector<unsigned char> table_;
  std::string home_;
  int user_ = 1;
  bool open_ = false;
};

}  // namespace qevstore

#endif
