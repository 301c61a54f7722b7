// Users, store settings and, on PostgreSQL, the triggers that hold a lab
// role's direct writes to the role's rights.
//
// The triggers are statement-level, with transition tables: a statement
// that writes the 81 positions of a box is checked once, against the box,
// not once per row. Updates are checked row by row for the rows that
// change, which a layout makes one of per container. A role's level on a node is read by qev_level, which
// walks up from the node to the nearest rights row as the host does. A
// superuser is not held (it can switch triggers off anyway); every other
// role is, the tables' owner included.
#include "host/store/rights_schema.h"

#include <strings.h>

#include "db/odbc.h"
#include "host/store/identity.h"
#include "host/store/rights.h"

namespace qevstore {
namespace {

// The level of login on node: the nearest rights row of the login's user
// on the node or an ancestor; 0 for a login that is no user. The login's
// user, then what the walk needs to know of its rows, each from an index:
// a user whose rows are all on node 0 (a user of the whole store, the
// administrator) holds that level everywhere, with no walk up the tree.
// Two plain lookups cost a trigger less than one join with its grouping.
const char* const kLevelFunction =
    "create or replace function qev_level(p_login text, p_node integer) returns integer"
    " language plpgsql stable security definer set search_path = public, pg_temp as $$"
    " declare v_user integer; v_at integer := p_node; v_level integer; v_below boolean;"
    " begin"
    "  select num_userid into v_user from store_user where chr_login = p_login;"
    "  if not found then return 0; end if;"
    "  select max(num_level) filter (where num_node = 0), coalesce(bool_or(num_node <> 0), false)"
    "   into v_level, v_below from org_right where num_userid = v_user;"
    "  if not v_below then return coalesce(v_level, 0); end if;"
    "  for v_depth in 1..64 loop"
    "   select num_level into v_level from org_right where num_userid = v_user and num_node = v_at limit 1;"
    "   if found then return coalesce(v_level, 0); end if;"
    "   if v_at = 0 then return 0; end if;"
    "   select num_fnode into v_at from container_node where num_node = v_at;"
    "   v_at := coalesce(v_at, 0);"
    "  end loop;"
    "  return 0;"
    " end $$";

// The user of the connected role: what a role that holds no privilege on
// the store's tables (one that is no user of it) may still ask.
const char* const kMyUserFunction =
    "create or replace function qev_my_user() returns table(num_userid integer, chr_name varchar)"
    " language sql stable security definer set search_path = public, pg_temp as $$"
    " select num_userid, chr_name from store_user where chr_login = session_user $$";

// Refuses, with a permission error, unless current_user holds level on
// every node of nodes.
const char* const kRefuseFunction =
    "create or replace function qev_refuse_unless(p_nodes integer[], p_level integer, p_what text) returns void"
    " language plpgsql stable set search_path = public, pg_temp as $$"
    " declare v_node integer;"
    " begin"
    "  if current_setting('is_superuser') = 'on' then return; end if;"
    "  foreach v_node in array p_nodes loop"
    "   if qev_level(current_user, coalesce(v_node, 0)) < p_level then"
    "    raise exception 'role % may not %: that needs right level % on node %',"
    "     current_user, p_what, p_level, coalesce(v_node, 0) using errcode = '42501';"
    "   end if;"
    "  end loop;"
    " end $$";

// The body of a trigger function that refuses, with a permission error,
// unless current_user holds level on every node that select gives. The loop
// is written into each trigger function, not called through
// qev_refuse_unless: one function call (qev_level) per node checked, and the
// statement's distinct nodes are read once.
std::string refuseLoop(const std::string& select, int level, const std::string& what) {
  const std::string l = std::to_string(level);
  return " if current_setting('is_superuser') <> 'on' then"
         "  for v_node in " + select + " loop"
         "   if qev_level(current_user, coalesce(v_node, 0)) < " + l + " then"
         "    raise exception 'role % may not " + what + ": that needs right level " + l + " on node %',"
         "     current_user, coalesce(v_node, 0) using errcode = '42501';"
         "   end if;"
         "  end loop;"
         " end if;";
}

// The statement that refuses, with a permission error, unless current_user
// holds level on the node that expression gives: a plain expression, with
// no query around it.
std::string refuseIf(const std::string& node, int level, const std::string& what) {
  const std::string l = std::to_string(level);
  return " if qev_level(current_user, coalesce(" + node + ", 0)) < " + l + " then"
         "  raise exception 'role % may not " + what + ": that needs right level " + l + " on node %',"
         "   current_user, coalesce(" + node + ", 0) using errcode = '42501';"
         " end if;";
}

// A statement-level trigger function named name whose body checks the
// nodes that select gives (over the transition table qev_new or qev_old).
std::string checkFunction(const std::string& name, const std::string& select, int level, const std::string& what) {
  return "create or replace function " + name + "() returns trigger language plpgsql"
         " set search_path = public, pg_temp as $$ declare v_node integer; begin" +
         refuseLoop(select, level, what) + " return null; end $$";
}

std::string trigger(const std::string& name, const std::string& event, const std::string& table,
                    const std::string& transition, const std::string& function) {
  return "create or replace trigger " + name + " after " + event + " on " + table + " referencing " + transition +
         " for each statement execute function " + function + "()";
}

std::vector<std::string> postgresPolicies() {
  const std::string s = std::to_string(kRightStructure);
  std::vector<std::string> sql = {kLevelFunction, kRefuseFunction, kMyUserFunction};
  auto add = [&sql](const std::string& table, const std::string& event, const char* transition,
                    const std::string& select, int level, const std::string& what) {
    const std::string function = "qev_check_" + table + "_" + event;
    sql.push_back(checkFunction(function, select, level, what));
    sql.push_back(trigger(table + "_" + event + "_right", event, table,
                          std::string(transition) + (transition[0] == 'n' ? " table as qev_new" : " table as qev_old"),
                          function));
  };
  // Positions are made and removed by the structure right on their parent
  // (node 0 for a top-level container).
  // A layout's positions all have one parent: when the first row's parent
  // is every row's, that one node is checked without grouping the rows.
  const std::string layOut = "lay out positions there";
  sql.push_back(
      "create or replace function qev_check_container_node_insert() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ declare v_node integer; begin"
      " if current_setting('is_superuser') = 'on' then return null; end if;"
      " select coalesce(num_fnode, 0) into v_node from qev_new limit 1;"
      " if found and not exists (select 1 from qev_new where coalesce(num_fnode, 0) <> v_node) then" +
      refuseIf("v_node", kRightStructure, layOut) + " return null; end if;" +
      refuseLoop("select distinct coalesce(num_fnode, 0) from qev_new", kRightStructure, layOut) +
      " return null; end $$");
  sql.push_back(trigger("container_node_insert_right", "insert", "container_node", "new table as qev_new",
                        "qev_check_container_node_insert"));
  add("container_node", "delete", "old", "select distinct coalesce(num_fnode, 0) from qev_old", kRightStructure,
      "remove positions there");
  // A changed row is judged by its container, the row's own node; a row
  // given another parent needs the right on the old parent and on the new
  // one too. Row by row, and only for rows that change: the plug-in's lock
  // statements (a column set to itself over a container and its children)
  // change nothing and cost no check, and a layout changes one row per
  // container.
  sql.push_back(
      "create or replace function qev_check_container_node_update() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ begin"
      " if current_setting('is_superuser') = 'on' then return null; end if;" +
      refuseIf("new.num_node", kRightStructure, "change positions there") +
      " if old.num_fnode is distinct from new.num_fnode then" +
      refuseIf("old.num_fnode", kRightStructure, "change positions there") +
      refuseIf("new.num_fnode", kRightStructure, "change positions there") + " end if;"
      " return null; end $$");
  sql.push_back("create or replace trigger container_node_update_right after update on container_node for each row"
                " when (old.* is distinct from new.*) execute function qev_check_container_node_update()");
  // The sites of a removed position go with it.
  add("org_user_site", "delete", "old", "select distinct num_node from qev_old", kRightStructure,
      "remove positions there");
  add("org_zone_site", "delete", "old", "select distinct num_node from qev_old", kRightStructure,
      "remove positions there");
  // Samples: the samples right at every position a statement touches.
  add("sample_info", "insert", "new", "select distinct num_node from qev_new", kRightSamples,
      "put samples there");
  sql.push_back(checkFunction("qev_check_sample_info_update",
                              "select num_node from qev_new union select num_node from qev_old", kRightSamples,
                              "change samples there"));
  sql.push_back(trigger("sample_info_update_right", "update", "sample_info",
                        "old table as qev_old new table as qev_new", "qev_check_sample_info_update"));
  // A sample's lab record and its fields: the samples right where the
  // sample is (its row in sample_info is written first).
  for (const char* table : {"sample_detail", "sample_field"}) {
    for (const char* event : {"insert", "update", "delete"}) {
      const bool old = std::string(event) == "delete";
      add(table, event, old ? "old" : "new",
          std::string("select distinct i.num_node from ") + (old ? "qev_old" : "qev_new") +
              " r join sample_info i on i.num_id = r.num_sample",
          kRightSamples, "change sample records there");
    }
  }
  // Rights are given and taken by the grant right on their node, judged
  // before the row goes in or out (after it, a new row would vouch for
  // itself). Rows at a time: grants are few.
  sql.push_back(
      "create or replace function qev_check_org_right() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ begin"
      // The first administrator of a store is made by the tables' owner.
      " if tg_op = 'INSERT' and current_user = (select tableowner from pg_tables where tablename = 'org_right'"
      "  and schemaname = current_schema()) and not exists (select 1 from org_right where num_node = 0"
      "  and num_level >= " + std::to_string(kRightGrant) + ") then return new; end if;"
      " if tg_op = 'INSERT' then perform qev_refuse_unless(array[new.num_node], " + std::to_string(kRightGrant) +
      ", 'grant rights there'); return new; end if;"
      " perform qev_refuse_unless(array[old.num_node], " + std::to_string(kRightGrant) +
      ", 'take rights there'); return old; end $$");
  sql.push_back("create or replace trigger org_right_write_right before insert or delete on org_right"
                " for each row execute function qev_check_org_right()");
  // The store's settings are its administrator's.
  sql.push_back(checkFunction("qev_check_store_setting", "select 0", kRightGrant, "change the store''s settings"));
  sql.push_back("create or replace trigger store_setting_write_right after insert or update or delete on store_setting"
                " for each statement execute function qev_check_store_setting()");
  // The history is written in a role's own name only.
  sql.push_back(
      "create or replace function qev_check_sample_history_insert() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ begin"
      " if current_setting('is_superuser') = 'on' then return null; end if;"
      " if exists (select 1 from qev_new where num_userid is distinct from"
      "  (select num_userid from store_user where chr_login = current_user)) then"
      "  raise exception 'role % may write history in its own name only', current_user using errcode = '42501';"
      " end if; return null; end $$");
  sql.push_back(trigger("sample_history_insert_right", "insert", "sample_history", "new table as qev_new",
                        "qev_check_sample_history_insert"));
  // The number allocator is written by those who lay out.
  sql.push_back(
      "create or replace function qev_check_nodemax() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ begin"
      " if current_setting('is_superuser') = 'on' then return null; end if;"
      " if not exists (select 1 from org_right r join store_user u on u.num_userid = r.num_userid"
      "  where u.chr_login = current_user and r.num_level >= " + s + ") then"
      "  raise exception 'role % may not hand out node numbers: that needs right level " + s +
      " somewhere', current_user using errcode = '42501';"
      " end if; return null; end $$");
  // Its lock statements (num_max set to itself) change nothing and cost no check.
  sql.push_back("create or replace trigger container_nodemax_right after insert on container_nodemax"
                " for each statement execute function qev_check_nodemax()");
  sql.push_back("create or replace trigger container_nodemax_update_right after update on container_nodemax"
                " for each row when (old.* is distinct from new.*) execute function qev_check_nodemax()");
  return sql;
}

// A role's holds on free positions: made, changed and ended with the
// samples right on the held position, as a put there needs it, and made
// in the role's own name only.
std::vector<std::string> postgresHoldPolicies() {
  const std::string level = std::to_string(kRightSamples);
  std::vector<std::string> sql;
  const auto check = [&](const std::string& event, const std::string& transition, const std::string& nodes,
                         bool ownName) {
    const std::string function = "qev_check_position_hold_" + event;
    sql.push_back("create or replace function " + function + "() returns trigger language plpgsql"
                  " set search_path = public, pg_temp as $$ begin" +
                  (ownName ? " if current_setting('is_superuser') <> 'on' and exists (select 1 from qev_new where"
                             " num_userid is distinct from (select num_userid from store_user where chr_login ="
                             " current_user)) then raise exception 'role % may hold positions in its own name only',"
                             " current_user using errcode = '42501'; end if;"
                           : "") +
                  " perform qev_refuse_unless(array(" + nodes + "), " + level + ", 'hold positions there');"
                  " return null; end $$");
    sql.push_back(trigger("position_hold_" + event + "_right", event, "position_hold", transition, function));
  };
  check("insert", "new table as qev_new", "select distinct num_node from qev_new", true);
  check("update", "old table as qev_old new table as qev_new",
        "select num_node from qev_new union select num_node from qev_old", true);
  check("delete", "old table as qev_old", "select distinct num_node from qev_old", false);
  // A role lets go of its own holds and clears those that have run out (as
  // a new hold does); another's hold in force stays.
  sql.push_back(
      "create or replace function qev_check_position_hold_others() returns trigger language plpgsql"
      " set search_path = public, pg_temp as $$ begin"
      " if current_setting('is_superuser') = 'on' then return null; end if;"
      " if exists (select 1 from qev_old where num_userid is distinct from (select num_userid from store_user"
      "  where chr_login = current_user) and (dat_until is null or dat_until > localtimestamp)) then"
      "  raise exception 'role % may not let go of the holds of others', current_user using errcode = '42501';"
      " end if; return null; end $$");
  sql.push_back(trigger("position_hold_others_right", "delete", "position_hold", "old table as qev_old",
                        "qev_check_position_hold_others"));
  // The store's users made before holds existed get what grantLabRole
  // gives every lab role on them.
  sql.push_back(
      "do $$ declare r record; begin"
      " for r in select u.chr_login from store_user u join pg_roles p on p.rolname = u.chr_login loop"
      "  execute format('grant select, insert, update, delete on position_hold to %I', r.chr_login);"
      " end loop; end $$");
  return sql;
}

}  // namespace

std::vector<std::string> holdRights(const std::string& engine) {
  if (strncasecmp(engine.c_str(), "PostgreSQL", 10) != 0) return {};
  return postgresHoldPolicies();
}

std::vector<std::string> rightsTables(const std::string& engine) {
  std::vector<std::string> sql = {
      // Who may work on the store: a PostgreSQL role or an operating-system
      // login, with the user number that rights rows and history carry.
      "create table if not exists store_user (num_userid integer not null primary key,"
      " chr_login varchar(255) not null, chr_name varchar(255))",
      "create unique index if not exists store_user_login on store_user(chr_login)",
      // Settings that hold for every home on the store (SignOff: 1 asks
      // for the password again and a reason before a change that removes).
      "create table if not exists store_setting (chr_key varchar(64) not null primary key, chr_value varchar(255))",
  };
  if (strncasecmp(engine.c_str(), "PostgreSQL", 10) == 0)
    for (std::string& s : postgresPolicies()) sql.push_back(std::move(s));
  return sql;
}

void finishRightsStep(qev::db::Connection& store, int founderUser) {
  // The history's column for the administrator who acted for the row's
  // user (NULL for a user's own change). Added once: an upgrade held back
  // by doubles comes here again.
  std::string absent;
  qev::db::Rows rows;
  if (!store.query("select num_adminid from sample_history where 1 = 0", &rows, &absent)) {
    if (!store.probe()) throw qev::db::DbError(absent);
    qev::db::executeDirect(store.handle(), "alter table sample_history add column num_adminid integer");
  }
  makeFounderAdministrator(store, founderUser);
}

void makeFounderAdministrator(qev::db::Connection& store, int founderUser) {
  std::string login, error;
  bool role = false;
  if (!currentLogin(store, &login, &role, &error)) throw qev::db::DbError(error);
  const SQLHDBC db = store.handle();
  // Once a store has users, an upgrade run again (as while doubles keep it
  // from its version) leaves them alone.
  const std::optional<int64_t> users = qev::db::queryInt(db, "select count(*) from store_user");
  if (users && *users > 0) return;
  qev::db::execute(db, "insert into store_user(num_userid, chr_login, chr_name) values(?, ?, ?)",
                   {founderUser, login, login});
  qev::db::execute(db, "delete from org_right where num_userid = ? and num_node = 0", {founderUser});
  qev::db::execute(db, "insert into org_right(num_userid, num_node, num_level) values(?, 0, ?)",
                   {founderUser, static_cast<int32_t>(kRightGrant)});
}

}  // namespace qevstore
