// Node lists no host should write, given to every entry point that reads
// one: a line that is no number from 1 to 2^31 - 1 (0, a negative number, a
// number past 32 bits that would wrap onto another node, text) refuses the
// whole list with a message naming the line, at every depth, before
// anything changes; so do folders, devices and FIFOs, without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::ModuleTest;

namespace {

class NodeListRefusalTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    writeType("t2", "two,\n1,\n2,\nA,0,0,100,100,0,0,\nB,100,0,200,100,0,0,\n");
    const std::string ini = home->file("etc/qev_lnt.ini");
    qev_profile_write_string("SYSTEM", "TempNum", "1", ini.c_str());
    qev_profile_write_string("TempAttr1", "NAME", "t2", ini.c_str());
    // 1 (laid out) -> 1025, 1026; 1025 (laid out) -> 1027; 1050 empty.
    insertNode(1, 0, 0, " ", "t2", "qev_lnt");
    insertNode(1025, 1, 1, " ", "t2", "qev_lnt");
    insertNode(1026, 1, 2);
    insertNode(1027, 1025, 1);
    insertNode(1050, 0, 0);
    store->exec("insert into container_nodemax(num_id, num_max) values(1, 1050)");
    window = qev_window_create(300, 200);
    ASSERT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  }
  void TearDown() override {
    qev_window_destroy(window);
    ModuleTest::TearDown();
  }

  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& row : store->query("select num_node, num_fnode, num_out, num_rows, chr_otherattr"
                                        " from container_node order by num_node")) {
      std::string line;
      for (const auto& cell : row) line += cell.value_or("NULL") + "|";
      out.push_back(line);
    }
    return out;
  }

  // The calls that read a node list, each with a name for the messages.
  struct Reader {
    std::string name;
    std::function<int32_t(const std::string& path, char* err, uint32_t size)> call;
  };
  std::vector<Reader> readers() {
    std::vector<Reader> out;
    for (int32_t level = 0; level < 4; ++level)
      for (int32_t check = 0; check < 2; ++check)
        out.push_back({"qev_create level " + std::to_string(level) + (check ? " unchecked" : ""),
                       [=](const std::string& p, char* e, uint32_t s) {
                         return qev_create(p.c_str(), 1, level, check, 0, e, s);
                       }});
    out.push_back({"qev_delete", [](const std::string& p, char* e, uint32_t s) { return qev_delete(p.c_str(), e, s); }});
    out.push_back({"qev_setnodes", [this](const std::string& p, char* e, uint32_t s) {
                     return qev_setnodes(window, p.c_str(), e, s);
                   }});
    return out;
  }

  QevWindow* window = nullptr;
};

TEST_F(NodeListRefusalTest, ALineThatIsNoNodeNumberRefusesTheListAtEveryDepth) {
  const char* const badLines[] = {"0", "+0", "-5", "-2147483648", "2147483648", "4294968346", "4294967296",
                                  "99999999999999999999", "abc", "12abc", "1050 1050", "0x402"};
  const std::string list = home->file("temp/list");
  const std::vector<std::string> before = rows();
  for (const Reader& reader : readers()) {
    for (const char* bad : badLines) {
      // A good line first: nothing of the list may be done before the refusal.
      const std::string content = "1050\n\n" + std::string(bad) + "\n";
      home->write("temp/list", content);
      qev_setcurnode(window, -1, 0, 0);  // nothing selected
      char message[160] = {0};
      EXPECT_EQ(reader.call(list, message, sizeof message), -1) << reader.name << " of " << bad;
      EXPECT_EQ(std::string(message), "pNodefile line 3 is no node number (1 to 2147483647): \"" + std::string(bad) + "\"")
          << reader.name;
      EXPECT_EQ(rows(), before) << reader.name << " of " << bad;
      EXPECT_EQ(home->read("temp/list"), content) << reader.name << " of " << bad;
      int32_t current = 0;
      EXPECT_EQ(qev_getcurnode(window, &current, err, sizeof err), 0) << reader.name << ": a cell was selected";
    }
  }
  // The wrapped number names box 1050's 2^32 neighbour: 1050 keeps its row and nothing appears at 0.
  EXPECT_EQ(store->queryInt("select count(*) from container_node where num_node <= 0"), 0);
}

TEST_F(NodeListRefusalTest, FoldersDevicesAndFifosAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(home->file("temp/fifo").c_str(), 0644), 0);
  const std::vector<std::string> before = rows();
  for (const Reader& reader : readers()) {
    for (const std::string& path : {home->file("temp"), home->file("temp/fifo"), std::string("/dev/zero")}) {
      char message[160] = {0};
      EXPECT_EQ(reader.call(path, message, sizeof message), -1) << reader.name << " of " << path;
      EXPECT_STREQ(message, "pNodefile is not a regular file") << reader.name << " of " << path;
    }
  }
  EXPECT_EQ(rows(), before);
}

TEST_F(NodeListRefusalTest, BlankLinesKeepTheirMeaning) {
  // Creation and deletion skip them; qev_setnodes takes them for the empty cells.
  home->write("temp/list", " \n\t\n");
  EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, 0, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(home->read("temp/list"), "");
  home->write("temp/list", "\n \n");
  EXPECT_EQ(qev_delete(home->file("temp/list").c_str(), err, sizeof err), 0) << err;
  home->write("temp/list", "\n");
  EXPECT_GT(qev_setnodes(window, home->file("temp/list").c_str(), err, sizeof err), 1000) << err;
}

TEST_F(NodeListRefusalTest, AContainerListedTwiceIsNotLaidOutTwice) {
  const std::vector<std::string> before = rows();
  for (int32_t check = 0; check < 2; ++check) {
    home->write("temp/list", "1050\n2000\n1050\n");
    EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, check, 0, err, sizeof err), -1);
    EXPECT_STREQ(err, "pNodefile line 3 lists container 1050 a second time");
    EXPECT_EQ(rows(), before);
  }
}

}  // namespace
