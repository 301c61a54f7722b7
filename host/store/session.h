// A session of the reference host on a store: the connected store, the host
// services answering for it, the plug-in loaded and opened. What qevstore's
// commands and its GUI work in.
#ifndef QEV_HOST_STORE_SESSION_H
#define QEV_HOST_STORE_SESSION_H

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/identity.h"
#include "host/store/plugin_loader.h"
#include "host/store/structure_lock.h"

namespace qevstore {

// How a session connects again after losing its store: the first attempt at
// once, then after a wait that starts at firstDelayMs and doubles up to
// maxDelayMs; no attempt starts later than timeoutMs after the loss. Read
// from HOME/etc/qevstore.ini, section [STORE], keys ReconnectDelayMs,
// ReconnectMaxDelayMs and ReconnectTimeoutMs (defaults 200, 5000, 60000).
struct ReconnectPolicy {
  int firstDelayMs = 200;
  int maxDelayMs = 5000;
  int timeoutMs = 60000;
};
ReconnectPolicy reconnectPolicy(const std::string& home);

// How long a commit waits for the server's answer before the command gives
// up with its outcome unknown (see qev::db::commitTrans): [STORE]
// CommitWaitMs of HOME/etc/qevstore.ini, default 30000; 0 waits as long as
// the server does.
int commitWaitMs(const std::string& home);

// Where a session works: the home directory (absolute), an ODBC connection
// string ("" for the one the home remembers, else the SQLite file
// HOME/data/qevstore.db), a file holding the store's password ("" for
// $QEV_PASSWORD, else the file the home remembers; see data_source.h), the
// plug-in's path ("" for the default, see defaultPluginPath), the user an
// administrator acts for, and the right the command needs.
struct RightNeeded {
  int level = 0;            // 0: none (a command that changes nothing of the store, or makes one)
  bool wholeStore = false;  // on node 0, checked when the session starts; else on the nodes the command names
};

struct SessionOptions {
  std::string home;
  std::string connect;
  // The read connection (--read-connect; "" for the home's ReadConnect, see
  // readConnection in data_source.h) and whether this session only reads:
  // such a session connects there when one is set, and the store
  // connection otherwise. A session that writes always works on connect,
  // so what it reads after its own write comes from the server that took
  // the write.
  std::string readConnect;
  bool readsOnly = false;
  std::string passwordFile;
  std::string plugin;
  // --user N: a store administrator acting for user N (SQLite only); 0 for none.
  int user = 0;
  RightNeeded need;
  std::string commandName;  // for the refusal of a right on the whole store: "type", "grant"
  // Why the command is run (--reason): every audit row it writes carries it.
  std::string reason;
  // The home the plug-in is told of, when it is not home itself (a home of
  // one call's own, see render).
  std::string pluginHome;
};

// Connects to the store of options alone (no plug-in, no host services):
// the SQLite file of the home, or the --connect data source, as
// Session::start connects. false with a message (a home or store file that
// is missing, the driver's message).
bool connectStore(const SessionOptions& options, qev::db::Connection* store, std::string* error);

// Why the home's SQLite store file cannot be a store ("" when it may be one,
// or when the home's store is a data source): an empty file, or one that
// does not begin as an SQLite database does. Connecting to such a file
// would make an empty database of it, so it is refused before that.
std::string unreadableStoreFile(const SessionOptions& options);

// One attempt to connect to the store of options, at once and without the
// waits of a first connect: whether its server takes the connection now.
// false with the driver's message.
bool storeReachable(const SessionOptions& options, std::string* error);

// Not copyable. The destructor calls qev_close when qev_open succeeded.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the store (bringing an older one up to date, with a note
  // on stderr), finds who works on it (identity.h; --user refused on
  // PostgreSQL and kept for an administrator on SQLite), checks the right
  // on the whole store that options.need asks for, points the host
  // services at it, loads the
  // plug-in with a plug-in table naming itself and calls qev_open. false
  // with a message (a home or a store file that is missing, the driver's
  // message, the loader's, or qev_open's). A first connect that finds no
  // server to take it (qev::db::isUnreachable: none answers, or only a
  // standby, as while a pair of servers switches roles) is made again as
  // after a lost connection, with "store not reachable; connecting again
  // (attempt N)..." on stderr, within the same policy. Sets the commit
  // wait of the process (commitWaitMs) before it connects.
  bool start(const SessionOptions& options, std::string* error);

  // After a call on the store that failed (the plug-in's included): whether
  // the connection is gone, asking the server when this side has not seen
  // it fail.
  bool connectionLost();
  // Connects again with the same connection string, waiting between
  // attempts as the policy says and writing "store connection lost;
  // reconnecting (attempt N)..." on stderr before each one; once connected,
  // closes the plug-in and opens it on the new handle (qev_close, qev_open),
  // so that it forgets the old one. The session's connection and the host
  // services then use the new handle. false with a message when no attempt
  // connects in time or qev_open fails; the plug-in is closed then.
  bool reconnect(std::string* error);
  // Moves the session to the store connection of options (its read
  // connection when options.readsOnly and one is set), in one attempt: the
  // plug-in is closed, the new connection made and the plug-in opened on
  // it. The desktop program's way back to the primary after it worked on
  // the standby. false with a message; the session is then on no store
  // and a later call may try again.
  bool moveTo(const SessionOptions& options, std::string* error);
  // Called before each attempt of reconnect, after the line on stderr: a
  // front end shows there that it is waiting.
  void onReconnecting(std::function<void(int attempt)> notice) { reconnecting_ = std::move(notice); }
  // work(error) and, while it fails on a lost connection, reconnect and
  // work again (at most kMaxOutages times). For work that can be done again
  // from the start: a read, or a write that finds what an earlier attempt
  // committed. false with work's message or reconnect's.
  bool retrying(const std::function<bool(std::string* error)>& work, std::string* error);
  static constexpr int kMaxOutages = 5;

  // Whether the last commit on the store failed because its standby did not
  // confirm it in time (qev::db::DbError::unconfirmed).
  bool commitUnconfirmed() const { return qev::db::lastCommitUnconfirmed(store_.handle()); }

  // Connections made again so far, and the seconds the last one took from
  // the loss being noticed to the plug-in opened again.
  int reconnects() const { return reconnects_; }
  double lastOutageSeconds() const { return lastOutage_; }

  // Holds the store-wide structure lock (host/store/structure_lock.h) for
  // work described by what, until as many unlockStructure calls: layouts
  // and removals take it shared, a repair alone. A hold inside a hold of
  // this session counts on the lock held (a shared one inside an exclusive
  // one as well). Waits as long as the home's BusyTimeout while another
  // holds it, with a note on stderr naming who; a lost connection's lock is
  // taken again by reconnect. false with a message naming who holds it.
  bool lockStructure(StructureLock::Mode mode, const std::string& what, std::string* error);
  void unlockStructure();

  Plugin& plugin() { return plugin_; }
  // qev_open succeeded and no qev_close followed (a failed reconnect closes it).
  bool pluginOpen() const { return open_; }
  qev::db::Connection& store() { return store_; }
  const std::string& home() const { return home_; }
  // The user whose rights decide: the login's, or the one an administrator
  // acts for.
  int user() const { return identity_.effectiveUser(); }
  // Who works: the login, its user number, and whom an administrator acts
  // for. What a record of changes carries as "who" (see whoText).
  const Identity& identity() const { return identity_; }
  // "role alice (user 3)", "login bob (user 1, admin for user 7)".
  std::string whoText() const { return identity_.describe(); }

  // Checks that the user holds the command's level (options.need) on node;
  // false with the refusal, which names the user, what (with the node) and
  // the level.
  bool require(int node, const std::string& what, std::string* error);
  bool require(int level, int node, const std::string& what, std::string* error);

  // The reason given for the change at hand (a sign-off's, or --reason),
  // kept for the record of the change; "" for none.
  const std::string& reason() const { return reason_; }
  // Also what the audit rows of the session's changes carry from now on.
  bool setReason(std::string reason, std::string* error);
  // Whether the change at hand was signed off: the password given again
  // and accepted (see sign_off.h).
  bool signedOff() const { return signedOff_; }

  // Checks password as the user's own, for a sign-off: on a data source by
  // connecting again as the session's role with it, on the home's SQLite
  // file with PAM for the login. Sets signedOff. false with why it was not
  // accepted.
  bool confirmPassword(const std::string& password, std::string* error);
  // Connected to the read connection rather than the store's own.
  bool onReadConnection() const { return onReadConnection_; }
  unsigned char* pluginTable() { return table_.data(); }

 private:
  bool openPlugin(std::string* error);
  bool identify(const SessionOptions& options, std::string* error);

  qev::db::Connection store_;
  StructureLock structure_;
  int structureHolds_ = 0;
  Plugin plugin_;
  std::vector<unsigned char> table_;
  std::string home_;
  Identity identity_;
  RightNeeded need_;
  std::string reason_;
  bool signedOff_ = false;
  std::string source_;  // the data source's connection string without a password; "" for the SQLite file
  std::string connect_;  // the connection string in full (the password added)
  ReconnectPolicy policy_;
  std::function<void(int attempt)> reconnecting_;
  bool open_ = false;
  bool onReadConnection_ = false;
  int reconnects_ = 0;
  double lastOutage_ = 0;
};

// A hold of the session's structure lock for the time of a scope.
class StructureHold {
 public:
  explicit StructureHold(Session& session) : session_(session) {}
  ~StructureHold() {
    if (held_) session_.unlockStructure();
  }
  StructureHold(const StructureHold&) = delete;
  StructureHold& operator=(const StructureHold&) = delete;
  bool take(StructureLock::Mode mode, const std::string& what, std::string* error) {
    held_ = session_.lockStructure(mode, what, error);
    return held_;
  }

 private:
  Session& session_;
  bool held_ = false;
};

}  // namespace qevstore

#endif
