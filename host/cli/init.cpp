// qevstore init: a new home directory with settings, node types, pictures
// and an empty store (a SQLite file in the home, or the tables in the
// --connect data source).
#include <cstdio>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/store/data_source.h"
#include "host/store/home.h"
#include "host/store/identity.h"
#include "host/store/rights.h"
#include "host/store/schema.h"

namespace qevstore {

// Settles which home is meant, lets initHomeOnSource do the making, and then reports where things
// are. Work is done on a copy of the session options, since the operand may replace the home.
int runInit(const Invocation& invocation) {
  SessionOptions options = invocation.session;
  if (!invocation.operands().empty()) {
    // Two homes on one command line are refused before anything is made, as neither has
    // precedence.
    if (invocation.has("home")) return invocation.usageError("give HOME or --home DIR, not both");
    options.home = absoluteHome(invocation.operands()[0]);
  }
  std::string error;
  if (!initHomeOnSource(options.home, options.connect, options.passwordFile, &error)) return fail(error);
  std::printf("made home directory %s\n", options.home.c_str());
  std::printf("  settings   %s, %s\n", pluginSettingsPath(options.home).c_str(),
              systemSettingsPath(options.home).c_str());
  // An empty connect option means that the store is the SQLite file inside the home. Otherwise the
  // output mentions the data source without printing the connection string.
  if (options.connect.empty()) {
    std::printf("  store      %s (SQLite, empty)\n", storePath(options.home).c_str());
  } else {
    std::printf("  store      the tables in the --connect data source (empty)\n");
    std::printf("the home remembers the data source ([STORE] Connect in %s)\n",
                systemSettingsPath(options.home).c_str());
  }
  return 0;
}

// qevstore upgrade: brings a store made by an older qevstore to the current
// schema, or names the doubles that keep it from its unique indexes.
int runUpgrade(const Invocation& invocation) {
  std::string error;
  qev::db::Connection store;
  if (!connectStore(invocation.session, &store, &error)) return fail(error);
  // A store with users is upgraded by its administrator. One without them
  // predates rights that hold: whoever can reach it could change it, and
  // the caller becomes its administrator (see upgradeStore).
  std::optional<int64_t> users;
  std::string none;
  if (store.queryInt("select count(*) from store_user", {}, &users, &none) && users && *users > 0) {
    Identity who;
    if (!resolveIdentity(store, &who, &error)) return fail(error);
    // Acting for someone as a session does (see Session): refused on a
    // database role, the administrator's on SQLite, and then the rights of
    // the user acted for decide.
    const int actFor = invocation.session.user;
    if (actFor != 0 && who.databaseRole)
      return fail("--user is refused on this store: the user is the database role you connect as (" +
                  who.describe() + ")");
    if (actFor != 0 && actFor != who.user && !isAdministrator(store, who.user, &error))
      return fail(error.empty() ? "--user " + std::to_string(actFor) + " is for the store's administrator only; " +
                                      who.describe() + " is not one"
                                : error);
    const int user = actFor != 0 ? actFor : who.user;
    if (!isAdministrator(store, user, &error)) {
      if (!error.empty()) return fail(error);
      Right right;
      rightOf(store, user, 0, &right, &error);
      return fail(refusalText(user, right, kRightGrant, "upgrade the store (the whole store, node 0)"));
    }
  }
  UpgradeResult result;
  if (!upgradeStore(store, &result, &error, invocation.session.user != 0 ? invocation.session.user : 1))
    return fail("the upgrade failed, nothing changed: " + error);
  if (!result.doubles.empty()) {
    std::fprintf(stderr,
                 "qevstore: the store stays at version %d: it holds %zu double%s, and the unique indexes of "
                 "version %d cannot be made while it does:\n",
                 result.after, result.doubles.size(), result.doubles.size() == 1 ? "" : "s", result.after + 1);
    for (const Double& d : result.doubles) std::fprintf(stderr, "  %s\n", describeDouble(d).c_str());
    std::fprintf(stderr, "remove all but one of each (qevstore delete, qevstore sample take), then run qevstore "
                         "upgrade again\n");
    return kExitFailure;
  }
  if (result.before == result.after)
    std::printf("the store is at version %d already\n", result.after);
  else
    std::printf("upgraded the store from version %d to %d: the samples' history; one child per position, one "
                "sample per position, one present sample per number and per bar code held by unique indexes; the "
                "audit trail; holds on free positions\n",
                result.before, result.after);
  if (result.before < kStoreVersion && result.after == kStoreVersion) {
    Identity who;
    if (resolveIdentity(store, &who, &error))
      std::printf("the store's users: %s is its administrator; users with rights rows keep them, anyone else holds "
                  "no right until added (qevstore user add) and granted one\n",
                  who.describe().c_str());
  }
  return kExitOk;
}

}  // namespace qevstore
