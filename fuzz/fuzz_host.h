// What every fuzz target shares: a host that supplies the ten host services
// with answers the target sets, a home directory made once per process, a
// SQLite store reached over ODBC and emptied between inputs, the module
// opened and closed around each input, and a reader that takes values from
// the fuzzer's bytes.
//
// Only the module's entry points (qev/qev_lnt.h) and the platform's public
// calls (qev/platform.h) are used, so the targets do not depend on how the
// module is organised inside.
#ifndef QEV_FUZZ_FUZZ_HOST_H
#define QEV_FUZZ_FUZZ_HOST_H

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace qevfuzz {

// The answers of the host services. Reset to these values by resetHost().
struct Host {
  int32_t userInfoResult = 0;
  int32_t userId = 7;
  int32_t right = 1;            // qev_sysright_checkright: 1 granted
  int32_t colour = 0x00E0F0E0;  // qev_scolor_getcolor
  int32_t colourStep = 0;       // added per node number, so neighbours differ
  int32_t state = 0;            // qev_web_getstate
  int32_t traceResult = 0;      // qev_tracefunc_sqlw
  QevWindow* mainWindow = nullptr;
  int64_t logLines = 0;  // counted, not kept
};

Host& host();
void resetHost();

// Prints the reason and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// With QEV_FUZZ_TRACE set, prints a line about a call to stderr (for
// finding out what a kept input does); else nothing.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process's home directory (etc/, pic/, log/, temp/, data/), made on the
// first call and removed when the process ends.
const std::string& home();
std::string homeFile(const std::string& relative);
void writeFile(const std::string& path, const void* data, size_t size);
void writeFile(const std::string& path, const std::string& text);
// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
void removeFile(const std::string& path);

// The store: one in-memory SQLite database with the tables the module uses,
// connected once per process.
class Store {
 public:
  static Store& get();
  SQLHDBC handle() const { return dbc_; }
  // Executes a statement; aborts when it fails and mustSucceed is set.
  bool exec(const std::string& sql, bool mustSucceed = true);
  // Every row of a query as integers (NULL as nullValue). Aborts on failure.
  std::vector<std::vector<int64_t>> ints(const std::string& sql, int64_t nullValue = INT64_MIN);
  // The first column of the first row; fallback without a row or for NULL.
  int64_t one(const std::string& sql, int64_t fallback);
  // Deletes every row of every table.
  void clear();

 private:
  Store();
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Inserts a container row with the essentials the module reads.
void insertNode(int32_t node, int32_t parent, int32_t position, const std::string& typeName,
                const std::string& moduleName, const std::string& positionText = " ",
                const int32_t ancestors[4] = nullptr);

// qev_open on the store with a plug-in table whose entry 0 is this module
// (so children laid out by it are drawn by its micro-form); aborts when the
// open fails. closeModule() is the matching qev_close.
void openModule();
void closeModule();
// Opens the module at the first call and leaves it open. A first qev_open
// allocates and clears a node table of some 30 MB, which would cost more
// than most inputs; targets whose calls read their settings afresh keep
// the module open instead.
void keepModuleOpen();

// The host's main window, made once (it receives the progress messages).
QevWindow* mainWindow();

// Checks that an error buffer still ends in a NUL within its size.
void checkErrText(const char* errText, uint32_t errSize, const char* call);

// Takes values from the front of the fuzzer's input; past its end every
// value is 0 and every text empty.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // A value in 0 .. n-1 (n > 0).
  uint32_t below(uint32_t n) { return n == 0 ? 0 : (n <= 256 ? u8() % n : u32() % n); }
  // One of the values of the table.
  template <typename T, size_t N>
  T pick(const T (&table)[N]) {
    return table[below(N)];
  }
  // Up to max bytes, the first byte giving the length.
  std::string text(size_t max);
  // Everything that is left.
  std::string rest();

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Integers worth trying wherever a number is read: zero, signs, the ends of
// the 32-bit range, values past them once wrapped, and numbers near the
// limits that geometry scales.
extern const int32_t kHostileInts[];
extern const size_t kHostileIntCount;
int32_t hostileInt(Input& in);

}  // namespace qevfuzz

#endif
