// The reference store: its schema, on a connection of the database layer.
// Shared by qevstore and the tests.
#ifndef QEV_HOST_STORE_SCHEMA_H
#define QEV_HOST_STORE_SCHEMA_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

// The version of the schema that createSchema makes. Version 1 is the store
// without a version row: no history, no unique indexes. Version 2 holds one
// child per position and one present sample per position; version 3 one
// present sample per sample number and per bar code; version 4 the samples'
// lab records (sample_detail, sample_field); version 5 indexes the ancestor
// columns; version 6 adds the users and the store's settings, and on
// PostgreSQL the triggers that hold a role's direct writes to its rights;
// version 7 the audit trail (audit.h); version 8 keeps the holds on free
// positions; version 9 replaces, on PostgreSQL, the functions of the rights
// and audit triggers with ones that cost a layout less.
constexpr int kStoreVersion = 9;

// Creates the store's tables and indexes on the connection's engine, in one
// transaction where the engine allows it. The connection's login becomes
// user founderUser (default 1) and the store's administrator: level 9 on
// node 0.
bool createSchema(qev::db::Connection& connection, std::string* error);
bool createSchema(qev::db::Connection& connection, int founderUser, std::string* error);

// The store's version: 1 without a version row, or without the version
// table in a store whose container_node reads. false with the driver's
// message when the store cannot be read.
bool storeVersion(qev::db::Connection& connection, int* version, std::string* error);

// What stands in the way of a version's unique indexes: two or more
// children of one parent at one position, two or more samples present at
// one node (version 2); a sample number present more than once, a bar code
// on two or more present samples (version 3).
struct Double {
  enum Kind { kPosition, kSample, kSampleId, kBarCode } kind = kPosition;
  int parent = 0;            // kPosition: the parent; kSample: the node; kSampleId: the sample
  int position = 0;          // kPosition: the position; else 0
  std::string code;          // kBarCode: the bar code
  std::vector<int> members;  // the children's node numbers, the samples' ids (kSample, kBarCode) or the nodes
                             // (kSampleId)
};
// One line for a double: "container 1049 has nodes 1150, 1250 at position 3",
// "bar code K2 is on the present samples 401, 402".
std::string describeDouble(const Double& d);
// Every double of the store that keeps the unique indexes of version away,
// in order. false with the driver's message.
bool findDoubles(qev::db::Connection& connection, int version, std::vector<Double>* doubles, std::string* error);

struct UpgradeResult {
  int before = 0, after = 0;   // versions
  std::vector<Double> doubles;  // what keeps version after + 1's unique indexes away; none when after is current
};
// Brings an older store to kStoreVersion in one transaction, one version
// step after the other: a step's tables and plain indexes, then, when
// findDoubles finds nothing for it, its unique indexes and the version row.
// A step that finds doubles stops the upgrade there: the store keeps the
// version before that step (result->doubles names what is in the way), with
// the tables of that step and of every later one made. Nothing happens to a current store. false
// with the driver's message. The step that brings the users makes the
// connection's login user founderUser and the store's administrator (see
// createSchema); the rights rows already there keep their meaning.
bool upgradeStore(qev::db::Connection& connection, UpgradeResult* result, std::string* error, int founderUser = 1);

// The first of the store's tables that the connection already reaches
// (a select on it succeeds); "" when it reaches none of them. false with
// the driver's message when a select fails on a connection that no longer
// answers: then no answer can be given.
bool existingStoreTable(qev::db::Connection& connection, std::string* table, std::string* error);

// Makes a new SQLite store file with the schema (the file must not exist).
bool createSqliteStore(const std::string& path, std::string* error);

}  // namespace qevstore

#endif
