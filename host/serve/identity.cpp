// The logins of the browser view: database roles, and the key of the
// login that started a server on SQLite.
#include "host/serve/identity.h"

#include <sys/random.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>

#include "db/connection.h"
#include "host/store/identity.h"
#include "host/store/query_planning.h"

namespace qevstore::serve {

// Leaves out untouched on failure, since the digits are written only once all the bytes are there.
bool randomHex(size_t bytes, std::string* out) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each call
    // asks for the rest, starting behind what has arrived.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  out->clear();
  for (unsigned char c : raw) {
    // High half first, so the byte 0x3f becomes "3f". The unsigned type keeps the index within 0
    // to 15.
    out->push_back(kDigits[c >> 4]);
    out->push_back(kDigits[c & 15]);
  }
  return true;
}

bool sameSecret(const std::string& a, const std::string& b) {
  // Different lengths count as a difference from the start; otherwise a secret followed by a zero
  // byte would equal the one without it, as the shorter string is padded with zeros below. The
  // loop has no early exit and runs over the longer string.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  const std::string& longer = a.size() >= b.size() ? a : b;
  for (size_t i = 0; i < longer.size(); ++i)
    differ |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
  return differ == 0;
}

namespace {

// A role name that may go into a connection string as it is.
bool plainRoleName(const std::string& name) {
  // The allowed characters leave out ';', '=', '{' and '}', with which a name could end its own
  // attribute and add another to the connection string.
  if (name.empty() || name.size() > 63) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

// The login is itself a connection attempt with the given name and password. The object keeps only
// the connection string and the lookup of users, and login changes neither, so calls from several
// threads share no changing state here.
class DatabaseRoles : public Identities {
 public:
  DatabaseRoles(std::string connect, RoleUsers users) : connect_(std::move(connect)), users_(std::move(users)) {}
  bool takesPasswords() const override { return true; }

  // The refusal is set first, so a malformed name, an unusable password and a failed connect all
  // read the same; only the lookup of the user can replace it. The identity is filled in at the
  // very end, so a refused login leaves it as it was.
  bool login(const std::string& name, const std::string& secret, Identity* who, std::string* refusal) override {
    *refusal = "the name or the password is wrong";
    if (!plainRoleName(name) || secret.empty() || secret.size() > 256) return false;
    // A braced attribute value ends at the first '}'; a password holding
    // one could not be passed whole.
    if (secret.find('}') != std::string::npos) return false;
    // Owned here until the login succeeds: a return before the move below drops the connection.
    auto role = std::make_unique<qev::db::Connection>();
    std::string ignored;  // the driver's message may quote the connection string
    std::string full = connect_;
    // "Server=db" becomes "Server=db;UID=ann;PWD={pw};"; without the separator UID would run into
    // the last attribute's value.
    if (!full.empty() && full.back() != ';') full += ';';
    full += "UID=" + name + ";PWD={" + secret + "};";
    const bool verified = role->connect(full, &ignored);
    full.assign(full.size(), '\0');
    if (!verified) return false;
    int user = 0;
    if (!users_(*role, name, &user, refusal)) return false;
    prepareStoreConnection(*role);
    who->user = user;
    who->name = name;
    who->connection = std::move(role);
    return true;
  }

 private:
  std::string connect_;
  RoleUsers users_;
};

// Ignores the name typed in: the user number and account given at construction become the
// identity, and its connection stays empty.
class StartingLogin : public Identities {
 public:
  StartingLogin(std::string key, int user, std::string account)
      : key_(std::move(key)), user_(user), account_(std::move(account)) {}
  bool takesPasswords() const override { return false; }
  bool login(const std::string&, const std::string& secret, Identity* who, std::string* refusal) override {
    // An empty key refuses every login; otherwise an empty secret would match it.
    if (key_.empty() || !sameSecret(secret, key_)) {
      *refusal = "that is not the key this server printed when it started";
      return false;
    }
    who->user = user_;
    who->name = account_;
    return true;
  }

 private:
  std::string key_;
  int user_;
  std::string account_;
};

}  // namespace

RoleUsers storeUsers() {
  // The user is resolved from the verified connection alone; the role's name serves only for the
  // message. A failed lookup and an unknown role get the same refusal, and the lookup's own error
  // is dropped.
  return [](qev::db::Connection& verified, const std::string& role, int* user, std::string* refusal) {
    qevstore::Identity identity;
    std::string error;
    if (!resolveIdentity(verified, &identity, &error) || !identity.known()) {
      *refusal = "the role " + role + " is no user of this store";
      return false;
    }
    *user = identity.user;
    return true;
  };
}

std::unique_ptr<Identities> databaseRoles(const std::string& connect, RoleUsers users) {
  return std::make_unique<DatabaseRoles>(connect, std::move(users));
}

std::unique_ptr<Identities> startingLogin(const std::string& key, int user, const std::string& account) {
  return std::make_unique<StartingLogin>(key, user, account);
}

}  // namespace qevstore::serve
