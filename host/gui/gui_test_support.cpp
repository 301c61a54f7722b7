// The virtual display, the program under test with its event log, the
// screen reader and the fixture of qevstore gui's tests.
#include "host/gui/gui_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/store/home.h"

#ifdef QEV_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace qevstore::testing {
namespace {

// Waits until the child has ended, up to the patience; false when it still runs.
bool waitForEnd(Process& p, std::chrono::milliseconds patience) {
  // The deadline uses a clock read once, so the 20 ms sleeps do not add up beyond the patience.
  // The child is asked about before the time is, so one that has already ended gives true even
  // with a patience of zero.
  const auto deadline = Clock::now() + patience;
  while (qev::testing::running(p)) {
    if (Clock::now() >= deadline) return false;
    ::usleep(20000);
  }
  return true;
}

// Asks the child to end (the X server then removes its lock file and
// socket), and kills it when it has not after a while.
void terminate(Process& p) {
  // A pid of 0 or below must never reach kill(): 0 would signal the test's own process group and
  // -1 every process it may signal. This check also makes stopping something that was never
  // started harmless.
  if (p.pid <= 0) return;
  ::kill(p.pid, SIGTERM);
  if (!waitForEnd(p, std::chrono::seconds(5))) killNow(p);
}

}  // namespace

// Looks for an executable entry in each directory of PATH in turn, with /usr/bin:/bin standing in
// when PATH is unset. Empty entries are skipped rather than read as the current directory.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Picks one value out of an event line such as "widget name=view0 x=10 y=20", where the key "x"
// gives "10". The space in the tag keeps "x" from matching inside "max=". A missing key gives an
// empty string, the same as an empty value.
std::string field(const std::string& line, const std::string& key) {
  const std::string tag = " " + key + "=";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return std::string();
  const size_t start = at + tag.size();
  // A text may hold spaces, so it runs to the end of the line. It therefore has to be the last
  // field of its event.
  if (key == "text") return line.substr(start);
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A missing or non-numeric field gives 0, because atoi of an empty string is 0.
int intField(const std::string& line, const std::string& key) { return std::atoi(field(line, key).c_str()); }

// ---- the virtual display ------------------------------------------------------

bool VirtualDisplay::start(std::string* error) {
  // Both ends are made close-on-exec, so that no other program started later holds them open. The
  // child lifts this for the write end alone, just before it becomes the server.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  // The descriptor keeps its number in the child, so its text can be prepared here and passed on
  // the command line.
  const std::string fd = std::to_string(fds[1]);
  server_ = qev::testing::startFunction(
      [&fds, &fd] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no server behind
        // The server writes its display number to this end of the pipe.
        ::fcntl(fds[1], F_SETFD, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        // Reached only when execlp fails, since a successful call does not return.
        return 127;
      },
      nullptr, "/dev/null", "/dev/null");
  ::close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + kWait;
  // The number may arrive in pieces, so only the newline shows that it is complete. Polling in
  // steps of 100 ms lets the deadline be checked while the server is silent.
  while (server_.pid > 0 && Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // End of the pipe before a newline means that the server has gone, so waiting longer is
    // pointless.
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not report a display number";
    stop();
    return false;
  }
  // The output "7" and a newline become the display name ":7".
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

void VirtualDisplay::stop() { terminate(server_); }

// ---- the screen ---------------------------------------------------------------

std::string describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

#ifdef QEV_HAVE_X11
struct Screen::Connection {
  Display* dpy;
};

// x_ is set only when the display could be opened, so a non-null x_ stands for a usable
// connection. ready(), pixel() and the destructor all rely on that.
Screen::Screen(const std::string& display) {
  if (Display* dpy = XOpenDisplay(display.c_str())) x_.reset(new Connection{dpy});
}

Screen::~Screen() {
  if (x_) XCloseDisplay(x_->dpy);
}

bool Screen::ready() const { return x_ != nullptr; }

// Reads the pixel from the root window after translating the point, so it sees what is on the
// screen there, including another window lying on top. The window must be a decimal id, as
// std::stoul throws on an empty string, and the point must lie on the screen, because XGetImage on
// the root fails outside it. Without a connection or an image the result is a default Rgb.
Rgb Screen::pixel(const std::string& window, int x, int y) {
  Rgb c;
  if (!x_) return c;
  Display* dpy = x_->dpy;
  const Window root = DefaultRootWindow(dpy);
  int rootX = 0, rootY = 0;
  Window child;
  XTranslateCoordinates(dpy, static_cast<Window>(std::stoul(window)), root, x, y, &rootX, &rootY, &child);
  XImage* image = XGetImage(dpy, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return c;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // The display runs at depth 24 with red in the high byte: 0x3366CC gives 51, 102, 204.
  c.r = static_cast<int>((p >> 16) & 0xFF);
  c.g = static_cast<int>((p >> 8) & 0xFF);
  c.b = static_cast<int>(p & 0xFF);
  return c;
}
#else
// Without X11 the class keeps its interface, but ready() is false, which tells a caller that the
// default colour from pixel() means nothing.
struct Screen::Connection {};
Screen::Screen(const std::string&) {}
Screen::~Screen() = default;
bool Screen::ready() const { return false; }
Rgb Screen::pixel(const std::string&, int, int) { return Rgb{}; }
#endif

// ---- the program under test ---------------------------------------------------

bool GuiProcess::start(const std::string& display, const std::vector<std::string>& arguments,
                       const std::string& errFile, const std::string& locale, const std::string& folder) {
  // The program's standard output comes back through this pipe. The parent has to close its own
  // copy of the write end after the start, or readSome would never see the end of the output.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv{QEVSTORE_PATH, "gui"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_ = qev::testing::startFunction(
      [&] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], STDOUT_FILENO);
        // Relative paths used by the program resolve inside the folder. The codes 126 and 127 tell
        // a failed chdir from a failed exec.
        if (::chdir(folder.c_str()) != 0) return 126;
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
        // execv takes an array of char pointers ended by a null. The pointers lead into the
        // strings of argv, which must stay unchanged until the call.
        std::vector<char*> words;
        for (std::string& a : argv) words.push_back(a.data());
        words.push_back(nullptr);
        ::execv(words[0], words.data());
        return 127;
      },
      nullptr, "", errFile);
  ::close(fds[1]);
  if (process_.pid <= 0) {
    ::close(fds[0]);
    return false;
  }
  // From here on the object owns the read end, which readSome closes at the end of the output and
  // kill() closes otherwise.
  out_ = fds[0];
  return true;
}

// Returns the next event that starts with the prefix and has all the wanted field values. Lines
// passed over are used up: after "shown view=1" and "shown view=2", waiting for view 2 first means
// that a later wait for view 1 no longer finds its event. Waits must therefore follow the order of
// the events. On a timeout or the end of the output the test is marked as failed but goes on, with
// an empty string.
std::string GuiProcess::waitFor(const std::string& prefix, const std::map<std::string, std::string>& want) {
  const auto deadline = Clock::now() + kWait;
  for (;;) {
    while (cursor_ < lines_.size()) {
      const std::string& line = lines_[cursor_++];
      if (line.rfind(prefix, 0) != 0) continue;
      bool all = true;
      for (const auto& w : want) all = all && field(line, w.first) == w.second;
      if (all) return line;
    }
    // readSome returns false only when that call added no line, so stopping here leaves no
    // complete event unexamined.
    if (Clock::now() >= deadline || !readSome(deadline)) break;
  }
  std::string wanted = prefix;
  for (const auto& w : want) wanted += " " + w.first + "=" + w.second;
  ADD_FAILURE() << "no event '" << wanted << "' from qevstore gui; its events:\n" << log();
  return std::string();
}

// Gives the geometry last reported for the name. It is brought up to date only while waitFor reads
// output, so a layout change counts once its event has been read.
Box GuiProcess::widget(const std::string& name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? Box{} : it->second;
}

std::string GuiProcess::log() const {
  std::string text;
  for (const std::string& line : lines_) text += "  " + line + "\n";
  return text;
}

// Returns -1 for a program still running after 20 seconds, so a comparison with 0 catches a hang
// as well as a bad exit.
int GuiProcess::waitExit() {
  if (!waitForEnd(process_, std::chrono::seconds(20))) return -1;
  return process_.status;
}

void GuiProcess::kill() {
  // The child ends before its pipe is closed, since a program still writing to a closed pipe would
  // be killed by SIGPIPE.
  terminate(process_);
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

// Prepares the object for another start(). The cursor has to go back together with the lines, or
// waitFor would skip the first events of the next run, and a leftover partial line would be glued
// to its first event.
void GuiProcess::reset() {
  kill();
  partial_.clear();
  lines_.clear();
  cursor_ = 0;
  widgets_.clear();
}

// Reads what arrives until the deadline, at least one poll. false at the end of the output.
bool GuiProcess::readSome(Clock::time_point deadline) {
  if (out_ < 0) return false;
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    // The clamp matters on both sides: 350 ms left become a wait of 100, and -20 become 0, as a
    // negative timeout would make poll wait without limit.
    const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
    // In a do-while loop continue jumps to the condition, so a silent program still runs into the
    // deadline.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    // A read can end in the middle of a line. After "ready", a newline and "wid", the first line
    // is delivered and "wid" stays here until the rest arrives.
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
  // Running out of time is not the end of the output, so this is true as well, and waitFor checks
  // the deadline itself.
  return true;
}

void GuiProcess::addLine(const std::string& line) {
  lines_.push_back(line);
  // A later report for the same name replaces the earlier one.
  if (line.rfind("widget ", 0) == 0)
    widgets_[field(line, "name")] =
        Box{intField(line, "x"), intField(line, "y"), intField(line, "width"), intField(line, "height")};
}

// ---- the node types' geometry -------------------------------------------------

PicturePoint rackPosition(int k) {
  // Racks count from 1 and sit 15 degrees apart on a circle of radius 100 around (162, 166),
  // running anticlockwise from the top because y grows downwards. Rack 1 is at 7.5 degrees, about
  // (148.9, 66.9).
  const double angle = (k - 0.5) * 15.0 * M_PI / 180.0;
  return {162.0 - 100.0 * std::sin(angle), 166.0 - 100.0 * std::cos(angle)};
}

// Boxes count from 1 and are stacked 23 units apart; the middle of box 1 is at y = 25.5 and that
// of box 2 at 48.5.
PicturePoint boxPosition(int k) { return {162.0, 14.0 + (k - 0.5) * 23.0}; }

PicturePoint tubePosition(int row, int column) {
  // Rows count from 0 but columns from 1, hence the different signs. Row 1, column 3 gives x =
  // 94.5 and y = 65.5.
  return {22.0 + (column - 0.5) * 29.0, 22.0 + (row + 0.5) * 29.0};
}

// ---- the fixture --------------------------------------------------------------

std::string* GuiTest::skip_ = nullptr;
std::string* GuiTest::dir_ = nullptr;
VirtualDisplay* GuiTest::display_ = nullptr;

// Leaves one of three states: a reason in skip_, a message in setupError(), or a running display.
// In the first two display_ may be null, so SetUp has to check both texts before it uses anything
// else.
void GuiTest::SetUpTestSuite() {
  skip_ = new std::string;
  if (!onPath("Xvfb") || !onPath("xdotool")) {
    *skip_ = "Xvfb or xdotool is not installed (scripts/setup.sh installs both)";
    return;
  }
  const std::string made = makeScratchDir("qevstore_gui");
  if (made.empty()) {
    *skip_ = "cannot make a temporary directory";
    return;
  }
  // Must be set before the first run(), which writes its output file into this directory.
  dir_ = new std::string(made);
  const std::string probe = run({"gui", "--help"});
  if (!probe.empty()) {
    *skip_ = "qevstore was built without the GTK front end: " + probe;
    return;
  }
  // A home with the demo tank, laid out once and copied for each test.
  const std::string home = *dir_ + "/demo-home";
  // The demo is laid out only in a home that init has made, and the first failure is the one kept.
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

void GuiTest::TearDownTestSuite() {
  delete display_;
  display_ = nullptr;
  if (dir_ != nullptr) {
    // With an error code remove_all does not throw, so a file that cannot be removed does not stop
    // the rest of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(*dir_, ec);
  }
  delete dir_;
  dir_ = nullptr;
  delete skip_;
  skip_ = nullptr;
}

// Runs the program through the shell and returns an empty string on success, otherwise the command
// with its output. Arguments are put in single quotes and so must not contain one. The number in
// the message is the raw wait status: exit code 1 shows as 256.
std::string GuiTest::run(const std::vector<std::string>& arguments) {
  std::string command = QEVSTORE_PATH;
  for (const std::string& a : arguments) command += " '" + a + "'";
  const std::string out = *dir_ + "/run.txt";
  const int raw = std::system((command + " >" + out + " 2>&1").c_str());
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return std::string();
  return command + " failed (" + std::to_string(raw) + "):\n" + readFile(out);
}

std::string* GuiTest::setupError() {
  static std::string error;
  return &error;
}

void GuiTest::SetUp() {
  // The skip comes first because dir_ can still be null then. GoogleTest calls TearDown even after
  // a skip or a failed SetUp; the empty window_ makes it return at once.
  if (!skip_->empty()) GTEST_SKIP() << *skip_;
  ASSERT_TRUE(setupError()->empty()) << *setupError();
  // Each test works on its own copy, named after the test, so its changes do not reach the demo
  // home that later tests copy.
  home_ = *dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::copy(*dir_ + "/demo-home", home_, std::filesystem::copy_options::recursive);
  errFile_ = home_ + "/gui.err";
  startGui(locale(), {});
}

// Starts the program on home_ and waits for its "ready" event before looking for the window. A
// test that calls this again must call stopGui() first, because start() replaces the process and
// the pipe without releasing the old ones.
void GuiTest::startGui(const std::string& locale, const std::vector<std::string>& more) {
  std::vector<std::string> arguments{"--home", home_, "--view-size", "400x300"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  ASSERT_TRUE(gui_.start(display_->name(), arguments, errFile_, locale, home_));
  ASSERT_FALSE(gui_.waitFor("ready").empty()) << readFile(errFile_);
  window_ = xdotool("search --sync --onlyvisible --name '^qevstore gui'");
  // The search prints one id per line, and only the first is kept.
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty()) << "no window named qevstore gui";
}

// Lets a test end the program midway, for instance to start it again on the same home. The exit is
// awaited before reset(), whose SIGTERM would otherwise end the program in place of Ctrl+Q.
// Clearing window_ tells TearDown that nothing is left to close.
void GuiTest::stopGui() {
  focus(window_);
  xdotool("key ctrl+q");
  EXPECT_EQ(gui_.waitExit(), 0) << "qevstore gui did not end cleanly:\n" << readFile(errFile_);
  gui_.reset();
  window_.clear();
}

void GuiTest::TearDown() {
  if (window_.empty()) return;
  const char* shots = std::getenv("QEV_GUI_SCREENSHOTS");
  if (shots != nullptr && *shots != '\0' && onPath("import")) {
    const std::string file =
        std::string(shots) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    ::usleep(300000);  // lets GTK paint its last frame
    std::system(("DISPLAY=" + display_->name() + " import -window root '" + file + "'").c_str());
  }
  // Ctrl+Q ends the program the way a user would.
  focus(window_);
  xdotool("key ctrl+q");
  EXPECT_EQ(gui_.waitExit(), 0) << "qevstore gui did not end cleanly:\n" << readFile(errFile_);
  gui_.kill();
}

// The arguments pass through the shell, so callers quote what needs it. Errors are discarded and a
// failure shows only as missing output; the 30 second limit ends a --sync that would wait forever.
std::string GuiTest::xdotool(const std::string& arguments) {
  const std::string command = "DISPLAY=" + display_->name() + " timeout 30 xdotool " + arguments + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

// Waits until the focus has really moved, so that keys sent next reach this window.
void GuiTest::focus(const std::string& window) { xdotool("windowfocus --sync " + window); }

std::pair<int, int> GuiTest::windowPoint(int view, PicturePoint p) {
  const Box b = gui_.widget("view" + std::to_string(view));
  // The smaller side sets the scale, so the picture keeps its proportions. For a box of 400 by 300
  // the scale is about 0.923, and the point (162, 166) lands at (149, 153) from the box's corner,
  // fractions being cut off.
  const double scale = std::min(b.width, b.height) * 0.003076923076923077;
  return {b.x + static_cast<int>(p.x * scale), b.y + static_cast<int>(p.y * scale)};
}

Rgb GuiTest::pixelAt(int view, PicturePoint p) {
  Screen screen(display_->name());
  const auto [x, y] = windowPoint(view, p);
  return screen.pixel(window_, x, y);
}

// Repeats the whole set of points until every check passes in the same round, for up to about ten
// seconds. There must be a check for each point. seen is rewritten each round, so after a failure
// it describes the last colours, including those after the first mismatch.
bool GuiTest::waitForColours(const std::vector<std::pair<int, PicturePoint>>& points,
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

void GuiTest::click(int view, PicturePoint p) {
  const auto [x, y] = windowPoint(view, p);
  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void GuiTest::ctrlClick(int view, PicturePoint p) {
  focus(window_);
  const auto [x, y] = windowPoint(view, p);
  // One command holds the key around the click; without the keyup, Ctrl would stay pressed for
  // whatever the test sends next.
  xdotool("keydown ctrl mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1 keyup ctrl");
}

void GuiTest::drag(int view, PicturePoint from, PicturePoint to) {
  const auto [x1, y1] = windowPoint(view, from);
  const auto [x2, y2] = windowPoint(view, to);
  // The stop halfway gives the program a pointer movement with the button down before the target
  // is reached: from x = 100 to 200 it passes 150.
  xdotool("mousemove --window " + window_ + " " + std::to_string(x1) + " " + std::to_string(y1) +
          " mousedown 1 mousemove --window " + window_ + " " + std::to_string((x1 + x2) / 2) + " " +
          std::to_string((y1 + y2) / 2) + " mousemove --window " + window_ + " " + std::to_string(x2) + " " +
          std::to_string(y2) + " mouseup 1");
}

void GuiTest::key(const std::string& name) {
  focus(window_);
  xdotool("key " + name);
}

void GuiTest::clickButton(const std::string& name) {
  const Box b = gui_.widget(name);
  // Returns from this method only; the test body goes on, marked as failed.
  ASSERT_GT(b.width, 0) << "no geometry for the button " << name;
  xdotool("mousemove --window " + window_ + " " + std::to_string(b.x + b.width / 2) + " " +
          std::to_string(b.y + b.height / 2) + " click 1");
}

bool GuiTest::focusDialog(const std::string& title) {
  // The search has no --sync, so a dialog not yet open gives an empty answer at once, and twenty
  // tries 250 ms apart allow it some five seconds. The title is part of a quoted regular
  // expression, so special characters in it keep their meaning.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string dialog = xdotool("search --onlyvisible --name '^" + title + "$'");
    dialog = dialog.substr(0, dialog.find('\n'));
    if (!dialog.empty()) {
      focus(dialog);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

void GuiTest::answerDialog(const std::string& title, const std::string& keys) {
  focusDialog(title);
  // The keys are separate words to xdotool, so "Tab Return" presses one after the other.
  xdotool("key " + keys);
}

void GuiTest::carry(int view, PicturePoint from, const std::vector<PicturePoint>& through) {
  std::vector<std::pair<int, PicturePoint>> points;
  for (const PicturePoint& p : through) points.push_back({view, p});
  carry(view, from, points);
}

// Carries something with the button held through points that may lie in different views, and drops
// it at the last. All moves form one command, so the pauses of 0.2 seconds, which give the program
// time to react at each stop, count towards the limit in xdotool().
void GuiTest::carry(int view, PicturePoint from, const std::vector<std::pair<int, PicturePoint>>& through) {
  auto at = [&](int v, PicturePoint p) {
    const auto [x, y] = windowPoint(v, p);
    return " mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y);
  };
  std::string moves = at(view, from) + " mousedown 1" + at(view, {from.x + 6, from.y + 6});
  for (const auto& [v, p] : through) moves += at(v, p) + " sleep 0.2";
  xdotool(moves + " mouseup 1");
}

// Opens the store of this test's own home, and has to come before the first ask().
void GuiTest::connectStore() {
  std::string error;
  ASSERT_TRUE(store_.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
}

// A failed query marks the test as failed and gives -1, while a query without a value gives 0,
// just like a real zero.
long long GuiTest::ask(const std::string& sql) {
  std::optional<int64_t> value;
  std::string error;
  if (!store_.queryInt(sql, {}, &value, &error)) {
    ADD_FAILURE() << sql << ": " << error;
    return -1;
  }
  return value.value_or(0);
}

// Opens a rack in view 0 and then one of its boxes in view 1. The wait between the clicks is
// needed because view 1 must show the rack before a box can be hit. Both "shown" events are used
// up, and the node of the second is returned, or 0 when it never came.
int GuiTest::openBox(int rack, int box) {
  click(0, rackPosition(rack));
  gui_.waitFor("shown", {{"view", "1"}});
  click(1, boxPosition(box));
  const std::string shownBox = gui_.waitFor("shown", {{"view", "2"}});
  return intField(shownBox, "node");
}

}  // namespace qevstore::testing
