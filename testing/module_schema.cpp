// The store's tables as the module reads and writes them. The module's
// statements rely on num_node being unique (a taken number makes the insert
// fail, and the allocator retries) and read children by num_fnode, so both
// are indexed; the unique index of a parent's positions refuses a second
// child at a position whatever the module checks.
#include "testing/module_schema.h"

#include <sys/stat.h>

#include "db/odbc.h"

namespace qev::testing {
namespace {

const char* const kStatements[] = {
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
    // Top-level rows (num_fnode 0) all stand at position 0 and are left out.
    "create unique index if not exists container_node_position on container_node(num_fnode, num_posinfnode)"
    " where num_fnode <> 0",
};

}  // namespace

bool createModuleSchema(qev::db::Connection& connection, std::string* error) {
  qev::db::Transaction transaction(connection.handle());
  if (!transaction.began()) {
    if (error) *error = "the connection refuses a transaction";
    return false;
  }
  for (const char* sql : kStatements)
    if (!connection.exec(sql, error)) return false;  // the transaction rolls back
  if (transaction.commit()) return true;
  if (error) *error = transaction.error();
  return false;
}

bool createSqliteModuleStore(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (error) *error = "the store file exists already: " + path;
    return false;
  }
  qev::db::Connection connection;
  if (!connection.connect(qev::db::sqliteConnectionString(path), error)) return false;
  return createModuleSchema(connection, error);
}

}  // namespace qev::testing
