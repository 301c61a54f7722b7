// qev_open / qev_close, the configuration reads and the error-buffer rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/context.h"
#include "core/text.h"
#include "display/view_buffer.h"
#include "lifecycle/module_state.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// Checks how the open count governs the work areas and the reading of settings, then the text
// helpers on their own. The fixture tests start with the module already opened once and must leave
// it open, because the fixture's teardown closes it again. A test that needs a first open
// therefore closes, changes files or host answers, and opens again. The helper tests use plain
// TEST and no module state.
class LifecycleTest : public ModuleTest {};

TEST_F(LifecycleTest, OpensNestAndOnlyTheLastCloseFreesTheWorkAreas) {
  ASSERT_EQ(gState.openCount, 1);
  NodeRecord* table = gState.nodeTable;
  ViewBuffer* views = gState.viewBuffer;
  // A nested open with other arguments keeps the first connection and table.
  char other[8];
  // With the count above 0, qev_open only raises it and returns, so neither the null connection
  // nor the other plug-in pointer reaches the context.
  EXPECT_EQ(qev_open(nullptr, other, err, sizeof err), 0);
  EXPECT_EQ(gState.openCount, 2);
  EXPECT_EQ(gState.context.database, store->handle());
  EXPECT_EQ(gState.context.hostPlugins, plugins.data());
  EXPECT_EQ(qev_close(0, 0), 0);
  EXPECT_EQ(gState.openCount, 1);
  EXPECT_EQ(gState.nodeTable, table);
  EXPECT_EQ(gState.viewBuffer, views);
  EXPECT_EQ(qev_close(0, 0), 0);
  EXPECT_EQ(gState.openCount, 0);
  EXPECT_EQ(gState.nodeTable, nullptr);
  EXPECT_EQ(gState.viewBuffer, nullptr);
  // One entry for two opens: the nested one returns before the log call. Likewise only the close
  // that brings the count to 0 logs.
  EXPECT_EQ(host().logOf("qev_open"), std::vector<std::string>{"..."});
  EXPECT_EQ(host().logOf("qev_close"), std::vector<std::string>{"..."});
  // Balance TearDown's close with an open.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

TEST_F(LifecycleTest, CloseWithoutOpenCountsDownAndTheNextOpenIsAFirstOpen) {
  qev_close(0, 0);
  // The close above took the count from 1 to 0 and logged; its entry must go before the log can be
  // expected empty.
  host().log.clear();
  EXPECT_EQ(qev_close(0, 0), 0);  // while closed
  EXPECT_EQ(gState.openCount, -1);
  // At -1 the count is not 0, so the close neither logs nor frees.
  EXPECT_TRUE(host().log.empty());
  // Non-zero values make the clearing visible: a first open zeroes gState and sets the count to 1,
  // whatever negative value it had.
  gState.showType = 5;
  gState.picMode = 2;
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
  EXPECT_EQ(gState.openCount, 1);
  EXPECT_NE(gState.nodeTable, nullptr);
  EXPECT_EQ(gState.showType, 0);
  EXPECT_EQ(gState.picMode, 0);
}

TEST_F(LifecycleTest, DefaultsWithoutSettingsFiles) {
  EXPECT_EQ(gState.context.centerX, 162);
  EXPECT_EQ(gState.context.centerY, 166);
  EXPECT_EQ(gState.context.radius, 150);
  EXPECT_EQ(gState.context.userId, 7);
  EXPECT_STREQ(gState.context.moduleName, "qev_lnt");
  EXPECT_EQ(std::string(gState.context.logFile), home->path() + "/log/qev_lnt.log");
  EXPECT_EQ(std::string(gState.context.moduleIniFile), home->path() + "/etc/qev_lnt.ini");
  EXPECT_EQ(std::string(gState.context.storeIniFile), home->path() + "/etc/qevstore.ini");
  for (const PicScale* scales : {gState.context.picScaleV, gState.context.picScaleH, gState.context.picScaleG})
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(scales[v].X0Scale, 0.0);
      EXPECT_EQ(scales[v].Y0Scale, 0.0);
      EXPECT_EQ(scales[v].wScale, 1.0);
      EXPECT_EQ(scales[v].hScale, 1.0);
    }
}

TEST_F(LifecycleTest, SettingsAndCalibrationAreReadAtTheFirstOpen) {
  // Settings are read on a first open only, so the count must drop to 0 before the new files can
  // take effect.
  qev_close(0, 0);
  // The key in capitals and the blanks around the equals sign are deliberate: both must be
  // accepted.
  home->write("etc/qev_lnt.ini", "[system]\ncenterx=100\nCENTERY = 90\nR=abc\n");
  home->write("etc/qev_spic.ini",
              "[V0]\nX0Scale=0.25abc\nY0Scale=abc\nwScale=  0.5\n[h2]\nhscale=2e-1\n[G3]\nX0Scale=9\n");
  // A failed user lookup does not fail the open; it leaves userId at 0 and a log entry.
  host().userInfoResult = -1;
  host().log.clear();
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
  EXPECT_EQ(gState.context.centerX, 100);
  EXPECT_EQ(gState.context.centerY, 90);
  EXPECT_EQ(gState.context.radius, 0);  // a value without digits reads as 0
  EXPECT_EQ(gState.context.picScaleV[0].X0Scale, 0.25);
  EXPECT_EQ(gState.context.picScaleV[0].Y0Scale, 0.0);
  EXPECT_EQ(gState.context.picScaleV[0].wScale, 0.5);
  EXPECT_EQ(gState.context.picScaleV[0].hScale, 1.0);
  EXPECT_EQ(gState.context.picScaleH[2].hScale, 0.2);
  EXPECT_EQ(gState.context.picScaleG[2].X0Scale, 0.0);  // no section G3 is read
  EXPECT_EQ(gState.context.userId, 0);
  // The context is loaded before qev_open logs its own entry, so the lookup error comes first.
  EXPECT_EQ(host().logOf("qev_open").front(), "qev_sysright_getuserinfo error");
}

TEST(ErrorText, BufferIsClearedAndCutToSizeMinusOne) {
  struct Case {
    uint32_t size;
    const char* expected;
  };
  // The message has 10 characters, so size 11 is the exact fit with its NUL, while size 5 keeps 4
  // characters.
  for (const Case& c : {Case{0, ""}, Case{1, ""}, Case{5, "No m"}, Case{11, "No memory!"}, Case{64, "No memory!"}}) {
    char buffer[64];
    // The filler tells cleared bytes from untouched ones, both inside the given size and just past
    // it.
    std::memset(buffer, 'x', sizeof buffer);
    gSetError(buffer, c.size, "No memory!");
    if (c.size == 0) {
      EXPECT_EQ(buffer[0], 'x') << "size 0 writes nothing";
      continue;
    }
    EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    for (uint32_t i = 0; i < c.size; ++i) {
      if (i >= std::strlen(c.expected)) {
        EXPECT_EQ(buffer[i], '\0') << "size " << c.size << " byte " << i;
      }
    }
    if (c.size < sizeof buffer) {
      EXPECT_EQ(buffer[c.size], 'x') << "nothing past the buffer";
    }
  }
}

TEST(TextRules, AtolAndLineReads) {
  EXPECT_EQ(gAtol("  -42abc"), -42);
  EXPECT_EQ(gAtol("+7"), 7);
  EXPECT_EQ(gAtol("abc"), 0);
  EXPECT_EQ(gAtol(""), 0);

  FILE* f = std::tmpfile();
  std::fputs("one\r\ntwo\n", f);
  // With 128 bytes of room a read takes 127 characters and the NUL, so these 130 come back as 127
  // and then 3, the last without a newline.
  std::fputs(std::string(130, 'x').c_str(), f);
  std::rewind(f);
  char line[128];
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "one\n");
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "two\n");
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_EQ(std::strlen(line), 127u);  // a longer line is read as two
  ASSERT_TRUE(gReadTextLine(f, line, sizeof line));
  EXPECT_STREQ(line, "xxx");
  EXPECT_FALSE(gReadTextLine(f, line, sizeof line));
  std::fclose(f);
}

}  // namespace
