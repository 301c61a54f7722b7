// Electronic sign-off: a store may ask, before a change that takes
// something away (a sample taken, a box's contents moved, positions
// removed, a repair), for the user's password once more and a reason. The
// password is checked against the database (a new connection as the
// user's role) on PostgreSQL, and with PAM (service "qevstore") for the
// login on SQLite. The reason is kept in the session for the change's
// record.
#ifndef QEV_HOST_STORE_SIGN_OFF_H
#define QEV_HOST_STORE_SIGN_OFF_H

#include <string>

#include "db/connection.h"

namespace qevstore {

// The store's settings (store_setting): the value of key, "" when unset.
// false with the driver's message.
bool storeSetting(qev::db::Connection& store, const std::string& key, std::string* value, std::string* error);
bool setStoreSetting(qev::db::Connection& store, const std::string& key, const std::string& value,
                     std::string* error);

// The setting that asks for sign-off: SignOff, "1" when on.
constexpr const char* kSignOffSetting = "SignOff";
// Whether the store asks for sign-off. false with the driver's message.
bool signOffRequired(qev::db::Connection& store, bool* required, std::string* error);

// Whether password is login's, asking PAM's service (its files in confDir,
// or the system's when nullptr). false with PAM's message when it is not,
// or when PAM cannot tell.
bool checkPamPassword(const std::string& service, const char* confDir, const std::string& login,
                      const std::string& password, std::string* error);

}  // namespace qevstore

#endif
