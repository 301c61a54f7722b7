// Executing statements: the traced execution and direct execution with the
// database error turned into a message.
#ifndef QEV_DB_EXECUTE_H
#define QEV_DB_EXECUTE_H

#include <cstdint>

// Writes the statement to HOME/temp/run0.sql, hands it to the host's SQL
// trace, then executes it on the module's connection. Returns 0 when the
// statement ran (a message of the trace may stay in errText), -1 with the
// driver's message when the database rejected it. A failing trace never
// stops the statement.
int32_t gTraceSQLwM(const char* tag, const char* statement, int32_t traceArg1, int32_t traceArg2, char* errText,
                    uint32_t errSize);

// gTraceSQLwM("pic_mode", statement, 0, 1, ...): all traced execution of the module.
int32_t gExecuteSQL(const char* statement, char* errText, uint32_t errSize);

// Executes directly on the module's connection, without the trace. Returns 0,
// or -1 with the driver's message in errText. Logs nothing.
int32_t gExecuteDirect(const char* statement, char* errText, uint32_t errSize);

#endif
