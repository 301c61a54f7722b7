// Texts that do not fit the module's fixed buffers are refused with a
// message before anything is written, instead of being cut: the home
// directory's path, type and module names, the host's date-time text, and
// a TempNum that has no next number. Driver messages reach the caller
// whole, as far as the caller's buffer goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// Feeds the module texts and numbers past its limits and checks that a call is refused with its
// message and without side effects. The helpers put a temporary type into the settings file and
// take a snapshot of the store. A test then calls an entry point and compares the result, the
// message, and the file or snapshot with the state before the call. The fixture's module is
// already open, so the test of opening closes it first.
class TextLimitsTest : public ModuleTest {
 protected:
  std::string ini() const { return home->file("etc/qev_lnt.ini"); }
  std::string value(const char* section, const char* key) {
    char out[300];
    qev_profile_get_string(section, key, "<none>", out, sizeof out, ini().c_str());
    return out;
  }
  void makeTempType(const std::string& name) {
    // The file goes by the first 31 characters while NAME below keeps the full text. With a name
    // of 32 characters, the file a cut name would lead to exists, so a refusal cannot come from a
    // missing file.
    writeType(name.substr(0, 31), "t,\n1,\n1,\nA,0,0,10,10,0,0,\n");
    qev_profile_write_string("SYSTEM", "TempNum", "1", ini().c_str());
    qev_profile_write_string("TempAttr1", "NAME", name.c_str(), ini().c_str());
  }
  // Snapshot for comparing the store before and after a call. It shows rows added, removed or
  // changed in these three columns; NULL and an empty text look the same.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& row : store->query("select num_node, num_fnode, chr_otherattr from container_node order by 1"))
      out.push_back(row[0].value_or("") + "|" + row[1].value_or("") + "|" + row[2].value_or(""));
    return out;
  }
};

TEST_F(TextLimitsTest, AHomePathLongerThan127CharactersRefusesTheFirstOpen) {
  qev_close(0, 0);
  std::string deep = home->path();
  while (deep.size() < 128) deep += "/d";
  // The loop adds two characters at a time and can overshoot by one: a home of 41 characters
  // reaches 129 and is cut to 128.
  deep.resize(128);
  // The folder of the path cut to 127 characters is made too, so that a module that cut the path
  // would find a place to write.
  ASSERT_EQ(std::system(("mkdir -p " + deep + "/etc " + deep.substr(0, 127) + "/etc").c_str()), 0);
  host().homeDir = deep;
  host().log.clear();
  EXPECT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), -1);
  EXPECT_STREQ(err, "The home directory's path is longer than 127 characters");
  EXPECT_TRUE(host().log.empty()) << "nothing is written into the cut folder";
  char message[128] = {0};
  // The refused open must leave the module closed, which another entry point confirms.
  EXPECT_EQ(qev_getnostrbypos(1, 0, nullptr, 0, message, sizeof message), -1);
  EXPECT_STREQ(message, "Module not open!");
  // 127 characters still fit.
  host().homeDir = deep.substr(0, 127);
  EXPECT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0) << err;
}

TEST_F(TextLimitsTest, AttrRefusesWhatWouldCutOrWrap) {
  const std::string longName(32, 'n');
  struct Case {
    const char* what;
    std::string settings;
    // Only the start of the expected line, since the TempNum messages go on after it.
    const char* logged;
  } cases[] = {
      {"TempNum at its limit", "[SYSTEM]\nTempNum=2147483647\n[ATTR1]\nNAME=box\n",
       "[SYSTEM] TempNum 2147483647 of "},
      {"a negative TempNum", "[SYSTEM]\nTempNum=-3\n[ATTR1]\nNAME=box\n", "[SYSTEM] TempNum -3 of "},
      {"a type name of 32 characters", "[SYSTEM]\nTempNum=4\n[ATTR1]\nNAME=" + longName + "\n",
       "[ATTR1] NAME is longer than 31 characters"},
  };
  for (const Case& c : cases) {
    home->write("etc/qev_lnt.ini", c.settings);
    host().log.clear();
    EXPECT_EQ(qev_attr(0, 1, 0, 0), -1) << c.what;
    EXPECT_EQ(home->read("etc/qev_lnt.ini"), c.settings) << c.what << ": nothing may be written";
    const std::vector<std::string> lines = host().logOf("qev_attr");
    // Stops the test unless there are two lines, because the next check reads lines[1].
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[1].rfind(c.logged, 0), 0u) << c.what << ": " << lines[1];
  }
  // 31 characters are a name.
  home->write("etc/qev_lnt.ini", "[ATTR1]\nNAME=" + longName.substr(1) + "\n");
  // With no TempNum in the settings the first type gets number 1, so its name lands in section
  // TempAttr1.
  EXPECT_EQ(qev_attr(0, 1, 0, 0), 1);
  EXPECT_EQ(value("TempAttr1", "NAME"), longName.substr(1));
}

TEST_F(TextLimitsTest, AttrReportsASettingsFileItCannotWrite) {
  home->write("etc/qev_lnt.ini", "[SYSTEM]\nTempNum=4\n[ATTR1]\nNAME=box\n");
  const std::string before = home->read("etc/qev_lnt.ini");
  int32_t result;
  {
    // Files may not grow past 16 bytes: the settings file cannot be rewritten.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // A write past the limit raises SIGXFSZ, which by default ends the process; once ignored, the
    // write fails with an error instead. The signal is therefore ignored before the limit is
    // lowered.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // Only the soft limit is lowered, as an unprivileged process cannot raise its hard limit
    // again. The settings take 36 bytes, so 16 are too few.
    full.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &full);
    result = qev_attr(0, 1, 0, 0);
    // Restored before the checks, because the limit holds for the whole process, including test
    // output sent to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(result, -1) << "a type number that was never written";
  EXPECT_EQ(home->read("etc/qev_lnt.ini"), before);
  EXPECT_EQ(host().logOf("qev_attr").back(), "Cannot write " + ini());
}

TEST_F(TextLimitsTest, NamesThatDoNotFitARecordAreRefused) {
  // Two types that agree in their first 31 characters would share a file.
  const std::string longName = std::string(31, 't') + "2";
  makeTempType(longName);
  home->write("temp/list", "77\n");
  const std::vector<std::string> before = rows();
  EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, 0, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "TempAttr1: the type name is longer than 31 characters");
  EXPECT_EQ(rows(), before);
  // A name that fits replaces the long one, so that the second call gets as far as the module
  // name.
  qev_profile_write_string("TempAttr1", "NAME", "short", ini().c_str());
  qev_profile_write_string("TempAttr1", "NodeTypeName", std::string(128, 'm').c_str(), ini().c_str());
  EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, 0, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "TempAttr1: the module name is longer than 127 characters");

  // A row whose type name does not fit: its drawing fails, naming the node.
  insertNode(78, 0, 0, " ", longName, "qev_lnt");
  QevWindow* window = qev_window_create(100, 100);
  // Here the long name comes from the stored row and not from the settings, so it is refused on a
  // different path.
  EXPECT_EQ(qev_show(window, 0, 78, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "Node 78: the type name is longer than 31 characters");
  qev_window_destroy(window);
}

TEST_F(TextLimitsTest, ADateTimeTextThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
  makeTempType("one");
  insertNode(77, 0, 0);
  home->write("temp/list", "77\n");
  // 130 digits and two quotes make 132 characters.
  host().dateTime = "'" + std::string(130, '1') + "'";
  const std::vector<std::string> before = rows();
  EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, 0, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "The host's date-time text is longer than 127 characters");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(qev_delete(home->file("temp/list").c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "The host's date-time text is longer than 127 characters");
  EXPECT_EQ(rows(), before);
}

TEST_F(TextLimitsTest, DriverMessagesReachTheCallerWhole) {
  makeTempType("one");
  const std::string reason(300, 'r');
  // Makes each insert of a row with a parent fail, with the 300 characters as the driver's reason.
  store->exec("create trigger refuse_children before insert on container_node when new.num_fnode <> 0"
              " begin select raise(abort, '" + reason + "'); end");
  home->write("temp/list", "77\n");
  for (int32_t sqlMode : {0, 1, 2}) {
    // A new buffer for each mode, so that a message from the previous call cannot satisfy the
    // search.
    char message[1024] = {0};
    EXPECT_EQ(qev_create(home->file("temp/list").c_str(), 1, 0, 1, sqlMode, message, sizeof message), -1);
    EXPECT_NE(std::string(message).find(reason), std::string::npos) << "sql mode " << sqlMode << ": " << message;
  }
}

}  // namespace
