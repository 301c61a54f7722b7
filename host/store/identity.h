// Who works on a store. The user is not chosen on the command line: on
// PostgreSQL it is the session's database role, on SQLite the operating-
// system login of the process; the store's table store_user maps either to
// a user number and a name. A login the table does not know is nobody: it
// holds no right anywhere.
//
// On SQLite a store administrator (right level 9 on node 0) may act for
// another user (qevstore --user N, for scripts that work for someone); the
// rights checked are then that user's, and what is written says "admin for
// user N". PostgreSQL refuses acting for someone: each person connects as
// their own role.
#ifndef QEV_HOST_STORE_IDENTITY_H
#define QEV_HOST_STORE_IDENTITY_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

struct Identity {
  std::string login;      // the PostgreSQL role, or the operating-system login on SQLite
  bool databaseRole = false;  // login is a database role (PostgreSQL)
  int user = 0;           // the login's user number; 0 when the store does not know it
  std::string name;       // the user's name from store_user
  int actingFor = 0;      // an administrator acting for this user number (SQLite --user), else 0

  bool known() const { return user != 0; }
  // The user whose rights decide and whose number the store records.
  int effectiveUser() const { return actingFor != 0 ? actingFor : user; }
  // One line: "role alice (user 3)", "login bob (user 1, admin for user 7)",
  // "login eve (not a user of this store)".
  std::string describe() const;
};

// The login of a connection: current_user on PostgreSQL, else the
// operating-system login of this process. false with a message.
bool currentLogin(qev::db::Connection& store, std::string* login, bool* databaseRole, std::string* error);

// Reads the identity of the connection's login from store_user. Does not
// apply --user (see Session). false with the driver's message.
bool resolveIdentity(qev::db::Connection& store, Identity* identity, std::string* error);

struct StoreUser {
  int user = 0;
  std::string login;
  std::string name;
};

// The users of the store, by number. false with the driver's message.
bool listUsers(qev::db::Connection& store, std::vector<StoreUser>* users, std::string* error);

// Adds login as user number user (0: the next free number, written back)
// with name. On PostgreSQL the role must exist; it is given what a lab role
// may do on the store's tables (see grantLabRole). false with a message
// (a login or number taken already, the driver's message).
bool addUser(qev::db::Connection& store, StoreUser* user, std::string* error);

// Removes the user with that login or number, with the user's rights rows.
// On PostgreSQL the role's privileges on the store's tables are revoked.
// false with a message (no such user, the driver's message).
bool removeUser(qev::db::Connection& store, const std::string& loginOrNumber, StoreUser* removed,
                std::string* error);

// PostgreSQL: gives role the privileges a lab role holds on the store's
// tables (select on all of them; the writes that the host and the plug-in
// make, each held to the role's rights by the store's triggers). false with
// the driver's message.
bool grantLabRole(qev::db::Connection& store, const std::string& role, std::string* error);

// "alice" as an SQL identifier: between double quotes, a double quote doubled.
std::string quotedIdentifier(const std::string& name);

bool isPostgres(qev::db::Connection& store);

}  // namespace qevstore

#endif
