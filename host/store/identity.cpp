// The login of a connection and the store's table of users.
#include "host/store/identity.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "db/odbc.h"
#include "host/store/rights.h"
#include "host/store/row_values.h"

namespace qevstore {
namespace {

// The store's tables that a lab role reads, and what it writes of them;
// every write is held to the role's rights by the store's triggers.
const char* const kReadTables[] = {"container_node", "container_nodemax", "sample_info",    "org_user_site",
                                   "org_zone_site",  "org_right",         "sample_history", "store_version",
                                   "store_user",     "store_setting",     "sample_detail",  "sample_field",
                                   "audit_log",      "position_hold"};
// Each entry is the middle of a grant statement that grantLabRole completes. History rows can be
// added but not changed or deleted, and store_user, store_version and audit_log are readable only.
// Each table named here must also be in kReadTables, because removeUser revokes by that list; a
// table missing there would stay writable for a removed user.
const char* const kLabWrites[] = {
    "insert, update, delete on container_node", "insert, update on container_nodemax",
    "delete on org_user_site",                  "delete on org_zone_site",
    "insert, update on sample_info",            "insert on sample_history",
    "insert, delete on org_right",              "insert, delete on store_setting",
    "insert, update on sample_detail",          "insert, delete on sample_field",
    "insert, update, delete on position_hold",
};

}  // namespace

bool isPostgres(qev::db::Connection& store) {
  // Only the first ten characters are compared, without regard to case, so an engine name with
  // more text after it still matches.
  return strncasecmp(store.engine().c_str(), "PostgreSQL", 10) == 0;
}

// Grant and revoke take no parameter for a role name, so it is written into the statement.
// Doubling the quotes keeps it one identifier: a"b becomes "a""b". Quoting also keeps capitals,
// which PostgreSQL would otherwise fold to lower case.
std::string quotedIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A full text reads like "role lab1 (user 4, admin for user 2)"; the admin part appears only when
// actingFor is not 0.
std::string Identity::describe() const {
  std::string text = std::string(databaseRole ? "role " : "login ") + login;
  if (!known()) return text + " (not a user of this store)";
  text += " (user " + std::to_string(user);
  if (actingFor != 0) text += ", admin for user " + std::to_string(actingFor);
  return text + ")";
}

// The source of the name depends on the engine: PostgreSQL tells which role the session acts as,
// and otherwise the operating system tells who runs the process. databaseRole records which one it
// was, and resolveIdentity picks its query by it.
bool currentLogin(qev::db::Connection& store, std::string* login, bool* databaseRole, std::string* error) {
  if (isPostgres(store)) {
    qev::db::Rows rows;
    if (!store.query("select current_user", &rows, error)) return false;
    *login = rows.empty() ? "" : rows[0][0].value_or("");
    *databaseRole = true;
    return true;
  }
  *databaseRole = false;
  // The effective user: what the file system grants this process is what
  // it can do to the store's file.
  const struct passwd* entry = ::getpwuid(::geteuid());
  // A uid without an entry in the user database, as can happen in a container, is an error and not
  // an empty login.
  if (entry == nullptr || entry->pw_name == nullptr) {
    *error = "cannot tell the login of this process (uid " + std::to_string(::geteuid()) + ")";
    return false;
  }
  *login = entry->pw_name;
  return true;
}

// A login that the store does not list is no failure: the call returns true and the identity keeps
// its default user and name. Callers must look at the identity as well as at the result.
bool resolveIdentity(qev::db::Connection& store, Identity* identity, std::string* error) {
  *identity = Identity{};
  if (!currentLogin(store, &identity->login, &identity->databaseRole, error)) return false;
  qev::db::Rows rows;
  // With a database role the server function takes no argument, so the server itself settles who
  // is asking; otherwise the login found above is looked up in store_user.
  const bool found = identity->databaseRole
                         ? store.query("select num_userid, chr_name from qev_my_user()", &rows, error)
                         : store.query("select num_userid, chr_name from store_user where chr_login = ?",
                                       {identity->login}, &rows, error);
  if (!found) return false;
  if (!rows.empty()) {
    identity->user = number(rows[0][0]);
    identity->name = rows[0][1].value_or("");
  }
  return true;
}

bool listUsers(qev::db::Connection& store, std::vector<StoreUser>* users, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select num_userid, chr_login, chr_name from store_user order by num_userid", &rows, error))
    return false;
  // The caller's list is cleared only after the query has succeeded, so a failure leaves it as it
  // was.
  users->clear();
  for (const qev::db::Row& row : rows) users->push_back({number(row[0]), row[1].value_or(""), row[2].value_or("")});
  return true;
}

// Stops at the first refused grant. addUser calls it inside its transaction, and since
// PostgreSQL's grants are transactional, those already made take effect only if the commit is
// reached.
bool grantLabRole(qev::db::Connection& store, const std::string& role, std::string* error) {
  const std::string who = quotedIdentifier(role);
  for (const char* table : kReadTables)
    if (!store.exec(std::string("grant select on ") + table + " to " + who, error)) return false;
  for (const char* write : kLabWrites)
    if (!store.exec(std::string("grant ") + write + " to " + who, error)) return false;
  return true;
}

// user is both input and output: a number of 0 asks for the next free one above the largest, and
// an empty name becomes the login. Both are filled in before the insert, so they may be set even
// when the call then fails.
bool addUser(qev::db::Connection& store, StoreUser* user, std::string* error) {
  const bool postgres = isPostgres(store);
  if (postgres) {
    std::optional<int64_t> exists;
    // The role has to exist beforehand because the grants further down name it; this function does
    // not create it.
    if (!store.queryInt("select count(*) from pg_roles where rolname = ?", {user->login}, &exists, error)) return false;
    if (!exists || *exists == 0) {
      *error = "there is no database role " + user->login + " (a database administrator makes it: create role " +
               quotedIdentifier(user->login) + " login password '...')";
      return false;
    }
  }
  // The look-up, the choice of a number and the insert share this transaction, and the returns in
  // between leave it without a commit.
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  qev::db::Rows rows;
  if (!store.query("select num_userid, chr_login from store_user where chr_login = ? or num_userid = ?",
                   {user->login, user->user}, &rows, error))
    return false;
  // The message depends on which value clashes. If user 7 is lab1, asking for lab2 as 7 says that
  // number 7 belongs to lab1; asking for lab1 as 9 says that lab1 is user 7 already.
  if (!rows.empty()) {
    *error = number(rows[0][0]) == user->user && rows[0][1].value_or("") != user->login
                 ? "user number " + std::to_string(user->user) + " belongs to " + rows[0][1].value_or("") + " already"
                 : user->login + " is user " + std::to_string(number(rows[0][0])) + " of this store already";
    return false;
  }
  if (user->user == 0) {
    std::optional<int64_t> largest;
    // On an empty table max is null, which makes the first user number 1. With users 1, 2 and 5
    // the next is 6; the gaps are not filled.
    if (!store.queryInt("select max(num_userid) from store_user", {}, &largest, error)) return false;
    user->user = static_cast<int>(largest.value_or(0) + 1);
  }
  if (user->name.empty()) user->name = user->login;
  if (!store.exec("insert into store_user(num_userid, chr_login, chr_name) values(?, ?, ?)",
                  {user->user, user->login, user->name}, error))
    return false;
  if (postgres && !grantLabRole(store, user->login, error)) return false;
  if (!transaction.commit()) {
    *error = "the store refused to commit the new user";
    return false;
  }
  return true;
}

// The argument may be a login or a user number. removed is filled as soon as the user is found,
// before the transaction begins, so it may name a user whose removal then failed.
bool removeUser(qev::db::Connection& store, const std::string& loginOrNumber, StoreUser* removed,
                std::string* error) {
  qev::db::Rows rows;
  char* end = nullptr;
  const long asNumber = std::strtol(loginOrNumber.c_str(), &end, 10);
  // The text counts as a number only if strtol used all of it: "12" does, "12a" does not. Text
  // that is no number searches for user -1, so that only the login can match.
  const bool numeric = !loginOrNumber.empty() && end != nullptr && *end == '\0';
  if (!store.query("select num_userid, chr_login, chr_name from store_user where chr_login = ? or num_userid = ?",
                   {loginOrNumber, numeric ? static_cast<int32_t>(asNumber) : -1}, &rows, error))
    return false;
  if (rows.empty()) {
    *error = "the store has no user " + loginOrNumber;
    return false;
  }
  *removed = {number(rows[0][0]), rows[0][1].value_or(""), rows[0][2].value_or("")};
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    *error = "cannot begin a transaction on the store";
    return false;
  }
  // The rights must go along with the user, because addUser may give the number again: once 5 is
  // removed from 1, 2 and 5, the next user is 3 and would inherit rights left behind.
  if (!store.exec("delete from org_right where num_userid = ?", {removed->user}, error) ||
      !store.exec("delete from store_user where num_userid = ?", {removed->user}, error))
    return false;
  // The role itself stays in the database and loses only its privileges on these tables. Revoking
  // all covers the lab writes as well as the reads.
  if (isPostgres(store)) {
    const std::string who = quotedIdentifier(removed->login);
    for (const char* table : kReadTables)
      if (!store.exec(std::string("revoke all on ") + table + " from " + who, error)) return false;
  }
  if (!transaction.commit()) {
    *error = "the store refused to commit the removal";
    return false;
  }
  return true;
}

}  // namespace qevstore
