// The reference host's implementation of the ten host services.
//  - log: one timestamped line per call in the file the module names;
//  - rights: from the store's org_right table (a user's row on a node or its
//    nearest ancestor; without any row the user may do everything);
//  - colours and state icons: from what the positions hold (sample_info);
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
#include "host/store/colours.h"
#include "host/store/host_context.h"
#include "qev/host_services.h"

namespace qevstore {

HostContext& context() {
  static HostContext instance;
  return instance;
}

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
  FILE* f = std::fopen(logFile, "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s %s: %s\n", qevstore::localTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S").c_str(),
               functionName ? functionName : "", text ? text : "");
  std::fclose(f);
}

int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t*) {
  *userId = context().userId;
  return 0;
}

int32_t qev_sysright_checkright(int32_t node, int32_t level, char* errText, uint32_t errSize) {
  // Walk from the node up to the root; the nearest row for this user decides.
  const SQLHDBC db = context().database;
  if (db == SQL_NULL_HDBC) {
    qevstore::putText(errText, errSize, "checkright: no store connection");
    return -1;
  }
  const std::string user = std::to_string(context().userId);
  int32_t current = node;
  for (int depth = 0; depth < 64; ++depth) {
    qev::db::Rows granted;
    try {
      granted = qev::db::queryRows(db, "select num_level from org_right where num_userid = " + user +
                                           " and num_node = " + std::to_string(current));
    } catch (const qev::db::DbError&) {
      qevstore::putText(errText, errSize, "checkright: cannot read org_right");
      return -1;
    }
    if (!granted.empty()) {
      const int32_t levelGranted = granted[0].at(0) ? std::atoi(granted[0][0]->c_str()) : 0;
      return levelGranted >= level ? 1 : 0;
    }
    if (current == 0) break;
    int32_t parent = 0;
    if (!qevstore::queryInts(db, "select num_fnode from container_node where num_node = " + std::to_string(current),
                             &parent, nullptr, nullptr))
      break;
    current = parent;
  }
  return 1;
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
  FILE* out = std::fopen((home + "/log/qev_sqltrace.log").c_str(), "a");
  if (out == nullptr) {
    std::fclose(in);
    qevstore::putText(errText, errSize, "qev_tracefunc_sqlw: cannot write the trace log");
    return -1;
  }
  std::fprintf(out, "%s [%s] ", qevstore::localTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S").c_str(),
               tag ? tag : "");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fputc('\n', out);
  std::fclose(in);
  std::fclose(out);
  return 0;
}

int32_t qev_web_getstate(SQLHDBC database, int32_t node, char*, uint32_t) {
  // 1: a sample sits at the node; 2: a sample there is waiting to go out.
  int32_t count = 0, waiting = 0;
  if (node == 0 || !qevstore::queryInts(database,
                                        "select count(*), sum(case when num_state = 2 then 1 else 0 end)"
                                        " from sample_info where num_node = " + std::to_string(node) +
                                            " and num_deleted = 0 and (num_state = 1 or num_state = 2)",
                                        &count, &waiting, nullptr))
    return 0;
  if (count == 0) return 0;
  return waiting > 0 ? 2 : 1;
}

int32_t qev_scolor_getcolor(SQLHDBC database, int32_t node, int32_t showType, char* errText, uint32_t errSize) {
  // By what the position holds, in the colour scheme of the show type (see
  // colours.h): empty, a sample, or a layout of its own.
  using qevstore::PositionContent;
  if (node == 0) return static_cast<int32_t>(qevstore::positionColour(showType, PositionContent::kEmpty));
  int32_t samples = 0;
  std::string error;
  if (!qevstore::queryInts(database,
                           "select count(*) from sample_info where num_node = " + std::to_string(node) +
                               " and num_deleted = 0 and (num_state = 1 or num_state = 2)",
                           &samples, nullptr, &error)) {
    qevstore::putText(errText, errSize, "qev_scolor_getcolor: " + error);
    return -1;
  }
  if (samples > 0) return static_cast<int32_t>(qevstore::positionColour(showType, PositionContent::kSample));
  int32_t children = 0;
  qevstore::queryInts(database, "select count(*) from container_node where num_fnode = " + std::to_string(node),
                      &children, nullptr, nullptr);
  return static_cast<int32_t>(
      qevstore::positionColour(showType, children > 0 ? PositionContent::kLaidOut : PositionContent::kEmpty));
}

QevWindow* qev_mainwin_gethwnd(void) { return context().mainWindow; }

}  // extern "C"
