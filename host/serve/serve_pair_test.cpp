// On a PostgreSQL primary and its standby (scripts/pg_cluster.sh): the read
// connection pointed at the standby, with the standby's replay paused so
// that it lags behind the primary for as long as the test says.
//
// The command line reads there and writes on the primary. The browser
// view reads there too, and after a browser session's own write its reads
// wait until the standby has replayed that write: a put is then seen at
// once by whoever made it, as soon as the standby has it. The browser's
// writes run on the primary as the logged-in role, on the connection that
// checked its password.
#include <gtest/gtest.h>

#include <signal.h>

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
    ASSERT_TRUE(primary.exec("create role user3 login password 'pw-of-user3'", &error)) << error;
    // The store's user 2, with the samples right on the whole store, and
    // user 3, who may only see.
    for (const char* step : {"user add user1 --number 2", "grant 2 0 6", "user add user3 --number 3", "grant 3 0 4"})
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

  // Starts serve with the options; its port.
  int serve(const std::string& options) {
    if (!server_.start("serve --listen 127.0.0.1:0" + at() + options, dir_ + "/serve.out", dir_ + "/serve.err") ||
        !server_.waitForOutput("serving http://", 1, std::chrono::seconds(30))) {
      ADD_FAILURE() << server_.err();
      return 0;
    }
    std::smatch m;
    const std::string out = server_.out();
    if (!std::regex_search(out, m, std::regex("serving http://127.0.0.1:([0-9]+)/"))) return 0;
    return std::stoi(m[1].str());
  }

  struct Login {
    int status = 0;
    std::string cookie, csrf, body;
  };
  Login logIn(int port, const std::string& role) {
    Login l;
    const Response r = request(port, "POST", "/login", "", "name=" + role + "&password=pw-of-" + role);
    l.status = r.status;
    l.body = r.body;
    std::smatch c;
    if (r.status != 200 || !std::regex_search(r.headers, c, std::regex("Set-Cookie: (qevstore_session=[0-9a-f]+);")))
      return l;
    l.cookie = c[1].str();
    l.csrf = jsonField(request(port, "GET", "/api/me", l.cookie).body, "csrf");
    return l;
  }

  // One value asked of the primary, as the test's own login.
  std::string onPrimary(const std::string& sql) {
    qev::db::Connection primary;
    std::string error;
    qev::db::Rows rows;
    if (!primary.connect(connect_, &error) || !primary.query(sql, &rows, &error)) {
      ADD_FAILURE() << sql << ": " << error;
      return "";
    }
    return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
  }
  // The connections the role has open on the primary, once that number is
  // want (within a few seconds); the number last seen.
  int connectionsOf(const std::string& role, int want) {
    int seen = -1;
    for (int i = 0; i < 100; ++i) {
      seen = std::stoi(onPrimary("select count(*) from pg_stat_activity where usename = '" + role + "'"));
      if (seen == want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }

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
  // A wrong password and a name that is no role are answered alike.
  const Response wrong = request(port, "POST", "/login", "", "name=user1&password=");
  const Response nobody = request(port, "POST", "/login", "", "name=nobody&password=x");
  EXPECT_EQ(nobody.status, 401);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(nobody.body, wrong.body);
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

// A browser's put runs on the connection that logged the role in: the
// database's rights check that role, its history row carries the role's
// user number (a trigger refuses any other), and the audit trail, written
// by the database, names the role rather than the server's own login. A
// role that may only see is refused, and nothing is written.
TEST_F(ServeOnAPairTest, ABrowserWritesAsTheRoleThatLoggedIn) {
  const int port = serve("");
  ASSERT_NE(port, 0);
  const Login ben = logIn(port, "user1");
  ASSERT_EQ(ben.status, 200) << ben.body;
  EXPECT_EQ(connectionsOf("user1", 1), 1);

  const Response put = request(port, "POST", "/api/put", ben.cookie, "position=1%2FR01%2FB01%2FA2&id=8&code=BC8",
                               ben.csrf);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(onPrimary("select num_userid from sample_history where num_sample = 8"), "2");
  const std::string server = onPrimary("select session_user");
  ASSERT_NE(server, "user1");
  EXPECT_EQ(onPrimary("select string_agg(a.chr_actor, ',') from audit_log a"
                      " join sample_history h on h.chr_command = a.chr_command where h.num_sample = 8"),
            "user1");
  // A scan and a take go the same way.
  const Response scan = request(port, "POST", "/api/scan", ben.cookie, "box=1%2FR01%2FB01&code=BC9", ben.csrf);
  ASSERT_EQ(scan.status, 200) << scan.body;
  const Response take = request(port, "POST", "/api/take", ben.cookie, "position=1%2FR01%2FB01%2FA2", ben.csrf);
  ASSERT_EQ(take.status, 200) << take.body;
  EXPECT_EQ(onPrimary("select string_agg(distinct chr_actor, ',') from audit_log where chr_action in ('put', 'take')"),
            "user1");
  EXPECT_EQ(onPrimary("select string_agg(distinct cast(num_userid as text), ',') from sample_history"), "2");

  const Login seer = logIn(port, "user3");
  ASSERT_EQ(seer.status, 200) << seer.body;
  const Response refused =
      request(port, "POST", "/api/put", seer.cookie, "position=1%2FR01%2FB01%2FB2&id=10", seer.csrf);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.find("user 3 may not"), std::string::npos) << refused.body;
  EXPECT_EQ(onPrimary("select count(*) from sample_info where num_id = 10"), "0");
  EXPECT_EQ(onPrimary("select count(*) from audit_log where chr_actor = 'user3'"), "0");

  // A session whose connection went away (here ended by the server) cannot
  // make it again without the password: its changes are refused, asking
  // for a new login, while it reads on.
  onPrimary("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = 'user1'");
  ASSERT_EQ(connectionsOf("user1", 0), 0);
  const Response lost = request(port, "POST", "/api/put", ben.cookie, "position=1%2FR01%2FB01%2FB2&id=11", ben.csrf);
  EXPECT_EQ(lost.status, 401);
  EXPECT_NE(lost.body.find("log in again"), std::string::npos) << lost.body;
  EXPECT_EQ(jsonField(request(port, "GET", "/api/me", ben.cookie).body, "writesLost"), "true");
  const Login back = logIn(port, "user1");
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(request(port, "POST", "/api/put", back.cookie, "position=1%2FR01%2FB01%2FB2&id=11", back.csrf).status,
            200);
}

// The primary fails over under a logged-in browser: its session keeps
// showing the store from the read connection, says that the primary has
// changed, within a few seconds and without a change asked for, and
// refuses a change in those words. A new login writes on the new primary.
TEST_F(ServeOnAPairTest, APrimaryLostUnderASessionLeavesItReadingAndAsksForANewLogin) {
  std::string error;
  ASSERT_TRUE(reader_.exec("select pg_wal_replay_resume()", &error)) << error;
  const int port = serve(readOption());
  ASSERT_NE(port, 0);
  const Login ben = logIn(port, "user1");
  ASSERT_EQ(ben.status, 200) << ben.body;
  ASSERT_EQ(request(port, "POST", "/api/put", ben.cookie, "position=1%2FR01%2FB01%2FA2&id=8&code=BC8", ben.csrf).status,
            200);
  EXPECT_EQ(jsonField(request(port, "GET", "/api/me", ben.cookie).body, "writesLost"), "false");

  for (const char* step : {"kill-primary ", "promote "}) {
    const Outcome done = runScript("pg_cluster.sh", step + cluster_);
    ASSERT_EQ(done.status, 0) << step << done.err;
  }
  Response me;
  for (int i = 0; i < 300 && jsonField(me.body, "writesLost") != "true"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    me = request(port, "GET", "/api/me", ben.cookie);
  }
  ASSERT_EQ(jsonField(me.body, "writesLost"), "true") << me.body;
  EXPECT_NE(me.body.find("primary has changed"), std::string::npos) << me.body;

  // Reading goes on, each answer marked for the page.
  const Response view = request(port, "GET", "/api/view?node=1&view=0&w=400&h=300", ben.cookie);
  EXPECT_EQ(view.status, 200) << view.body;
  EXPECT_NE(view.headers.find("X-Writes-Lost: 1"), std::string::npos) << view.headers;
  const Response found = request(port, "GET", "/api/search?q=BC8", ben.cookie);
  EXPECT_EQ(jsonField(found.body, "path"), "1/R01/B01/A2") << found.body;
  EXPECT_EQ(request(port, "GET", "/view.png?node=1&view=0&w=400&h=300", ben.cookie).status, 200);
  const Response refused =
      request(port, "POST", "/api/put", ben.cookie, "position=1%2FR01%2FB01%2FB2&id=9", ben.csrf);
  EXPECT_EQ(refused.status, 401);
  EXPECT_NE(refused.body.find("primary has changed"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("log in again to make changes"), std::string::npos) << refused.body;

  const Login again = logIn(port, "user1");
  ASSERT_EQ(again.status, 200) << again.body;
  const Response put =
      request(port, "POST", "/api/put", again.cookie, "position=1%2FR01%2FB01%2FB2&id=9", again.csrf);
  EXPECT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(onPrimary("select count(*) from sample_info where num_id in (8, 9)"), "2");
  EXPECT_EQ(request(port, "GET", "/api/me", again.cookie).headers.find("X-Writes-Lost"), std::string::npos);
}

// Each login keeps one connection, closed at the logout and when the
// server stops; past --max-logins a login is refused before it connects.
TEST_F(ServeOnAPairTest, TheLoginsKeepAConnectionEachUpToTheLimit) {
  const int port = serve(" --max-logins 2");
  ASSERT_NE(port, 0);
  const Login first = logIn(port, "user1");
  ASSERT_EQ(first.status, 200) << first.body;
  const Login second = logIn(port, "user3");
  ASSERT_EQ(second.status, 200) << second.body;
  const Login third = logIn(port, "user1");
  EXPECT_EQ(third.status, 503);
  EXPECT_NE(third.body.find("--max-logins"), std::string::npos) << third.body;
  EXPECT_EQ(connectionsOf("user1", 1), 1);

  ASSERT_EQ(request(port, "POST", "/logout", second.cookie, "", second.csrf).status, 200);
  EXPECT_EQ(connectionsOf("user3", 0), 0);
  const Login again = logIn(port, "user1");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(connectionsOf("user1", 2), 2);
  // Full again: refused before any connect, whatever the password.
  EXPECT_EQ(request(port, "POST", "/login", "", "name=user3&password=wrong").status, 503);

  ::kill(server_.process().pid, SIGTERM);
  EXPECT_EQ(server_.finish(std::chrono::seconds(20)), 0) << server_.err();
  EXPECT_EQ(connectionsOf("user1", 0), 0);
}

}  // namespace
