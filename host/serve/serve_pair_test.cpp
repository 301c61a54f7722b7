// On a PostgreSQL primary and its standby (scripts/pg_cluster.sh): the read
// connection pointed at the standby, with the standby's replay paused so
// that it lags behind the primary for as long as the test says.
//
// The command line reads there and writes on the primary. The browser
// view reads there too, and after a browser session's own write its reads
// wait until the standby has replayed that write: a put is then seen at
// once by whoever made it, as soon as the standby has it.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "host/serve/http_test_client.h"
#include "host/testing/pair_test.h"

namespace {

using qevstore::serve::testing::jsonField;
using qevstore::serve::testing::request;
using qevstore::serve::testing::Response;
using qevstore::testing::Background;
using qevstore::testing::Outcome;

class ServeOnAPairTest : public qevstore::testing::PairTest {
 protected:
  void SetUp() override {
    if (qevstore::testing::serverBinaries().empty()) GTEST_SKIP() << "no PostgreSQL server binaries";
    ASSERT_NO_FATAL_FAILURE(startPair("pg_cluster.sh", "qsp", " --sync"));
    for (const char* type : {"type tank t2 --racks 2", "type rack r3 --slots 3", "type grid g4 --rows 2 --cols 2"})
      ASSERT_EQ(run(std::string(type) + at()).status, 0) << type;
    const std::string list = dir_ + "/layout.txt";
    std::ofstream(list) << "1\n";
    for (int level = 0; level < 3; ++level)
      ASSERT_EQ(run("create " + list + " --attr " + std::to_string(5 + level) + " --level " +
                    std::to_string(level) + at())
                    .status,
                0);
    // The same servers, the standby first.
    standby_ = std::regex_replace(connect_, std::regex("target_session_attrs=read-write"),
                                  "target_session_attrs=prefer-standby");
    std::string error;
    ASSERT_TRUE(reader_.connect(standby_, &error)) << error;
    ASSERT_EQ(reader_.queryInt("select case when pg_is_in_recovery() then 1 else 0 end"), 1);
    qev::db::Connection primary;
    ASSERT_TRUE(primary.connect(connect_, &error)) << error;
    ASSERT_TRUE(primary.exec("create role user1 login password 'pw-of-user1'", &error)) << error;
    // The store's user 2, with the samples right on the whole store.
    for (const char* step : {"user add user1 --number 2", "grant 2 0 6"})
      ASSERT_EQ(run(std::string(step) + at()).status, 0) << step;
    // Replayed before the pause: the standby knows the role.
    waitForReplay();
    ASSERT_TRUE(reader_.exec("select pg_wal_replay_pause()", &error)) << error;
  }

  void TearDown() override {
    qevstore::testing::killNow(server_.process());
    reader_.disconnect();
    PairTest::TearDown();
  }

  void waitForReplay() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    qev::db::Connection primary;
    std::string error;
    ASSERT_TRUE(primary.connect(connect_, &error)) << error;
    qev::db::Rows rows;
    ASSERT_TRUE(primary.query("select cast(pg_current_wal_lsn() as text)", &rows, &error)) << error;
    const std::string lsn = *rows[0][0];
    while (std::chrono::steady_clock::now() < until) {
      std::optional<int64_t> done;
      if (reader_.queryInt("select case when pg_last_wal_replay_lsn() >= cast(? as pg_lsn) then 1 else 0 end", {lsn},
                           &done, &error) &&
          done && *done == 1)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the standby did not replay " << lsn;
  }

  std::string readOption() const { return " --read-connect " + qevstore::testing::shellQuoted(standby_); }

  std::string standby_;
  qev::db::Connection reader_;
  Background server_;
};

TEST_F(ServeOnAPairTest, TheCommandLineReadsTheStandbyAndWritesThePrimary) {
  const Outcome put = run("sample put 1/R01/B01/A1 --id 7 --code BC7" + at() + readOption());
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_NE(run("find --code BC7" + at()).out.find("1/R01/B01/A1"), std::string::npos);
  const Outcome lagging = run("find 1/R01/B01/A1" + at() + readOption());
  EXPECT_EQ(lagging.status, 0) << lagging.err;
  EXPECT_NE(lagging.out.find("free"), std::string::npos) << lagging.out;
  // A command that writes reads what it needs from the primary: the take
  // finds the sample the standby does not have yet.
  const Outcome take = run("sample take 1/R01/B01/A1" + at() + readOption());
  EXPECT_EQ(take.status, 0) << take.err;
}

TEST_F(ServeOnAPairTest, ABrowserReadsItsOwnWriteOnceTheStandbyHasIt) {
  ASSERT_TRUE(server_.start("serve --listen 127.0.0.1:0" + at() + readOption(), dir_ + "/serve.out",
                            dir_ + "/serve.err"));
  ASSERT_TRUE(server_.waitForOutput("serving http://", 1, std::chrono::seconds(30))) << server_.err();
  std::smatch m;
  const std::string out = server_.out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("serving http://127.0.0.1:([0-9]+)/"))) << out;
  const int port = std::stoi(m[1].str());

  // The role's own password, checked by the server; the store keeps none.
  EXPECT_EQ(request(port, "POST", "/login", "", "name=user1&password=").status, 401);
  EXPECT_EQ(request(port, "POST", "/login", "", "name=nobody&password=x").status, 401);
  const Response login = request(port, "POST", "/login", "", "name=user1&password=pw-of-user1");
  ASSERT_EQ(login.status, 200) << login.body;
  std::smatch c;
  ASSERT_TRUE(std::regex_search(login.headers, c, std::regex("Set-Cookie: (qevstore_session=[0-9a-f]+);")));
  const std::string cookie = c[1].str();
  const std::string csrf = jsonField(request(port, "GET", "/api/me", cookie).body, "csrf");
  EXPECT_EQ(jsonField(request(port, "GET", "/api/me", cookie).body, "user"), "2");

  const Response put = request(port, "POST", "/api/put", cookie, "position=1%2FR01%2FB01%2FA2&id=8&code=BC8", csrf);
  ASSERT_EQ(put.status, 200) << put.body;
  // The standby replays again a second from now; the search waits for it.
  const auto asked = std::chrono::steady_clock::now();
  std::thread resume([this] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    qev::db::Connection standby;
    std::string error;
    if (standby.connect(standby_, &error)) standby.exec("select pg_wal_replay_resume()", &error);
  });
  const Response found = request(port, "GET", "/api/search?q=BC8", cookie);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  resume.join();
  EXPECT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(jsonField(found.body, "path"), "1/R01/B01/A2");
  EXPECT_GE(waited, 0.8);
}

}  // namespace
