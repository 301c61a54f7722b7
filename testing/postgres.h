// The PostgreSQL server that tests run on, when there is one: the variable
// that names it, and the connection-string rewrite that points a test at a
// database of its own there.
#ifndef QEV_TESTING_POSTGRES_H
#define QEV_TESTING_POSTGRES_H

#include <cctype>
#include <cstdlib>
#include <string>

namespace qev::testing {

// The variable that names a PostgreSQL server to test on: the ODBC
// connection string of a database there (scripts/test.sh starts a private
// server and sets it).
constexpr const char* kPostgresVariable = "QEV_TEST_POSTGRES";

// The connection string of that server; "" when the variable is not set.
inline std::string postgresServer() {
  const char* server = std::getenv(kPostgresVariable);
  return server != nullptr ? server : "";
}

// Why a test on PostgreSQL is skipped without a server.
inline std::string noPostgresReason() {
  return std::string(kPostgresVariable) + " is not set, so there is no PostgreSQL server to test on";
}

// Skips the test, saying why, when there is no server to test on.
#define QEV_SKIP_WITHOUT_POSTGRES()                                          \
  do {                                                                       \
    if (::qev::testing::postgresServer().empty())                            \
      GTEST_SKIP() << ::qev::testing::noPostgresReason();                    \
  } while (0)

// An ODBC connection string with key set to value: an attribute of that name
// (compared without regard to case) is replaced, else one is appended.
inline std::string connectionWith(const std::string& connection, const std::string& key, const std::string& value) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string result;
  bool replaced = false;
  size_t start = 0;
  while (start < connection.size()) {
    size_t end = connection.find(';', start);
    if (end == std::string::npos) end = connection.size();
    std::string part = connection.substr(start, end - start);
    const size_t eq = part.find('=');
    if (eq != std::string::npos && lower(part.substr(0, eq)) == lower(key)) {
      part = key + "=" + value;
      replaced = true;
    }
    if (!part.empty()) result += (result.empty() ? "" : ";") + part;
    start = end + 1;
  }
  if (!replaced) result += (result.empty() ? "" : ";") + key + "=" + value;
  return result;
}

}  // namespace qev::testing

#endif
