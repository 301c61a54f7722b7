// The reference store: its schema, on a connection of the database layer.
// Shared by qevstore and the tests.
#ifndef QEV_HOST_STORE_SCHEMA_H
#define QEV_HOST_STORE_SCHEMA_H

#include <string>

#include "db/connection.h"

namespace qevstore {

// Creates the store's tables and indexes on the connection's engine, in one
// transaction where the engine allows it.
bool createSchema(qev::db::Connection& connection, std::string* error);

// The first of the store's tables that the connection already reaches
// (a select on it succeeds); "" when it reaches none of them.
std::string existingStoreTable(qev::db::Connection& connection);

// Makes a new SQLite store file with the schema (the file must not exist).
bool createSqliteStore(const std::string& path, std::string* error);

}  // namespace qevstore

#endif
