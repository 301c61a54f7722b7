// Files the module writes on a full disk: every write, flush and close is
// checked, a failure is -1 with the reason, and the node list that
// qev_create would replace keeps its old content.
//
// The full disk is a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored):
// a write past it fails with EFBIG after the bytes below it are written,
// as a filling disk cuts a file. The store is in memory, so only the
// module's own files meet the limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"
#include "testing/module_schema.h"

using qev::testing::ModuleTest;

namespace {

// Files may not grow past `bytes` while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

class FullDiskTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    std::string error;
    ASSERT_TRUE(memory.connect("Driver=SQLite3;Database=:memory:", &error)) << error;
    ASSERT_TRUE(qev::testing::createModuleSchema(memory, &error)) << error;
    qev_close(0, 0);
    ASSERT_EQ(qev_open(memory.handle(), plugins.data(), err, sizeof err), 0) << err;
    writeType("t3", "three,\n1,\n3,\nA,0,0,10,10,0,0,\nB,10,0,20,10,0,0,\nC,20,0,30,10,0,0,\n");
    const std::string ini = home->file("etc/qev_lnt.ini");
    qev_profile_write_string("SYSTEM", "TempNum", "1", ini.c_str());
    qev_profile_write_string("TempAttr1", "NAME", "t3", ini.c_str());
  }

  qev::db::Connection memory;
};

TEST_F(FullDiskTest, EveryFileTheModuleWritesReportsAFailedWrite) {
  // Twenty containers: sixty children, some 300 bytes of list.
  std::string list;
  for (int n = 1; n <= 20; ++n) list += std::to_string(n) + "\n";
  const std::string listPath = home->file("temp/list");
  struct Case {
    const char* what;
    int32_t sqlMode;
    const char* message;  // the start of it
  } cases[] = {
      {"the temporary list", 0, "pNodefile tempfile write error: "},
      {"the trace of a traced layout", 1, "Write file run0.sql error: File too large"},
  };
  for (const Case& c : cases) {
    home->write("temp/list", list);
    memory.exec("delete from container_node");
    home->remove("temp/run0.sql");
    int32_t result;
    {
      FileSizeLimit full(100);
      result = qev_create(listPath.c_str(), 1, 0, 0, c.sqlMode, err, sizeof err);
    }
    EXPECT_EQ(result, -1) << c.what;
    EXPECT_EQ(std::string(err).rfind(c.message, 0), 0u) << c.what << ": " << err;
    EXPECT_EQ(home->read("temp/list"), list) << c.what << ": the list must keep its old content";
  }
  // The temporary list's message names the file and the reason.
  home->write("temp/list", list);
  memory.exec("delete from container_node");
  {
    FileSizeLimit full(100);
    ASSERT_EQ(qev_create(listPath.c_str(), 1, 0, 0, 0, err, sizeof err), -1);
  }
  EXPECT_NE(std::strstr(err, "qev_lnt.tmp"), nullptr) << err;
  EXPECT_NE(std::strstr(err, ": File too large"), nullptr) << err;
}

TEST_F(FullDiskTest, TheSelectionWrittenToAFullDiskIsAFailure) {
  memory.exec(
      "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
      " chr_nodetypename, num_rows, num_cols, chr_otherattr) values(1, ' ', 0, 2, 0, 0, 'qev_lnt', 3, 1, 't3')");
  QevWindow* window = qev_window_create(300, 200);
  ASSERT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  ASSERT_GT(qev_setcurnode(window, 0, 0, 0), 0);
  EXPECT_EQ(qev_getnodes(window, "/dev/full", err, sizeof err), -1);
  EXPECT_STREQ(err, "Write pNodefile error: No space left on device");
  qev_window_destroy(window);
}

}  // namespace
