// What the host does so that PostgreSQL plans the store's queries well: the
// planner's statistics refreshed after the host wrote many rows into a
// table at once, and connections that run queries without compiling them.
//
// PostgreSQL plans a query from statistics that its autovacuum refreshes in
// the background, a minute or more after a table changed. A layout can make
// the tree of containers many times larger than the one the statistics saw,
// and an import can fill a sample table they have never seen; the drawings
// and commands that follow are then planned for the small one, or for none.
// So the host refreshes them itself once such a write is done.
//
// On every other engine these calls do nothing.
#ifndef QEV_HOST_STORE_QUERY_PLANNING_H
#define QEV_HOST_STORE_QUERY_PLANNING_H

#include <cstdint>
#include <string>

#include "db/connection.h"

namespace qevstore {

// A table the statistics have not counted (or counted empty) is planned
// from guesses: the server takes half a percent of its rows for any
// "column = value", so a sample table of a thousand rows counts as holding
// five samples. Its first rows are worth an analyze from this many on, as
// the server's autovacuum would make one a minute later.
constexpr int64_t kFirstRows = 50;
// Into a table the statistics have counted, fewer rows than this are never
// worth an analyze of their own.
constexpr int64_t kManyRows = 1000;

// Whether rowsWritten new rows in a table that the statistics last counted
// at statisticsRows rows (negative: never counted) make the statistics
// stale: kFirstRows into a table they have not counted or counted empty,
// else at least kManyRows and a tenth of what they counted, as the server's
// own autovacuum measures it.
bool statisticsStale(int64_t rowsWritten, double statisticsRows);

// After rowsWritten rows were written into table (a name of the store's
// schema, never a user's text): on PostgreSQL, analyzes the table when the
// rows make its statistics stale. An analyze samples a bounded number of
// rows (some 30,000), so it costs a fraction of a second on any size of
// store, against the seconds that writing so many rows took. false with the
// driver's message; the rows stay written either way.
bool refreshStatistics(qev::db::Connection& store, const std::string& table, int64_t rowsWritten,
                       std::string* error);

// Sets up a new connection to the store for the host's queries. On
// PostgreSQL it turns off the compilation of queries to machine code (jit):
// the server compiles a query whose estimated cost passes a threshold, and
// a drawing's occupancy query, which runs in tens of milliseconds, can pass
// it and spend more on compiling than on running. A server that refuses
// the setting (one before version 11 has no such compilation) is left as
// it is.
void prepareStoreConnection(qev::db::Connection& store);

}  // namespace qevstore

#endif
