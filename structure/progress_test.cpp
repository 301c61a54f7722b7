// The progress window through the UI backend of tests, which records every
// position the bar is set to.
#include "structure/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/headless_ui.h"

namespace {

// Drives gShowProgress, gSetProgress and gCloseProgress and judges them by what the headless
// backend logged: the positions sent and the counts of windows opened and closed. The window lives
// in a module-wide reference that outlasts a test, so SetUp resets the log and TearDown closes
// whatever is still open. The caption and range test installs a backend of its own instead.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { qev::headlessReset(); }
  void TearDown() override { gCloseProgress(); }
  static const std::vector<int32_t>& positions() { return qev::headlessLog().progressPositions; }
};

TEST_F(ProgressTest, OpensAtOneAndClampsEveryPositionTo0To100) {
  gShowProgress();
  EXPECT_EQ(qev::headlessLog().progressOpened, 1);
  for (int32_t position : {150, -5, 42, 100, 0, 101, -1}) gSetProgress(position);
  // The leading 1 comes from gShowProgress itself. 150 and 101 arrive as 100, -5 and -1 as 0.
  EXPECT_EQ(positions(), (std::vector<int32_t>{1, 100, 0, 42, 100, 0, 100, 0}));
  gCloseProgress();
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(ProgressTest, WithoutAWindowNothingHappens) {
  gSetProgress(50);
  gCloseProgress();
  gShowProgress();
  gCloseProgress();
  gSetProgress(60);
  gCloseProgress();
  EXPECT_EQ(positions(), std::vector<int32_t>{1});
  EXPECT_EQ(qev::headlessLog().progressOpened, 1);
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
}

TEST_F(ProgressTest, AfterTheUserClosedTheWindowTheOperationsDoNothing) {
  gShowProgress();
  qev::headlessUserCloseProgress();
  // The user's closing is already counted, so the later gCloseProgress must leave the count at 1:
  // it finds the window invalid and drops the object without destroying the window again.
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
  gSetProgress(30);
  gCloseProgress();
  EXPECT_EQ(positions(), std::vector<int32_t>{1});
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);
  // A new window works as the first did.
  gShowProgress();
  gSetProgress(30);
  EXPECT_EQ(positions(), (std::vector<int32_t>{1, 1, 30}));
}

TEST_F(ProgressTest, ShowingAgainReplacesTheOpenWindow) {
  gShowProgress();
  gShowProgress();
  EXPECT_EQ(qev::headlessLog().progressOpened, 2);
  EXPECT_EQ(qev::headlessLog().progressClosed, 1);  // none is left without a way to close it
  gCloseProgress();
  EXPECT_EQ(qev::headlessLog().progressClosed, 2);
}

TEST_F(ProgressTest, TheWindowHasTheCaptionAndTheRange0To100) {
  struct Seen {
    std::string caption;
    // -1 differs from both expected bounds, so a range callback that never ran fails the test.
    int32_t low = -1, high = -1;
  } seen;
  QevUiBackend backend{};
  backend.user = &seen;
  backend.progress_open = [](void* user, QevDialog*, const char* caption) {
    static_cast<Seen*>(user)->caption = caption;
  };
  backend.progress_range = [](void* user, QevDialog*, int32_t low, int32_t high) {
    static_cast<Seen*>(user)->low = low;
    static_cast<Seen*>(user)->high = high;
  };
  qev_ui_install(&backend);
  gShowProgress();
  gCloseProgress();
  // backend.user points at the local seen, so the backend is taken out before the test returns.
  qev_ui_install(nullptr);
  EXPECT_EQ(seen.caption, "Structure Updating . . .");
  EXPECT_EQ(seen.low, 0);
  EXPECT_EQ(seen.high, 100);
}

}  // namespace
