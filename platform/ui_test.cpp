/*
 * Tests the progress, message box and cursor calls against three backends: the headless one that
 * records into a log, one assembled from callbacks by the test, and the empty default. The fixture
 * starts each test with the recording backend and an empty log. Tests then drive the public calls
 * and compare return values with what the backend saw. Dialog state and the current cursor are
 * kept outside the backend, so they can be read back even when nothing is shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev/platform.h"
#include "testing/headless_ui.h"

namespace {

class Ui : public ::testing::Test {
 protected:
  // The reset is what puts the recording backend in place, so it has to follow the install of
  // null, which would otherwise remove it again.
  void SetUp() override {
    qev_ui_install(nullptr);
    qev::headlessReset();
  }
  // Leftover dialogs are closed first, while a backend is still there to hear of it. The cursor is
  // global state, and tests rely on finding the arrow at their start.
  void TearDown() override {
    qev::headlessUserCloseProgress();
    qev_ui_install(nullptr);
    qev_cursor_set(QEV_CURSOR_ARROW);
    qev::headlessReset();
  }
};

TEST_F(Ui, HeadlessProgressRemembersAndUserCloseInvalidates) {
  QevDialog* first = qev_progress_create("Loading");
  QevDialog* second = qev_progress_create("Saving");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qev_progress_is_valid(first), 1);
  qev_progress_set_range(first, 0, 50);
  qev_progress_set_pos(first, 10);
  qev_progress_set_pos(first, 70);  // kept inside the range
  EXPECT_EQ(qev_progress_get_pos(first), 50);
  qev_progress_set_pos(second, 3);

  qev::headlessUserCloseProgress();
  EXPECT_EQ(qev_progress_is_valid(first), 0);
  EXPECT_EQ(qev_progress_is_valid(second), 0);
  qev_progress_set_pos(first, 20);  // ignored: the dialog is gone
  qev_progress_destroy(first);      // ignored as well

  // This is a reference to the live log, so the count of 3 further down is read through it without
  // fetching the log again.
  const qev::HeadlessLog& log = qev::headlessLog();
  EXPECT_EQ(log.progressOpened, 2);
  EXPECT_EQ(log.progressClosed, 2);
  // The 70 was clamped to 50 before the backend was told, and the 20 sent after the close never
  // reached it.
  EXPECT_EQ(log.progressPositions, (std::vector<int32_t>{10, 50, 3}));

  QevDialog* third = qev_progress_create("Again");
  qev_progress_destroy(third);
  // The check looks the address up in a set and does not dereference it, so a destroyed dialog, or
  // the address of an int as below, can be asked about.
  EXPECT_EQ(qev_progress_is_valid(third), 0);
  EXPECT_EQ(log.progressClosed, 3);
  int local = 0;
  EXPECT_EQ(qev_progress_is_valid(reinterpret_cast<QevDialog*>(&local)), 0);
}

TEST_F(Ui, HeadlessMessageBoxAndCursor) {
  EXPECT_EQ(qev_message_box("Disk full", "Error", QEV_MB_OK), QEV_IDOK);
  EXPECT_EQ(qev::headlessLog().messageBoxes, (std::vector<std::string>{"Disk full"}));
  EXPECT_EQ(qev_cursor_set(QEV_CURSOR_WAIT), QEV_CURSOR_ARROW);
  EXPECT_EQ(qev_cursor_current(), QEV_CURSOR_WAIT);
  EXPECT_EQ(qev_cursor_set(QEV_CURSOR_ARROW), QEV_CURSOR_WAIT);
  EXPECT_EQ(qev::headlessLog().cursorChanges, 2);
}

struct HostCalls {
  std::vector<std::string> calls;
};

TEST_F(Ui, InstalledBackendReceivesTheCalls) {
  HostCalls host;
  // Value initialisation leaves the callbacks not assigned below null, and null callbacks are
  // skipped.
  QevUiBackend b{};
  b.user = &host;
  // The lambdas capture nothing, as plain function pointers require; the host object reaches them
  // through the user pointer.
  b.progress_open = [](void* u, QevDialog*, const char* caption) {
    static_cast<HostCalls*>(u)->calls.push_back(std::string("open ") + caption);
  };
  b.progress_range = [](void* u, QevDialog*, int32_t low, int32_t high) {
    static_cast<HostCalls*>(u)->calls.push_back("range " + std::to_string(low) + "-" + std::to_string(high));
  };
  b.progress_close = [](void* u, QevDialog*) { static_cast<HostCalls*>(u)->calls.push_back("close"); };
  b.message_box = [](void* u, const char* text, const char*, uint32_t) {
    static_cast<HostCalls*>(u)->calls.push_back(std::string("box ") + text);
    return int32_t{7};
  };
  // The struct is copied but host is only pointed to, so host must outlive the installation. The
  // reset near the end of the test replaces this backend before host goes away.
  qev_ui_install(&b);
  QevDialog* d = qev_progress_create("Copy");
  qev_progress_set_range(d, 1, 9);
  qev_progress_set_pos(d, 4);  // the host has no position callback
  EXPECT_EQ(qev_progress_get_pos(d), 4);
  qev_progress_destroy(d);
  EXPECT_EQ(qev_message_box("Sure?", "", QEV_MB_OK), 7);
  qev_cursor_set(QEV_CURSOR_WAIT);  // no cursor callback: nothing happens
  EXPECT_EQ(host.calls, (std::vector<std::string>{"open Copy", "range 1-9", "close", "box Sure?"}));
  EXPECT_EQ(qev::headlessLog().progressOpened, 0);

  qev::headlessReset();
  EXPECT_EQ(qev_message_box("Back", "", QEV_MB_OK), QEV_IDOK);
  EXPECT_EQ(qev::headlessLog().messageBoxes.size(), 1u);
}

TEST_F(Ui, DefaultBackendShowsNothingAndAnswersOk) {
  // Replaces the recording backend from SetUp with an empty one, which is why the log stays at
  // zero while positions and the cursor are still remembered.
  qev_ui_install(nullptr);
  QevDialog* d = qev_progress_create("Quiet");
  qev_progress_set_pos(d, 30);
  EXPECT_EQ(qev_progress_get_pos(d), 30);
  qev_progress_destroy(d);
  EXPECT_EQ(qev_progress_is_valid(d), 0);
  EXPECT_EQ(qev_message_box("Nobody sees this", "", QEV_MB_OK), QEV_IDOK);
  EXPECT_EQ(qev_cursor_set(QEV_CURSOR_WAIT), QEV_CURSOR_ARROW);
  const qev::HeadlessLog& log = qev::headlessLog();
  EXPECT_EQ(log.progressOpened, 0);
  EXPECT_TRUE(log.progressPositions.empty());
  EXPECT_TRUE(log.messageBoxes.empty());
  EXPECT_EQ(log.cursorChanges, 0);
}

}  // namespace
