// The reference host's implementation of the ten host services.
//  - log: one timestamped line per call in the file the module names;
//  - rights: from the store's org_right table (a user's row on a node or its
//    nearest ancestor; without any row the user may do everything);
//  - colours and state icons: from what the positions hold (sample_info);
//  - the date-time literal of the connected engine;
//  - the SQL trace: the statement of HOME/temp/run0.sql appended to
//    HOME/log/qev_sqltrace.log.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host_context.h"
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

// Runs a query with one integer parameter and returns the first row's
// integer columns (up to two); false when the query fails or has no row.
bool queryInts(SQLHDBC db, const char* sql, int32_t param, int32_t* a, int32_t* b, std::string* error) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (db == SQL_NULL_HDBC || SQLAllocHandle(SQL_HANDLE_STMT, db, &stmt) != SQL_SUCCESS) {
    if (error) *error = "no store connection";
    return false;
  }
  SQLLEN ind = 0;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, &ind);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  bool found = false;
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    SQLLEN ia = 0, ib = 0;
    int32_t va = 0, vb = 0;
    SQLBindCol(stmt, 1, SQL_C_SLONG, &va, 0, &ia);
    if (b != nullptr) SQLBindCol(stmt, 2, SQL_C_SLONG, &vb, 0, &ib);
    rc = SQLFetch(stmt);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      found = true;
      *a = ia == SQL_NULL_DATA ? 0 : va;
      if (b != nullptr) *b = ib == SQL_NULL_DATA ? 0 : vb;
    }
  } else if (error) {
    SQLCHAR state[6], text[512] = {0};
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len);
    *error = reinterpret_cast<char*>(text);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return found;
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
  static const char* kRight = "select num_level from org_right where num_userid = ? and num_node = ?";
  static const char* kParent = "select num_fnode from container_node where num_node = ?";
  SQLHDBC db = context().database;
  int32_t current = node;
  for (int depth = 0; depth < 64; ++depth) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (db == SQL_NULL_HDBC || SQLAllocHandle(SQL_HANDLE_STMT, db, &stmt) != SQL_SUCCESS) {
      qevstore::putText(errText, errSize, "checkright: no store connection");
      return -1;
    }
    int32_t user = context().userId, at = current, granted = 0;
    SQLLEN i1 = 0, i2 = 0, ig = 0;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &user, 0, &i1);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &at, 0, &i2);
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kRight)), SQL_NTS);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      qevstore::putText(errText, errSize, "checkright: cannot read org_right");
      return -1;
    }
    SQLBindCol(stmt, 1, SQL_C_SLONG, &granted, 0, &ig);
    rc = SQLFetch(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return granted >= level ? 1 : 0;
    if (current == 0) break;
    int32_t parent = 0;
    if (!qevstore::queryInts(db, kParent, current, &parent, nullptr, nullptr)) break;
    current = parent;
  }
  return 1;
}

const char* qev_lang_gettext(const char*, const char*, const char* defaultText) {
  return defaultText == nullptr ? "" : defaultText;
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
  static const char* kSql =
      "select count(*), sum(case when num_state = 2 then 1 else 0 end) from sample_info"
      " where num_node = ? and num_deleted = 0 and (num_state = 1 or num_state = 2)";
  if (node == 0 || !qevstore::queryInts(database, kSql, node, &count, &waiting, nullptr)) return 0;
  if (count == 0) return 0;
  return waiting > 0 ? 2 : 1;
}

int32_t qev_scolor_getcolor(SQLHDBC database, int32_t node, int32_t, char* errText, uint32_t errSize) {
  // Empty position: pale green; a position holding a sample: orange; a
  // container with a layout of its own: pale blue; a position with children: light steel.
  if (node == 0) return 0x00E0F0E0;
  int32_t samples = 0;
  std::string error;
  static const char* kSamples =
      "select count(*) from sample_info where num_node = ? and num_deleted = 0 and (num_state = 1 or num_state = 2)";
  if (!qevstore::queryInts(database, kSamples, node, &samples, nullptr, &error)) {
    qevstore::putText(errText, errSize, "qev_scolor_getcolor: " + error);
    return -1;
  }
  if (samples > 0) return 0x003C9CF0;
  int32_t children = 0;
  static const char* kChildren = "select count(*) from container_node where num_fnode = ?";
  qevstore::queryInts(database, kChildren, node, &children, nullptr, nullptr);
  return children > 0 ? 0x00F0D8B0 : 0x00E0F0E0;
}

QevWindow* qev_mainwin_gethwnd(void) { return context().mainWindow; }

}  // extern "C"
