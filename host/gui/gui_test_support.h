// What the tests of qevstore gui run on: a virtual X server, the program
// as a child process whose event log is read line by line, the screen's
// pixels, the picture geometry of the demo's node types, and the fixture
// that starts the program on a copy of a demo home and drives it with real
// pointer and key events (xdotool, through the XTEST extension).
//
// The program writes every event to stdout (the views' geometry, nodes
// shown, selection changes, dialogs); the tests click at points computed
// from the geometry of the node types and check what the plug-in made of
// them.
//
// Set QEV_GUI_SCREENSHOTS to a directory to keep a screenshot of the screen
// at the end of each test (needs ImageMagick's import).
#ifndef QEV_HOST_GUI_GUI_TEST_SUPPORT_H
#define QEV_HOST_GUI_GUI_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "testing/process.h"

namespace qevstore::testing {

using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine may be slow. Nothing here measures speed.
constexpr auto kWait = std::chrono::seconds(30);

// The program is found in a folder of PATH.
bool onPath(const std::string& program);

// The value of key=value in an event line ("" when missing). Values end at
// the next blank, except text=, which runs to the end of the line.
std::string field(const std::string& line, const std::string& key);
int intField(const std::string& line, const std::string& key);

// A virtual X server on a display number it picks itself among the free
// ones (-displayfd), reachable only through its local socket.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay() { stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool start(std::string* error);
  void stop();
  const std::string& name() const { return display_; }

 private:
  Process server_;
  std::string display_;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Rgb {
  int r = -1, g = -1, b = -1;
};

std::string describe(const Rgb& c);

// The pixels on the virtual display, as the X server holds them: what the
// program painted, read back the way a screenshot would. Without Xlib it is
// never ready.
class Screen {
 public:
  explicit Screen(const std::string& display);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool ready() const;
  // The pixel at (x, y) of the window with that X id (as xdotool names it).
  Rgb pixel(const std::string& window, int x, int y);

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};

// qevstore gui as a child process, with its event log read line by line
// from a pipe on its stdout.
class GuiProcess {
 public:
  GuiProcess() = default;
  ~GuiProcess() { kill(); }
  GuiProcess(const GuiProcess&) = delete;
  GuiProcess& operator=(const GuiProcess&) = delete;

  // locale: the LANG of the program (LC_ALL and LC_MESSAGES are unset);
  // folder: its working folder, where its save dialogs open.
  bool start(const std::string& display, const std::vector<std::string>& arguments, const std::string& errFile,
             const std::string& locale, const std::string& folder);

  // The next line from the cursor on that starts with prefix and carries
  // every key=value of want; "" after the wait (and a test failure).
  std::string waitFor(const std::string& prefix, const std::map<std::string, std::string>& want = {});

  // The geometry last reported for the widget of that name.
  Box widget(const std::string& name) const;
  // Every line so far, indented, for a failure message.
  std::string log() const;

  // Waits for the program to end by itself; its exit status, or -1 when
  // it is still running or died of a signal.
  int waitExit();
  void kill();
  // The next waitFor reads the event log from its first line again.
  void rewind() { cursor_ = 0; }
  // Ends the program and forgets what it printed, for a new start.
  void reset();

 private:
  bool readSome(Clock::time_point deadline);
  void addLine(const std::string& line);

  Process process_;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t cursor_ = 0;
  std::map<std::string, Box> widgets_;
};

// A point in picture units of a view, the units of the node types: 325
// across the shorter side of the view.
struct PicturePoint {
  double x, y;
};

// Inside rack position k (1-based) of tank24: the sectors run counter-
// clockwise from twelve o'clock, 15 degrees each, around (162, 166) with
// radius 145.
PicturePoint rackPosition(int k);

// The middle of box position k (1-based) of rack13: a tower of 23-unit rows from y 14, x 112 to 212.
PicturePoint boxPosition(int k);

// The middle of tube position row (0 = A) and column (1-based) of box100: 29-unit cells from (22, 22).
PicturePoint tubePosition(int row, int column);

// Each test runs qevstore gui on its own copy of a demo home, on one
// virtual display per test program; it is started before the test and
// ended with Ctrl+Q after it. Without Xvfb and xdotool the tests are
// skipped.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Runs qevstore; "" on success, else its exit status and output.
  static std::string run(const std::vector<std::string>& arguments);
  static std::string* setupError();

  void SetUp() override;
  void TearDown() override;

  // The locale the program runs in: the host's catalogue gives English
  // texts, unless a fixture asks for the system's own.
  virtual std::string locale() const { return "C"; }

  // Starts qevstore gui on the test's home, in that folder, its views'
  // pictures 400 x 300.
  void startGui(const std::string& locale, const std::vector<std::string>& more);
  // Ends the program with Ctrl+Q.
  void stopGui();

  // Runs xdotool on the virtual display and returns what it printed.
  std::string xdotool(const std::string& arguments);
  // The keyboard goes to a window only when it has the focus; there is no
  // window manager to give it.
  void focus(const std::string& window);

  // The window point of a picture point of view v, from the view's geometry:
  // the scale is the shorter side over 325, truncated like the plug-in does.
  std::pair<int, int> windowPoint(int view, PicturePoint p);
  // The colour on screen at a picture point of view v.
  Rgb pixelAt(int view, PicturePoint p);
  // Polls the screen until every point shows a colour that its check
  // accepts (the program paints a moment after it reports), or gives up
  // after a while; false then, with what was seen in *seen.
  bool waitForColours(const std::vector<std::pair<int, PicturePoint>>& points,
                      const std::vector<std::function<bool(const Rgb&)>>& checks, std::string* seen);

  void click(int view, PicturePoint p);
  void ctrlClick(int view, PicturePoint p);
  void drag(int view, PicturePoint from, PicturePoint to);
  void key(const std::string& name);
  void clickButton(const std::string& name);
  // Answers the dialog named title with a key: Return takes its default
  // button, alt+<letter> the button of that mnemonic.
  void answerDialog(const std::string& title, const std::string& keys = "Return");
  // Focuses the visible window of that title, searched for a few seconds;
  // false when the search does not see it. A dialog opened from a context
  // menu while the menu lets go of its grab is sometimes never seen, though
  // the program has opened it and given it the keyboard: the callers then
  // send their keys to the window that has the focus.
  bool focusDialog(const std::string& title);
  // The removal's confirmation defaults to Cancel: Remove is its alt+R.
  void confirmRemoval() { answerDialog("Remove structure", "alt+r"); }
  // Clicks rack k in the tank view and box b in the rack view; the node of the box.
  int openBox(int rack, int box);
  // Presses at from, moves through the points and releases at the last.
  void carry(int view, PicturePoint from, const std::vector<PicturePoint>& through);
  // The same through points of any view (each a view and a picture point
  // of it, which may lie outside its picture).
  void carry(int view, PicturePoint from, const std::vector<std::pair<int, PicturePoint>>& through);
  // The home's SQLite store, for reading what the program did.
  void connectStore();
  // One number the store answers; -1 (and a failure) when the query fails.
  long long ask(const std::string& sql);
  qev::db::Connection store_;

  static std::string* skip_;
  static std::string* dir_;
  static VirtualDisplay* display_;
  std::string home_, errFile_, window_;
  GuiProcess gui_;
};

// The program under a Chinese locale: the host's catalogue gives the
// system's own texts.
class ChineseGuiTest : public GuiTest {
 protected:
  std::string locale() const override { return "zh_CN.UTF-8"; }
};

// Reading the screen needs Xlib; without it the pixel tests are skipped.
#define SKIP_WITHOUT_SCREEN()                                                            \
  do {                                                                                   \
    if (!Screen(display_->name()).ready()) GTEST_SKIP() << "no Xlib to read the screen"; \
  } while (0)

}  // namespace qevstore::testing

#endif
