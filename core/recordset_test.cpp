// Opening result sets as the module's readers do: every way it fails gives
// its message.
#include "core/recordset.h"

#include <gtest/gtest.h>

#include <string>

#include "db/recordsets.h"
#include "testing/fixtures.h"

using qev::testing::ModuleTest;

namespace {

class RecordsetTest : public ModuleTest {};

TEST_F(RecordsetTest, RecordsetFailuresGiveTheirMessages) {
  auto bad = gOpenRecordset<CDB_ContainerNodeID>(store->handle(), "select nonsense from nowhere", err, sizeof err);
  EXPECT_FALSE(bad);
  EXPECT_NE(std::string(err).find("nowhere"), std::string::npos) << err;  // the driver's own message

  auto noConnection = gOpenRecordset<CDB_ContainerNodeID>(SQL_NULL_HDBC, "select 1, 2", err, sizeof err);
  EXPECT_FALSE(noConnection);
  EXPECT_STREQ(err, "Open recordset error");

  // Fewer columns than the class binds is a driver error, not a crash.
  auto shortRow = gOpenRecordset<CDB_CALC4>(store->handle(), "select 1, 2", err, sizeof err);
  EXPECT_FALSE(shortRow);
}

}  // namespace
