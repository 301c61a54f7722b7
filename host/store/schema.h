// The reference store: its schema, on a connection of the database layer.
// Shared by qevstore and the tests.
#ifndef QEV_HOST_STORE_SCHEMA_H
#define QEV_HOST_STORE_SCHEMA_H

#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

// The version of the schema that createSchema makes. Version 1 is the store
// without a version row: no history, no unique indexes.
constexpr int kStoreVersion = 2;

// Creates the store's tables and indexes on the connection's engine, in one
// transaction where the engine allows it.
bool createSchema(qev::db::Connection& connection, std::string* error);

// The store's version: 1 without a version row, or without the version
// table in a store whose container_node reads. false with the driver's
// message when the store cannot be read.
bool storeVersion(qev::db::Connection& connection, int* version, std::string* error);

// What stands in the way of the unique indexes: two or more children of
// one parent at one position, or two or more samples present at one node.
struct Double {
  enum Kind { kPosition, kSample } kind = kPosition;
  int parent = 0;            // kPosition: the parent; kSample: the node
  int position = 0;          // kPosition: the position; kSample: 0
  std::vector<int> members;  // the children's node numbers, or the samples' ids
};
// One line for a double: "container 1049 has nodes 1150, 1250 at position 3".
std::string describeDouble(const Double& d);
// Every double of the store, in order. false with the driver's message.
bool findDoubles(qev::db::Connection& connection, std::vector<Double>* doubles, std::string* error);

struct UpgradeResult {
  int before = 0, after = 0;   // versions
  std::vector<Double> doubles;  // found in an older store; then after == before
};
// Brings an older store to kStoreVersion in one transaction: the history
// table and the plain indexes, then, when findDoubles finds none, the
// unique indexes and the version row. A store that holds doubles keeps its
// version and gets no unique index (result->doubles names them). Nothing
// happens to a current store. false with the driver's message.
bool upgradeStore(qev::db::Connection& connection, UpgradeResult* result, std::string* error);

// The first of the store's tables that the connection already reaches
// (a select on it succeeds); "" when it reaches none of them. false with
// the driver's message when a select fails on a connection that no longer
// answers: then no answer can be given.
bool existingStoreTable(qev::db::Connection& connection, std::string* table, std::string* error);

// Makes a new SQLite store file with the schema (the file must not exist).
bool createSqliteStore(const std::string& path, std::string* error);

}  // namespace qevstore

#endif
