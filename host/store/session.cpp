// A session on a store: connection, host services, the plug-in opened; and
// carrying on after the store's connection is lost.
#include "host/store/session.h"

#include "host/store/audit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/store/data_source.h"
#include "host/store/home.h"
#include "host/store/host_context.h"
#include "host/store/query_planning.h"
#include "host/store/rights.h"
#include "host/store/schema.h"
#include "host/store/sign_off.h"
#include "qev/platform.h"
#include "qev/plugin_table.h"

namespace qevstore {
namespace {

// The connection string of options in full: the home's SQLite file, or the
// data source given or remembered, with its password. false with a message.
bool connectionString(const SessionOptions& options, std::string* connect, std::string* error,
                      bool* onRead = nullptr) {
  const std::string& home = options.home;
  if (!std::filesystem::is_directory(home + "/etc")) {
    *error = "no home directory at " + home + " (make one with: qevstore init " + home + ")";
    return false;
  }
  // Stays empty unless the session only reads and a read connection is set, so any other session
  // falls through to the store connection below.
  const std::string reads = options.readsOnly ? readConnection(home, options.readConnect) : std::string();
  if (onRead != nullptr) *onRead = !reads.empty();
  const std::string source = reads.empty() ? storeConnection(home, options.connect) : reads;
  // An empty source means the home's SQLite file. Its existence is tested first because
  // unreadableStoreFile answers "" for a file it cannot open, which would let a missing one
  // through to the connect.
  if (source.empty()) {
    if (!std::filesystem::exists(storePath(home))) {
      *error = "no store at " + storePath(home) + " and no data source remembered in the home (give one with --connect)";
      return false;
    }
    if (const std::string problem = unreadableStoreFile(options); !problem.empty()) {
      *error = problem;
      return false;
    }
    *connect = qev::db::sqliteConnectionString(storePath(home), busyTimeoutMs(home));
    return true;
  }
  std::string passwordFile = options.passwordFile;
  // The order is the given password file, then the environment variable, then the remembered file.
  // With the variable set, passwordFile stays empty and the remembered file is not looked up.
  if (passwordFile.empty() && std::getenv(kPasswordVariable) == nullptr) passwordFile = rememberedPasswordFile(home);
  return withPassword(source, passwordFile, connect, error);
}

// The first connect of a command: made again while no server takes it
// (see Session::start), within the reconnect policy's time.
bool connectFirst(qev::db::Connection* store, const std::string& connect, const ReconnectPolicy& policy,
                  std::string* error) {
  using Clock = std::chrono::steady_clock;
  const auto first = Clock::now();
  // A steady clock, so that setting the system time neither shortens nor stretches the wait.
  const auto deadline = first + std::chrono::milliseconds(policy.timeoutMs);
  int delayMs = policy.firstDelayMs;
  for (int attempt = 1;; ++attempt) {
    std::string reason;
    if (store->connect(connect, &reason)) return true;
    // Only a server that cannot be reached is worth waiting for. Any other refusal, such as a
    // wrong password, would come back the same, so it is reported at once.
    if (!qev::db::isUnreachable(store->lastSqlState(), reason)) {
      *error = reason;
      return false;
    }
    // Tested before the sleep, so the wait is not begun when the next attempt would start too
    // late. With 200, 5000 and 60000 ms and instant refusals, attempts start at 0, 0.2, 0.6, 1.4,
    // 3.0 and 6.2 s, then every 5 s up to 56.2 s; the next would be at 61.2 s, so it gives up
    // after 16.
    if (Clock::now() + std::chrono::milliseconds(delayMs) > deadline) {
      char text[160];
      std::snprintf(text, sizeof text, "no server took the store's connection: %d attempts in %.1f s: ", attempt,
                    std::chrono::duration<double>(Clock::now() - first).count());
      *error = text + reason;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Doubles up to the cap: with the defaults 200, 400, 800, 1600, 3200, then 5000 because 6400
    // is over it.
    delayMs = delayMs * 2 > policy.maxDelayMs ? policy.maxDelayMs : delayMs * 2;
    std::fprintf(stderr, "store not reachable; connecting again (attempt %d)...\n", attempt + 1);
    std::fflush(stderr);
  }
}

}  // namespace

std::string unreadableStoreFile(const SessionOptions& options) {
  // A store on a data source has no file to look at, even if an SQLite file also lies in the home.
  if (!storeConnection(options.home, options.connect).empty()) return "";
  const std::string path = storePath(options.home);
  std::ifstream file(path, std::ios::binary);
  // A file that is missing or cannot be opened is not judged here; "" leaves it to the caller's
  // own check or to the driver.
  if (!file) return "";
  static const char kHeader[] = "SQLite format 3";  // with its NUL: the first 16 bytes of every SQLite file
  char head[sizeof kHeader] = {};
  file.read(head, sizeof head);
  if (file.gcount() == 0) return "the store " + path + " is an empty file, not a database";
  // The length is tested before the bytes: a file of 10 bytes gives a gcount of 10, under the 16
  // needed. memcmp rather than a string compare, so that the closing NUL has to match too.
  if (file.gcount() < static_cast<std::streamsize>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0)
    return "the store " + path + " is not an SQLite database";
  return "";
}

bool connectStore(const SessionOptions& options, qev::db::Connection* store, std::string* error) {
  qev::db::setCommitWaitMs(commitWaitMs(options.home));
  std::string connect;
  if (!connectionString(options, &connect, error)) return false;
  if (!connectFirst(store, connect, reconnectPolicy(options.home), error)) return false;
  prepareStoreConnection(*store);
  return true;
}

bool storeReachable(const SessionOptions& options, std::string* error) {
  // Goes through the same choice as a session, so options that only read probe the read connection
  // when one is set.
  std::string connect;
  if (!connectionString(options, &connect, error)) return false;
  qev::db::Connection probe;
  return probe.connect(connect, error);
}

ReconnectPolicy reconnectPolicy(const std::string& home) {
  const std::string file = systemSettingsPath(home);
  ReconnectPolicy policy;
  // A value below least is raised to it rather than refused, so a bad setting does not keep a
  // command from starting.
  auto read = [&file](const char* key, int fallback, int least) {
    const int value = qev_profile_get_int("STORE", key, fallback, file.c_str());
    return value < least ? least : value;
  };
  // At least 1 ms, because a delay of 0 would stay 0 when doubled and the attempts would follow
  // each other without a pause.
  policy.firstDelayMs = read("ReconnectDelayMs", policy.firstDelayMs, 1);
  // Read after firstDelayMs, which is its lower bound: with ReconnectDelayMs at 8000 and no
  // maximum set, the default 5000 is raised to 8000.
  policy.maxDelayMs = read("ReconnectMaxDelayMs", policy.maxDelayMs, policy.firstDelayMs);
  // 0 is allowed and means a single attempt, since the first delay already ends past the deadline.
  policy.timeoutMs = read("ReconnectTimeoutMs", policy.timeoutMs, 0);
  return policy;
}

int commitWaitMs(const std::string& home) {
  const int value =
      qev_profile_get_int("STORE", "CommitWaitMs", qev::db::kDefaultCommitWaitMs, systemSettingsPath(home).c_str());
  // A negative value gives the default and is not raised to 0, because 0 has a meaning of its own:
  // to wait without a limit.
  return value < 0 ? qev::db::kDefaultCommitWaitMs : value;
}

namespace {

// A store made before the current schema is brought up to date when it is
// opened, so that every command works with the history table and the
// unique indexes; what happened is noted on stderr. A store whose doubles
// keep it from its unique indexes still opens: the host's own checks
// refuse a second layout, and `qevstore upgrade` names what to remove. A
// store whose version cannot be read is noted alike; the command's own
// reads then fail with the driver's message.
void upgradeOnOpen(qev::db::Connection& store, int founderUser) {
  int version = 0;
  std::string error;
  const bool read = storeVersion(store, &version, &error);
  // A store newer than kStoreVersion is left as it is, without a note.
  if (read && version >= kStoreVersion) return;
  UpgradeResult result;
  // When the version could not be read the upgrade is not tried, and error still holds the message
  // of storeVersion for the note.
  if (!read || !upgradeStore(store, &result, &error, founderUser)) {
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

// The plug-in is closed here, while store_ is still connected: members are destroyed only after
// this body, and store_, declared first, goes last. The host services are shared beyond this
// object, so their pointers into it are cleared.
Session::~Session() {
  if (open_) plugin_.qev_close(0, 0);
  context().database = SQL_NULL_HDBC;
  context().store = nullptr;
}

bool Session::start(const SessionOptions& options, std::string* error) {
  home_ = options.home;
  need_ = options.need;
  // connect_ is kept with its password so that reconnect can use it again without asking for
  // anything.
  if (!connectionString(options, &connect_, error, &onReadConnection_)) return false;
  // The store's own data source even when the session is on the read connection; confirmPassword
  // adds the typed password to it.
  source_ = storeConnection(home_, options.connect);
  policy_ = reconnectPolicy(home_);
  qev::db::setCommitWaitMs(commitWaitMs(home_));
  if (!connectFirst(&store_, connect_, policy_, error)) return false;
  prepareStoreConnection(store_);
  // A standby cannot be written to; the store is brought up to date by the
  // sessions on its primary.
  if (!onReadConnection_) upgradeOnOpen(store_, options.user != 0 ? options.user : 1);
  // After the upgrade, because an older store gets its users from that, and before the right check
  // and the audit context, which both need user().
  if (!identify(options, error)) return false;
  if (need_.wholeStore && need_.level > 0 &&
      !require(0, "run qevstore " + (options.commandName.empty() ? std::string("this command") : options.commandName) +
                      " (it works on the whole store, node 0)",
               error))
    return false;
  // The context is set for the process and then applied to this connection; reconnect applies it
  // again to the new one.
  reason_ = options.reason;
  setAuditContext(AuditContext{"", reason_, user(), identity_.describe()});
  if (!applyAuditContext(store_, error)) {
    *error = "cannot prepare the store's audit trail: " + *error;
    return false;
  }
  // Filled before the plug-in is loaded and opened, so that the host services can already answer
  // for this store while qev_open runs.
  HostContext& host = context();
  host.homeDir = options.pluginHome.empty() ? home_ : options.pluginHome;
  host.database = store_.handle();
  host.store = &store_;
  host.userId = user();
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
  // Filled before the first open. openPlugin hands the same table to qev_open again after a
  // reconnect or a move, so it is not resized later.
  table_.assign(QEV_PLUGIN_TABLE_SIZE, 0);
  qev_plugin_table_set(table_.data(), 0, "qev_lnt", plugin_.qev_showmicroform);
  return openPlugin(error);
}

bool Session::identify(const SessionOptions& options, std::string* error) {
  if (!resolveIdentity(store_, &identity_, error)) {
    *error = "cannot read the store's users (an older store gets them from qevstore upgrade): " + *error;
    return false;
  }
  if (options.user == 0) return true;
  // Where the login is a database role, the server itself knows who works, so acting for another
  // user is refused before any right is looked up.
  if (identity_.databaseRole) {
    *error = "--user is refused on this store: the user is the database role you connect as (" +
             identity_.describe() + ")";
    return false;
  }
  // Naming oneself is no change and needs no administrator: user 3 may give --user 3.
  if (options.user == identity_.user) return true;
  std::string failure;
  // false stands both for a user who is not an administrator and for rights that could not be
  // read; an empty failure tells the first from the second.
  if (!isAdministrator(store_, identity_.user, &failure)) {
    *error = failure.empty() ? "--user " + std::to_string(options.user) + " is for the store's administrator only; " +
                                   identity_.describe() + " is not one"
                             : "cannot read the rights: " + failure;
    return false;
  }
  // Set only once the administrator check has passed, since from here on user() gives this number
  // and the rights are decided by it.
  identity_.actingFor = options.user;
  return true;
}

bool Session::confirmPassword(const std::string& password, std::string* error) {
  // Cleared first, so that a failed attempt does not leave an earlier sign-off standing for the
  // new change.
  signedOff_ = false;
  if (password.empty()) {
    *error = "no password given";
    return false;
  }
  if (source_.empty()) {
    if (!checkPamPassword("qevstore", nullptr, identity_.login, password, error)) return false;
  } else {
    // The role's password, whatever the home's password file or
    // $QEV_PASSWORD would give: a connection of its own with it.
    qev::db::Connection check;
    std::string failure;
    if (!check.connect(withPasswordText(source_, password), &failure)) {
      *error = "the database did not accept the password of " + identity_.login + ": " + failure;
      return false;
    }
    // That the connection was accepted is not enough: the login it reports must be the session's
    // own, or someone else's connection would sign for this user.
    std::string login;
    bool role = false;
    if (!currentLogin(check, &login, &role, &failure) || login != identity_.login) {
      *error = "the password's connection is not " + identity_.login + "'s";
      return false;
    }
  }
  signedOff_ = true;
  return true;
}

bool Session::require(int node, const std::string& what, std::string* error) {
  return require(need_.level, node, what, error);
}

bool Session::require(int level, int node, const std::string& what, std::string* error) {
  // Level 0 asks for nothing, so the store is not queried.
  if (level <= 0) return true;
  if (requireRight(store_, user(), node, level, what, error)) return true;
  // Replaces requireRight's message for a login that is not known and acts for nobody, as it has
  // to be added before it can be given a right.
  if (!identity_.known() && identity_.actingFor == 0)
    *error = identity_.describe() + " may not " + what + ": that needs right level " + std::to_string(level) +
             " there; ask the store's administrator to add it (qevstore user add)";
  return false;
}

bool Session::openPlugin(std::string* error) {
  // Zeroed, so that the message ends properly even if the plug-in fails without writing one.
  char err[256] = {0};
  if (plugin_.qev_open(store_.handle(), table_.data(), err, sizeof err) != 0) {
    *error = std::string("qev_open failed: ") + err;
    return false;
  }
  // Set only on success: the destructor, reconnect and moveTo go by it to decide whether qev_close
  // is due.
  open_ = true;
  return true;
}

bool Session::lockStructure(StructureLock::Mode mode, const std::string& what, std::string* error) {
  // A nested hold only raises the count. Going from shared to exclusive is refused rather than
  // waited for; shared inside exclusive is fine, as the stronger lock covers it.
  if (structureHolds_ > 0) {
    if (mode == StructureLock::Mode::kExclusive && structure_.mode() != StructureLock::Mode::kExclusive) {
      *error = "the store's structure lock is held shared by this program already; " + what + " needs it alone";
      return false;
    }
    ++structureHolds_;
    return true;
  }
  const auto note = [&what](const std::string& holders) {
    std::fprintf(stderr, "qevstore: %s waits for the store's structure lock, held by %s\n", what.c_str(),
                 holders.empty() ? "another process" : holders.c_str());
    std::fflush(stderr);
  };
  if (!structure_.acquire(store_, home_, mode, what, user(), busyTimeoutMs(home_), error, note)) return false;
  // Counted only once the lock is held, so a failed acquire leaves nothing to unlock.
  structureHolds_ = 1;
  return true;
}

void Session::unlockStructure() {
  // A call without a hold does nothing. With two holds the first call takes the count to 1 and
  // returns, and the second takes it to 0 and releases the lock.
  if (structureHolds_ == 0 || --structureHolds_ > 0) return;
  structure_.release();
}

// A null handle counts as lost without asking the server, as after a failed reconnect or moveTo.
bool Session::connectionLost() { return store_.handle() == SQL_NULL_HDBC || !store_.probe(); }

bool Session::reconnect(std::string* error) {
  using Clock = std::chrono::steady_clock;
  const auto lost = Clock::now();
  const auto deadline = lost + std::chrono::milliseconds(policy_.timeoutMs);
  // The plug-in lets go of the old handle before it is freed.
  if (open_) plugin_.qev_close(0, 0);
  // Cleared before the attempts, so that if none succeeds the destructor does not close the
  // plug-in a second time.
  open_ = false;
  store_.disconnect();
  context().database = SQL_NULL_HDBC;
  int delayMs = policy_.firstDelayMs;
  std::string reason;
  for (int attempt = 1;; ++attempt) {
    std::fprintf(stderr, "store connection lost; reconnecting (attempt %d)...\n", attempt);
    std::fflush(stderr);
    if (reconnecting_) reconnecting_(attempt);
    // Unlike connectFirst, this goes on after any failure, whatever its reason, until the time is
    // up; the message then carries the reason of the last attempt.
    if (store_.connect(connect_, &reason)) break;
    if (Clock::now() + std::chrono::milliseconds(delayMs) > deadline) {
      char text[160];
      std::snprintf(text, sizeof text, "the store's connection was lost and %d attempts in %.1f s did not connect again: ",
                    attempt, policy_.timeoutMs / 1000.0);
      *error = text + reason;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    delayMs = delayMs * 2 > policy_.maxDelayMs ? policy_.maxDelayMs : delayMs * 2;
  }
  // What was set up on the old connection is gone with it, so the preparation and the audit
  // context are made again before the plug-in works on the new one.
  prepareStoreConnection(store_);
  if (!applyAuditContext(store_, error)) {
    *error = "cannot prepare the store's audit trail: " + *error;
    return false;
  }
  context().database = store_.handle();
  if (!openPlugin(error)) return false;
  // A PostgreSQL session's structure lock went with the lost session.
  if (structureHolds_ > 0 && !structure_.reacquire(store_, busyTimeoutMs(home_), error)) {
    *error = "the store's structure lock cannot be taken again after the lost connection: " + *error;
    return false;
  }
  ++reconnects_;
  // Counted from the entry of reconnect, so it includes the waits, the plug-in's opening and the
  // taking of the lock.
  lastOutage_ = std::chrono::duration<double>(Clock::now() - lost).count();
  std::fprintf(stderr, "store connection back after %.2f s; the plug-in is open on it again\n", lastOutage_);
  std::fflush(stderr);
  return true;
}

bool Session::moveTo(const SessionOptions& options, std::string* error) {
  std::string connect;
  bool onRead = false;
  // Resolved before anything is closed: options that give no connection string leave the session
  // working where it was.
  if (!connectionString(options, &connect, error, &onRead)) return false;
  if (open_) plugin_.qev_close(0, 0);
  open_ = false;
  store_.disconnect();
  context().database = SQL_NULL_HDBC;
  if (!store_.connect(connect, error)) return false;
  // Replaced only after the connect succeeded. From here on reconnect goes to the new store; after
  // a failed move it still goes to the earlier one.
  connect_ = connect;
  onReadConnection_ = onRead;
  prepareStoreConnection(store_);
  context().database = store_.handle();
  return openPlugin(error);
}

bool Session::retrying(const std::function<bool(std::string* error)>& work, std::string* error) {
  for (int outage = 0;; ++outage) {
    if (work(error)) return true;
    // A failure with the connection intact is work's own and returns at once with its message.
    // With kMaxOutages at 5, outage runs from 0 to 5, so work is run six times at most.
    if (outage >= kMaxOutages || !connectionLost()) return false;
    if (!reconnect(error)) return false;
  }
}

bool Session::setReason(std::string reason, std::string* error) {
  reason_ = std::move(reason);
  // Changes the reason in a copy of the current context, so that the user and the login in it stay
  // as start set them.
  AuditContext context = auditContext();
  context.reason = reason_;
  setAuditContext(context);
  return applyAuditContext(store_, error);
}

}  // namespace qevstore
