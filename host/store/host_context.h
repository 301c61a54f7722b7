// What the reference host's services answer from: the home directory, the
// open store and its text encoding, the language of messages, the
// logged-in user and the main window.
#ifndef QEV_HOST_STORE_HOST_CONTEXT_H
#define QEV_HOST_STORE_HOST_CONTEXT_H

#include <sql.h>

#include <cstdint>
#include <string>

#include "host/store/catalogue.h"
#include "host/store/store_text.h"
#include "qev/platform.h"

namespace qevstore {

struct HostContext {
  std::string homeDir;
  SQLHDBC database = SQL_NULL_HDBC;
  StoreEncoding encoding = StoreEncoding::kGbk;
  Language language = Language::kEnglish;
  int32_t userId = 1;
  QevWindow* mainWindow = nullptr;
};

HostContext& context();

}  // namespace qevstore

#endif
