// Who is at the browser: the identities the server accepts at its login,
// behind one small interface so that the store's own identities can stand
// in for these without touching the pages.
//
// On PostgreSQL a person logs in with their own database role and its
// password: the server connects as that role to the store's database, and
// the database says yes or no. The password is used for that one connect
// and then forgotten; what the server keeps is the verified identity and
// that connection, on which the person's changes run, so that the
// database checks them and names them in its audit trail as that role.
//
// On SQLite there are no accounts to check a password against: the server
// is for the operating-system login that started it, on a loopback address
// only, and that login proves itself with a random key that the server
// prints when it starts (only its terminal sees it).
#ifndef QEV_HOST_SERVE_IDENTITY_H
#define QEV_HOST_SERVE_IDENTITY_H

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "db/connection.h"

namespace qevstore::serve {

// A verified identity: the store's user number (what the rights are
// granted to) and the name it logged in with. For a database role, also
// the connection that verified it, open as that role (nothing otherwise):
// whoever keeps the identity keeps the connection, and closes it by
// dropping it. Move only.
struct Identity {
  int user = 0;
  std::string name;
  std::unique_ptr<qev::db::Connection> connection;
};

// Thread-safe: the server calls it from several threads.
class Identities {
 public:
  virtual ~Identities() = default;
  // Whether the login form asks for a name and a password (true) or for
  // the key printed at the start (false).
  virtual bool takesPasswords() const = 0;
  // Checks a name and password, or a key (name empty). true with the
  // identity (and its connection, for a database role), or false with a
  // refusal that never repeats the password.
  virtual bool login(const std::string& name, const std::string& secret, Identity* who, std::string* refusal) = 0;
};

// The user number of a database role, asked on the connection that has
// just verified the role's password (so it is the role that asks).
using RoleUsers =
    std::function<bool(qev::db::Connection& verified, const std::string& role, int* user, std::string* refusal)>;
// The store's own mapping: the role's row in store_user; a role the table
// does not know is refused.
RoleUsers storeUsers();

// Logins as database roles of the store's server. connect is the store's
// connection string without user and password.
std::unique_ptr<Identities> databaseRoles(const std::string& connect, RoleUsers users);

// The one login of a server on SQLite: key (hex, from the system's random
// source) logs in as user under the name of the operating-system account.
std::unique_ptr<Identities> startingLogin(const std::string& key, int user, const std::string& account);

// 2 * bytes hex digits from the system's random source (getrandom). false
// only when that source fails.
bool randomHex(size_t bytes, std::string* out);

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace qevstore::serve

#endif
