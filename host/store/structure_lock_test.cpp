// The store-wide structure lock on a real store, on SQLite (a lock file
// beside the store) and on PostgreSQL (an advisory lock): shared holders
// together, a holder alone, who holds it named to whoever waits, and a
// holder that dies taking its lock with it.
#include "host/store/structure_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "host/testing/command_test.h"

namespace {

using qevstore::StructureLock;
using qevstore::testing::Engine;
using Mode = StructureLock::Mode;

class StructureLockTest : public qevstore::testing::EngineCommandTest {
 protected:
  // A connection of its own to the test's store, as another process has.
  std::unique_ptr<qev::db::Connection> connection() {
    auto store = std::make_unique<qev::db::Connection>();
    std::string error;
    EXPECT_TRUE(store->connect(storeConnection(), &error)) << error;
    return store;
  }
};

TEST_P(StructureLockTest, LayoutsShareItAndARepairWaitsForThemAndIsToldWho) {
  auto a = connection(), b = connection(), c = connection();
  StructureLock first, second, repair;
  std::string error;
  ASSERT_TRUE(first.acquire(*a, home_, Mode::kShared, "a layout of 2 containers", 1, 0, &error)) << error;
  ASSERT_TRUE(second.acquire(*b, home_, Mode::kShared, "a removal", 2, 0, &error)) << error;

  std::string told;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(repair.acquire(*c, home_, Mode::kExclusive, "check --repair", 3, 300, &error,
                              [&told](const std::string& holders) { told = holders; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << "it did not wait";
  EXPECT_FALSE(repair.held());
  for (const std::string& text : {told, error}) {
    EXPECT_NE(text.find("a layout of 2 containers by user 1 (pid "), std::string::npos) << text;
    EXPECT_NE(text.find("a removal by user 2"), std::string::npos) << text;
  }
  EXPECT_NE(error.find("did not come free within 0.3 s"), std::string::npos) << error;

  // It waits for the last holder to let go.
  first.release();
  std::thread letGo([&second] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second.release();
  });
  EXPECT_TRUE(repair.acquire(*c, home_, Mode::kExclusive, "check --repair", 3, 10000, &error)) << error;
  letGo.join();

  // While it holds the lock, no layout starts.
  EXPECT_FALSE(first.acquire(*a, home_, Mode::kShared, "a layout", 1, 100, &error));
  EXPECT_NE(error.find("check --repair by user 3"), std::string::npos) << error;
  repair.release();
  EXPECT_TRUE(first.acquire(*a, home_, Mode::kShared, "a layout", 1, 0, &error)) << error;
}

// A holder killed with the lock held: the lock goes with it.
TEST_P(StructureLockTest, AHolderThatDiesLeavesNoLock) {
  const std::string held = dir_ + "/held";
  const std::string home = home_, connect = storeConnection();
  qevstore::testing::Process holder = qev::testing::startFunction([&] {
    qev::db::Connection store;
    std::string error;
    StructureLock lock;
    if (!store.connect(connect, &error) ||
        !lock.acquire(store, home, Mode::kShared, "a layout that dies", 1, 0, &error))
      return 1;
    std::ofstream(held) << "held\n";
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(held) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(held)) << "the holder did not take the lock";

  auto store = connection();
  StructureLock repair;
  std::string error;
  EXPECT_FALSE(repair.acquire(*store, home_, Mode::kExclusive, "check --repair", 1, 100, &error));
  EXPECT_NE(error.find("a layout that dies"), std::string::npos) << error;
  qevstore::testing::killNow(holder);
  EXPECT_TRUE(repair.acquire(*store, home_, Mode::kExclusive, "check --repair", 1, 10000, &error)) << error;
}

// The commands: a repair waits while a layout holds the lock and, when the
// wait runs out, repairs nothing and names the layout; a layout waits for a
// repair alike. The wait is the home's BusyTimeout, made short here.
TEST_P(StructureLockTest, TheCommandsWaitForEachOtherAndNameWhoHoldsTheLock) {
  const std::string settings = home_ + "/etc/qevstore.ini";
  std::string text = qevstore::testing::readFile(settings);
  const size_t key = text.find("BusyTimeout=60000");
  ASSERT_NE(key, std::string::npos) << text;
  text.replace(key, 17, "BusyTimeout=300");
  std::ofstream(settings, std::ios::trunc) << text;

  auto store = connection();
  StructureLock layout;
  std::string error;
  ASSERT_TRUE(layout.acquire(*store, home_, Mode::kShared, "a layout of 24 containers at depth 1", 4, 0, &error))
      << error;
  qevstore::testing::Outcome r = run("check --repair" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("check --repair waits for the store's structure lock, held by a layout of 24 containers at "
                       "depth 1 by user 4"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing repaired: the store's structure lock is held by a layout of 24 containers"),
            std::string::npos)
      << r.err;
  // A check alone looks without the lock.
  EXPECT_EQ(run("check" + at()).status, 0);
  layout.release();

  StructureLock repair;
  ASSERT_TRUE(repair.acquire(*store, home_, Mode::kExclusive, "check --repair", 9, 0, &error)) << error;
  r = run("create " + file("tank.txt", "1\n") + " --attr 1 --level 0" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the store's structure lock is held by check --repair by user 9"), std::string::npos) << r.err;
  EXPECT_EQ(value("select count(*) from container_node"), "0");
  repair.release();
  r = run("create " + file("tank.txt", "1\n") + " --attr 1 --level 0" + at());
  EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, StructureLockTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
