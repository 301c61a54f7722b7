// A home's text encoding: a name typed in UTF-8 is stored in the home's
// encoding and reads back as typed, in the store's bytes and through
// qevstore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"
#include "testing/scratch_dir.h"
#include "host/store/store_text.h"
#include "qev/platform.h"

namespace {

using qevstore::StoreEncoding;

class StoreTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qevstore::testing::makeScratchDir("qev_store_text");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(StoreTextConversion, GbkAndUtf8BothWays) {
  const std::string name = "\xe7\x94\xb2\xe7\xbd\x90-\xc3\xa9";  // 甲罐-é
  const std::string gbk = "\xbc\xd7\xb9\xde-\xa8\xa6";
  EXPECT_EQ(qevstore::utf8ToStore(name, StoreEncoding::kGbk), gbk);
  EXPECT_EQ(qevstore::storeToUtf8(gbk, StoreEncoding::kGbk), name);
  EXPECT_EQ(qevstore::utf8ToStore(name, StoreEncoding::kUtf8), name);
  EXPECT_EQ(qevstore::storeToUtf8(name, StoreEncoding::kUtf8), name);
  // What an encoding cannot hold or read is marked, and the rest survives.
  EXPECT_EQ(qevstore::utf8ToStore("a\xf0\x9f\x98\x80z", StoreEncoding::kGbk), "a?z");
  EXPECT_EQ(qevstore::storeToUtf8("a\xff" "z", StoreEncoding::kUtf8), "a\xef\xbf\xbdz");
}

TEST_F(StoreTextTest, ANameTypedInUtf8RoundTripsInAGbkAndAUtf8Home) {
  const std::string typed = "\xe7\x94\xb2\xe7\xbd\x90-\xc3\xa9";  // 甲罐-é
  const struct {
    const char* setting;  // nullptr: the default of a new home
    StoreEncoding encoding;
    std::string stored;  // the bytes in the store
  } homes[] = {
      {nullptr, StoreEncoding::kGbk, "\xbc\xd7\xb9\xde-\xa8\xa6"},
      {"UTF-8", StoreEncoding::kUtf8, typed},
  };
  for (const auto& h : homes) {
    const std::string home = dir + "/" + (h.setting ? h.setting : "default");
    SCOPED_TRACE(home);
    std::string error;
    ASSERT_TRUE(qevstore::initHome(home, "", &error)) << error;
    if (h.setting != nullptr) {
      ASSERT_TRUE(qev_profile_write_string("SYSTEM", "StoreEncoding", h.setting,
                                           qevstore::systemSettingsPath(home).c_str()));
    }
    EXPECT_EQ(qevstore::storeEncodingOf(home), h.encoding);

    {
      qev::db::Connection store;
      ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home)), &error)) << error;
      const std::string name = qevstore::utf8ToStore(typed, qevstore::storeEncodingOf(home));
      ASSERT_TRUE(store.exec("insert into container_node (num_node, chr_name, num_fnode, num_posinfnode, num_out)"
                             " values (1, '" + name + "', 0, 1, 1)",
                             &error))
          << error;
      qev::db::Rows rows;
      ASSERT_TRUE(store.query("select chr_name from container_node where num_node = 1", &rows, &error)) << error;
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].value_or(""), h.stored);
      EXPECT_EQ(qevstore::storeToUtf8(*rows[0][0], h.encoding), typed);
    }

    // qevstore shows it as typed: it reads the store in the home's encoding.
    const std::string out = dir + "/tree.txt";
    const std::string command = std::string("LC_ALL=C ") + QEVSTORE_PATH + " tree 1 --home " + home + " >" + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << qevstore::testing::readFile(out);
    EXPECT_NE(qevstore::testing::readFile(out).find(typed), std::string::npos) << qevstore::testing::readFile(out);
  }
}

}  // namespace
