// Traced and direct execution of statements on the module's connection.
#include "db/execute.h"

#include <cstdio>

#include "db/odbc.h"
#include "lifecycle/config.h"
#include "lifecycle/host_calls.h"
#include "lifecycle/module_state.h"
#include "lifecycle/text.h"

// Runs statements on gState.database and turns a DbError into -1 with its message in errText.
// gExecuteSQL passes a fixed tag to gTraceSQLwM, which writes the statement to a trace file, calls
// qev_tracefunc_sqlw and then executes through gExecuteDirect. Trace failures are logged without
// stopping the execution, whose outcome alone decides the return value.
int32_t gExecuteDirect(const char* statement, char* errText, uint32_t errSize) {
  try {
    qev::db::executeDirect(gState.database, statement);
    return 0;
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    return -1;
  }
}

int32_t gTraceSQLwM(const char* tag, const char* statement, int32_t traceArg1, int32_t traceArg2, char* errText,
                    uint32_t errSize) {
  char path[256];
  gHomePath(path, sizeof path, "temp/run0.sql");
  // Mode "w" truncates, so the file holds just the latest statement.
  FILE* trace = std::fopen(path, "w");
  if (trace == nullptr) {
    gSetError(errText, errSize, "Open file run0.sql error");
    gLog("gTraceSQLwM", errText);
  } else {
    std::fputs(statement, trace);
    // Closed before the trace call, so the buffered text has been handed to the file by then.
    std::fclose(trace);
    if (qev_tracefunc_sqlw(tag, traceArg1, traceArg2, errText, errSize) < 0) {
      gLog("gTraceSQLwM", "qev_tracefunc_sqlw error");
      gLog("gTraceSQLwM", errText);
      gLog("gTraceSQLwM", statement);
    }
  }
  if (gExecuteDirect(statement, errText, errSize) == 0) return 0;
  gLog("gTraceSQLwM", errText);
  gLog("gTraceSQLwM", statement);
  return -1;
}

int32_t gExecuteSQL(const char* statement, char* errText, uint32_t errSize) {
  return gTraceSQLwM("pic_mode", statement, 0, 1, errText, errSize);
}
