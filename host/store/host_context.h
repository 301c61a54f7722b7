// What the reference host's services answer from: the home directory, the
// open store and its text encoding, the language of messages, the
// logged-in user and the main window.
#ifndef QEV_HOST_STORE_HOST_CONTEXT_H
#define QEV_HOST_STORE_HOST_CONTEXT_H

#include <sql.h>

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "host/store/catalogue.h"
#include "host/store/colour_schemes.h"
#include "host/store/rights.h"
#include "host/store/store_text.h"
#include "qev/platform.h"

namespace qevstore {

struct HostContext {
  std::string homeDir;
  SQLHDBC database = SQL_NULL_HDBC;
  qev::db::Connection* store = nullptr;  // the connection database belongs to
  StoreEncoding encoding = StoreEncoding::kGbk;
  Language language = Language::kEnglish;
  int32_t userId = 1;
  QevWindow* mainWindow = nullptr;
  DrawingColours colours;
  // The rights service's answers within one drawing (DrawingScope).
  DrawingRights rights;
  bool drawingRights = false;
};

HostContext& context();

// While it lives, the colour service answers a drawing's positions from one
// query per container shown (DrawingColours caching), and the rights
// service from what it read for the drawing (DrawingRights); a host puts
// one around each full drawing (qev_show in mode 0), so that the next
// drawing reads the store afresh.
class DrawingScope {
 public:
  DrawingScope() {
    context().colours.setCaching(true);
    context().rights.clear();
    context().drawingRights = true;
  }
  ~DrawingScope() {
    context().colours.setCaching(false);
    context().drawingRights = false;
    context().rights.clear();
  }
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;
};

}  // namespace qevstore

#endif
