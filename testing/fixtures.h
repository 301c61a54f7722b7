// Shared test support: a temporary home directory, a fresh SQLite store
// through ODBC, and a fixture with the module open on both.
#ifndef QEV_TESTING_FIXTURES_H
#define QEV_TESTING_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "entry/module.h"
#include "testing/headless_ui.h"
#include "testing/postgres.h"
#include "testing/test_host.h"

namespace qev::testing {

// A new directory with etc/, pic/, log/ and temp/, removed with everything in it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void remove(const std::string& relative) const;

 private:
  std::string path_;
};

// A new SQLite store file with the module's tables (testing/module_schema.h), connected.
class FreshStore {
 public:
  explicit FreshStore(const std::string& path);
  qev::db::Connection& db() { return connection_; }
  SQLHDBC handle() const { return connection_.handle(); }
  // Executes and fails the test on error.
  void exec(const std::string& sql);
  std::optional<int64_t> queryInt(const std::string& sql) { return connection_.queryInt(sql); }
  qev::db::Rows query(const std::string& sql);

 private:
  qev::db::Connection connection_;
};

// Home, store and test host set up, and the module open on them.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inserts a container_node row with the given essentials (blanks elsewhere).
  void insertNode(int32_t node, int32_t parent, int32_t position, const std::string& name = " ",
                  const std::string& typeName = " ", const std::string& moduleName = " ");
  // Writes HOME/etc/qev_lnt_<type>.txt.
  void writeType(const std::string& type, const std::string& content);

  // The module that the entry points work on, and its parts.
  static Module& module() { return gModule(); }
  static ModuleContext& context() { return gModule().context(); }
  static NodeTable& nodes() { return gModule().nodes(); }
  static ViewBuffer& views() { return gModule().views(); }

  std::unique_ptr<TempHome> home;
  std::unique_ptr<FreshStore> store;
  std::vector<unsigned char> plugins;  // the host's plug-in table
  char err[128] = {0};
};

}  // namespace qev::testing

#endif
