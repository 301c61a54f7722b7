// qev_open / qev_close: the counted open of the module and the context read
// at its first open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entry/module.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// Checks how the open count decides when work areas are allocated and freed, and what a first open
// reads into the context. The fixture has already opened the module once, so a test that needs a
// first open closes it, prepares files or host answers, and opens it again. Each test must end
// with a count of 1, because the fixture's TearDown makes the last close.
class ModuleOpenTest : public ModuleTest {};

TEST_F(ModuleOpenTest, OpensNestAndOnlyTheLastCloseFreesTheWorkAreas) {
  ASSERT_EQ(module().openCount(), 1);
  // Both addresses are kept so that the checks after the nested close prove the same allocation
  // survived, not merely that one exists.
  const NodeRecord* table = nodes().records();
  const ViewSlot* views = &module().views().slot(0);
  // A nested open with other arguments keeps the first connection and table.
  char other[8];
  // The null connection and the foreign plug-in pointer go unused: with the count above 0, open
  // only adds one and returns.
  EXPECT_EQ(qev_open(nullptr, other, err, sizeof err), 0);
  EXPECT_EQ(module().openCount(), 2);
  EXPECT_EQ(context().database, store->handle());
  EXPECT_EQ(context().hostPlugins, plugins.data());
  EXPECT_EQ(qev_close(0, 0), 0);
  EXPECT_EQ(module().openCount(), 1);
  EXPECT_EQ(nodes().records(), table);
  EXPECT_EQ(&module().views().slot(0), views);
  EXPECT_EQ(qev_close(0, 0), 0);
  EXPECT_EQ(module().openCount(), 0);
  EXPECT_EQ(nodes().records(), nullptr);
  EXPECT_FALSE(module().views().allocated());
  // One entry for two opens, and one for two closes: only the steps 0 to 1 and 1 to 0 are logged.
  // The reopening below would add another, so this check precedes it.
  EXPECT_EQ(host().logOf("qev_open"), std::vector<std::string>{"..."});
  EXPECT_EQ(host().logOf("qev_close"), std::vector<std::string>{"..."});
  // Balance TearDown's close with an open.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

TEST_F(ModuleOpenTest, CloseWithoutOpenCountsDownAndTheNextOpenIsAFirstOpen) {
  qev_close(0, 0);
  host().log.clear();
  // The count goes from 0 to -1, which is not the 0 that triggers release and logging.
  EXPECT_EQ(qev_close(0, 0), 0);  // while closed
  EXPECT_EQ(module().openCount(), -1);
  EXPECT_TRUE(host().log.empty());
  // Non-zero values make the zeros below evidence of a reset by the first open, which also sets
  // the count to 1 instead of raising it from -1.
  module().modes().showType = 5;
  module().modes().picMode = 2;
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
  EXPECT_EQ(module().openCount(), 1);
  EXPECT_NE(nodes().records(), nullptr);
  EXPECT_EQ(module().modes().showType, 0);
  EXPECT_EQ(module().modes().picMode, 0);
}

TEST_F(ModuleOpenTest, DefaultsWithoutSettingsFiles) {
  EXPECT_EQ(context().centerX, 162);
  EXPECT_EQ(context().centerY, 166);
  EXPECT_EQ(context().radius, 150);
  EXPECT_EQ(context().userId, 7);
  EXPECT_STREQ(context().moduleName, "qev_lnt");
  EXPECT_EQ(std::string(context().logFile), home->path() + "/log/qev_lnt.log");
  EXPECT_EQ(std::string(context().moduleIniFile), home->path() + "/etc/qev_lnt.ini");
  EXPECT_EQ(std::string(context().storeIniFile), home->path() + "/etc/qevstore.ini");
  // The offsets default to 0 but the width and height factors to 1, so a zero-filled record would
  // not pass.
  for (const PicScale* scales : {context().picScaleV, context().picScaleH, context().picScaleG})
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(scales[v].X0Scale, 0.0);
      EXPECT_EQ(scales[v].Y0Scale, 0.0);
      EXPECT_EQ(scales[v].wScale, 1.0);
      EXPECT_EQ(scales[v].hScale, 1.0);
    }
}

TEST_F(ModuleOpenTest, SettingsAndCalibrationAreReadAtTheFirstOpen) {
  // Without this close the next open would be nested and would read none of the files written
  // here.
  qev_close(0, 0);
  // Section and key names differ in case from those used elsewhere, and one key has spaces around
  // its equals sign; both values must still be found.
  home->write("etc/qev_lnt.ini", "[system]\ncenterx=100\nCENTERY = 90\nR=abc\n");
  home->write("etc/qev_spic.ini",
              "[V0]\nX0Scale=0.25abc\nY0Scale=abc\nwScale=  0.5\n[h2]\nhscale=2e-1\n[G3]\nX0Scale=9\n");
  // A failing user lookup does not fail the open: it still returns 0, with user id 0 and an error
  // in the log.
  host().userInfoResult = -1;
  // Drops the entries of the fixture's own open, so that front() below is the first line logged by
  // this one.
  host().log.clear();
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
  EXPECT_EQ(context().centerX, 100);
  EXPECT_EQ(context().centerY, 90);
  EXPECT_EQ(context().radius, 0);  // a value without digits reads as 0
  EXPECT_EQ(context().picScaleV[0].X0Scale, 0.25);
  EXPECT_EQ(context().picScaleV[0].Y0Scale, 0.0);
  EXPECT_EQ(context().picScaleV[0].wScale, 0.5);
  // Section V0 exists but lacks this key, so the default of 1 stays.
  EXPECT_EQ(context().picScaleV[0].hScale, 1.0);
  EXPECT_EQ(context().picScaleH[2].hScale, 0.2);
  EXPECT_EQ(context().picScaleG[2].X0Scale, 0.0);  // no section G3 is read
  EXPECT_EQ(context().userId, 0);
  EXPECT_EQ(host().logOf("qev_open").front(), "qev_sysright_getuserinfo error");
}

}  // namespace
