// qevstore select, run as a program on a home made by qevstore init with a
// tank of 24 rack positions (tank24) whose last position is empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/testing/command_test.h"
#include "host/store/home.h"
#include "db/connection.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Result {
  int exitCode;
  std::string output;  // stdout and stderr
};

// Gives each test a store with one tank and 23 racks, and runs the real program on it, so the
// tests see what a user would see.
class SelectCommand : public qevstore::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this test the
    // code would carry on with a home that was not made.
    if (HasFatalFailure()) return;
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
    insert(store, 1, "Tank", 0, 1, "tank24");
    // A rack's node number is 100 plus its position, so the tests can read 103 as R03. Position 24
    // gets no row and is the empty one.
    for (int p = 1; p <= 23; ++p) insert(store, 100 + p, "Rack" + std::to_string(p), 1, p, "rack13");
  }

  // The name and type go into the statement between plain quotes, so they must not contain an
  // apostrophe. The type name lands in chr_otherattr, while chr_nodetypename is the same for each
  // row.
  static void insert(qev::db::Connection& store, int node, const std::string& name, int parent, int position,
                     const std::string& type) {
    std::ostringstream sql;
    sql << "insert into container_node(num_node, chr_name, num_fnode, num_out, num_posinfnode, num_nodetype,"
           " chr_nodetypename, num_rows, num_cols, chr_otherattr, num_fnode0, num_fnode1, num_fnode2, num_fnode3,"
           " chr_posinfnode) values("
        << node << ", '" << name << "', " << parent << ", 0, " << position << ", 0, 'qev_lnt', 0, 0, '" << type
        << "', 0, 0, 0, 0, ' ')";
    std::string error;
    ASSERT_TRUE(store.exec(sql.str(), &error)) << error;
  }

  // The program's exit code and what it printed on both streams.
  Result run(const std::string& arguments) {
    // The base class's run is named in full because this function hides it; a bare call would
    // recurse.
    const qevstore::testing::Outcome outcome = CommandTest::run(arguments);
    return Result{outcome.status, outcome.out + outcome.err};
  }

  // The node and the window size are fixed here because rackPoint's coordinates hold for this size
  // alone.
  Result select(const std::string& arguments) {
    return run("select --home " + home_ + " --node 1 --size 650x650 " + arguments);
  }

  // The client point in the middle of rack position p (1-based) of tank24 in
  // a window of 650 x 650 pixels (two pixels per picture unit).
  static std::string rackPoint(int p) {
    // Each position spans 15 degrees, counted counterclockwise from the top. For p = 3 the angle
    // is 90 + 37.5 = 127.5 degrees, which gives the point 202,173. The sine is subtracted because
    // y grows downwards in a window.
    const double angle = kPi / 2 + 2 * kPi * (p - 0.5) / 24;
    const long x = std::lround(2 * (162 + 100 * std::cos(angle)));
    const long y = std::lround(2 * (166 - 100 * std::sin(angle)));
    return std::to_string(x) + "," + std::to_string(y);
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& path) { return qevstore::testing::readFile(path); }
};

TEST_F(SelectCommand, CtrlClicksWriteTheListPrintThePositionsAndRenderThePicture) {
  const Result r = select("--ctrl --click " + rackPoint(3) + " --click " + rackPoint(5) + " --out " + file("list") +
                          " --png " + file("view.png"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("selected 2 positions:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("103      R03"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("105      R05"), std::string::npos) << r.output;
  // Both presses stay selected under Ctrl, and the later one becomes the current node.
  EXPECT_NE(r.output.find("current node 105 (R05)"), std::string::npos) << r.output;
  EXPECT_EQ(read(file("list")), "103\n105\n");
  EXPECT_GT(std::filesystem::file_size(file("view.png")), 0u);
}

TEST_F(SelectCommand, JsonGivesTheSelectionAsOneDocument) {
  const Result r = select("--json --ctrl --click " + rackPoint(3) + " --click " + rackPoint(5));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The whole output is compared, so a narrated step or a message on either stream would fail the
  // test as well.
  EXPECT_EQ(r.output,
            "{\"node\": 1, \"view\": 0, \"count\": 2, \"selected\": [{\"node\": 103, \"position\": \"R03\"}, "
            "{\"node\": 105, \"position\": \"R05\"}], \"current\": {\"node\": 105, \"position\": \"R05\"}}\n");
  const Result none = select("--json");  // nothing pressed
  ASSERT_EQ(none.exitCode, 0) << none.output;
  EXPECT_NE(none.output.find("\"count\": 0, \"selected\": [], \"current\": null}"), std::string::npos) << none.output;
}

TEST_F(SelectCommand, KeysMoveFromTheClickedPosition) {
  const Result r = select("--click " + rackPoint(22) + " --keys right,right,right");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Right stops at the last position of the layout, the empty 24th.
  EXPECT_NE(r.output.find("selected 1 position:\n  0        (no child)"), std::string::npos) << r.output;
  // This shows that the third right had no effect: two lefts from position 24 reach 22, whereas a
  // step counted beyond the end would leave the selection at 23.
  const Result back = select("--click " + rackPoint(22) + " --keys right,right,right,left,left");
  EXPECT_NE(back.output.find("current node 122 (R22)"), std::string::npos) << back.output;
}

TEST_F(SelectCommand, ADragAroundTheCentreCatchesEveryPosition) {
  // The centre of the tank is at pixel 324,332, inside this rectangle, while the middles of the
  // racks lie 200 pixels away from it. All 24 positions are still selected, the empty one
  // included.
  const Result r = select("--drag 300,310:360,360");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("selected 24 positions:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("123      R23"), std::string::npos) << r.output;
}

// The reference host's rights: the user's row on the pressed container or,
// without one, on its nearest ancestor decides; level 4 lets a press select.
// User 1, the login of the test run, is the administrator and acts for the
// others.
TEST_F(SelectCommand, TheNearestRightOfTheUserDecidesWhetherAPressSelects) {
  // Without the right to see the tank nothing is drawn or picked: select fails.
  const struct {
    const char* rows;
    const char* user;
    const char* expected;
  } cases[] = {
      {"(2, 1, 3)", "2", "user 2 may not see node 1"},
      {"(2, 1, 4)", "3", "user 3 may not see node 1"},        // another user's row gives nothing
      {"(2, 0, 2)", "2", "user 2 may not see node 1"},        // the row on the root reaches the tank
      {"(2, 0, 2), (2, 1, 4)", "2", "selected 1 position:"},  // the tank's own row is nearer
  };
  for (const auto& c : cases) {
    qev::db::Connection store;
    std::string error;
    ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
    ASSERT_TRUE(store.exec("delete from org_right where num_userid <> 1", &error)) << error;
    ASSERT_TRUE(store.exec(std::string("insert into org_right(num_userid, num_node, num_level) values ") + c.rows,
                           &error))
        << error;
    store.disconnect();
    const Result r = select(std::string("--user ") + c.user + " --click " + rackPoint(3));
    const bool refused = std::string(c.expected).find("may not") != std::string::npos;
    ASSERT_EQ(r.exitCode != 0, refused) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.rows << ", user " << c.user << ":\n" << r.output;
  }
}

TEST_F(SelectCommand, BadArgumentsFail) {
  // In turn: a key that is neither a name nor a number, a point without a comma, a drag without a
  // colon, and a view outside 0 to 2.
  for (const std::string& arguments : {std::string("--keys left,sideways"), std::string("--click 10"),
                                       std::string("--drag 1,2,3,4"), std::string("--view 3")}) {
    const Result r = select(arguments);
    EXPECT_NE(r.exitCode, 0) << arguments;
    EXPECT_NE(r.output.find("qevstore:"), std::string::npos) << arguments << ": " << r.output;
  }
  // Calls run directly, since select would add the --node that this case leaves out.
  EXPECT_NE(run("select --home " + home_).exitCode, 0);
}

// The selection comes back through a node-list file, and a line there that
// is no node number fails the command with the reader's message instead of
// being passed over. A FIFO stands in for the file: the list the plug-in
// writes is taken off it, and select reads back one with a bad line.
TEST_F(SelectCommand, ABadLineInTheSelectionsListFailsTheCommand) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  const std::string list = file("list");
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0) << std::strerror(errno);
  // A reader from the start: the plug-in opens the list without waiting for
  // one, which fails on a FIFO that nobody reads.
  const int reader = ::open(list.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  qev::testing::Background select;
  ASSERT_TRUE(select.start(qevstore::testing::startQevstore(
      {"select", "--home", home_, "--node", "1", "--size", "650x650", "--click", rackPoint(3), "--out", list},
      file("select.out"), file("select.err"))));

  // What the plug-in writes, up to its close of the file.
  std::string written;
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) written.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN)) break;
  }
  ::close(reader);
  EXPECT_EQ(written, "103\n");

  // select opens the list to read it back: a writer can open it then.
  int writer = -1;
  while (writer < 0 && Clock::now() < deadline && select.running()) {
    writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "select did not read its list back:\n" << select.out() << select.err();
  const std::string bad = "103\nR03\n";
  EXPECT_EQ(::write(writer, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
  ::close(writer);

  EXPECT_EQ(select.finish(std::chrono::seconds(60)), 1) << select.out() << select.err();
  EXPECT_EQ(select.err(), "qevstore: " + list + " line 2 is not a node number: 'R03'\n");
  EXPECT_EQ(select.out().find("selected"), std::string::npos) << select.out();
}

}  // namespace
