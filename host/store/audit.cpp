// The audit trail: its schema on each engine, its writers, its report and
// the check of its chain (see audit.h).
#include "host/store/audit.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include "db/odbc.h"
#include "host/store/home.h"
#include "host/store/samples.h"
#include "host/store/store_writes.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

bool isPostgres(const std::string& engine) { return strncasecmp(engine.c_str(), "PostgreSQL", 10) == 0; }
bool isPostgres(qev::db::Connection& store) { return isPostgres(store.engine()); }

AuditContext& context() {
  static AuditContext current;
  if (current.command.empty()) current.command = newCommandId();
  return current;
}

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

// The columns of a row in the order AuditRow holds them.
constexpr const char* kColumns =
    "num_seq, chr_when, chr_actor, chr_action, num_node, chr_path, chr_before, chr_after, chr_command, chr_reason,"
    " chr_previous, chr_hash";

AuditRow rowOf(const qev::db::Row& r) {
  AuditRow row;
  row.seq = std::atoll(text(r[0]).c_str());
  row.when = text(r[1]);
  row.actor = text(r[2]);
  row.action = text(r[3]);
  row.node = std::atoi(text(r[4]).c_str());
  row.path = text(r[5]);
  row.before = text(r[6]);
  row.after = text(r[7]);
  row.command = text(r[8]);
  row.reason = text(r[9]);
  row.previous = text(r[10]);
  row.hash = text(r[11]);
  return row;
}

// The same text on every engine: a row's table. The sequence number is
// given by the writer (the last one plus one, under the chain's lock), so
// the numbers have no gaps.
std::string auditTable(const std::string& engine) {
  const bool pg = isPostgres(engine);
  return std::string("create table if not exists audit_log (") +
         (pg ? "num_seq bigint not null primary key," : "num_seq integer not null primary key,") +
         " chr_when varchar(40) not null,"
         " chr_actor varchar(255) not null default '',"
         " chr_action varchar(32) not null,"
         " num_node integer not null default 0,"
         " chr_path varchar(1024) not null default '',"
         " chr_before varchar(1024) not null default '',"
         " chr_after varchar(1024) not null default '',"
         " chr_command varchar(64) not null default '',"
         " chr_reason varchar(1024) not null default '',"
         " chr_previous varchar(64) not null default '',"
         " chr_hash varchar(64) not null default '')";
}

// PostgreSQL: the chain written in SQL, the same content and hash as
// auditRowHash, and the triggers that write it.
std::vector<std::string> postgresAudit() {
  return {
      auditTable("PostgreSQL"),
      "do $d$ begin create type qev_audit_change as (action text, node integer, path text, before text, after text);"
      " exception when duplicate_object then null; end $d$",
      // Who: the session's role, and the login when it acts as another role.
      // The login of the session: the functions that write the trail run as
      // the trail's owner (a lab role may not write it itself), where
      // current_user names the owner.
      "create or replace function qev_audit_actor() returns text language sql stable as $f$"
      " select session_user::text $f$",
      // The bytes as stored: SQL_ASCII converts nothing. Each text goes in as
      // its length in bytes, ':' and itself. One expression in SQL, declared
      // stable as its parts are, so that the planner inlines it into the
      // statement that calls it: no function call per row written. The
      // content is put together by one format() rather than some forty
      // concatenations, which a trigger builds anew in each transaction.
      "create or replace function qev_audit_hash(seq bigint, at text, actor text, action text, node integer,"
      " path text, before text, after text, command text, reason text, previous text) returns text"
      " language sql stable as $f$"
      "  select encode(sha256(convert_to(format('%s|%s|%s:%s%s:%s%s:%s%s:%s%s:%s%s:%s%s:%s%s:%s%s:%s', seq, node,"
      "   octet_length(at), at, octet_length(actor), actor, octet_length(action), action, octet_length(path), path,"
      "   octet_length(before), before, octet_length(after), after, octet_length(command), command,"
      "   octet_length(reason), reason, octet_length(previous), previous), 'SQL_ASCII')), 'hex')"
      " $f$",
      // A node's path: the top level's number, then each position's label.
      "create or replace function qev_audit_path(p_node integer) returns text language plpgsql stable as $f$"
      " declare n integer := p_node; up integer; label text; result text := ''; steps integer := 0;"
      " begin"
      "  while n is not null and n <> 0 and steps < 8 loop"
      "   select num_fnode, trim(chr_posinfnode) into up, label from container_node where num_node = n;"
      "   if not found then return result; end if;"
      "   if coalesce(up, 0) = 0 then label := n::text; end if;"
      "   result := case when result = '' then coalesce(label, '') else coalesce(label, '') || '/' || result end;"
      "   n := up; steps := steps + 1;"
      "  end loop;"
      "  return result;"
      " end $f$",
      // Stable, not immutable, as text || integer is: so that it is inlined
      // into the layout trigger's query instead of called twice a row.
      "create or replace function qev_audit_shape(type text, nrows integer, ncols integer) returns text"
      " language sql stable as $f$"
      " select case when coalesce(trim(type), '') = '' then '' else trim(type) || ' ' || coalesce(nrows, 0) || 'x' ||"
      " coalesce(ncols, 0) end $f$",
      // Appends changes under the chain's lock, which stays taken until the
      // transaction ends: the next writer reads the last row only after
      // this one's commit.
      "create or replace function qev_audit_append_all(changes qev_audit_change[]) returns void"
      " language plpgsql security definer set search_path = public, pg_temp as $f$"
      " declare c qev_audit_change; v_seq bigint; v_prev text; v_hash text;"
      "  v_when text := to_char(statement_timestamp() at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"');"
      "  v_actor text := qev_audit_actor();"
      "  v_command text := coalesce(current_setting('qev.command', true), '');"
      "  v_reason text := coalesce(current_setting('qev.reason', true), '');"
      " begin"
      "  if changes is null or cardinality(changes) = 0 then return; end if;"
      "  perform pg_advisory_xact_lock(1361770561);"
      "  select num_seq, chr_hash into v_seq, v_prev from audit_log order by num_seq desc limit 1;"
      "  v_seq := coalesce(v_seq, 0); v_prev := coalesce(v_prev, '');"
      "  foreach c in array changes loop"
      "   v_seq := v_seq + 1;"
      "   v_hash := qev_audit_hash(v_seq, v_when, v_actor, c.action, coalesce(c.node, 0), coalesce(c.path, ''),"
      "    coalesce(c.before, ''), coalesce(c.after, ''), v_command, v_reason, v_prev);"
      "   insert into audit_log values (v_seq, v_when, v_actor, c.action, coalesce(c.node, 0), coalesce(c.path, ''),"
      "    coalesce(c.before, ''), coalesce(c.after, ''), v_command, v_reason, v_prev, v_hash);"
      "   v_prev := v_hash;"
      "  end loop;"
      " end $f$",
      "create or replace function qev_audit_append(action text, node integer, path text, before text, after text)"
      " returns void language sql security definer set search_path = public, pg_temp as $f$"
      " select qev_audit_append_all(array[row(action, node,"
      " case when coalesce(path, '') = '' and node <> 0 then qev_audit_path(node) else path end,"
      " before, after)::qev_audit_change]) $f$",
      // A container's own row: its layout set or reset, its name or place
      // changed, one audit row each, in the order of the nodes. A write that
      // changes none of that is the lock a removal takes first on the
      // container and its children: its children's deletions are then told
      // by the reset of its layout. The rows are appended here, under the
      // chain's lock taken at the first, as qev_audit_append_all does, and a
      // row's path starts from its own label, which the statement's row has:
      // a layout, one row a transaction, costs no further calls.
      "create or replace function qev_audit_container_update() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare r record; laid integer; n integer; up integer; label text; path text; steps integer;"
      "  v_action text; v_before text; v_after text; v_seq bigint; v_prev text; v_hash text; v_when text;"
      "  v_actor text; v_command text; v_reason text; v_set text;"
      " begin"
      "  for r in select x.* from (select n.num_node as node, n.num_fnode as up, n.chr_posinfnode as pos,"
      "     qev_audit_shape(o.chr_otherattr, o.num_rows, o.num_cols) as so,"
      "     qev_audit_shape(n.chr_otherattr, n.num_rows, n.num_cols) as sn,"
      "     o.chr_name is distinct from n.chr_name or o.num_fnode is distinct from n.num_fnode"
      "      or o.num_posinfnode is distinct from n.num_posinfnode as moved,"
      "     o.chr_name as oname, o.num_fnode as ofnode, o.num_posinfnode as opos, n.chr_name as nname,"
      "     n.num_posinfnode as npos"
      "    from old_rows o join new_rows n on n.num_node = o.num_node offset 0) x"
      "   where x.so <> x.sn or x.moved order by x.node loop"
      "   if r.so = '' then v_action := 'layout'; laid := r.node;"
      "   elsif r.sn = '' then v_action := 'remove';"
      "   else v_action := 'change'; end if;"
      "   if r.moved then"
      "    v_before := 'name ' || coalesce(trim(r.oname), '') || ' in ' || coalesce(r.ofnode, 0) || ' at ' ||"
      "     coalesce(r.opos, 0) || ' ' || r.so;"
      "    v_after := 'name ' || coalesce(trim(r.nname), '') || ' in ' || coalesce(r.up, 0) || ' at ' ||"
      "     coalesce(r.npos, 0) || ' ' || r.sn;"
      "   else"
      "    v_before := r.so; v_after := r.sn;"
      "   end if;"
      // qev_audit_path's walk, its first step taken from the row.
      "   path := '';"
      "   if r.node <> 0 then"
      "    if coalesce(r.up, 0) = 0 then path := r.node::text; else path := coalesce(trim(r.pos), ''); end if;"
      "    n := r.up; steps := 1;"
      "    while n is not null and n <> 0 and steps < 8 loop"
      "     select num_fnode, trim(chr_posinfnode) into up, label from container_node where num_node = n;"
      "     if not found then exit; end if;"
      "     if coalesce(up, 0) = 0 then label := n::text; end if;"
      "     path := case when path = '' then coalesce(label, '') else coalesce(label, '') || '/' || path end;"
      "     n := up; steps := steps + 1;"
      "    end loop;"
      "   end if;"
      "   if v_seq is null then"
      "    perform pg_advisory_xact_lock(1361770561);"
      "    select num_seq, chr_hash into v_seq, v_prev from audit_log order by num_seq desc limit 1;"
      "    v_seq := coalesce(v_seq, 0); v_prev := coalesce(v_prev, '');"
      "    v_when := to_char(statement_timestamp() at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"');"
      "    v_actor := qev_audit_actor();"
      "    v_command := coalesce(current_setting('qev.command', true), '');"
      "    v_reason := coalesce(current_setting('qev.reason', true), '');"
      "   end if;"
      "   v_seq := v_seq + 1;"
      "   v_hash := qev_audit_hash(v_seq, v_when, v_actor, v_action, r.node, path, v_before, v_after, v_command,"
      "    v_reason, v_prev);"
      "   insert into audit_log values (v_seq, v_when, v_actor, v_action, r.node, path, v_before, v_after,"
      "    v_command, v_reason, v_prev, v_hash);"
      "   v_prev := v_hash;"
      "  end loop;"
      "  if v_seq is null then"
      "   perform set_config('qev.audit_quiet', coalesce((select min(n.num_node) from new_rows n where not exists"
      "    (select 1 from new_rows p where p.num_node = n.num_fnode))::text, ''), true);"
      "  elsif laid is not null then"
      "   v_set := set_config('qev.audit_laid_out', laid::text, true);"
      "  end if;"
      "  return null;"
      " end $f$",
      // Positions added: one row per parent, but none for the children of
      // the container whose layout this transaction wrote.
      "create or replace function qev_audit_container_insert() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[]; laid text := coalesce(current_setting('qev.audit_laid_out', true), '');"
      "  v_laid integer;"
      " begin"
      // A layout's positions, all below the container just laid out: nothing
      // to write, told without grouping them (and comparing numbers, not
      // their texts, for a number written as the update's trigger writes it).
      "  if laid ~ '^[1-9][0-9]{0,8}$' then"
      "   v_laid := laid::integer;"
      "   if not exists (select 1 from new_rows where num_fnode is distinct from v_laid) then return null; end if;"
      "  end if;"
      "  select array_agg(row('add', g.node, qev_audit_path(g.node), '',"
      "    case when g.top then 'top-level container' else g.made || ' positions' end)::qev_audit_change"
      "    order by g.node) into changes"
      "   from (select coalesce(num_fnode, 0) = 0 as top,"
      "    case when coalesce(num_fnode, 0) = 0 then num_node else num_fnode end as node, count(*) as made"
      "    from new_rows group by 1, 2) g"
      "   where g.top or g.node::text <> laid;"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      // Positions deleted, one row per parent, but none for a removal's
      // children (its layout's reset tells it).
      "create or replace function qev_audit_container_delete() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[]; quiet text := coalesce(current_setting('qev.audit_quiet', true), '');"
      " begin"
      "  select array_agg(row('delete', g.node, qev_audit_path(g.node), g.gone || ' positions', '')::qev_audit_change"
      "    order by g.node) into changes"
      "   from (select case when coalesce(num_fnode, 0) = 0 then num_node else num_fnode end as node, count(*) as gone"
      "    from old_rows group by 1) g"
      "   where g.node::text <> quiet;"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      // Samples: one row each, the place before and after.
      "create or replace function qev_audit_sample_text(id integer, code text, node integer) returns text"
      " language sql stable as $f$"
      " select 'sample ' || id || case when coalesce(trim(code), '') = '' then '' else ' (' || trim(code) || ')' end"
      " || ' at ' || qev_audit_path(node) $f$",
      "create or replace function qev_audit_sample_insert() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[];"
      "  act text := coalesce(nullif(current_setting('qev.action', true), ''), 'put');"
      " begin"
      "  select array_agg(row(case when num_deleted = 0 then act else 'record' end, num_node,"
      "    qev_audit_path(num_node), '', qev_audit_sample_text(num_id, chr_code, num_node))::qev_audit_change"
      "    order by num_id) into changes from new_rows;"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      "create or replace function qev_audit_sample_update() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[];"
      " begin"
      "  select array_agg(row(case when o.num_deleted = 0 and n.num_deleted <> 0 then 'take'"
      "    when o.num_deleted <> 0 and n.num_deleted = 0 then 'put'"
      "    when o.num_node is distinct from n.num_node then 'move' else 'sample' end,"
      "    n.num_node, qev_audit_path(n.num_node),"
      "    case when o.num_deleted = 0 then qev_audit_sample_text(o.num_id, o.chr_code, o.num_node) ||"
      "     ' state ' || coalesce(o.num_state, 0) else '' end,"
      "    case when n.num_deleted = 0 then qev_audit_sample_text(n.num_id, n.chr_code, n.num_node) ||"
      "     ' state ' || coalesce(n.num_state, 0) else '' end)::qev_audit_change order by n.num_id)"
      "   into changes from old_rows o join new_rows n on n.num_id = o.num_id"
      "   where (o.num_node, o.num_deleted, o.num_state, o.chr_code, o.chr_name) is distinct from"
      "    (n.num_node, n.num_deleted, n.num_state, n.chr_code, n.chr_name);"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      "create or replace function qev_audit_sample_delete() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[];"
      " begin"
      "  select array_agg(row('delete sample', num_node, qev_audit_path(num_node),"
      "    qev_audit_sample_text(num_id, chr_code, num_node), '')::qev_audit_change order by num_id)"
      "   into changes from old_rows;"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      // Rights: a row given or taken back is one audit row.
      "create or replace function qev_audit_right() returns trigger language plpgsql"
      " security definer set search_path = public, pg_temp as $f$"
      " declare changes qev_audit_change[];"
      " begin"
      "  if tg_op = 'INSERT' then"
      "   select array_agg(row('grant', num_node, qev_audit_path(num_node), '',"
      "     'user ' || num_userid || ' level ' || num_level)::qev_audit_change) into changes from new_rows;"
      "  elsif tg_op = 'DELETE' then"
      "   select array_agg(row('revoke', num_node, qev_audit_path(num_node),"
      "     'user ' || num_userid || ' level ' || num_level, '')::qev_audit_change) into changes from old_rows;"
      "  end if;"
      "  if changes is not null then perform qev_audit_append_all(changes); end if;"
      "  return null;"
      " end $f$",
      "create or replace function qev_audit_refuse() returns trigger language plpgsql as $f$"
      " begin raise exception 'the audit trail is append-only: % on audit_log refused', lower(tg_op)"
      " using errcode = '42501'; end $f$",
      "create or replace trigger audit_log_append_only before update or delete on audit_log"
      " for each row execute function qev_audit_refuse()",
      "create or replace trigger audit_log_no_truncate before truncate on audit_log"
      " for each statement execute function qev_audit_refuse()",
      "revoke update, delete, truncate on audit_log from public",
      // The chain is appended to by the store's triggers and by
      // qev_audit_append (a row in the caller's own name), never directly.
      "revoke execute on function qev_audit_append_all(qev_audit_change[]) from public",
      "create or replace trigger audit_container_update after update on container_node"
      " referencing old table as old_rows new table as new_rows for each statement"
      " execute function qev_audit_container_update()",
      "create or replace trigger audit_container_insert after insert on container_node"
      " referencing new table as new_rows for each statement execute function qev_audit_container_insert()",
      "create or replace trigger audit_container_delete after delete on container_node"
      " referencing old table as old_rows for each statement execute function qev_audit_container_delete()",
      "create or replace trigger audit_sample_insert after insert on sample_info"
      " referencing new table as new_rows for each statement execute function qev_audit_sample_insert()",
      "create or replace trigger audit_sample_update after update on sample_info"
      " referencing old table as old_rows new table as new_rows for each statement"
      " execute function qev_audit_sample_update()",
      "create or replace trigger audit_sample_delete after delete on sample_info"
      " referencing old table as old_rows for each statement execute function qev_audit_sample_delete()",
      "create or replace trigger audit_right_insert after insert on org_right"
      " referencing new table as new_rows for each statement execute function qev_audit_right()",
      "create or replace trigger audit_right_delete after delete on org_right"
      " referencing old table as old_rows for each statement execute function qev_audit_right()",
  };
}

std::vector<std::string> sqliteAudit() {
  return {
      auditTable("SQLite"),
      "create trigger if not exists audit_log_no_delete before delete on audit_log begin"
      " select raise(abort, 'the audit trail is append-only: delete on audit_log refused'); end",
      // The one update allowed seals a row once: its hash and the previous
      // row's, and for a draft of the layout's trigger (no action yet) its
      // action, path, before and after.
      "create trigger if not exists audit_log_no_update before update on audit_log"
      " when old.chr_hash <> '' or new.num_seq is not old.num_seq or new.chr_when is not old.chr_when"
      " or new.chr_actor is not old.chr_actor or new.num_node is not old.num_node"
      " or new.chr_command is not old.chr_command or new.chr_reason is not old.chr_reason"
      " or (old.chr_action <> '' and (new.chr_action is not old.chr_action or new.chr_path is not old.chr_path"
      " or new.chr_before is not old.chr_before or new.chr_after is not old.chr_after)) begin"
      " select raise(abort, 'the audit trail is append-only: update on audit_log refused'); end",
  };
}

// The temporary objects of a SQLite connection: who acts and why, and the
// trigger that writes a draft row for each container whose layout the
// plug-in sets or resets on this connection, in the plug-in's transaction.
// The trigger is compiled into each of the plug-in's statements that set a
// layout column, one per container, so it is kept short: the draft holds
// the layout columns before and after as they are ("type|rows|cols") and no
// action, path or hash, which the host adds when it seals the row
// (completeDraft).
std::vector<std::string> sqliteTemporaries() {
  return {
      "create temp table if not exists qev_audit_context(chr_actor varchar(255), chr_command varchar(64),"
      " chr_reason varchar(1024))",
      // The row's number is SQLite's own: one more than the largest there.
      "create temp trigger if not exists qev_audit_structure"
      " after update of chr_otherattr, num_rows, num_cols on main.container_node"
      " when old.chr_otherattr is not new.chr_otherattr or old.num_rows is not new.num_rows"
      " or old.num_cols is not new.num_cols begin"
      " insert into audit_log(chr_when, chr_actor, chr_action, num_node, chr_before, chr_after, chr_command,"
      " chr_reason) values(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), (select chr_actor from qev_audit_context), '',"
      " new.num_node, coalesce(old.chr_otherattr, '') || '|' || coalesce(old.num_rows, 0) || '|' ||"
      " coalesce(old.num_cols, 0), coalesce(new.chr_otherattr, '') || '|' || coalesce(new.num_rows, 0) || '|' ||"
      " coalesce(new.num_cols, 0), (select chr_command from qev_audit_context),"
      " (select chr_reason from qev_audit_context)); end",
  };
}

// "type|rows|cols" as the trail shows a layout: "box81 9x9", "" for none.
std::string shapeOf(const std::string& raw) {
  const size_t bar = raw.find('|'), bar2 = bar == std::string::npos ? bar : raw.find('|', bar + 1);
  if (bar2 == std::string::npos) return raw;
  std::string type = raw.substr(0, bar);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  while (!type.empty() && type.front() == ' ') type.erase(0, 1);
  if (type.empty()) return "";
  return type + " " + raw.substr(bar + 1, bar2 - bar - 1) + "x" + raw.substr(bar2 + 1);
}

// A draft of the layout's trigger made a row: its action and its before
// and after as the other rows say them.
void completeDraft(AuditRow* row) {
  row->before = shapeOf(row->before);
  row->after = shapeOf(row->after);
  row->action = row->before.empty() ? "layout" : row->after.empty() ? "remove" : "change";
}

bool hasAuditTable(qev::db::Connection& store) {
  qev::db::Rows rows;
  return store.query("select 1 from audit_log where 1 = 0", &rows);
}

// A node's path as the rows of container_node give it: the top level's
// number, then each position's label ("" for a node not there).
// Rows met on the way are kept in known (parent and label by node), for
// the many paths of one seal that share their ancestors.
using KnownNodes = std::map<int, std::pair<int, std::string>>;
std::string storedPath(qev::db::Connection& store, int node, KnownNodes* known = nullptr) {
  KnownNodes own;
  if (!known) known = &own;
  std::string path;
  qev::db::Rows rows;
  for (int n = node, steps = 0; n != 0 && steps < 8; ++steps) {
    auto it = known->find(n);
    if (it == known->end()) {
      if (!store.query("select num_fnode, chr_posinfnode from container_node where num_node = ?", {n}, &rows) ||
          rows.empty())
        return path;
      const int up = std::atoi(text(rows[0][0]).c_str());
      std::string label = up == 0 ? std::to_string(n) : text(rows[0][1]);
      while (!label.empty() && label.back() == ' ') label.pop_back();
      while (!label.empty() && label.front() == ' ') label.erase(0, 1);
      it = known->emplace(n, std::make_pair(up, label)).first;
    }
    path = path.empty() ? it->second.second : it->second.second + "/" + path;
    n = it->second.first;
  }
  return path;
}

std::string utcNow() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm parts {};
  gmtime_r(&tv.tv_sec, &parts);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long>(tv.tv_usec));
  return text;
}

// The last row of the chain: its number and hash (0 and "" for none).
bool chainTail(qev::db::Connection& store, int64_t* seq, std::string* hash, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select num_seq, chr_hash from audit_log order by num_seq desc limit 1", &rows, error))
    return false;
  *seq = rows.empty() ? 0 : std::atoll(text(rows[0][0]).c_str());
  *hash = rows.empty() ? "" : text(rows[0][1]);
  return true;
}

// Seals the unsealed rows in the caller's write transaction.
// Reads the rows of the nodes in want and of their ancestors into known,
// a few hundred a query.
bool readNodes(qev::db::Connection& store, std::vector<int> want, KnownNodes* known, std::string* error) {
  for (int round = 0; round < 8 && !want.empty(); ++round) {
    std::vector<int> parents;
    for (size_t at = 0; at < want.size(); at += 500) {
      std::string list;
      for (size_t i = at; i < want.size() && i < at + 500; ++i) list += (i > at ? "," : "") + std::to_string(want[i]);
      qev::db::Rows rows;
      if (!store.query("select num_node, num_fnode, chr_posinfnode from container_node where num_node in (" + list +
                           ")",
                       &rows, error))
        return false;
      for (const qev::db::Row& r : rows) {
        const int node = std::atoi(text(r[0]).c_str()), up = std::atoi(text(r[1]).c_str());
        std::string label = up == 0 ? std::to_string(node) : text(r[2]);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        while (!label.empty() && label.front() == ' ') label.erase(0, 1);
        known->emplace(node, std::make_pair(up, label));
        if (up != 0 && !known->count(up)) parents.push_back(up);
      }
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    want = std::move(parents);
  }
  return true;
}

// text as an SQL string literal.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

bool sealInTransaction(qev::db::Connection& store, std::string* error) {
  // The rows without their hash are the last ones: the last sealed row is
  // found from the end.
  std::optional<int64_t> last, sealedUpTo;
  if (!store.queryInt("select max(num_seq) from audit_log", {}, &last, error) ||
      !store.queryInt("select num_seq from audit_log where chr_hash <> '' order by num_seq desc limit 1", {},
                      &sealedUpTo, error))
    return false;
  if (!last || last == sealedUpTo) return true;
  const std::optional<int64_t> first = sealedUpTo.value_or(0) + 1;
  std::string previous;
  qev::db::Rows rows;
  if (!store.query("select chr_hash from audit_log where num_seq = ?", {static_cast<int32_t>(*first - 1)}, &rows,
                   error))
    return false;
  if (!rows.empty()) previous = text(rows[0][0]);
  if (!store.query(std::string("select ") + kColumns + " from audit_log where num_seq >= ? order by num_seq",
                   {static_cast<int32_t>(*first)}, &rows, error))
    return false;
  std::vector<AuditRow> sealed;
  for (const qev::db::Row& r : rows) sealed.push_back(rowOf(r));
  // The paths of the containers, from their rows read a few hundred at once.
  KnownNodes known;
  std::vector<int> want;
  for (const AuditRow& row : sealed)
    if (row.hash.empty() && row.path.empty() && row.node != 0) want.push_back(row.node);
  if (!readNodes(store, want, &known, error)) return false;
  std::vector<AuditRow*> batch;
  // One update for up to 200 rows: a layout of a level seals hundreds.
  auto flush = [&]() {
    if (batch.empty()) return true;
    std::string actions, befores, afters, paths, previouses, hashes, list;
    for (const AuditRow* row : batch) {
      const std::string when = " when " + std::to_string(row->seq) + " then ";
      actions += when + literal(row->action);
      befores += when + literal(row->before);
      afters += when + literal(row->after);
      paths += when + literal(row->path);
      previouses += when + literal(row->previous);
      hashes += when + literal(row->hash);
      list += (list.empty() ? "" : ",") + std::to_string(row->seq);
    }
    batch.clear();
    return store.exec("update audit_log set chr_action = case num_seq" + actions + " end, chr_before = case num_seq" +
                          befores + " end, chr_after = case num_seq" + afters + " end, chr_path = case num_seq" +
                          paths + " end, chr_previous = case num_seq" +
                          previouses + " end, chr_hash = case num_seq" + hashes + " end where num_seq in (" + list +
                          ") and chr_hash = ''",
                      error);
  };
  for (AuditRow& row : sealed) {
    if (!row.hash.empty()) {
      previous = row.hash;
      continue;
    }
    if (row.action.empty()) completeDraft(&row);
    if (row.path.empty() && row.node != 0) row.path = storedPath(store, row.node, &known);
    row.previous = previous;
    row.hash = auditRowHash(row);
    previous = row.hash;
    batch.push_back(&row);
    if (batch.size() == 200 && !flush()) return false;
  }
  return flush();
}

}  // namespace

const AuditContext& auditContext() { return context(); }

void setAuditContext(const AuditContext& next) {
  AuditContext& current = context();
  if (!next.command.empty()) current.command = next.command;
  current.reason = next.reason;
  current.user = next.user;
  current.actor = next.actor;
}

bool reasonRequired(const std::string& home) {
  return qev_profile_get_int("AUDIT", "RequireReason", 0, systemSettingsPath(home).c_str()) == 1;
}

std::string auditActor(qev::db::Connection& store, int user) {
  if (isPostgres(store)) {
    qev::db::Rows rows;
    if (store.query("select qev_audit_actor()", &rows) && !rows.empty()) return text(rows[0][0]);
    if (store.query("select current_user", &rows) && !rows.empty()) return text(rows[0][0]);
    return "";
  }
  if (!context().actor.empty()) return context().actor;
  const struct passwd* login = ::getpwuid(::geteuid());
  const std::string name = login && login->pw_name ? login->pw_name : "uid " + std::to_string(::geteuid());
  return name + " as user " + std::to_string(user);
}

AuditChange sampleChange(int sample, const std::string& action, int fromNode, const std::string& fromPath, int toNode,
                         const std::string& toPath) {
  const std::string what = sample != 0 ? "sample " + std::to_string(sample) + " at " : std::string();
  AuditChange change;
  change.action = action;
  change.node = toNode != 0 ? toNode : fromNode;
  change.path = toNode != 0 ? toPath : fromPath;
  if (fromNode != 0) change.before = what + fromPath;
  if (toNode != 0) change.after = what + toPath;
  return change;
}

bool applyAuditContext(qev::db::Connection& store, std::string* error) {
  const AuditContext& current = context();
  if (isPostgres(store))
    return store.exec("select set_config('qev.command', ?, false), set_config('qev.reason', ?, false)",
                      {current.command, current.reason}, error);
  if (!hasAuditTable(store)) return true;
  for (const std::string& sql : sqliteTemporaries())
    if (!store.exec(sql, error)) return false;
  return store.exec("delete from qev_audit_context", error) &&
         store.exec("insert into qev_audit_context(chr_actor, chr_command, chr_reason) values(?, ?, ?)",
                    {auditActor(store, current.user), current.command, current.reason}, error);
}

bool applyAuditCommand(qev::db::Connection& store, const std::string& command, std::string* error) {
  if (!isPostgres(store)) return true;
  return store.exec("select set_config('qev.command', ?, true), set_config('qev.reason', ?, true)",
                    {command, context().reason}, error);
}

std::vector<std::string> auditSchema(const std::string& engine) {
  return isPostgres(engine) ? postgresAudit() : sqliteAudit();
}

bool auditByTriggers(qev::db::Connection& store) { return isPostgres(store); }

bool appendAudit(qev::db::Connection& store, const std::vector<AuditChange>& changes, std::string* error,
                 const std::string& command) {
  if (changes.empty()) return true;
  if (isPostgres(store)) {
    if (!command.empty() && !applyAuditCommand(store, command, error)) return false;
    for (const AuditChange& c : changes)
      if (!store.exec("select qev_audit_append(?, ?, ?, ?, ?)", {c.action, c.node, c.path, c.before, c.after}, error))
        return false;
    return true;
  }
  int64_t seq = 0;
  std::string previous;
  // A store that an upgrade could not bring to the trail's version has no
  // table to write to: its changes go unrecorded, as before the trail.
  if (!sealInTransaction(store, error)) return !hasAuditTable(store);
  if (!chainTail(store, &seq, &previous, error)) return false;
  const AuditContext& current = context();
  AuditRow row;
  row.when = utcNow();
  row.actor = auditActor(store, current.user);
  row.command = command.empty() ? current.command : command;
  row.reason = current.reason;
  // Many rows a statement, as the history's: a move of hundreds of
  // samples sends a few inserts, not one per sample. The numbers and the
  // plain texts go in as literals, any other text bound: ten texts a row
  // keep a statement of 80 rows under the 999 parameters of older SQLite builds.
  std::vector<AuditRow> rows;
  rows.reserve(changes.size());
  for (const AuditChange& c : changes) {
    row.seq = ++seq;
    row.action = c.action;
    row.node = c.node;
    row.path = c.path.empty() && c.node != 0 ? storedPath(store, c.node) : c.path;
    row.before = c.before;
    row.after = c.after;
    row.previous = previous;
    row.hash = auditRowHash(row);
    previous = row.hash;
    rows.push_back(row);
  }
  return inChunks(rows.size(), 80, [&](size_t begin, size_t end) {
    std::string sql = std::string("insert into audit_log(") + kColumns + ") values ";
    qev::db::Params params;
    for (size_t i = begin; i < end; ++i) {
      const AuditRow& r = rows[i];
      sql += (i == begin ? "(" : ", (") + std::to_string(r.seq);
      for (const std::string* field : {&r.when, &r.actor, &r.action}) {
        sql += ", ";
        sqlText(*field, &sql, &params);
      }
      sql += ", " + std::to_string(r.node);
      for (const std::string* field : {&r.path, &r.before, &r.after, &r.command, &r.reason, &r.previous, &r.hash}) {
        sql += ", ";
        sqlText(*field, &sql, &params);
      }
      sql += ")";
    }
    return store.exec(sql, params, error);
  });
}

bool sealAudit(qev::db::Connection& store, std::string* error) {
  if (isPostgres(store)) return true;
  qev::db::Rows tail;
  // A store without the trail (an older one that could not be upgraded) has nothing to seal.
  if (!store.query("select chr_hash from audit_log order by num_seq desc limit 1", &tail, error))
    return !hasAuditTable(store);
  if (tail.empty() || !text(tail[0][0]).empty()) return true;
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  if (!transaction.began()) {
    if (error) *error = "cannot begin a transaction on the store: " + transaction.error();
    return false;
  }
  if (!sealInTransaction(store, error)) return false;
  if (!transaction.commit()) {
    if (error) *error = "the store refused to commit the audit trail's hashes: " + transaction.error();
    return false;
  }
  return true;
}

std::string auditRowHash(const AuditRow& row) {
  std::string content = std::to_string(row.seq) + "|" + std::to_string(row.node) + "|";
  for (const std::string* field : {&row.when, &row.actor, &row.action, &row.path, &row.before, &row.after,
                                   &row.command, &row.reason, &row.previous})
    content += std::to_string(field->size()) + ":" + *field;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fetched once: an implicit fetch on every digest costs more than the digest of a row.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_Digest(content.data(), content.size(), digest, &length, sha256 != nullptr ? sha256 : EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool readAudit(qev::db::Connection& store, const AuditFilter& filter, std::vector<AuditRow>* rows,
               std::string* error) {
  std::string sql = std::string("select ") + kColumns + " from audit_log where 1 = 1";
  qev::db::Params params;
  auto normal = [](std::string t) {
    for (char& c : t)
      if (c == ' ') c = 'T';
    return t;
  };
  if (!filter.since.empty()) {
    sql += " and chr_when >= ?";
    params.push_back(normal(filter.since));
  }
  if (!filter.until.empty()) {
    sql += " and chr_when < ?";
    params.push_back(normal(filter.until));
  }
  if (!filter.user.empty()) {
    sql += " and chr_actor like ?";
    params.push_back("%" + filter.user + "%");
  }
  if (filter.node != 0) {
    // The node itself, what stands below it now, and what stood below it
    // by the path recorded.
    sql += " and (num_node = ? or num_node in (select num_node from container_node where num_fnode = ? or"
           " num_fnode0 = ? or num_fnode1 = ? or num_fnode2 = ? or num_fnode3 = ?)"
           " or chr_path like (select max(chr_path) from audit_log where num_node = ?) || '/%')";
    for (int i = 0; i < 7; ++i) params.push_back(filter.node);
  }
  sql += " order by num_seq";
  qev::db::Rows read;
  if (!store.query(sql, params, &read, error)) return false;
  rows->clear();
  for (const qev::db::Row& r : read) {
    rows->push_back(rowOf(r));
    // A draft not sealed yet reads as it will be sealed.
    if (rows->back().hash.empty() && rows->back().action.empty()) completeDraft(&rows->back());
  }
  return true;
}

namespace {

// The chain read in pages, one row ahead.
class ChainReader {
 public:
  explicit ChainReader(qev::db::Connection& store) : store_(store) {}
  // The next row; false at the end or on a failure (failed() then).
  bool next(AuditRow* row) {
    if (pos_ == page_.size() && !fill()) return false;
    *row = page_[pos_++];
    return true;
  }
  bool peek(AuditRow* row) {
    if (pos_ == page_.size() && !fill()) return false;
    *row = page_[pos_];
    return true;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  bool fill() {
    if (done_) return false;
    qev::db::Rows rows;
    const std::string sql = std::string("select ") + kColumns +
                            " from audit_log where num_seq > ? order by num_seq limit " + std::to_string(kPage);
    if (!store_.query(sql, {std::to_string(last_)}, &rows, &error_)) {
      failed_ = done_ = true;
      return false;
    }
    page_.clear();
    pos_ = 0;
    for (const qev::db::Row& r : rows) page_.push_back(rowOf(r));
    if (page_.size() < kPage) done_ = true;
    if (page_.empty()) return false;
    last_ = page_.back().seq;
    return true;
  }

  static constexpr size_t kPage = 20000;
  qev::db::Connection& store_;
  std::vector<AuditRow> page_;
  size_t pos_ = 0;
  int64_t last_ = 0;
  bool done_ = false, failed_ = false;
  std::string error_;
};

// Whether row's hash holds for its content with another sequence number.
bool holdsAt(AuditRow row, int64_t seq) {
  row.seq = seq;
  return auditRowHash(row) == row.hash;
}

// Records the first fault; true, for the check has its answer.
bool fault(AuditCheck* result, int64_t seq, const std::string& problem) {
  result->ok = false;
  result->first = seq;
  result->problem = problem;
  return true;
}

}  // namespace

bool checkAudit(qev::db::Connection& store, AuditCheck* result, std::string* error) {
  *result = AuditCheck{};
  ChainReader reader(store);
  AuditRow row, ahead;
  int64_t lastSeq = 0;
  std::string lastHash;
  while (reader.next(&row)) {
    ++result->rows;
    const int64_t expected = lastSeq + 1;
    const std::string n = std::to_string(row.seq);
    if (row.hash.empty()) {
      // Written without its hash by a layout's trigger on SQLite; the next
      // write seals it. Only the last rows may wait so.
      ++result->unsealed;
      if (row.seq != expected) return fault(result, expected, "audit row " + std::to_string(expected) + " is missing");
      lastSeq = row.seq;
      continue;
    }
    if (result->unsealed > 0)
      return fault(result, row.seq, "audit row " + n + " is sealed while rows before it are not");
    const bool intact = auditRowHash(row) == row.hash;
    const bool follows = row.previous == lastHash;
    if (intact && follows && row.seq == expected) {
      lastSeq = row.seq;
      lastHash = row.hash;
      continue;
    }
    if (row.seq > expected) {
      const std::string gap = row.seq == expected + 1
                                  ? "audit row " + std::to_string(expected) + " was removed"
                                  : "audit rows " + std::to_string(expected) + " to " +
                                        std::to_string(row.seq - 1) + " were removed";
      return fault(result, expected, gap);
    }
    const bool hasAhead = reader.peek(&ahead);
    if (!intact) {
      // The row's content is its own but its number is not: rows were
      // renumbered around it.
      if (holdsAt(row, row.seq + 1)) {
        if (hasAhead && holdsAt(ahead, ahead.seq - 1))
          return fault(result, row.seq,
                       "audit rows " + n + " and " + std::to_string(ahead.seq) + " are in the wrong order");
        return fault(result, row.seq, "audit row " + n + " was removed (the rows after it were renumbered)");
      }
      if (holdsAt(row, row.seq - 1))
        return fault(result, row.seq - 1,
                     "audit row " + std::to_string(row.seq - 1) + " was inserted out of order (row " + n +
                         " was row " + std::to_string(row.seq - 1) + ")");
      if (hasAhead && holdsAt(ahead, ahead.seq - 1))
        return fault(result, row.seq, "audit row " + n + " was inserted out of order");
      return fault(result, row.seq, "audit row " + n + " was edited: its content does not match its hash");
    }
    // Intact, but it does not follow the row before: that one was changed
    // and given a new hash, or replaced.
    if (lastSeq == 0) return fault(result, row.seq, "audit row " + n + " does not begin the chain");
    return fault(result, lastSeq,
                 "audit row " + std::to_string(lastSeq) + " was edited or replaced: row " + n +
                     " does not follow it");
  }
  if (reader.failed()) {
    if (error) *error = reader.error();
    return false;
  }
  return true;
}

}  // namespace qevstore
