// The tables of users and store settings, and on PostgreSQL the triggers
// that hold every direct write of a lab role to its rights: one schema step
// (host/store/schema.cpp) and the founder it makes administrator.
#ifndef QEV_HOST_STORE_RIGHTS_SCHEMA_H
#define QEV_HOST_STORE_RIGHTS_SCHEMA_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

// The statements of the step on engine, each safe to run again.
std::vector<std::string> rightsTables(const std::string& engine);

// The step after the holds (version 9): on PostgreSQL the triggers that
// keep a role's direct writes to position_hold to its own holds (and to
// those that have run out), and the lab roles' rights on the table.
// Nothing on SQLite.
std::vector<std::string> holdRights(const std::string& engine);

// In a store without users yet, makes the connection's login user number founderUser (named after the
// login) and gives it level 9 on node 0, replacing a row of that user
// there; every other rights row keeps its meaning. Throws
// qev::db::DbError, as the statements of a step do.
void makeFounderAdministrator(qev::db::Connection& store, int founderUser);

// What the step does once its tables are made: the history's column for an
// administrator acting for someone (num_adminid), and the founder.
void finishRightsStep(qev::db::Connection& store, int founderUser);

}  // namespace qevstore

#endif
