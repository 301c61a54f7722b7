// Opening a result set the way every reader of the module does, with each
// way it can fail turned into a message by the error-buffer rule.
#ifndef QEV_CORE_RECORDSET_H
#define QEV_CORE_RECORDSET_H

#include <sql.h>

#include <cstdint>
#include <memory>
#include <new>

#include "core/messages.h"
#include "core/text.h"
#include "db/odbc.h"

// Creates the recordset R on the connection and opens it on the statement.
// Returns the open recordset, or nullptr with the reason in errText: "No
// memory!" when the object cannot be made, openFailText when the open
// reports failure, the driver's message when it throws. Logs nothing.
template <class R>
std::unique_ptr<R> gOpenRecordset(SQLHDBC database, const char* statement, char* errText, uint32_t errSize,
                                  const char* openFailText = "Open recordset error") {
  std::unique_ptr<R> rs(new (std::nothrow) R(database));
  if (!rs) {
    gSetError(errText, errSize, kNoMemoryMessage);
    return nullptr;
  }
  try {
    if (!rs->open(statement)) {
      gSetError(errText, errSize, openFailText);
      return nullptr;
    }
  } catch (const qev::db::DbError& e) {
    gSetError(errText, errSize, e.what());
    return nullptr;
  } catch (const std::bad_alloc&) {
    gSetError(errText, errSize, kNoMemoryMessage);
    return nullptr;
  }
  return rs;
}

#endif
