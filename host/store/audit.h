// The store's audit trail: one append-only table, audit_log, of every change
// to the store, each row chained to the one before it by a hash.
//
// A row holds its sequence number (1, 2, ... without gaps, in the order
// the rows were written), the server's time, who made the change, what was
// done, the node and its path, what was there before and after, the id of
// the command that made it and the reason given for it. Its hash is the
// SHA-256 of those fields and of the previous row's hash (auditRowHash), so
// a row edited, removed, inserted or moved afterwards breaks the chain at
// that row, and checkAudit names it.
//
// Who writes the rows:
// - PostgreSQL: triggers, in the transaction of the change, whichever
//   client made it: statement-level triggers on container_node (layouts,
//   removals and other structure changes, one row per container), on
//   sample_info (puts, takes, moves, imports, one row per sample) and on
//   org_right (grants). Every writer takes the chain's lock (a transaction
//   advisory lock) before it reads the chain's last row, so concurrent
//   writers give one chain. What the host adds itself (node types, repairs)
//   goes through the same SQL function.
// - SQLite: the host. Its connection carries a temporary trigger that
//   writes a draft row per container laid out or removed, in the plug-in's
//   transaction, without its hash; the host seals such rows (completes them
//   and gives them their hashes, in order) at the end of each level of a
//   layout, after a removal and before its next write, and writes its own
//   rows (samples, grants, node types, repairs) with their hashes at once.
//   A write transaction on SQLite holds the database's write lock, which
//   is the chain's lock there.
// On both engines the table refuses updates and deletes (a trigger; on
// SQLite the one update allowed gives an unsealed row its hash).
#ifndef QEV_HOST_STORE_AUDIT_H
#define QEV_HOST_STORE_AUDIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"

namespace qevstore {

// Who and why, for the rows that this process writes: the command's id
// (every row of one run carries it; a fresh id when none is set), the
// reason given (--reason), and the user number the host acts as.
struct AuditContext {
  std::string command;
  std::string reason;
  int user = 1;
  // Who acts, as the session knows it ("login anna (user 1, admin for user
  // 7)"); empty for the login of the process as user.
  std::string actor;
};
// The process's context; setAuditContext replaces it (an empty command
// keeps the one there).
const AuditContext& auditContext();
void setAuditContext(const AuditContext& context);

// Whether the home's store wants a reason for taking samples out:
// [AUDIT] RequireReason of HOME/etc/qevstore.ini, 1 (yes) or 0 (the default).
bool reasonRequired(const std::string& home);

// Who is acting, as the audit trail names them: on PostgreSQL the
// session's role (current_user, and the login when it differs); on SQLite
// the operating-system login of the process and the user number the host
// acts as ("alice as user 3"). The one place that says who someone is.
std::string auditActor(qev::db::Connection& store, int user);

// Prepares a connection for the audit trail: on PostgreSQL the session's
// command id, reason and user number, which the triggers read; on SQLite
// the temporary trigger and its context table (see above). Call after each
// connect, and again after setAuditContext. false with the driver's message.
bool applyAuditContext(qev::db::Connection& store, std::string* error);
// The same for one transaction only (PostgreSQL: set_config local to it),
// with that command id: for commands whose transactions carry ids of their
// own. Nothing to do on SQLite.
bool applyAuditCommand(qev::db::Connection& store, const std::string& command, std::string* error);

// The statements that add the audit trail to a store of the engine: the
// table, its guard, and on PostgreSQL the functions and triggers. Each is
// safe to run again.
std::vector<std::string> auditSchema(const std::string& engine);

// One change to write.
struct AuditChange {
  std::string action;  // "layout", "remove", "put", "take", "move", "import", "grant", "type", "repair", ...
  int node = 0;
  std::string path;
  std::string before, after;
};

// The row of one sample's change: put (from 0), take (to 0) or move, or a
// command's own action on several samples (sample 0: "move rack").
AuditChange sampleChange(int sample, const std::string& action, int fromNode, const std::string& fromPath, int toNode,
                         const std::string& toPath);

// Appends changes in the caller's write transaction (which holds the
// chain's lock from here to its commit). On SQLite rows without their
// hash are sealed first. command "" takes the context's. false with the
// driver's message.
bool appendAudit(qev::db::Connection& store, const std::vector<AuditChange>& changes, std::string* error,
                 const std::string& command = "");
// Whether the engine writes its audit rows by triggers (PostgreSQL): then
// the host leaves the sample and grant rows to them.
bool auditByTriggers(qev::db::Connection& store);
// On SQLite, completes the drafts that the temporary trigger wrote and gives
// them their hashes, in a write transaction of its own. Nothing to do
// elsewhere, nor on a store without the trail.
bool sealAudit(qev::db::Connection& store, std::string* error);

struct AuditRow {
  int64_t seq = 0;
  std::string when, actor, action;
  int node = 0;
  std::string path, before, after, command, reason, previous, hash;
};

// The hash of a row: hex SHA-256 over its sequence number and each field
// written as its length in bytes, ':' and its bytes, previous included.
std::string auditRowHash(const AuditRow& row);

struct AuditFilter {
  std::string since, until;  // times as stored ("2027-01-03T04:21:21..."), prefixes allowed; "" for no bound
  std::string user;          // part of the actor's text; "" for all
  int node = 0;              // the node or anything below it; 0 for all
};
// The rows that pass filter, in sequence order. false with the driver's message.
bool readAudit(qev::db::Connection& store, const AuditFilter& filter, std::vector<AuditRow>* rows,
               std::string* error);

struct AuditCheck {
  int64_t rows = 0;      // rows read
  int64_t unsealed = 0;  // at the end, without their hash yet (SQLite)
  bool ok = true;
  int64_t first = 0;     // the first row that is wrong (its sequence number, or the missing one)
  std::string problem;   // what is wrong there
};
// Reads the whole chain in sequence order and recomputes it. The first
// fault is named: a row edited (its hash no longer matches its content), a
// row removed (a gap in the numbers, or the rows after it moved up), a row
// inserted out of order (the rows after it moved down), two rows swapped,
// a row sealed out of order. false only when the store cannot be read.
bool checkAudit(qev::db::Connection& store, AuditCheck* result, std::string* error);

}  // namespace qevstore

#endif
