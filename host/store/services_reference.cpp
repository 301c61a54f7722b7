// The reference host's implementation of the ten host services.
//  - log: one timestamped line per call in the file the module names,
//    rotated at a size cap, repeated lines counted (log_file.h);
//  - rights: from the store's org_right table (host/store/rights.h);
//  - colours: how full a container is, or a tube's sample's state, in the
//    scheme that the show type selects (host/store/colour_schemes.h); state
//    icons from what the positions hold (sample_info);
//  - messages: the catalogue of catalogue.h (English, or the system's
//    texts under a Chinese locale);
//  - the date-time literal of the connected engine;
//  - the SQL trace: the statement of HOME/temp/run0.sql appended to
//    HOME/log/qev_sqltrace.log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "db/connection.h"
#include "host/store/host_context.h"
#include "host/store/log_file.h"
#include "host/store/rights.h"
#include "qev/host_services.h"

namespace qevstore {

HostContext& context() {
  static HostContext instance;
  return instance;
}

namespace {

// The log files of this process, with the policy of the home it works in
// (read at the first line).
LogWriter& logWriter() {
  static LogWriter writer(homeLogPolicy(context().homeDir));
  return writer;
}

}  // namespace

namespace {

void putText(char* out, uint32_t size, const std::string& text) {
  if (out == nullptr || size == 0) return;
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min<size_t>(text.size(), size - 1));
}

std::string localTime(time_t t, const char* format) {
  struct tm parts {};
  localtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// The first row of a query of integer columns (up to two), NULL read as 0;
// false when the query fails (with the driver's message in error) or gives
// no row.
bool queryInts(SQLHDBC db, const std::string& sql, int32_t* a, int32_t* b, std::string* error) {
  qev::db::Rows rows;
  try {
    rows = qev::db::queryRows(db, sql);
  } catch (const qev::db::DbError& e) {
    if (error) *error = e.what();
    return false;
  }
  if (rows.empty()) return false;
  auto column = [&rows](size_t c) { return c < rows[0].size() && rows[0][c] ? std::atoi(rows[0][c]->c_str()) : 0; };
  *a = column(0);
  if (b != nullptr) *b = column(1);
  return true;
}

}  // namespace
}  // namespace qevstore

using qevstore::context;

extern "C" {

const char* qev_sysfunc_gethomedir(void) { return context().homeDir.c_str(); }

void qev_sysfunc_writelog(const char* logFile, const char* functionName, const char* text) {
  if (logFile == nullptr) return;
  qevstore::logWriter().write(logFile, functionName ? functionName : "", text ? text : "", std::time(nullptr));
}

int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t*) {
  *userId = context().userId;
  return 0;
}

int32_t qev_sysright_checkright(int32_t node, int32_t level, char* errText, uint32_t errSize) {
  qev::db::Connection* store = context().store;
  if (store == nullptr || store->handle() == SQL_NULL_HDBC) {
    qevstore::putText(errText, errSize, "checkright: no store connection");
    return -1;
  }
  qevstore::Right right;
  std::string error;
  const bool read = context().drawingRights
                        ? context().rights.rightOf(*store, context().userId, node, &right, &error)
                        : qevstore::rightOf(*store, context().userId, node, &right, &error);
  if (!read) {
    qevstore::putText(errText, errSize, "checkright: cannot read org_right: " + error);
    return -1;
  }
  return right.level >= level ? 1 : 0;
}

const char* qev_lang_gettext(const char*, const char* key, const char* defaultText) {
  return qevstore::catalogueText(key, defaultText, context().language, context().encoding);
}

const char* qev_db_getdatetime(int64_t unixSeconds, int32_t) {
  // A quoted local-time literal; SQLite keeps it as the text written, and
  // PostgreSQL and SQL Server read this form as a timestamp.
  static std::string text;
  text = "'" + qevstore::localTime(static_cast<time_t>(unixSeconds), "%Y-%m-%d %H:%M:%S") + "'";
  return text.c_str();
}

int32_t qev_tracefunc_sqlw(const char* tag, int32_t, int32_t, char* errText, uint32_t errSize) {
  const std::string home = context().homeDir;
  FILE* in = std::fopen((home + "/temp/run0.sql").c_str(), "r");
  if (in == nullptr) {
    qevstore::putText(errText, errSize, "qev_tracefunc_sqlw: run0.sql not found");
    return -1;
  }
  std::string entry = qevstore::localTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S") + " [" + (tag ? tag : "") + "] ";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) entry.append(buffer, n);
  std::fclose(in);
  if (!qevstore::logWriter().appendRotated(home + "/log/qev_sqltrace.log", entry + "\n")) {
    qevstore::putText(errText, errSize, "qev_tracefunc_sqlw: cannot write the trace log");
    return -1;
  }
  return 0;
}

int32_t qev_web_getstate(SQLHDBC database, int32_t node, char*, uint32_t) {
  // A tube position: 1 when a sample sits at it, 2 when that sample is
  // waiting to go out.
  int32_t count = 0, waiting = 0;
  const std::string n = std::to_string(node);
  if (node == 0 || !qevstore::queryInts(database,
                                        "select count(*), sum(case when num_state = 2 then 1 else 0 end)"
                                        " from sample_info where num_node = " + n +
                                            " and num_deleted = 0 and (num_state = 1 or num_state = 2)",
                                        &count, &waiting, nullptr))
    return 0;
  if (count > 0) return waiting > 0 ? 2 : 1;
  // A box or a rack (the views draw the icon on those): 2 when a sample in
  // its tube positions waits to go out, so that the icon marks where to go;
  // none otherwise, since the colour already says how full it is.
  if (!qevstore::queryInts(database,
                           "select count(*) from sample_info s, container_node t where s.num_node = t.num_node"
                           " and s.num_deleted = 0 and s.num_state = 2 and (t.num_fnode = " + n +
                               " or t.num_fnode in (select num_node from container_node where num_fnode = " + n + "))",
                           &waiting, nullptr, nullptr))
    return 0;
  return waiting > 0 ? 2 : 0;
}

int32_t qev_scolor_getcolor(SQLHDBC database, int32_t node, int32_t showType, char* errText, uint32_t errSize) {
  qev::db::Connection* store = context().store;
  if (store == nullptr || store->handle() != database || database == SQL_NULL_HDBC) {
    qevstore::putText(errText, errSize, "qev_scolor_getcolor: not the session's store connection");
    return -1;
  }
  std::string error;
  QevColour colour = 0;
  if (!context().colours.colour(*store, node, showType, &colour, &error)) {
    qevstore::putText(errText, errSize, "qev_scolor_getcolor: " + error);
    return -1;
  }
  return static_cast<int32_t>(colour);
}

QevWindow* qev_mainwin_gethwnd(void) { return context().mainWindow; }

}  // extern "C"
