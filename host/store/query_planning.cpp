// Statistics and connection settings for PostgreSQL's planner.
#include "host/store/query_planning.h"

#include <cstdlib>

namespace qevstore {
namespace {

bool onPostgres(qev::db::Connection& store) { return store.engine() == "PostgreSQL"; }

}  // namespace

bool statisticsStale(int64_t rowsWritten, double statisticsRows) {
  if (statisticsRows <= 0) return rowsWritten >= kFirstRows;
  // With 10,000 rows counted, 1,000 new ones are enough; with 10,001 they fall just short of a
  // tenth.
  return rowsWritten >= kManyRows && static_cast<double>(rowsWritten) >= statisticsRows / 10;
}

bool refreshStatistics(qev::db::Connection& store, const std::string& table, int64_t rowsWritten,
                       std::string* error) {
  // kFirstRows is the lower of the two thresholds, so small writes return without asking the
  // server.
  if (rowsWritten < kFirstRows || !onPostgres(store)) return true;
  // reltuples: the rows the last analyze (or vacuum) counted, -1 before any.
  qev::db::Rows rows;
  // to_regclass gives null for an unknown table instead of an error; no row comes back, and the
  // table passes for never counted.
  if (!store.query("select reltuples from pg_class where oid = to_regclass(?)", {table}, &rows, error)) return false;
  const double counted = rows.empty() || !rows[0][0] ? -1 : std::atof(rows[0][0]->c_str());
  if (!statisticsStale(rowsWritten, counted)) return true;
  // A table name can't be a bound parameter here, so it becomes part of the statement's text.
  return store.exec("analyze " + table, error);
}

void prepareStoreConnection(qev::db::Connection& store) {
  if (onPostgres(store)) store.exec("set jit = off");
}

}  // namespace qevstore
