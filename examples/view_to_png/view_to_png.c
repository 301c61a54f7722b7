/*
 * view_to_png: a small host of the qev_lnt plug-in, built against the
 * installed package with pkg-config alone (see the Makefile beside it).
 *
 *   view_to_png HOME NODE VIEW OUT.png [WIDTHxHEIGHT [ODBC]]
 *
 * Opens the store of a home that `qevstore init` made (its SQLite file, or
 * the ODBC connection string given), loads the installed plug-in, and draws
 * view VIEW (0 tank, 1 rack, 2 box) of node NODE into a window of the
 * platform library, whose picture it writes as a PNG file at zlib's fastest
 * level, as `qevstore render` does.
 *
 * A host supplies the ten services the plug-in calls (qev/host_services.h)
 * and exports them, here by linking with -rdynamic. These answer simply:
 * everybody may do everything, every position has one colour and no icon.
 */
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <qev/host_services.h>
#include <qev/platform.h>
#include <qev/plugin_table.h>
#include <qev/qev_lnt.h>

#ifndef QEV_PLUGIN_DIR
#error "build with -DQEV_PLUGIN_DIR=\"$(pkg-config --variable=plugindir qev-host)\""
#endif

static char g_home[4096];

/* ---- the host services ---------------------------------------------------- */

const char* qev_sysfunc_gethomedir(void) { return g_home; }

void qev_sysfunc_writelog(const char* logFile, const char* functionName, const char* text) {
  FILE* f = logFile != NULL ? fopen(logFile, "a") : NULL;
  if (f == NULL) return;
  fprintf(f, "%s: %s\n", functionName != NULL ? functionName : "", text != NULL ? text : "");
  fclose(f);
}

int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t* unused) {
  (void)unused;
  *userId = 1;
  return 0;
}

int32_t qev_sysright_checkright(int32_t node, int32_t level, char* errText, uint32_t errSize) {
  (void)node, (void)level, (void)errText, (void)errSize;
  return 1;
}

const char* qev_lang_gettext(const char* catalogue, const char* key, const char* defaultText) {
  (void)catalogue, (void)key;
  return defaultText != NULL ? defaultText : "";
}

const char* qev_db_getdatetime(int64_t unixSeconds, int32_t zero) {
  static char text[32];
  const time_t t = (time_t)unixSeconds;
  struct tm parts;
  (void)zero;
  localtime_r(&t, &parts);
  strftime(text, sizeof text, "'%Y-%m-%d %H:%M:%S'", &parts);
  return text;
}

int32_t qev_tracefunc_sqlw(const char* tag, int32_t arg1, int32_t arg2, char* errText, uint32_t errSize) {
  (void)tag, (void)arg1, (void)arg2, (void)errText, (void)errSize;
  return 0;
}

int32_t qev_web_getstate(SQLHDBC database, int32_t node, char* text, uint32_t size) {
  (void)database, (void)node, (void)text, (void)size;
  return 0;
}

int32_t qev_scolor_getcolor(SQLHDBC database, int32_t node, int32_t showType, char* errText, uint32_t errSize) {
  (void)database, (void)node, (void)showType, (void)errText, (void)errSize;
  return 0x00E0F0E0; /* 0x00BBGGRR: pale green */
}

QevWindow* qev_mainwin_gethwnd(void) { return NULL; }

/* ---- the program ------------------------------------------------------------ */

static int fail(const char* what, const char* detail) {
  fprintf(stderr, "view_to_png: %s%s%s\n", what, detail != NULL ? ": " : "", detail != NULL ? detail : "");
  return 1;
}

static int fail_odbc(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  return fail(what, (const char*)message);
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    fprintf(stderr, "usage: view_to_png HOME NODE VIEW OUT.png [WIDTHxHEIGHT [ODBC]]\n");
    return 2;
  }
  snprintf(g_home, sizeof g_home, "%s", argv[1]);
  const int32_t node = atoi(argv[2]), view = atoi(argv[3]);
  const char* out = argv[4];
  int width = 1280, height = 960;
  if (argc > 5 && sscanf(argv[5], "%dx%d", &width, &height) != 2) return fail("bad size", argv[5]);

  char connect[4600];
  if (argc > 6)
    snprintf(connect, sizeof connect, "%s", argv[6]);
  else
    snprintf(connect, sizeof connect, "Driver=SQLite3;Database=%s/data/qevstore.db", g_home);

  /* The store: the plug-in works on an ODBC connection the host keeps open. */
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connect, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)))
    return fail_odbc("cannot connect to the store", SQL_HANDLE_DBC, dbc);

  /* The plug-in, from the package's plug-in folder. */
  const char* plugin = QEV_PLUGIN_DIR "/qev_lnt.so";
  void* library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return fail("cannot load the plug-in", dlerror());
  __typeof__(&qev_open) open_module = (__typeof__(&qev_open))dlsym(library, "qev_open");
  __typeof__(&qev_close) close_module = (__typeof__(&qev_close))dlsym(library, "qev_close");
  __typeof__(&qev_show) show = (__typeof__(&qev_show))dlsym(library, "qev_show");
  QevMicroformProc microform = (QevMicroformProc)dlsym(library, "qev_showmicroform");
  if (open_module == NULL || close_module == NULL || show == NULL || microform == NULL)
    return fail("the plug-in lacks an entry point", plugin);

  /* The plug-in table names the plug-ins that draw micro-forms: this one. */
  static unsigned char table[QEV_PLUGIN_TABLE_SIZE];
  qev_plugin_table_set(table, 0, "qev_lnt", microform);

  char err[256] = {0};
  if (open_module(dbc, table, err, sizeof err) != 0) return fail("qev_open", err);
  QevWindow* window = qev_window_create(width, height);
  int rc = 0;
  if (show(window, view, node, 0, err, sizeof err) != 0) {
    rc = fail("qev_show", err);
  } else if (!qev_window_save_png_level(window, out, 1)) {
    rc = fail("cannot write", out);
  } else {
    printf("%s\n", out);
  }
  qev_window_destroy(window);
  close_module(0, 0);
  dlclose(library);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return rc;
}
