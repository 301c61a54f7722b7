// qevstore gui on a virtual X server, driven with real pointer and key
// events (xdotool, through the XTEST extension). The program writes every
// event to stdout (the views' geometry, nodes shown, selection changes,
// dialogs); the tests click at points computed from the geometry of the
// node types and check what the plug-in made of them.
//
// Set QEV_GUI_SCREENSHOTS to a directory to keep a screenshot of the screen
// at the end of each test (needs ImageMagick's import).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/testing/command_test.h"
#include "host/store/home.h"
#include "host/store/pictures.h"
#include "testing/scratch_dir.h"

#ifdef QEV_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

using qevstore::testing::readFile;
using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine may be slow. Nothing here measures speed.
constexpr auto kWait = std::chrono::seconds(30);

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The value of key=value in an event line ("" when missing). Values end at
// the next blank, except text=, which runs to the end of the line.
std::string field(const std::string& line, const std::string& key) {
  const std::string tag = " " + key + "=";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return std::string();
  const size_t start = at + tag.size();
  if (key == "text") return line.substr(start);
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int intField(const std::string& line, const std::string& key) { return std::atoi(field(line, key).c_str()); }

// Waits for a child to end, up to a deadline; its exit status, or -1.
int waitForExit(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::usleep(20000);
  }
  return -1;
}

void stopChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (waitForExit(pid, std::chrono::seconds(5)) < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A virtual X server on a display number it picks itself among the free
// ones (-displayfd), reachable only through its local socket.
class VirtualDisplay {
 public:
  ~VirtualDisplay() { stop(); }

  bool start(std::string* error) {
    int fds[2];
    if (::pipe(fds) != 0) {
      *error = "pipe failed";
      return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no server behind
      ::close(fds[0]);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      *error = "Xvfb did not report a display number";
      stop();
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void stop() {
    stopChild(pid_);
    pid_ = -1;
  }

  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Rgb {
  int r = -1, g = -1, b = -1;
};

std::string describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The pixels on the virtual display, as the X server holds them: what the
// program painted, read back the way a screenshot would.
class Screen {
 public:
#ifdef QEV_HAVE_X11
  explicit Screen(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ready() const { return dpy_ != nullptr; }
  // The pixel at (x, y) of the window with that X id (as xdotool names it).
  Rgb pixel(const std::string& window, int x, int y) {
    Rgb c;
    if (dpy_ == nullptr) return c;
    const Window root = DefaultRootWindow(dpy_);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(dpy_, static_cast<Window>(std::stoul(window)), root, x, y, &rootX, &rootY, &child);
    XImage* image = XGetImage(dpy_, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return c;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    c.r = static_cast<int>((p >> 16) & 0xFF);
    c.g = static_cast<int>((p >> 8) & 0xFF);
    c.b = static_cast<int>(p & 0xFF);
    return c;
  }

 private:
  Display* dpy_;
#else
  explicit Screen(const std::string&) {}
  bool ready() const { return false; }
  Rgb pixel(const std::string&, int, int) { return Rgb{}; }
#endif
};

// qevstore gui as a child process, with its event log read line by line.
class GuiProcess {
 public:
  ~GuiProcess() { kill(); }

  // locale: the LANG of the program (LC_ALL and LC_MESSAGES are unset).
  bool start(const std::string& display, const std::vector<std::string>& arguments, const std::string& errFile,
             const std::string& locale) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      ::dup2(fds[1], STDOUT_FILENO);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("GDK_BACKEND", "x11", 1);
      // No accessibility bus and no settings daemon: neither is there, and
      // both keep memory to the end that a leak check would report.
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      ::unsetenv("QEV_HOME");
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_MESSAGES");
      ::setenv("LANG", locale.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(QEVSTORE_PATH));
      argv.push_back(const_cast<char*>("gui"));
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QEVSTORE_PATH, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    return pid_ > 0;
  }

  // The next line from the cursor on that starts with prefix and carries
  // every key=value of want; "" after the wait (and a test failure).
  std::string waitFor(const std::string& prefix, const std::map<std::string, std::string>& want = {}) {
    const auto deadline = Clock::now() + kWait;
    for (;;) {
      while (cursor_ < lines_.size()) {
        const std::string& line = lines_[cursor_++];
        if (line.rfind(prefix, 0) != 0) continue;
        bool all = true;
        for (const auto& w : want) all = all && field(line, w.first) == w.second;
        if (all) return line;
      }
      if (Clock::now() >= deadline || !readSome(deadline)) break;
    }
    std::string wanted = prefix;
    for (const auto& w : want) wanted += " " + w.first + "=" + w.second;
    ADD_FAILURE() << "no event '" << wanted << "' from qevstore gui; its events:\n" << log();
    return std::string();
  }

  Box widget(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? Box{} : it->second;
  }

  std::string log() const {
    std::string text;
    for (const std::string& line : lines_) text += "  " + line + "\n";
    return text;
  }

  // Waits for the program to end by itself; its exit status, or -1.
  int waitExit() {
    const int status = waitForExit(pid_, std::chrono::seconds(20));
    if (status >= 0) pid_ = -1;
    return status;
  }

  void kill() {
    stopChild(pid_);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  // The next waitFor reads the event log from its first line again.
  void rewind() { cursor_ = 0; }

  // Ends the program and forgets what it printed, for a new start.
  void reset() {
    kill();
    partial_.clear();
    lines_.clear();
    cursor_ = 0;
    widgets_.clear();
  }

 private:
  // Reads what arrives until the deadline, at least one poll. false at the end of the output.
  bool readSome(Clock::time_point deadline) {
    if (out_ < 0) return false;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
      if (ready <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        return false;
      }
      partial_.append(buffer, static_cast<size_t>(n));
      size_t end;
      bool any = false;
      while ((end = partial_.find('\n')) != std::string::npos) {
        addLine(partial_.substr(0, end));
        partial_.erase(0, end + 1);
        any = true;
      }
      if (any) return true;
    } while (Clock::now() < deadline);
    return true;
  }

  void addLine(const std::string& line) {
    lines_.push_back(line);
    if (line.rfind("widget ", 0) == 0)
      widgets_[field(line, "name")] =
          Box{intField(line, "x"), intField(line, "y"), intField(line, "width"), intField(line, "height")};
  }

  pid_t pid_ = -1;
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
PicturePoint rackPosition(int k) {
  const double angle = (k - 0.5) * 15.0 * M_PI / 180.0;
  return {162.0 - 100.0 * std::sin(angle), 166.0 - 100.0 * std::cos(angle)};
}

// The middle of box position k (1-based) of rack13: a tower of 23-unit rows from y 14, x 112 to 212.
PicturePoint boxPosition(int k) { return {162.0, 14.0 + (k - 0.5) * 23.0}; }

// The middle of tube position row (0 = A) and column (1-based) of box100: 29-unit cells from (22, 22).
PicturePoint tubePosition(int row, int column) {
  return {22.0 + (column - 0.5) * 29.0, 22.0 + (row + 0.5) * 29.0};
}

class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_ = new std::string;
    if (!onPath("Xvfb") || !onPath("xdotool")) {
      *skip_ = "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
      return;
    }
    const std::string made = qevstore::testing::makeScratchDir("qevstore_gui");
    if (made.empty()) {
      *skip_ = "cannot make a temporary directory";
      return;
    }
    dir_ = new std::string(made);
    const std::string probe = run({"gui", "--help"});
    if (!probe.empty()) {
      *skip_ = "qevstore was built without the GTK front end: " + probe;
      return;
    }
    // A home with the demo tank, laid out once and copied for each test.
    const std::string home = *dir_ + "/demo-home";
    std::string failure = run({"init", home});
    if (failure.empty()) failure = run({"demo", home});
    if (!failure.empty()) {
      *setupError() = failure;
      return;
    }
    display_ = new VirtualDisplay;
    std::string error;
    if (!display_->start(&error)) *setupError() = error;
  }

  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
    if (dir_ != nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(*dir_, ec);
    }
    delete dir_;
    dir_ = nullptr;
    delete skip_;
    skip_ = nullptr;
  }

  // Runs qevstore; "" on success, else its exit status and output.
  static std::string run(const std::vector<std::string>& arguments) {
    std::string command = QEVSTORE_PATH;
    for (const std::string& a : arguments) command += " '" + a + "'";
    const std::string out = *dir_ + "/run.txt";
    const int raw = std::system((command + " >" + out + " 2>&1").c_str());
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return std::string();
    return command + " failed (" + std::to_string(raw) + "):\n" + readFile(out);
  }

  static std::string* setupError() {
    static std::string error;
    return &error;
  }

  void SetUp() override {
    if (!skip_->empty()) GTEST_SKIP() << *skip_;
    ASSERT_TRUE(setupError()->empty()) << *setupError();
    home_ = *dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::copy(*dir_ + "/demo-home", home_, std::filesystem::copy_options::recursive);
    errFile_ = home_ + "/gui.err";
    startGui(locale(), {});
  }

  // The locale the program runs in: the host's catalogue gives English
  // texts, unless a fixture asks for the system's own.
  virtual std::string locale() const { return "C"; }

  // Starts qevstore gui on the test's home, its views' pictures 400 x 300.
  void startGui(const std::string& locale, const std::vector<std::string>& more) {
    std::vector<std::string> arguments{"--home", home_, "--view-size", "400x300"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ASSERT_TRUE(gui_.start(display_->name(), arguments, errFile_, locale));
    ASSERT_FALSE(gui_.waitFor("ready").empty()) << readFile(errFile_);
    window_ = xdotool("search --sync --onlyvisible --name '^qevstore gui'");
    window_ = window_.substr(0, window_.find('\n'));
    ASSERT_FALSE(window_.empty()) << "no window named qevstore gui";
  }

  // Ends the program with Ctrl+Q.
  void stopGui() {
    focus(window_);
    xdotool("key ctrl+q");
    EXPECT_EQ(gui_.waitExit(), 0) << "qevstore gui did not end cleanly:\n" << readFile(errFile_);
    gui_.reset();
    window_.clear();
  }

  void TearDown() override {
    if (window_.empty()) return;
    const char* shots = std::getenv("QEV_GUI_SCREENSHOTS");
    if (shots != nullptr && *shots != '\0' && onPath("import")) {
      const std::string file = std::string(shots) + "/" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
      ::usleep(300000);  // lets GTK paint its last frame
      std::system(("DISPLAY=" + display_->name() + " import -window root '" + file + "'").c_str());
    }
    // Ctrl+Q ends the program the way a user would.
    focus(window_);
    xdotool("key ctrl+q");
    EXPECT_EQ(gui_.waitExit(), 0) << "qevstore gui did not end cleanly:\n" << readFile(errFile_);
    gui_.kill();
  }

  // Runs xdotool on the virtual display and returns what it printed.
  std::string xdotool(const std::string& arguments) {
    const std::string command = "DISPLAY=" + display_->name() + " timeout 30 xdotool " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
      ::pclose(p);
    }
    return out;
  }

  // The keyboard goes to a window only when it has the focus; there is no
  // window manager to give it.
  void focus(const std::string& window) { xdotool("windowfocus --sync " + window); }

  // The window point of a picture point of view v, from the view's geometry:
  // the scale is the shorter side over 325, truncated like the plug-in does.
  std::pair<int, int> windowPoint(int view, PicturePoint p) {
    const Box b = gui_.widget("view" + std::to_string(view));
    const double scale = std::min(b.width, b.height) * 0.003076923076923077;
    return {b.x + static_cast<int>(p.x * scale), b.y + static_cast<int>(p.y * scale)};
  }

  // The colour on screen at a picture point of view v.
  Rgb pixelAt(int view, PicturePoint p) {
    Screen screen(display_->name());
    const auto [x, y] = windowPoint(view, p);
    return screen.pixel(window_, x, y);
  }

  // Polls the screen until every point shows a colour that its check
  // accepts (the program paints a moment after it reports), or gives up
  // after a while; false then, with what was seen in *seen.
  bool waitForColours(const std::vector<std::pair<int, PicturePoint>>& points,
                      const std::vector<std::function<bool(const Rgb&)>>& checks, std::string* seen) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      bool all = true;
      seen->clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const Rgb c = pixelAt(points[i].first, points[i].second);
        *seen += " point " + std::to_string(i) + " " + describe(c);
        all = all && checks[i](c);
      }
      if (all) return true;
      if (Clock::now() >= deadline) return false;
      ::usleep(100000);
    }
  }

  void click(int view, PicturePoint p) {
    const auto [x, y] = windowPoint(view, p);
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  void ctrlClick(int view, PicturePoint p) {
    focus(window_);
    const auto [x, y] = windowPoint(view, p);
    xdotool("keydown ctrl mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1 keyup ctrl");
  }

  void drag(int view, PicturePoint from, PicturePoint to) {
    const auto [x1, y1] = windowPoint(view, from);
    const auto [x2, y2] = windowPoint(view, to);
    xdotool("mousemove --window " + window_ + " " + std::to_string(x1) + " " + std::to_string(y1) +
            " mousedown 1 mousemove --window " + window_ + " " + std::to_string((x1 + x2) / 2) + " " +
            std::to_string((y1 + y2) / 2) + " mousemove --window " + window_ + " " + std::to_string(x2) + " " +
            std::to_string(y2) + " mouseup 1");
  }

  void key(const std::string& name) {
    focus(window_);
    xdotool("key " + name);
  }

  void clickButton(const std::string& name) {
    const Box b = gui_.widget(name);
    ASSERT_GT(b.width, 0) << "no geometry for the button " << name;
    xdotool("mousemove --window " + window_ + " " + std::to_string(b.x + b.width / 2) + " " +
            std::to_string(b.y + b.height / 2) + " click 1");
  }

  // Answers the dialog named title with a key: Return takes its default
  // button, alt+<letter> the button of that mnemonic.
  void answerDialog(const std::string& title, const std::string& keys = "Return") {
    std::string dialog = xdotool("search --sync --onlyvisible --name '^" + title + "$'");
    dialog = dialog.substr(0, dialog.find('\n'));
    ASSERT_FALSE(dialog.empty()) << "no window named " << title;
    focus(dialog);
    xdotool("key " + keys);
  }

  // The removal's confirmation defaults to Cancel: Remove is its alt+R.
  void confirmRemoval() { answerDialog("Remove structure", "alt+r"); }

  // Clicks rack k in the tank view and box b in the rack view; the node of the box.
  int openBox(int rack, int box) {
    click(0, rackPosition(rack));
    gui_.waitFor("shown", {{"view", "1"}});
    click(1, boxPosition(box));
    const std::string shownBox = gui_.waitFor("shown", {{"view", "2"}});
    return intField(shownBox, "node");
  }

  static std::string* skip_;
  static std::string* dir_;
  static VirtualDisplay* display_;
  std::string home_, errFile_, window_;
  GuiProcess gui_;
};

std::string* GuiTest::skip_ = nullptr;
std::string* GuiTest::dir_ = nullptr;
VirtualDisplay* GuiTest::display_ = nullptr;

// The program under a Chinese locale: the host's catalogue gives the
// system's own texts.
class ChineseGuiTest : public GuiTest {
 protected:
  std::string locale() const override { return "zh_CN.UTF-8"; }
};

TEST_F(GuiTest, ClicksAndArrowsDrillDownFromTankToRackToBox) {
  EXPECT_EQ(gui_.widget("view0").width, 400);
  EXPECT_EQ(gui_.widget("view0").height, 300);

  click(0, rackPosition(1));
  std::string selected = gui_.waitFor("selected", {{"view", "0"}});
  EXPECT_EQ(field(selected, "label"), "R01") << selected;
  EXPECT_EQ(field(selected, "count"), "1");
  std::string shown = gui_.waitFor("shown", {{"view", "1"}});
  EXPECT_EQ(field(shown, "node"), field(selected, "node")) << "view 1 shows the rack picked in view 0";
  EXPECT_EQ(field(shown, "label"), "R01");

  click(0, rackPosition(7));
  selected = gui_.waitFor("selected", {{"view", "0"}});
  EXPECT_EQ(field(selected, "label"), "R07") << selected;
  EXPECT_EQ(field(gui_.waitFor("shown", {{"view", "1"}}), "node"), field(selected, "node"));

  // The arrows move the current position of the view last pressed, and the
  // next view follows it.
  key("Right");
  selected = gui_.waitFor("selected", {{"view", "0"}});
  EXPECT_EQ(field(selected, "label"), "R08") << selected;
  EXPECT_EQ(field(selected, "count"), "1");
  shown = gui_.waitFor("shown", {{"view", "1"}});
  EXPECT_EQ(field(shown, "label"), "R08");
  EXPECT_EQ(field(shown, "node"), field(selected, "node"));

  click(1, boxPosition(3));
  selected = gui_.waitFor("selected", {{"view", "1"}});
  EXPECT_EQ(field(selected, "label"), "B03") << selected;
  shown = gui_.waitFor("shown", {{"view", "2"}});
  EXPECT_EQ(field(shown, "node"), field(selected, "node"));

  key("Down");
  selected = gui_.waitFor("selected", {{"view", "1"}});
  EXPECT_EQ(field(selected, "label"), "B04") << selected;
  shown = gui_.waitFor("shown", {{"view", "2"}});
  EXPECT_EQ(field(shown, "label"), "B04");

  click(2, tubePosition(4, 5));
  EXPECT_EQ(field(gui_.waitFor("selected", {{"view", "2"}}), "label"), "E5");
}

TEST_F(GuiTest, CtrlClicksAndDragsSelectSeveralTubes) {
  openBox(2, 1);
  click(2, tubePosition(0, 1));
  EXPECT_FALSE(gui_.waitFor("selected", {{"view", "2"}, {"label", "A1"}}).empty());

  ctrlClick(2, tubePosition(0, 3));
  std::string selected = gui_.waitFor("selected", {{"view", "2"}});
  EXPECT_EQ(field(selected, "label"), "A3");
  EXPECT_EQ(field(selected, "count"), "2") << "Ctrl adds to the selection";

  // Ctrl is up again: a plain click picks one tube.
  click(2, tubePosition(2, 3));
  selected = gui_.waitFor("selected", {{"view", "2"}});
  EXPECT_EQ(field(selected, "label"), "C3");
  EXPECT_EQ(field(selected, "count"), "1");

  // A drag from above-left of A1 to inside B2 catches A1, A2, B1 and B2 by
  // their top-left corners.
  drag(2, {15, 15}, {70, 70});
  selected = gui_.waitFor("selected", {{"view", "2"}, {"count", "4"}});
  EXPECT_EQ(field(selected, "label"), "B2") << "the position under the release becomes current";
}

TEST_F(GuiTest, ViewsFollowTheWindowSize) {
  xdotool("windowsize " + window_ + " 1500 720");
  std::string line = gui_.waitFor("widget", {{"name", "view0"}});
  const Box grown = gui_.widget("view0");
  ASSERT_GT(grown.width, 400) << line;
  ASSERT_GT(grown.height, 300) << line;
  // The geometry of all three views has arrived before they are used.
  gui_.waitFor("widget", {{"name", "view2"}});

  click(0, rackPosition(13));
  EXPECT_EQ(field(gui_.waitFor("selected", {{"view", "0"}}), "label"), "R13");
  click(1, boxPosition(13));
  EXPECT_EQ(field(gui_.waitFor("selected", {{"view", "1"}}), "label"), "B13");
  click(2, tubePosition(9, 10));
  EXPECT_EQ(field(gui_.waitFor("selected", {{"view", "2"}}), "label"), "J10");
}

TEST_F(ChineseGuiTest, AttributesAnswerWithAMessageBox) {
  clickButton("attributes");
  const std::string message = gui_.waitFor("message");
  EXPECT_EQ(field(message, "caption"), "qev_lnt");
  EXPECT_EQ(field(message, "text"), "无可编辑属性");
  answerDialog("qev_lnt");
  gui_.waitFor("message closed");
  EXPECT_EQ(field(gui_.waitFor("attributes"), "result"), "1") << "qev_attrmodify returns once the box is closed";
}

TEST_F(GuiTest, RemoveAndLayOutABoxFromTheToolbar) {
  const int box = openBox(2, 1);
  ASSERT_GT(box, 0);

  clickButton("remove");
  gui_.waitFor("dialog", {{"name", "remove"}});
  confirmRemoval();
  EXPECT_EQ(gui_.waitFor("progress open"), "progress open caption=Structure Updating . . .");
  EXPECT_EQ(field(gui_.waitFor("progress close"), "percent"), "100");
  const std::string removed = gui_.waitFor("removed");
  EXPECT_EQ(field(removed, "containers"), "1");
  EXPECT_EQ(field(removed, "depth"), "2");
  EXPECT_EQ(intField(gui_.waitFor("empty", {{"view", "2"}}), "node"), box) << "the box has no tubes now";

  // The box is still selected in the rack view; its neighbours suggest the type.
  clickButton("layout");
  EXPECT_EQ(field(gui_.waitFor("dialog", {{"name", "layout"}}), "type"), "box100");
  answerDialog("Lay out");
  gui_.waitFor("progress open");
  gui_.waitFor("progress close");
  const std::string laidOut = gui_.waitFor("laid out");
  EXPECT_EQ(field(laidOut, "type"), "box100");
  EXPECT_EQ(field(laidOut, "positions"), "100");
  EXPECT_EQ(intField(gui_.waitFor("shown", {{"view", "2"}}), "node"), box);

  click(2, tubePosition(9, 10));
  EXPECT_FALSE(gui_.waitFor("selected", {{"view", "2"}, {"label", "J10"}}).empty()) << "the new tubes can be picked";
}

TEST_F(GuiTest, RemovingABoxThatHoldsSamplesShowsTheRefusal) {
  // The demo puts its samples into the first box of the first rack.
  const int box = openBox(1, 1);
  ASSERT_GT(box, 0);
  clickButton("remove");
  gui_.waitFor("dialog", {{"name", "remove"}});
  confirmRemoval();
  const std::string error = gui_.waitFor("error", {{"entry", "qev_delete"}});
  EXPECT_FALSE(field(error, "text").empty()) << error;
  gui_.waitFor("message", {{"caption", "qevstore"}});
  answerDialog("qevstore");
  gui_.waitFor("message closed");

  // The tubes are still there.
  click(2, tubePosition(0, 1));
  EXPECT_EQ(field(gui_.waitFor("selected", {{"view", "2"}}), "label"), "A1");
}

// Reading the screen needs Xlib; without it the pixel tests are skipped.
#define SKIP_WITHOUT_SCREEN()                                                            \
  do {                                                                                   \
    if (!Screen(display_->name()).ready()) GTEST_SKIP() << "no Xlib to read the screen"; \
  } while (0)

// The neutral pictures of a new home: the tank's outline is a dark ring just
// outside the tank (its outer band, radius 153 to 156 units). Each view
// keeps its picture's aspect ratio, so the ring stays under the plug-in's
// tank and the rack sectors stay inside it in a wide and in a tall window.
TEST_F(GuiTest, ResizingKeepsTheElementsOnTheirPicture) {
  SKIP_WITHOUT_SCREEN();
  stopGui();
  std::string error;
  ASSERT_TRUE(qevstore::writeHomePictures(home_, &error)) << error;
  startGui(locale(), {});
  // The colours of what is laid out: every rack pale blue.
  key("F7");
  gui_.waitFor("scheme", {{"value", "1"}});

  auto ring = [](const Rgb& c) {  // the picture's outline: metal, 35 below (150, 156, 164)
    return std::abs(c.r - 115) <= 14 && std::abs(c.g - 121) <= 14 && std::abs(c.b - 129) <= 14;
  };
  auto sector = [](const Rgb& c) { return c.b - c.r >= 25; };  // pale blue: a rack laid out
  const std::vector<std::pair<int, PicturePoint>> points = {
      {0, {162 + 154.5, 166}}, {0, {162, 166 - 154.5}}, {0, {162 - 154.5 * 0.7071, 166 + 154.5 * 0.7071}},
      {0, rackPosition(7)},    {0, rackPosition(19)}};
  const std::vector<std::function<bool(const Rgb&)>> checks = {ring, ring, ring, sector, sector};

  const struct {
    const char* size;  // the window's; "" for the size it opened with
  } sizes[] = {{""}, {"1500 520"}, {"900 860"}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::string("window size ") + size.size);
    if (*size.size != '\0') {
      const Box before = gui_.widget("view0");
      xdotool("windowsize " + window_ + " " + size.size);
      const std::string line = gui_.waitFor("widget", {{"name", "view0"}});
      const Box after = gui_.widget("view0");
      ASSERT_NE(after.width, before.width) << line;
      // The picture has the aspect ratio of the 800 x 600 background.
      EXPECT_NEAR(after.width * 3.0, after.height * 4.0, 4.0) << line;
    }
    std::string seen;
    EXPECT_TRUE(waitForColours(points, checks, &seen)) << seen;
  }
}

// While the left button is held the view draws the rubber band from the
// press to the pointer; the release selects what that rectangle catches.
TEST_F(GuiTest, TheRubberBandShowsTheRectangleADragSelects) {
  SKIP_WITHOUT_SCREEN();
  openBox(2, 1);
  const Box view = gui_.widget("view2");
  const auto [x1, y1] = windowPoint(2, {15, 15});
  const auto [x2, y2] = windowPoint(2, {70, 70});
  const PicturePoint inside{40, 58};  // between the tubes A2 and B2, in the band
  const Rgb before = pixelAt(2, inside);
  xdotool("mousemove --window " + window_ + " " + std::to_string(x1) + " " + std::to_string(y1) +
          " mousedown 1 mousemove --window " + window_ + " " + std::to_string((x1 + x2) / 2) + " " +
          std::to_string((y1 + y2) / 2) + " mousemove --window " + window_ + " " + std::to_string(x2) + " " +
          std::to_string(y2));
  const std::string band = gui_.waitFor("band", {{"view", "2"}, {"x2", std::to_string(x2 - view.x)}});
  EXPECT_EQ(intField(band, "x1"), x1 - view.x) << band;
  EXPECT_EQ(intField(band, "y1"), y1 - view.y) << band;
  EXPECT_EQ(intField(band, "y2"), y2 - view.y) << band;
  std::string seen;
  EXPECT_TRUE(waitForColours({{2, inside}}, {[&before](const Rgb& c) { return c.b - c.r >= before.b - before.r + 10; }},
                             &seen))
      << "the band tints the picture blue; before " << describe(before) << ", held" << seen;

  xdotool("mouseup 1");
  gui_.waitFor("band", {{"view", "2"}, {"cleared", ""}});
  const std::string selected = gui_.waitFor("selected", {{"view", "2"}, {"count", "4"}});
  EXPECT_EQ(field(selected, "label"), "B2") << selected;
}

// The search box takes a path, a sample's number or a bar code, and shows
// the position it finds selected in its view, with its details.
TEST_F(GuiTest, SearchSelectsAndShowsThePosition) {
  const struct {
    const char* query;
    const char* by;
    const char* path;  // nullptr: nothing to find
  } searches[] = {
      {"1/R03/B02/C5", "path", "1/R03/B02/C5"},
      {"1/R07/B13", "path", "1/R07/B13"},
      {"3", "sample", "1/R01/B01/A4"},
      {"S100005", "code", "1/R01/B01/A8"},
      {"1/R03/B99", nullptr, nullptr},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.query);
    key("ctrl+f");
    xdotool("type --delay 20 '" + std::string(s.query) + "'");
    xdotool("key Return");
    if (s.path == nullptr) {
      EXPECT_FALSE(gui_.waitFor("not-found", {{"query", s.query}}).empty());
      continue;
    }
    const std::string found = gui_.waitFor("found", {{"query", s.query}});
    EXPECT_EQ(field(found, "by"), s.by) << found;
    EXPECT_EQ(field(found, "path"), s.path) << found;
    const std::string path = s.path;
    const size_t parts = std::count(path.begin(), path.end(), '/');
    const std::string label = path.substr(path.rfind('/') + 1);
    const std::string selected =
        gui_.waitFor("selected", {{"view", std::to_string(parts - 1)}, {"node", field(found, "node")}});
    EXPECT_EQ(field(selected, "label"), label) << selected;
    EXPECT_EQ(field(gui_.waitFor("details", {{"node", field(found, "node")}}), "path"), s.path);
  }
  // The sample's details name it.
  key("ctrl+f");
  xdotool("type --delay 20 'S100001'");
  xdotool("key Return");
  const std::string found = gui_.waitFor("found", {{"query", "S100001"}});
  const std::string details = gui_.waitFor("details", {{"node", field(found, "node")}});
  EXPECT_EQ(field(details, "samples"), "1") << details;
  EXPECT_EQ(field(details, "code"), "S100001") << details;
}

// The legend shows the colours of the show type in force, and the views
// draw with them: by occupancy first (rack R01, whose first box holds the
// demo's samples, is amber: partly filled; a tube with a sample orange),
// then, after F7, by what is laid out (every rack pale blue).
TEST_F(GuiTest, TheLegendShowsTheColoursTheViewsDraw) {
  SKIP_WITHOUT_SCREEN();
  // The legend of the start, reported before "ready".
  gui_.rewind();
  std::string legend = gui_.waitFor("legend", {{"scheme", "0"}});
  EXPECT_EQ(field(legend, "entries"), "8") << legend;
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#D0D0D0 text=rack, box: no tubes");
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#E0F0E0 text=rack, box: empty");
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#F8D050 text=rack, box: partly filled");
  openBox(1, 1);  // the demo puts samples into its first box, one at A1
  std::string seen;
  EXPECT_TRUE(waitForColours({{0, rackPosition(1)}, {2, {46, 46}}},
                             {[](const Rgb& c) { return c.r - c.b >= 60; },    // amber
                              [](const Rgb& c) { return c.r - c.b >= 60; }},  // orange
                             &seen))
      << seen;

  key("F7");
  EXPECT_FALSE(gui_.waitFor("scheme", {{"value", "1"}}).empty());
  legend = gui_.waitFor("legend", {{"scheme", "1"}});
  EXPECT_EQ(field(legend, "entries"), "4") << legend;
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#E0F0E0 text=rack, box: not laid out");
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#B0D8F0 text=rack, box: laid out");
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#E0F0E0 text=tube: free");
  EXPECT_EQ(gui_.waitFor("legend entry"), "legend entry colour=#F09C3C text=tube: holds a sample");
  EXPECT_TRUE(waitForColours({{0, rackPosition(1)}, {0, rackPosition(7)}, {2, {46, 46}}},
                             {[](const Rgb& c) { return c.b - c.r >= 25; },    // pale blue
                              [](const Rgb& c) { return c.b - c.r >= 25; },    // pale blue
                              [](const Rgb& c) { return c.r - c.b >= 60; }},  // orange
                             &seen))
      << seen;
}

// Esc clears the selection of the view last pressed; a double click on a
// box opens it in the next view.
TEST_F(GuiTest, EscapeClearsTheSelectionAndADoubleClickOpensTheNextView) {
  openBox(2, 1);
  click(2, tubePosition(3, 4));
  EXPECT_FALSE(gui_.waitFor("selected", {{"view", "2"}, {"label", "D4"}}).empty());
  key("Escape");
  const std::string cleared = gui_.waitFor("selected", {{"view", "2"}});
  EXPECT_EQ(field(cleared, "node"), "0") << cleared;
  EXPECT_EQ(field(cleared, "count"), "0") << cleared;
  gui_.waitFor("cleared", {{"view", "2"}});

  const auto [x, y] = windowPoint(1, boxPosition(5));
  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat 2 --delay 80 1");
  const std::string shown = gui_.waitFor("shown", {{"view", "2"}, {"label", "B05"}});
  EXPECT_EQ(field(gui_.waitFor("opened", {{"view", "2"}}), "node"), field(shown, "node"));
}

// A removal asks first, with Cancel as what Enter answers. Refused, it says
// why in the locale's language (English under LANG=C, the system's own
// text under a Chinese locale), names the position in the way by its path,
// and selects and shows it.
TEST_F(GuiTest, ARefusedRemovalSpeaksTheLocaleAndShowsThePositionInTheWay) {
  const struct {
    const char* locale;
    const char* refusal;
  } locales[] = {
      {"C", "A1 is in use or not empty and cannot be removed"},
      {"zh_CN.UTF-8", "A1使用中或非空，无法删除"},
  };
  for (const auto& l : locales) {
    SCOPED_TRACE(l.locale);
    if (std::string(l.locale) != locale()) {
      stopGui();
      startGui(l.locale, {});
    }
    openBox(1, 1);
    key("Delete");
    gui_.waitFor("dialog", {{"name", "remove"}});
    answerDialog("Remove structure");
    EXPECT_FALSE(gui_.waitFor("dialog closed cancel").empty()) << "Enter cancels the removal";

    key("Delete");
    gui_.waitFor("dialog", {{"name", "remove"}});
    confirmRemoval();
    const std::string error = gui_.waitFor("error", {{"entry", "qev_delete"}});
    EXPECT_EQ(field(error, "text"), l.refusal) << error;
    const std::string message = gui_.waitFor("message", {{"caption", "qevstore"}});
    EXPECT_NE(field(message, "text").find("In the way: 1/R01/B01/A1"), std::string::npos) << message;
    answerDialog("qevstore");
    const std::string refused = gui_.waitFor("refused");
    EXPECT_EQ(field(refused, "path"), "1/R01/B01/A1") << refused;
    const std::string selected = gui_.waitFor("selected", {{"view", "2"}});
    EXPECT_EQ(field(selected, "node"), field(refused, "blocking")) << selected;
    EXPECT_EQ(field(selected, "label"), "A1") << selected;
  }
}

// Another user's change under the tank on show (a row's dat_modify moves
// on, a sample put in) is seen by the periodic check, which draws the views
// again in full.
TEST_F(GuiTest, AnotherUsersChangeRedrawsTheViews) {
  stopGui();
  startGui(locale(), {"--watch", "1"});
  click(0, rackPosition(4));
  const std::string rack = gui_.waitFor("shown", {{"view", "1"}});
  qev::db::Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
  ASSERT_TRUE(store.exec("update container_node set dat_modify = '2099-01-01 00:00:00' where num_node = " +
                             field(rack, "node"),
                         &error))
      << error;
  const std::string changed = gui_.waitFor("changed", {{"tank", "1"}});
  EXPECT_EQ(field(changed, "modified"), "2099-01-01") << changed;
  EXPECT_FALSE(gui_.waitFor("shown", {{"view", "0"}, {"node", "1"}}).empty());
  EXPECT_FALSE(gui_.waitFor("shown", {{"view", "1"}, {"node", field(rack, "node")}}).empty());

  // A sample put in by another qevstore changes no container row.
  EXPECT_EQ(run({"sample", "put", "1/R04/B02/C3", "--id", "900", "--home", home_}), "");
  EXPECT_FALSE(gui_.waitFor("changed", {{"tank", "1"}}).empty());
  EXPECT_FALSE(gui_.waitFor("shown", {{"view", "0"}, {"node", "1"}}).empty());
}

}  // namespace
