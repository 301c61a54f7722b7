// What the reference host's services answer from: the home directory, the
// open store, the logged-in user and the main window.
#ifndef QEV_HOST_STORE_HOST_CONTEXT_H
#define QEV_HOST_STORE_HOST_CONTEXT_H

#include <sql.h>

#include <cstdint>
#include <string>

#include "qev/platform.h"

namespace qevstore {

struct HostContext {
  std::string homeDir;
  SQLHDBC database = SQL_NULL_HDBC;
  int32_t userId = 1;
  QevWindow* mainWindow = nullptr;
};

HostContext& context();

}  // namespace qevstore

#endif
