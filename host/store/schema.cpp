// The reference store's schema. The module's statements rely on num_node
// being unique (a taken number makes the insert fail, and the allocator
// retries) and read children by num_fnode, so both are indexed.
#include <cstdio>
#include <sys/stat.h>

#include "db/odbc.h"
#include "host/store/schema.h"

namespace qevstore {
namespace {

const char* const kTables[] = {
    "create table container_node ("
    " num_node integer not null primary key,"
    " chr_name varchar(255),"
    " num_fnode integer,"
    " num_out integer,"
    " num_posinfnode integer,"
    " num_nodetype integer,"
    " chr_nodetypename varchar(255),"
    " dat_firstintime timestamp,"
    " dat_intime timestamp,"
    " num_inuserid integer,"
    " dat_lastouttime timestamp,"
    " num_lastoutuserid integer,"
    " num_rows integer,"
    " num_cols integer,"
    " num_rowstart integer,"
    " num_colstart integer,"
    " num_count integer,"
    " num_pos integer,"
    " num_posstart integer,"
    " num_displaytype integer,"
    " num_nexttype integer,"
    " chr_otherattr varchar(255),"
    " dat_create timestamp,"
    " dat_modify timestamp,"
    " num_createuserid integer,"
    " num_modifyuserid integer,"
    " num_outwait integer,"
    " num_outwaituserid integer,"
    " chr_spec varchar(255),"
    " num_amount integer,"
    " chr_memo varchar(255),"
    " chr_code varchar(255),"
    " num_fnode0 integer,"
    " num_fnode1 integer,"
    " num_fnode2 integer,"
    " num_fnode3 integer,"
    " chr_posinfnode varchar(255))",
    "create index container_node_fnode on container_node(num_fnode, num_posinfnode)",
    "create table container_nodemax (num_id integer, num_max integer)",
    "create table sample_info ("
    " num_id integer not null primary key,"
    " num_node integer,"
    " chr_name varchar(255),"
    " chr_code varchar(255),"
    " num_deleted integer default 0,"
    " num_state integer default 0)",
    "create index sample_info_node on sample_info(num_node)",
    "create table org_user_site (num_node integer, num_userid integer)",
    "create index org_user_site_node on org_user_site(num_node)",
    "create table org_zone_site (num_node integer, num_zoneid integer)",
    "create index org_zone_site_node on org_zone_site(num_node)",
    // The host's own table of rights: level granted to a user on a node and
    // everything below it. Without a row for a node or its ancestors the
    // user's default right (user 0 row on node 0) applies.
    "create table org_right (num_userid integer, num_node integer, num_level integer)",
    "create index org_right_user on org_right(num_userid, num_node)",
};

// The tables of the schema, in the order they are made.
const char* const kTableNames[] = {"container_node", "container_nodemax", "sample_info",
                                   "org_user_site", "org_zone_site",  "org_right"};

}  // namespace

bool createSchema(qev::db::Connection& connection, std::string* error) {
  const SQLHDBC database = connection.handle();
  try {
    qev::db::beginTrans(database);
  } catch (const qev::db::DbError& e) {
    if (error) *error = e.what();
    return false;
  }
  try {
    for (const char* sql : kTables) qev::db::executeDirect(database, sql);
    qev::db::commitTrans(database);
    return true;
  } catch (const qev::db::DbError& e) {
    if (error) *error = e.what();
    try {
      qev::db::rollbackTrans(database);
    } catch (const qev::db::DbError&) {
      // The first failure is the one to report.
    }
    return false;
  }
}

std::string existingStoreTable(qev::db::Connection& connection) {
  qev::db::Rows rows;
  for (const char* table : kTableNames)
    if (connection.query(std::string("select 1 from ") + table + " where 1 = 0", &rows)) return table;
  return "";
}

bool createSqliteStore(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (error) *error = "the store file exists already: " + path;
    return false;
  }
  qev::db::Connection connection;
  if (!connection.connect(qev::db::sqliteConnectionString(path), error)) return false;
  return createSchema(connection, error);
}

}  // namespace qevstore
