// Shared test support.
#include "testing/fixtures.h"

#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"
#include "testing/module_schema.h"
#include "testing/scratch_dir.h"

namespace qev::testing {

// Gives each test its own directory tree, an SQLite store inside it and the module opened on that
// store's connection. ModuleTest::SetUp builds these in order of dependence, home, store, module,
// and TearDown undoes them in reverse. Setup failures in the constructors throw, while failed SQL
// in FreshStore is recorded as a test failure and the test goes on.
TempHome::TempHome() {
  path_ = makeScratchDir("qev_home");
  if (path_.empty()) throw std::runtime_error("cannot make a temporary home");
  for (const char* dir : {"etc", "pic", "log", "temp", "data"}) ::mkdir((path_ + "/" + dir).c_str(), 0755);
}

TempHome::~TempHome() {
  // With an error_code, remove_all reports failure without throwing, which matters in a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempHome::write(const std::string& relative, const std::string& content) const {
  std::ofstream out(file(relative), std::ios::binary);
  out << content;
}

// A file that cannot be opened reads as "", so use exists() to tell a missing file from an empty
// one.
std::string TempHome::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempHome::exists(const std::string& relative) const { return ::access(file(relative).c_str(), F_OK) == 0; }

void TempHome::remove(const std::string& relative) const {
  std::error_code ec;
  std::filesystem::remove_all(file(relative), ec);
}

FreshStore::FreshStore(const std::string& path) {
  std::string error;
  if (!createSqliteModuleStore(path, &error)) throw std::runtime_error("store: " + error);
  if (!connection_.connect(qev::db::sqliteConnectionString(path), &error))
    throw std::runtime_error("connect: " + error);
}

void FreshStore::exec(const std::string& sql) {
  std::string error;
  EXPECT_TRUE(connection_.exec(sql, &error)) << sql << ": " << error;
}

// After a failed query the test still runs on, so check the row count before indexing.
qev::db::Rows FreshStore::query(const std::string& sql) {
  qev::db::Rows rows;
  std::string error;
  EXPECT_TRUE(connection_.query(sql, &rows, &error)) << sql << ": " << error;
  return rows;
}

void ModuleTest::SetUp() {
  resetHost();
  qev::headlessReset();
  home = std::make_unique<TempHome>();
  host().homeDir = home->path();
  store = std::make_unique<FreshStore>(home->file("data/store.db"));
  // Zeroed entries at the table's full size; tests change them through plugins, whose buffer the
  // module is given below.
  plugins.assign(QEV_PLUGIN_TABLE_SIZE, 0);
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0) << err;
}

void ModuleTest::TearDown() {
  // Closed first, while the connection behind the handle from SetUp still exists.
  qev_close(0, 0);
  store.reset();
  home.reset();
}

void ModuleTest::insertNode(int32_t node, int32_t parent, int32_t position, const std::string& name,
                            const std::string& typeName, const std::string& moduleName) {
  std::ostringstream sql;
  // The four ancestor columns stay 0 even when parent is not; typeName lands in chr_otherattr and
  // moduleName in chr_nodetypename.
  sql << "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
         " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3,"
         " chr_posinfnode) values("
      << node << ", '" << name << "', " << parent << ", 0, " << position << ", 0, '" << moduleName << "', 0, 0, '"
      << typeName << "', 0, 0, 0, 0, ' ')";
  store->exec(sql.str());
}

void ModuleTest::writeType(const std::string& type, const std::string& content) {
  home->write("etc/qev_lnt_" + type + ".txt", content);
}

}  // namespace qev::testing
