// qevstore's commands: the table of them, and what their files share. Each
// command's option table (host/cli/options.h) and run function are declared
// in host/cli/command_list.h and listed in host/cli/command_table.cpp; most
// of them work in a Session (host/store/session.h).
#ifndef QEV_HOST_CLI_COMMANDS_H
#define QEV_HOST_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/store/audit.h"
#include "host/store/session.h"

namespace qevstore {

// Every command, in the order the help lists them.
const std::vector<Command>& commands();

// The window of render and select without --size.
constexpr int kDefaultWindowWidth = 1280;
constexpr int kDefaultWindowHeight = 960;

// Prints "qevstore: message" to stderr and returns kExitFailure.
int fail(const std::string& message);

// check --audit: recomputes the audit trail's chain and prints what holds
// or the first row that breaks it (audit.cpp). An exit code.
int checkAuditTrail(Session& session);
// Writes changes that the host made outside the store's tables (node types,
// a repair's summary) into the audit trail, in a write transaction of their
// own; a store that refuses gets a note on stderr, the command goes on.
void recordInAudit(qev::db::Connection& store, const std::vector<AuditChange>& changes);

}  // namespace qevstore

#endif
