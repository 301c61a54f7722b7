// The statements of structure maintenance, as printf formats. %d fields are
// node numbers, positions and counts; %s fields are date-time literals of the
// host (unquoted) or texts already quoted with gQuoteSQLText (between quotes).
#ifndef QEV_STRUCTURE_STATEMENTS_H
#define QEV_STRUCTURE_STATEMENTS_H

// ---- node numbers ----------------------------------------------------------
constexpr const char* kSqlReadNodeMax = "select num_max as id1, 0 as num_id from container_nodemax order by num_max desc";
constexpr const char* kSqlSeedNodeMax = "insert into container_nodemax(num_id, num_max) values(1,%d)";
constexpr const char* kSqlSetNodeMax = "update container_nodemax set num_max = %d";
constexpr const char* kSqlMaxNodeAbove =
    "select max(num_node) as id1, 0 as num_id from container_node where num_node > %d";
// Filled with: the parent. Whether the parent has its row (id1) and the
// largest number in use (num_id, NULL when there is none): a max() without a
// condition is one step down the key on both engines, where one with
// "num_node > n" reads every row above n on SQLite.
constexpr const char* kSqlParentAndLargest =
    "select count(*) as id1, (select max(num_node) from container_node) as num_id from container_node where "
    "num_node = %d";
constexpr const char* kSqlReadAncestors =
    "select num_fnode0 as id1, num_fnode1 as id2, num_fnode2 as id3, num_fnode3 as id4 from container_node where "
    "num_node = %d";
// The columns of a child row, and its insert filled with: number, parent,
// position, node type, the date five times, the four ancestors, the
// position text.
#define QEV_SQL_CHILD_COLUMNS                                                                                   \
  "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, "                        \
  "num_nodetype,chr_nodetypename,dat_firstintime,dat_intime,num_inuserid, "                                    \
  "dat_lastouttime,num_lastoutuserid,num_rows,num_cols,num_rowstart, num_colstart,num_count, num_pos, "        \
  "num_posstart, num_displaytype, num_nexttype,chr_otherattr,dat_create,dat_modify,num_createuserid, "         \
  "num_modifyuserid,num_outwait, num_outwaituserid,chr_spec,num_amount, chr_memo,chr_code, "                   \
  "num_fnode0,num_fnode1,num_fnode2,num_fnode3, chr_posinfnode)"
constexpr const char* kSqlInsertChild = QEV_SQL_CHILD_COLUMNS
    "values( %d,' ',%d,0,%d, %d, ' ', %s, %s, 0, "
    "%s, 0, 0, 0, 0, 0,0,0,0,0, 0, ' ', %s, %s, 0, 0, 0, 0, ' ', 0, ' ',' ',%d,%d,%d,%d, '%s')";
// Several children of one parent in one insert, the same values as
// kSqlInsertChild's in the same columns: what all of them share is written
// once, filled with: parent, node type, the date five times, the four
// ancestors; then the children's own values, kSqlChildrenRow each
// (number, position, the position text), separated by commas; then
// kSqlChildrenEnd. The columns of a values list are column1, column2, ...
// on SQLite and PostgreSQL alike.
constexpr const char* kSqlInsertChildren = QEV_SQL_CHILD_COLUMNS
    " select column1,' ',%d,0,column2, %d, ' ', %s, %s, 0, "
    "%s, 0, 0, 0, 0, 0,0,0,0,0, 0, ' ', %s, %s, 0, 0, 0, 0, ' ', 0, ' ',' ',%d,%d,%d,%d, column3 from (values";
constexpr const char* kSqlChildrenRow = "(%d,%d,'%s')";
constexpr const char* kSqlChildrenEnd = ") as children";
#undef QEV_SQL_CHILD_COLUMNS

// ---- locks -------------------------------------------------------------------
// Writes that change nothing and are made only for the lock they take: on
// SQLite the database's write lock, on PostgreSQL the rows' locks, held to
// the end of the transaction. They are never traced.
constexpr const char* kSqlLockNodeMax = "update container_nodemax set num_max = num_max";
// Filled with: a number n. The same lock, taken only while num_max is still
// n: it changes a row exactly when no one has handed out a number since n.
// The condition is on the locked row itself, so that PostgreSQL checks it
// again on the version left by a writer it waited for.
constexpr const char* kSqlLockNodeMaxAt = "update container_nodemax set num_max = num_max where num_max = %d";
// Filled with: the container's number twice.
constexpr const char* kSqlLockContainerAndChildren =
    "update container_node set num_modifyuserid = num_modifyuserid where num_node = %d or num_fnode = %d";

// ---- creation ----------------------------------------------------------------
// Filled with: number, parent (0), position (0), node type (0), the date five times.
constexpr const char* kSqlInsertTopLevel =
    "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, "
    "num_nodetype,chr_nodetypename,dat_firstintime,dat_intime,num_inuserid, "
    "dat_lastouttime,num_lastoutuserid,num_rows,num_cols,num_rowstart, num_colstart,num_count, num_pos, "
    "num_posstart, num_displaytype, num_nexttype,chr_otherattr,dat_create,dat_modify,num_createuserid, "
    "num_modifyuserid,num_outwait, num_outwaituserid,chr_spec,num_amount, chr_memo, "
    "chr_code,num_fnode0,num_fnode1,num_fnode2,num_fnode3)values( %d,' ',%d,0,%d, %d, ' ', %s, %s, 0, %s, 0, "
    "0, 0, 0, 0,0,0,0,0, 0, ' ', %s, %s, 0, 0, 0, 0, ' ', 0, ' ', ' ',0,0,0,0)";
// Filled with: module name, rows, cols, type name, date, user, number.
constexpr const char* kSqlLayoutUpdate =
    "update container_node set num_out = 2, chr_nodetypename = '%s', num_rows = %d ,num_cols = %d, "
    "chr_otherattr = '%s', dat_modify=%s,num_modifyuserid=%d where num_node = %d";
constexpr const char* kSqlNodeExists = "select num_node, num_fnode from container_node where num_node = %d";
constexpr const char* kSqlIsRootNode =
    "select num_node, num_fnode from container_node where num_node = %d and num_fnode = 0";
constexpr const char* kSqlHasChildNode = "select num_node, num_fnode from container_node where num_fnode = %d";

// ---- deletion ----------------------------------------------------------------
constexpr const char* kSqlChildrenInOrder =
    "select num_node, num_fnode from container_node where num_fnode = %d order by num_posinfnode";
constexpr const char* kSqlDeleteNode = "delete from container_node where num_node = %d";
constexpr const char* kSqlDeleteZoneSites = "delete from org_zone_site where num_node = %d";
constexpr const char* kSqlDeleteUserSites = "delete from org_user_site where num_node = %d";
// Filled with: date, user, number.
constexpr const char* kSqlResetLayout =
    "update container_node set chr_nodetypename = ' ', num_rows = 0, num_cols = 0, num_rowstart = "
    "0,num_colstart = 0,num_count =0, num_pos = 0, num_posstart = 0,num_displaytype=0,num_nexttype = 0, "
    "chr_otherattr=' ',dat_modify=%s,num_modifyuserid=%d where num_node = %d";
// The three checks for a position in use, in the order they are asked.
constexpr const char* kSqlFirstChildOut =
    "select top 1 a.num_node, a.num_out as num_fnode from container_node as a where a.num_fnode = %d";
constexpr const char* kSqlChildWithChildren =
    "select top 1 a.num_node, a.num_out as num_fnode from container_node as a, container_node as b where "
    "a.num_fnode = %d and a.num_node = b.num_fnode";
// Every sample of state 1 or 2 counts, whatever num_deleted holds: a sample
// marked deleted but still in state 1 or 2 has not left its position.
constexpr const char* kSqlChildWithSample =
    "select top 1 a.num_node, a.num_id from container_node as b, sample_info as a where b.num_fnode = %d and "
    "a.num_node = b.num_node and (a.num_state = 1 or a.num_state = 2)";

#endif
