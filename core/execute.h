// Executing the module's writes: traced through the host's SQL trace, or
// directly, with the database error turned into a message.
#ifndef QEV_CORE_EXECUTE_H
#define QEV_CORE_EXECUTE_H

#include <sql.h>

#include <cstdint>

#include "core/context.h"

// The pSqlMode of qev_create that runs the writes through the trace; every
// other value runs them directly.
constexpr int32_t kTracedSqlMode = 1;

// Executes directly on the connection, without the trace. Returns 0, or -1
// with the driver's message in errText. Logs nothing.
int32_t gExecuteDirect(SQLHDBC database, const char* statement, char* errText, uint32_t errSize);

// Writes the statement to HOME/temp/run0.sql, hands it to the host's SQL
// trace, then executes it on the module's connection. Returns 0 when the
// statement ran (a message of the trace may stay in errText), -1 with the
// driver's message when the database rejected it (logged under
// "gTraceSQLwM", with the statement). A failing trace never stops the
// statement.
int32_t gTraceSQLwM(const ModuleContext& ctx, const char* tag, const char* statement, int32_t traceArg1,
                    int32_t traceArg2, char* errText, uint32_t errSize);

// gTraceSQLwM keeps the trace file open between statements; this closes it
// (the module's last close does).
void gCloseTraceFile();

// gTraceSQLwM(ctx, "pic_mode", statement, 0, 1, ...): all traced execution of the module.
int32_t gExecuteSQL(const ModuleContext& ctx, const char* statement, char* errText, uint32_t errSize);

// Traced (sqlMode kTracedSqlMode, gExecuteSQL) or direct (gExecuteDirect).
int32_t gExecuteInMode(const ModuleContext& ctx, const char* statement, int32_t sqlMode, char* errText,
                       uint32_t errSize);

#endif
