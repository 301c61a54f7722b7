// The fuzz targets' host: services, home, store and input reader.
#include "fuzz/fuzz_host.h"

#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qev/host_services.h"
#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"

namespace qevfuzz {
namespace {

// Holds the state that the fuzz targets and the module share for the life of the process: the
// service answers, the home directory, the ODBC connection and the plug-in table. A target resets
// the answers, fills the store and the home's files, opens the module and calls it; the module
// calls back into the C functions at the end, which answer from this object. A check that fails
// ends in fail(), which aborts. The connection and the home are made once, so a target has to
// clear rows and rewrite files itself between inputs.
Host theHost;

// Declared ahead because the constructor of Home registers it to run at exit.
void removeHome();

struct Home {
  std::string path;
  Home() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the path would start at the root folder.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qev_fuzz_XXXXXX";
    // mkdtemp writes the final name over the six X characters, so it needs a writable copy that
    // ends in a NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) fail("cannot make a home directory under %s", pattern.c_str());
    path = buffer.data();
    for (const char* dir : {"etc", "pic", "log", "temp", "data"}) ::mkdir((path + "/" + dir).c_str(), 0755);
    std::atexit(removeHome);
  }
};

Home& theHome() {
  // The exit handler is registered inside the constructor, so the destructor of a plain static
  // object would be registered later and run earlier, and removeHome would read a destroyed path.
  // A pointer has no destructor to run.
  static Home* h = new Home();  // kept to the end: removeHome runs at exit
  return *h;
}

void removeHome() {
  std::error_code ec;
  // The error_code form reports a failed removal in ec instead of throwing during exit; the result
  // is ignored.
  std::filesystem::remove_all(theHome().path, ec);
}

// The store's tables, with the columns the module reads and writes.
const char* const kSchema[] = {
    "create table container_node ("
    " num_node integer not null primary key, chr_name varchar(255), num_fnode integer, num_out integer,"
    " num_posinfnode integer, num_nodetype integer, chr_nodetypename varchar(255), dat_firstintime timestamp,"
    " dat_intime timestamp, num_inuserid integer, dat_lastouttime timestamp, num_lastoutuserid integer,"
    " num_rows integer, num_cols integer, num_rowstart integer, num_colstart integer, num_count integer,"
    " num_pos integer, num_posstart integer, num_displaytype integer, num_nexttype integer,"
    " chr_otherattr varchar(255), dat_create timestamp, dat_modify timestamp, num_createuserid integer,"
    " num_modifyuserid integer, num_outwait integer, num_outwaituserid integer, chr_spec varchar(255),"
    " num_amount integer, chr_memo varchar(255), chr_code varchar(255), num_fnode0 integer,"
    " num_fnode1 integer, num_fnode2 integer, num_fnode3 integer, chr_posinfnode varchar(255))",
    "create index container_node_fnode on container_node(num_fnode, num_posinfnode)",
    "create table container_nodemax (num_id integer, num_max integer)",
    ("create table sample_info (num_id integer not null primary key, num_node integer, chr_name varchar(255),"
     " chr_code varchar(255), num_deleted integer default 0, num_state integer default 0)"),
    "create index sample_info_node on sample_info(num_node)",
    "create table org_user_site (num_node integer, num_userid integer)",
    "create table org_zone_site (num_node integer, num_zoneid integer)",
    "create table org_right (num_userid integer, num_node integer, num_level integer)",
};
// Has to name each table that kSchema creates, because clear() empties just these. A table left
// out would carry its rows from one input into the next.
const char* const kTables[] = {"container_node", "container_nodemax", "sample_info",
                               "org_user_site",  "org_zone_site",     "org_right"};

// Reads the first diagnostic record only. Call it before the handle is freed, as the record goes
// with the handle.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[8] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  return "no diagnostics";
}

// Built on the first call and kept, so the pointer given to qev_open stays valid. Entries other
// than 0 stay zeroed.
std::vector<unsigned char>& pluginTable() {
  static std::vector<unsigned char> table = [] {
    std::vector<unsigned char> t(QEV_PLUGIN_TABLE_SIZE, 0);
    qev_plugin_table_set(t.data(), 0, "qev_lnt", qev_showmicroform);
    return t;
  }();
  return table;
}

}  // namespace

Host& host() { return theHost; }
// Call this before setting answers for an input, since it puts all of them back to their defaults.
void resetHost() {
  theHost = Host{};
  // The module keeps the main window it first gets for as long as it is
  // loaded, so every input has the same one.
  theHost.mainWindow = mainWindow();
}

// abort() runs no exit handlers, so after a failed check the home directory stays on disk with the
// files of that input. Callers rely on this not returning and go on without a check of their own.
void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("qev fuzz check failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

void trace(const char* format, ...) {
  // The environment is read at the first call only; setting the variable later has no effect.
  static const bool on = std::getenv("QEV_FUZZ_TRACE") != nullptr;
  if (!on) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

const std::string& home() { return theHome().path; }
std::string homeFile(const std::string& relative) { return home() + "/" + relative; }

// Replaces the whole content, so nothing of a longer file from an earlier input remains. With size
// 0 the file is left empty and data is not read.
void writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write %s", path.c_str());
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("short write to %s", path.c_str());
  // Buffered bytes may reach the file only on closing, so a full disk can show up here first.
  if (std::fclose(f) != 0) fail("cannot close %s", path.c_str());
}

// Passes the size along, so NUL bytes inside the text are written too.
void writeFile(const std::string& path, const std::string& text) { writeFile(path, text.data(), text.size()); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The result is ignored, so removing a file that does not exist is fine.
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

Store& Store::get() {
  static Store* store = new Store();  // the connection lives as long as the process
  return *store;
}

Store::Store() {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) fail("no ODBC environment");
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) fail("no ODBC connection handle");
  // An in-memory database lives only as long as its connection. Closing this one would lose the
  // tables, so the module and the targets' own queries share it.
  std::string connect = "Driver=SQLite3;Database=:memory:;SyncPragma=OFF";
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out,
                                        &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) fail("cannot connect to SQLite: %s", diagnostics(SQL_HANDLE_DBC, dbc_).c_str());
  for (const char* sql : kSchema) exec(sql);
}

bool Store::exec(const std::string& sql, bool mustSucceed) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) fail("no statement handle");
  const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // ODBC 3 may answer SQL_NO_DATA to a delete or update that touches no row. Without this, clear()
  // could abort on an empty table.
  const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  // The reason is read before the next line frees the statement it belongs to.
  std::string why = ok ? "" : diagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (!ok && mustSucceed) fail("%s: %s", sql.c_str(), why.c_str());
  return ok;
}

std::vector<std::vector<int64_t>> Store::ints(const std::string& sql, int64_t nullValue) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) fail("no statement handle");
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
    fail("%s: %s", sql.c_str(), diagnostics(SQL_HANDLE_STMT, stmt).c_str());
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  std::vector<std::vector<int64_t>> rows;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    std::vector<int64_t> row;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLBIGINT value = 0;
      SQLLEN indicator = 0;
      SQLGetData(stmt, c, SQL_C_SBIGINT, &value, 0, &indicator);
      // For NULL the driver sets only the indicator and leaves value at 0, so the indicator has to
      // decide.
      row.push_back(indicator == SQL_NULL_DATA ? nullValue : static_cast<int64_t>(value));
    }
    rows.push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return rows;
}

int64_t Store::one(const std::string& sql, int64_t fallback) {
  // The fallback doubles as the value for NULL. A min() over no rows gives one row holding NULL,
  // and so returns the fallback just as an empty result does.
  const auto rows = ints(sql, fallback);
  return rows.empty() || rows[0].empty() ? fallback : rows[0][0];
}

void Store::clear() {
  for (const char* table : kTables) exec(std::string("delete from ") + table);
}

// The type name is stored in chr_otherattr and the module name in chr_nodetypename. The node
// number is the primary key, so inserting one twice aborts the run.
void insertNode(int32_t node, int32_t parent, int32_t position, const std::string& typeName,
                const std::string& moduleName, const std::string& positionText, const int32_t ancestors[4]) {
  const int32_t none[4] = {0, 0, 0, 0};
  if (ancestors == nullptr) ancestors = none;
  auto quote = [](const std::string& s) {
    std::string q = "'";
    // Doubles each single quote, so that text from the fuzzer stays inside its SQL literal: a'b
    // becomes 'a''b'.
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  };
  // Seven numbers of at most 11 characters and six separators of two come to 89, which fits with
  // the final NUL.
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%d, %d, %d, %d, %d, %d, %d", node, parent, position, ancestors[0],
                ancestors[1], ancestors[2], ancestors[3]);
  Store::get().exec(
      "insert into container_node(num_node, num_fnode, num_posinfnode, num_fnode0, num_fnode1, num_fnode2,"
      " num_fnode3, chr_name, num_out, num_nodetype, chr_nodetypename, num_rows, num_cols, chr_otherattr,"
      " chr_posinfnode) values(" +
      std::string(numbers) + ", ' ', 2, 0, " + quote(moduleName) + ", 0, 0, " + quote(typeName) + ", " +
      quote(positionText) + ")");
}

void openModule() {
  // An empty UI backend: progress and message boxes do nothing and keep
  // nothing, so memory stays flat over millions of inputs.
  static const bool installed = [] {
    const QevUiBackend quiet{};
    qev_ui_install(&quiet);
    return true;
  }();
  (void)installed;
  char err[128] = {0};
  if (qev_open(Store::get().handle(), pluginTable().data(), err, sizeof err) != 0) fail("qev_open: %s", err);
}

void closeModule() { qev_close(0, 0); }

void keepModuleOpen() {
  // The comma expression runs openModule() once and then yields true. After a closeModule() this
  // does not open the module again, so a target should keep to one of the two ways.
  static const bool opened = (openModule(), true);
  (void)opened;
}

QevWindow* mainWindow() {
  // Never destroyed, because resetHost() hands out the same pointer for each input.
  static QevWindow* window = qev_window_create(64, 32);
  return window;
}

void checkErrText(const char* errText, uint32_t errSize, const char* call) {
  if (errSize == 0) return;
  // Searches exactly errSize bytes and so does not read past the buffer. A buffer the call never
  // wrote to can fail here too, unless the caller cleared it.
  if (std::memchr(errText, '\0', errSize) == nullptr) fail("%s left its error text without an end", call);
}

uint8_t Input::u8() { return p_ < end_ ? *p_++ : 0; }
uint16_t Input::u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
uint32_t Input::u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }

// The length byte is used up even when it is too large, and bytes beyond the cut stay for the next
// read. With max 3, the bytes 5, 'A', 'B' give a length of 5, cut to 3 and then to the 2 that are
// left: "AB".
std::string Input::text(size_t max) {
  size_t n = u8();
  if (n > max) n = max;
  if (n > left()) n = left();
  std::string s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return s;
}

std::string Input::rest() {
  std::string s(reinterpret_cast<const char*>(p_), left());
  // Later reads find the input at its end and give zeros.
  p_ = end_;
  return s;
}

const int32_t kHostileInts[] = {0,         1,          -1,          2,           7,          100,
                                255,       256,        1024,        1025,        32767,      32768,
                                65535,     65536,      1 << 20,     1 << 24,     1 << 30,    INT32_MAX - 1,
                                INT32_MAX, INT32_MIN,  INT32_MIN + 1, -32768,    -65536,     -(1 << 30)};
// The header declares the array without a size, so the count can be worked out only here, beside
// the definition.
const size_t kHostileIntCount = sizeof kHostileInts / sizeof kHostileInts[0];

// The first byte picks the kind: half of its values take a table entry, a quarter a small number
// from -64 to 191, and a quarter any 32-bit value. A first byte of 30 gives index 30 % 24 = 6,
// which is 255. Exhausted input gives index 0 and so the number 0.
int32_t hostileInt(Input& in) {
  const uint8_t how = in.u8();
  if (how < 128) return kHostileInts[how % kHostileIntCount];
  if (how < 192) return static_cast<int32_t>(in.u8()) - 64;
  return in.i32();
}

}  // namespace qevfuzz

// ---- the ten host services ---------------------------------------------------

using qevfuzz::host;

extern "C" {

const char* qev_sysfunc_gethomedir(void) { return qevfuzz::home().c_str(); }

// Either text may be null, and printing null with %s is undefined, so an empty text stands in.
void qev_sysfunc_writelog(const char*, const char* functionName, const char* text) {
  ++host().logLines;
  qevfuzz::trace("log %s: %s", functionName ? functionName : "", text ? text : "");
}

int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t*) {
  // A negative result imitates a failing service: the user number is left as the caller had it.
  if (host().userInfoResult < 0) return host().userInfoResult;
  if (userId != nullptr) *userId = host().userId;
  return host().userInfoResult;
}

int32_t qev_sysright_checkright(int32_t, int32_t, char* errText, uint32_t errSize) {
  if (host().right < 0 && errText != nullptr && errSize > 0) {
    // Clearing first and copying at most errSize - 1 bytes keeps the last byte a NUL at any size:
    // with errSize 4 the text is "no ".
    std::memset(errText, 0, errSize);
    std::strncpy(errText, "no right", errSize - 1);
  }
  return host().right;
}

const char* qev_lang_gettext(const char*, const char*, const char* defaultText) { return defaultText; }

// A fixed time makes the same input write the same rows on each run. The quotes are part of the
// text.
const char* qev_db_getdatetime(int64_t, int32_t) { return "'2026-12-22 13:08:18'"; }

int32_t qev_tracefunc_sqlw(const char*, int32_t, int32_t, char* errText, uint32_t errSize) {
  // Only a negative answer writes a message; with any other the caller's buffer stays untouched.
  if (host().traceResult < 0 && errText != nullptr && errSize > 0) {
    std::memset(errText, 0, errSize);
    std::strncpy(errText, "trace refused", errSize - 1);
  }
  return host().traceResult;
}

int32_t qev_web_getstate(SQLHDBC, int32_t, char*, uint32_t) { return host().state; }

int32_t qev_scolor_getcolor(SQLHDBC, int32_t node, int32_t, char*, uint32_t) {
  // Added and multiplied as unsigned, so that extreme node numbers wrap around instead of
  // overflowing a signed integer, which the sanitizer would report against the host. With
  // colourStep 1, node 3 gets 0x00E0F0E3.
  return static_cast<int32_t>(static_cast<uint32_t>(host().colour) +
                              static_cast<uint32_t>(host().colourStep) * static_cast<uint32_t>(node));
}

// Null until resetHost() has run, so call that before the module is opened.
QevWindow* qev_mainwin_gethwnd(void) { return host().mainWindow; }

}  // extern "C"
