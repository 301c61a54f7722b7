// qevstore audit: the audit trail's rows, filtered, as lines, CSV or JSON;
// and check --audit, the chain recomputed (host/store/audit.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/json.h"
#include "db/odbc.h"
#include "host/cli/terminal.h"
#include "host/store/audit.h"
#include "host/store/export.h"

namespace qevstore {
namespace {

// The order here is a contract: kNames labels these values by index, and the JSON branch of
// runAudit picks out the numeric ones by position, so a field added or moved must change in all
// three places.
std::vector<std::string> fieldsOf(const AuditRow& r) {
  return {std::to_string(r.seq), r.when, r.actor, r.action, std::to_string(r.node), r.path, r.before, r.after,
          r.command, r.reason};
}

// Parallel to fieldsOf, entry for entry; the CSV header loop also counts to 10 by hand.
const char* const kNames[] = {"seq", "when", "who", "action", "node", "path", "before", "after", "command", "reason"};

}  // namespace

// Collects the whole output in one string and prints it at the end, so a failed session or read
// leaves no partial JSON or CSV on stdout.
int runAudit(const Invocation& invocation) {
  if (!invocation.operands().empty()) return invocation.usageError("audit takes no operands");
  if (invocation.has("json") && invocation.has("csv")) return invocation.usageError("give --json or --csv, not both");
  AuditFilter filter;
  filter.since = invocation.text("since");
  filter.until = invocation.text("until");
  filter.user = invocation.text("who");
  // 0 means no node was asked for; it cannot clash with a real request, as auditOptions gives the
  // option a range from 1.
  filter.node = invocation.number("node", 0);
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(error);
  std::vector<AuditRow> rows;
  if (!readAudit(session.store(), filter, &rows, &error)) return fail(error);
  std::string out;
  if (invocation.has("json")) {
    out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string> f = fieldsOf(rows[i]);
      out += i ? ",\n {" : "\n {";
      for (size_t k = 0; k < f.size(); ++k) {
        out += std::string(k ? ", " : "") + jsonQuoted(kNames[k]) + ": ";
        // Fields 0 (seq) and 4 (node) are integers and go out bare as JSON numbers; the rest are
        // quoted strings.
        out += (k == 0 || k == 4) ? f[k] : jsonQuoted(f[k]);
      }
      out += "}";
    }
    // With no rows the result is "[]" on one line; otherwise the closing bracket gets its own
    // line.
    out += rows.empty() ? "]\n" : "\n]\n";
  } else if (invocation.has("csv")) {
    for (size_t k = 0; k < 10; ++k) out += std::string(k ? "," : "") + kNames[k];
    out += "\n";
    for (const AuditRow& r : rows) {
      const std::vector<std::string> f = fieldsOf(r);
      for (size_t k = 0; k < f.size(); ++k) out += (k ? "," : "") + csvField(f[k]);
      out += "\n";
    }
  } else {
    for (const AuditRow& r : rows) {
      out += std::to_string(r.seq) + "  " + r.when + "  " + r.actor + "  " + r.action + "  " +
             (r.path.empty() ? "node " + std::to_string(r.node) : r.path);
      // One empty side is still shown, so a value set for the first time reads "[] -> [x]".
      if (!r.before.empty() || !r.after.empty()) out += "  [" + r.before + "] -> [" + r.after + "]";
      if (!r.reason.empty()) out += "  reason: " + r.reason;
      out += "  command " + r.command + "\n";
    }
  }
  std::fputs(toTerminal(out).c_str(), stdout);
  return kExitOk;
}

std::vector<Option> auditOptions() {
  return {
      text("since", "TIME", "rows written at TIME or later (UTC, 2027-01-03 or 2027-01-03T04:00)"),
      text("until", "TIME", "rows written before TIME (UTC)"),
      text("who", "NAME", "rows whose actor (role or login) contains NAME"),
      number("node", "N", "rows of node N and of the positions below it", 1, 2147483647),
      jsonOption(),
      flag("csv", "print the rows as CSV: a header line and one line a row"),
  };
}

// Uses a transaction of its own and returns nothing: a failure only prints a note on stderr, and
// the caller carries on.
void recordInAudit(qev::db::Connection& store, const std::vector<AuditChange>& changes) {
  qev::db::Transaction transaction(store.handle(), qev::db::TransactionKind::kWrite);
  std::string error = transaction.error();
  // The order matters: rows are appended only once the transaction has begun, and committed only
  // if the append succeeded.
  if (transaction.began() && appendAudit(store, changes, &error) && transaction.commit()) return;
  // A failed commit leaves error empty, so its reason is fetched from the transaction; a message
  // from appendAudit is kept.
  if (error.empty()) error = transaction.error();
  std::fprintf(stderr, "qevstore: note: this change is not in the audit trail: %s\n", toTerminal(error).c_str());
}

int checkAuditTrail(Session& session) {
  AuditCheck result;
  std::string error;
  if (!checkAudit(session.store(), &result, &error)) return fail(error);
  // A broken chain is a finding, reported on stdout with kExitFailure, unlike a trail that could
  // not be checked, which goes through fail above.
  if (!result.ok) {
    std::printf("audit: %s\n", result.problem.c_str());
    std::printf("audit: the chain breaks at row %lld of %lld read\n", static_cast<long long>(result.first),
                static_cast<long long>(result.rows));
    return kExitFailure;
  }
  std::printf("audit: %lld row%s, the chain holds", static_cast<long long>(result.rows), result.rows == 1 ? "" : "s");
  // Unsealed rows do not fail the check: 12 rows with 2 unsealed still print "the chain holds",
  // with this remark added, and return kExitOk.
  if (result.unsealed > 0)
    std::printf(" (the last %lld not sealed yet: the next write seals them)", static_cast<long long>(result.unsealed));
  std::printf("\n");
  return kExitOk;
}

}  // namespace qevstore
