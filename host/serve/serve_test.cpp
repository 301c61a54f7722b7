// End to end: `qevstore serve` on a SQLite home with a small tank, asked
// over loopback HTTP as a browser asks it: the login, the rights, the
// views' pictures and overlays, search and a write with its token.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "host/serve/http_test_client.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::Process;
using qevstore::testing::readFile;
using qevstore::serve::testing::jsonField;
using qevstore::serve::testing::request;
using qevstore::serve::testing::Response;

class ServeTest : public qevstore::testing::EngineCommandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(layOutSmallTank());
    ASSERT_EQ(run("sample put 1/R01/B01/A1 --id 7 --code BC7" + at()).status, 0);
    // User 5 may see nothing.
    ASSERT_EQ(run("grant 5 0 0" + at()).status, 0);
  }

  void TearDown() override {
    for (Process& p : servers_) qevstore::testing::killNow(p);
    EngineCommandTest::TearDown();
  }

  // Starts a server with the options; its port and login key.
  bool serve(const std::string& options, int* port, std::string* key) {
    const int n = static_cast<int>(servers_.size());
    servers_.push_back(qev::testing::startShell(std::string(QEVSTORE_PATH) + " serve --listen 127.0.0.1:0" + at() +
                                                    options,
                                                dir_ + "/serve" + std::to_string(n) + ".out",
                                                dir_ + "/serve" + std::to_string(n) + ".err"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::smatch m;
    while (std::chrono::steady_clock::now() < until) {
      const std::string out = servers_.back().out();
      if (std::regex_search(out, m, std::regex("log in at http://127.0.0.1:([0-9]+)/login\\?key=([0-9a-f]+)"))) {
        *port = std::stoi(m[1].str());
        *key = m[2].str();
        return true;
      }
      if (!qev::testing::running(servers_.back())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << servers_.back().out() << servers_.back().err();
    return false;
  }

  // Logs in with the key: the session's cookie and its CSRF token.
  void logIn(int port, const std::string& key, std::string* cookie, std::string* csrf) {
    const Response login = request(port, "GET", "/login?key=" + key);
    ASSERT_EQ(login.status, 303) << login.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(login.headers, m, std::regex("Set-Cookie: (qevstore_session=[0-9a-f]{64});")))
        << login.headers;
    *cookie = m[1].str();
    EXPECT_NE(login.headers.find("HttpOnly"), std::string::npos);
    EXPECT_NE(login.headers.find("SameSite=Strict"), std::string::npos);
    const Response me = request(port, "GET", "/api/me", *cookie);
    ASSERT_EQ(me.status, 200) << me.body;
    *csrf = jsonField(me.body, "csrf");
    ASSERT_EQ(csrf->size(), 64u) << me.body;
  }

  std::vector<Process> servers_;
};

TEST_P(ServeTest, NothingWithoutALoginAndNoLoginWithAnotherKey) {
  int port = 0;
  std::string key;
  ASSERT_TRUE(serve("", &port, &key));
  for (const char* target : {"/api/me", "/api/top", "/view.png?node=1&view=0&w=400&h=300", "/api/search?q=BC7",
                             "/api/position?node=1"})
    EXPECT_EQ(request(port, "GET", target).status, 401) << target;
  EXPECT_EQ(request(port, "GET", "/api/me", "qevstore_session=" + std::string(64, '0')).status, 401);
  EXPECT_EQ(request(port, "GET", "/login?key=" + std::string(key.size(), '0')).status, 401);
  EXPECT_EQ(request(port, "POST", "/login", "", "key=wrong").status, 401);
  // The page itself is there, with a policy that keeps other sites' scripts out.
  const Response page = request(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
}

// Failed logins from one address lock it out: the sixth attempt after five
// wrong keys is refused, the right key too, in words that say why and for
// how long.
TEST_P(ServeTest, TheSixthLoginAfterFiveFailuresIsRefusedEvenWithTheKey) {
  int port = 0;
  std::string key;
  ASSERT_TRUE(serve("", &port, &key));
  for (int i = 0; i < 5; ++i) {
    const Response wrong = i % 2 ? request(port, "POST", "/login", "", "key=wrong")
                                 : request(port, "GET", "/login?key=" + std::string(key.size(), '0'));
    ASSERT_EQ(wrong.status, 401) << i << wrong.body;
  }
  for (const Response& refused : {request(port, "GET", "/login?key=" + key),
                                  request(port, "POST", "/login", "", "key=" + key)}) {
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("too many failed logins"), std::string::npos) << refused.body;
    EXPECT_NE(refused.body.find("blocked for 1 minute"), std::string::npos) << refused.body;
    EXPECT_NE(refused.headers.find("Retry-After: "), std::string::npos) << refused.headers;
    EXPECT_EQ(refused.headers.find("Set-Cookie"), std::string::npos) << refused.headers;
  }
}

TEST_P(ServeTest, ViewsSearchAndAPutWithItsToken) {
  int port = 0;
  std::string key, cookie, csrf;
  ASSERT_TRUE(serve("", &port, &key));
  ASSERT_NO_FATAL_FAILURE(logIn(port, key, &cookie, &csrf));
  EXPECT_EQ(jsonField(request(port, "GET", "/api/top", cookie).body, "node"), "1");

  const Response picture = request(port, "GET", "/view.png?node=1&view=0&w=400&h=300", cookie);
  ASSERT_EQ(picture.status, 200);
  EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
  // The tank's overlay: its two racks, each a shape inside the picture.
  const Response tank = request(port, "GET", "/api/view?node=1&view=0&w=400&h=300", cookie);
  ASSERT_EQ(tank.status, 200) << tank.body;
  EXPECT_NE(tank.body.find("\"label\": \"R01\""), std::string::npos) << tank.body;
  EXPECT_NE(tank.body.find("\"label\": \"R02\""), std::string::npos) << tank.body;
  EXPECT_NE(tank.body.find("1/R01: 1 of 12 tube positions hold samples"), std::string::npos) << tank.body;
  for (const char* bad : {"node=1&view=3&w=400&h=300", "node=x&view=0&w=400&h=300", "node=1&view=0&w=99999&h=300",
                          "node=1&view=0&w=400"})
    EXPECT_EQ(request(port, "GET", std::string("/api/view?") + bad, cookie).status, 400) << bad;

  const Response found = request(port, "GET", "/api/search?q=BC7", cookie);
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(jsonField(found.body, "path"), "1/R01/B01/A1");
  EXPECT_EQ(jsonField(found.body, "by"), "bar code");
  EXPECT_EQ(request(port, "GET", "/api/search?q=NOPE", cookie).status, 404);

  // A write without the session's token changes nothing; with it, one
  // command with its history.
  const std::string put = "position=1%2FR01%2FB01%2FA2&id=8&code=BC8";
  EXPECT_EQ(request(port, "POST", "/api/put", cookie, put).status, 403);
  EXPECT_EQ(request(port, "POST", "/api/put", cookie, put, std::string(64, 'a')).status, 403);
  EXPECT_EQ(request(port, "GET", "/api/search?q=BC8", cookie).status, 404);
  const Response done = request(port, "POST", "/api/put", cookie, put, csrf);
  ASSERT_EQ(done.status, 200) << done.body;
  const Response tube = request(port, "GET", "/api/position?node=" + jsonField(request(port, "GET", "/api/search?q=BC8", cookie).body, "node"), cookie);
  EXPECT_NE(tube.body.find("\"action\": \"put\""), std::string::npos) << tube.body;
  EXPECT_EQ(value("select count(*) from sample_history where num_sample = 8"), "1");
  // A scanned code goes into the box's first free position: B1.
  const Response scanned = request(port, "POST", "/api/scan", cookie, "box=1%2FR01%2FB01&code=BC9", csrf);
  ASSERT_EQ(scanned.status, 200) << scanned.body;
  EXPECT_EQ(jsonField(request(port, "GET", "/api/search?q=BC9", cookie).body, "path"), "1/R01/B01/B1");

  // After the logout the cookie is worth nothing.
  EXPECT_EQ(request(port, "POST", "/logout", cookie, "", csrf).status, 200);
  EXPECT_EQ(request(port, "GET", "/api/me", cookie).status, 401);
}

TEST_P(ServeTest, RightsAndTheReadOnlyServer) {
  int port = 0;
  std::string key, cookie, csrf;
  // User 5 holds level 0 on the whole store.
  ASSERT_TRUE(serve(" --user 5", &port, &key));
  ASSERT_NO_FATAL_FAILURE(logIn(port, key, &cookie, &csrf));
  for (const char* target : {"/api/top", "/view.png?node=1&view=0&w=400&h=300", "/api/view?node=1&view=0&w=400&h=300",
                             "/api/search?q=BC7", "/api/position?node=1"}) {
    const Response r = request(port, "GET", target, cookie);
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_NE(r.body.find("user 5 may not"), std::string::npos) << r.body;
  }
  const Response put = request(port, "POST", "/api/put", cookie, "position=1%2FR01%2FB01%2FA2&id=8", csrf);
  EXPECT_EQ(put.status, 409);
  EXPECT_NE(put.body.find("user 5 may not"), std::string::npos) << put.body;

  int readOnlyPort = 0;
  ASSERT_TRUE(serve(" --read-only", &readOnlyPort, &key));
  ASSERT_NO_FATAL_FAILURE(logIn(readOnlyPort, key, &cookie, &csrf));
  EXPECT_EQ(jsonField(request(readOnlyPort, "GET", "/api/me", cookie).body, "readOnly"), "true");
  const Response refused = request(readOnlyPort, "POST", "/api/put", cookie, "position=1%2FR01%2FB01%2FA2&id=8", csrf);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("read only"), std::string::npos);
  EXPECT_EQ(value("select count(*) from sample_info"), "1");
}

// On SQLite: what these tests show does not depend on the engine.
INSTANTIATE_TEST_SUITE_P(Store, ServeTest, ::testing::Values(qevstore::testing::Engine::kSqlite),
                         qevstore::testing::engineName);

// HTTPS from a certificate and key (made here with openssl, read with
// curl): the page, and a session cookie that travels over TLS only.
TEST_P(ServeTest, HttpsWithACertificate) {
  if (std::system("command -v openssl >/dev/null && command -v curl >/dev/null") != 0)
    GTEST_SKIP() << "openssl or curl is not installed";
  const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                         " -days 1 -subj /CN=127.0.0.1 >/dev/null 2>&1")
                            .c_str()),
            0);
  servers_.push_back(qev::testing::startShell(std::string(QEVSTORE_PATH) + " serve --listen 127.0.0.1:0" + at() +
                                                  " --certificate " + cert + " --key " + key,
                                              dir_ + "/tls.out", dir_ + "/tls.err"));
  std::smatch m;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string out;
  while (std::chrono::steady_clock::now() < until &&
         !std::regex_search(out = servers_.back().out(), m, std::regex("login\\?key=([0-9a-f]+)")))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::regex_search(out, m, std::regex("https://127.0.0.1:([0-9]+)/login\\?key=([0-9a-f]+)"))) << out;
  const std::string base = "https://127.0.0.1:" + m[1].str();
  const std::string headers = dir_ + "/headers.txt";
  ASSERT_EQ(std::system(("curl -sk -o /dev/null -D " + headers + " '" + base + "/login?key=" + m[2].str() + "'").c_str()),
            0);
  const std::string got = readFile(headers);
  EXPECT_NE(got.find("HTTP/1.1 303"), std::string::npos) << got;
  EXPECT_NE(got.find("HttpOnly; SameSite=Strict; Max-Age=28800; Secure"), std::string::npos) << got;
  // Plain HTTP on that port gets no page.
  EXPECT_EQ(request(std::stoi(m[1].str()), "GET", "/").status, 0);
}

}  // namespace
