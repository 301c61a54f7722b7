// qevstore gui on a virtual X server, driven with real pointer and key
// events: each test clicks at points computed from the geometry of the node
// types and checks what the event log and the screen show of it. The
// harness is in gui_test_support.h.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "host/gui/gui_test_support.h"
#include "host/store/home.h"
#include "host/store/pictures.h"

namespace qevstore::testing {
namespace {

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
  // The geometry of all three views arrives together, the box view's last;
  // the box view is the one that grows most.
  std::string line = gui_.waitFor("widget", {{"name", "view2"}});
  const Box grown = gui_.widget("view2");
  ASSERT_GT(grown.width, 400) << line;
  ASSERT_GT(grown.height, 300) << line;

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

// The exports ask for a file in a save dialog, which opens in the
// program's folder with a name for the view's node, and write it once the
// dialog has answered: Esc cancels and writes nothing, Enter takes the name.
TEST_F(GuiTest, ExportsWriteTheFileTheSaveDialogNames) {
  const struct {
    const char* keys;
    const char* title;
    const char* file;  // the name the dialog suggests for the tank view
    const char* kind;  // the key of the event's path: "exported png=..." or "exported csv=..."
  } exports[] = {
      {"ctrl+e", "Export view as PNG", "Tank-1.png", "png"},
      {"ctrl+shift+e", "Export positions as CSV", "Tank-1.csv", "csv"},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.title);
    const std::string opened = std::string("dialog name=save title=") + e.title;
    key(e.keys);
    gui_.waitFor(opened);
    answerDialog(e.title, "Escape");
    gui_.waitFor("dialog closed cancel");

    key(e.keys);
    gui_.waitFor(opened);
    answerDialog(e.title);
    gui_.waitFor("dialog closed ok");
    const std::string exported = gui_.waitFor(std::string("exported ") + e.kind);
    const std::string path = home_ + "/" + e.file;
    EXPECT_EQ(field(exported, e.kind), path) << exported;
    if (std::string(e.kind) == "csv") {
      const std::string csv = readFile(path);
      EXPECT_EQ(csv.substr(0, csv.find('\n')), "path,node,sample_id,name,code,state");
      EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), intField(exported, "rows") + 1) << exported;
      EXPECT_GT(intField(exported, "rows"), 0) << exported;
    } else {
      EXPECT_EQ(readFile(path).substr(0, 4), "\x89PNG");
    }
  }
  const std::string log = gui_.log();
  size_t written = 0;
  for (size_t at = log.find("  exported "); at != std::string::npos; at = log.find("  exported ", at + 1)) ++written;
  EXPECT_EQ(written, 2u) << "a cancelled dialog writes nothing:\n" << log;
}

// While a dialog of the host is open, the periodic check waits: another
// user's change is seen only once the dialog has answered.
TEST_F(GuiTest, TheWatchWaitsWhileADialogIsOpen) {
  stopGui();
  startGui(locale(), {"--watch", "1"});
  click(0, rackPosition(4));
  const std::string rack = gui_.waitFor("shown", {{"view", "1"}});
  key("Delete");
  gui_.waitFor("dialog", {{"name", "remove"}});
  qev::db::Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(qev::db::sqliteConnectionString(qevstore::storePath(home_)), &error)) << error;
  ASSERT_TRUE(store.exec("update container_node set dat_modify = '2099-01-01 00:00:00' where num_node = " +
                             field(rack, "node"),
                         &error))
      << error;
  ::usleep(2500000);  // two checks and more
  answerDialog("Remove structure", "Escape");
  gui_.waitFor("dialog closed cancel");
  EXPECT_EQ(gui_.log().find("changed tank="), std::string::npos) << "seen while the dialog was open:\n"
                                                                   << gui_.log();
  const std::string changed = gui_.waitFor("changed", {{"tank", "1"}});
  EXPECT_EQ(field(changed, "modified"), "2099-01-01") << changed;
}

}  // namespace
}  // namespace qevstore::testing

namespace qevstore::testing {

// A primary that cannot be reached (a store file in a folder that is not
// there yet) and a copy of the home's store as the read connection: the
// program shows the store from there, says why it is read only, refuses a
// change with that reason, and takes the primary back once it answers.
TEST_F(GuiTest, WithoutItsPrimaryTheStoreIsShownReadOnlyUntilItIsBack) {
  stopGui();
  const std::string standby = home_ + "/standby.db", later = home_ + "/later";
  std::filesystem::copy_file(home_ + "/data/qevstore.db", standby);
  startGui(locale(), {"--connect", qev::db::sqliteConnectionString(later + "/qevstore.db"), "--read-connect",
                      qev::db::sqliteConnectionString(standby)});
  // Both come before "ready".
  gui_.rewind();
  EXPECT_EQ(intField(gui_.waitFor("shown", {{"view", "0"}}), "node"), 1) << "the tank drawn from the read connection";
  EXPECT_FALSE(gui_.waitFor("store read only: the store's primary cannot be reached").empty());
  clickButton("layout");
  const std::string message = gui_.waitFor("message");
  EXPECT_EQ(field(message, "text"),
            "The store cannot be changed now: read only: the store's primary cannot be reached.");
  answerDialog("Lay out");
  gui_.waitFor("message closed");

  std::filesystem::create_directory(later);
  std::filesystem::copy_file(home_ + "/data/qevstore.db", later + "/qevstore.db");
  EXPECT_FALSE(gui_.waitFor("store primary back").empty());
  gui_.waitFor("details");  // drawn again from the primary
  clickButton("layout");
  const std::string asked = gui_.waitFor("message");
  EXPECT_EQ(asked.find("read only"), std::string::npos) << asked;
  answerDialog("Lay out");
}

// The same mode when the primary is lost while the program runs: here its
// store file's folder moves away (the open file itself goes on working),
// and the program moves to the read connection, read only, and back once
// the folder is there again.
TEST_F(GuiTest, APrimaryLostWhileRunningMakesTheStoreReadOnlyUntilItIsBack) {
  stopGui();
  const std::string standby = home_ + "/standby.db", primary = home_ + "/primary", away = home_ + "/away";
  std::filesystem::copy_file(home_ + "/data/qevstore.db", standby);
  std::filesystem::create_directory(primary);
  std::filesystem::copy_file(home_ + "/data/qevstore.db", primary + "/qevstore.db");
  startGui(locale(), {"--connect", qev::db::sqliteConnectionString(primary + "/qevstore.db"), "--read-connect",
                      qev::db::sqliteConnectionString(standby)});
  clickButton("layout");
  EXPECT_EQ(gui_.waitFor("message").find("read only"), std::string::npos);
  answerDialog("Lay out");
  gui_.waitFor("message closed");
  EXPECT_EQ(gui_.log().find("store read only"), std::string::npos) << gui_.log();

  std::filesystem::rename(primary, away);
  EXPECT_FALSE(gui_.waitFor("store primary lost").empty());
  EXPECT_FALSE(gui_.waitFor("store read only: the store's primary cannot be reached").empty());
  EXPECT_EQ(intField(gui_.waitFor("shown", {{"view", "0"}}), "node"), 1) << "the tank drawn from the read connection";
  clickButton("layout");
  EXPECT_EQ(field(gui_.waitFor("message"), "text"),
            "The store cannot be changed now: read only: the store's primary cannot be reached.");
  answerDialog("Lay out");
  gui_.waitFor("message closed");

  std::filesystem::rename(away, primary);
  EXPECT_FALSE(gui_.waitFor("store primary back").empty());
  gui_.waitFor("shown", {{"view", "0"}});  // drawn again from the primary
  clickButton("layout");
  EXPECT_EQ(gui_.waitFor("message").find("read only"), std::string::npos);
  answerDialog("Lay out");
}

}  // namespace qevstore::testing
