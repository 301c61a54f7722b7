// The store's tables as the module reads and writes them, made for the
// module's tests on any engine: container_node with all its columns
// (num_node its primary key, an index on num_fnode, one child per position
// of a parent), container_nodemax, sample_info, org_user_site and
// org_zone_site, each with its index. The reference host's schema has every
// one of these tables, columns and indexes, with the same definitions, and
// tables of its own besides (a test of the host holds the two together).
#ifndef QEV_TESTING_MODULE_SCHEMA_H
#define QEV_TESTING_MODULE_SCHEMA_H

#include <string>

#include "db/connection.h"

namespace qev::testing {

// Creates the tables and indexes on the connection, in one transaction.
// false with the driver's message.
bool createModuleSchema(qev::db::Connection& connection, std::string* error);

// Makes a new SQLite store file with the tables (the file must not exist).
bool createSqliteModuleStore(const std::string& path, std::string* error);

}  // namespace qev::testing

#endif
