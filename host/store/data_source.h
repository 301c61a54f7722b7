// The data source of a home: the ODBC connection string that the home
// remembers ([STORE] Connect= in HOME/etc/qevstore.ini, written by
// `qevstore init --connect`), and the password that goes with it. A
// password is never stored in the home nor taken from a command line: it
// comes from $QEV_PASSWORD, from a file that only its owner may read, or
// from the data source's own configuration (a DSN in odbc.ini).
#ifndef QEV_HOST_STORE_DATA_SOURCE_H
#define QEV_HOST_STORE_DATA_SOURCE_H

#include <string>

namespace qevstore {

// The environment variable that holds the store's password.
constexpr const char* kPasswordVariable = "QEV_PASSWORD";

// [STORE] Connect= and PasswordFile= of the home; "" when not set.
std::string rememberedConnection(const std::string& home);
std::string rememberedPasswordFile(const std::string& home);
// [STORE] ReadConnect= of the home: the data source for work that only
// reads (a standby of the store's server, or a pool in front of several);
// "" when not set. It takes the same password as Connect.
std::string rememberedReadConnection(const std::string& home);
// Writes both ("" removes the key). false with a message.
bool rememberDataSource(const std::string& home, const std::string& connect, const std::string& passwordFile,
                        std::string* error);

// true when the connection string gives a password (a PWD or Password
// attribute with a value).
bool holdsPassword(const std::string& connect);

// connect with the password appended as PWD, taken from passwordFile when
// one is named, else from $QEV_PASSWORD; connect as it is when neither
// gives one. A password file must be a regular file that neither its group
// nor others may read or write; its first line is the password. false with
// a message (that never holds the password).
bool withPassword(const std::string& connect, const std::string& passwordFile, std::string* full,
                  std::string* error);

// connect with password appended as PWD, quoted as an attribute value.
std::string withPasswordText(const std::string& connect, const std::string& password);

// Makes a new home (initHome) whose store is in connect (the SQLite file
// when ""), connecting with the password of withPassword, and remembers
// connect and passwordFile in it. false with a message.
bool initHomeOnSource(const std::string& home, const std::string& connect, const std::string& passwordFile,
                      std::string* error);

// The connection string a command works on: connect when given, else the
// one the home remembers ("" for the home's SQLite file).
std::string storeConnection(const std::string& home, const std::string& connect);

// The connection string work that only reads is done on: readConnect when
// given, else the home's ReadConnect, else "" (the store connection).
std::string readConnection(const std::string& home, const std::string& readConnect);

}  // namespace qevstore

#endif
