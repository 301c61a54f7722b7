// Whole containers in qevstore gui, driven under Xvfb with real pointer and
// key events: a box's samples carried onto an empty box of its type (and
// refused, in words, over a box of another layout), a box carried onto a
// rack of the tank view, a rack dragged out of the tank view to another
// tank, "Find room" outlining the proposed box on the rack view, and a
// small tank evacuated from the menu with its report saved. What the store holds afterwards is read from
// the store itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/gui/gui_test_support.h"
#include "host/store/home.h"

namespace qevstore::testing {
namespace {

using qev::testing::readFile;

// The middle of rack position k of a tank of n (type tank --racks n: the
// sectors run counter-clockwise from twelve o'clock), and of box position k
// of a rack of n (type rack --slots n: a tower over 299 units from y 14).
PicturePoint sector(int k, int n) {
  const double angle = (k - 0.5) * 2 * M_PI / n;
  return {162.0 - 80.0 * std::sin(angle), 166.0 - 80.0 * std::cos(angle)};
}
PicturePoint slot(int k, int n) {
  const int height = 299 / n;
  return {162.0, 14.0 + (299 - height * n) / 2 + (k - 0.5) * height};
}
// Below the tank view's picture: out of every view.
constexpr PicturePoint kOutOfTheTank{162, 345};

class GuiContainerTest : public GuiTest {
 protected:
  std::string node(const std::string& path) {
    const std::string out = home_ + "/find.txt";
    std::system((std::string(QEVSTORE_PATH) + " find " + path + " --json --home '" + home_ + "' >" + out).c_str());
    const std::string json = readFile(out);
    const size_t at = json.find("\"node\": ");
    return at == std::string::npos ? "" : std::to_string(std::atoi(json.c_str() + at + 8));
  }
  // A layout list of the containers the paths name.
  std::string list(const std::vector<std::string>& paths) {
    std::string content;
    for (const std::string& p : paths) content += node(p) + "\n";
    const std::string file = home_ + "/list.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(content.c_str(), f);
    std::fclose(f);
    return file;
  }
  void qev(const std::vector<std::string>& words) {
    std::vector<std::string> arguments = words;
    arguments.insert(arguments.end(), {"--home", home_});
    ASSERT_EQ(run(arguments), "");
  }
  void rightClick(int view, PicturePoint p) {
    const auto [x, y] = windowPoint(view, p);
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  }
  // Where each sample of the box is, by position number: the same dump for
  // two boxes of one layout holding the same samples at the same places.
  std::string contents(const std::string& box) {
    std::string dump;
    qev::db::Rows rows;
    std::string error;
    EXPECT_TRUE(store_.query("select s.num_id, t.num_posinfnode from sample_info s join container_node t on"
                             " t.num_node = s.num_node where t.num_fnode = " + box +
                                 " and s.num_deleted = 0 order by s.num_id",
                             {}, &rows, &error))
        << error;
    for (const auto& r : rows) dump += r[0].value_or("") + "@" + r[1].value_or("") + " ";
    return dump;
  }
  // Two small tanks beside the demo tank, with the program started again:
  // tank 2 with rack R01 (three boxes of 2 x 2, sample 9001 in B01/A1 and
  // 9002 in B03/B2), tank 3 with an empty rack position R01 and a free rack
  // R02 of the same layout.
  void smallTanks() {
    stopGui();
    for (const std::vector<std::string>& t : std::vector<std::vector<std::string>>{
             {"type", "tank", "t2", "--racks", "2"}, {"type", "rack", "r3", "--slots", "3"},
             {"type", "grid", "g4", "--rows", "2", "--cols", "2"}})
      qev(t);
    {
      const std::string tanks = home_ + "/tanks.txt";
      FILE* f = std::fopen(tanks.c_str(), "w");
      std::fputs("2\n3\n", f);
      std::fclose(f);
      qev({"create", tanks, "--attr", "5", "--level", "0"});
    }
    qev({"create", list({"2/R01", "3/R02"}), "--attr", "6", "--level", "1"});
    qev({"create", list({"2/R01/B01", "2/R01/B02", "2/R01/B03", "3/R02/B01", "3/R02/B02", "3/R02/B03"}), "--attr", "7",
         "--level", "2"});
    qev({"sample", "put", "2/R01/B01/A1", "--id", "9001"});
    qev({"sample", "put", "2/R01/B03/B2", "--id", "9002"});
  }
};

// A box carried over a box of another layout is refused there, naming the
// two types, and a drop on it moves nothing; carried onto an empty box of
// its own type, every sample goes to the same position there, with one
// history row for the box's move; "Move contents to…" takes them back to
// the box it proposes.
TEST_F(GuiContainerTest, ABoxCarriedOntoABoxOfItsTypeAndNotOntoAnother) {
  stopGui();
  qev({"type", "grid", "g9", "--rows", "3", "--cols", "3"});
  const std::string b03 = node("1/R01/B03");
  qev({"delete", list({"1/R01/B03"})});
  qev({"create", list({"1/R01/B03"}), "--attr", "5", "--level", "2"});
  startGui(locale(), {});
  connectStore();
  openBox(1, 1);
  const std::string b01 = node("1/R01/B01"), b04 = node("1/R01/B04");
  const std::string before = contents(b01);
  ASSERT_NE(before, "");

  carry(1, boxPosition(1), {boxPosition(3)});
  const std::string over = gui_.waitFor("carry over", {{"node", b03}});
  EXPECT_EQ(field(over, "accepted"), "0") << over;
  EXPECT_NE(field(over, "text").find("another layout"), std::string::npos) << over;
  EXPECT_NE(field(over, "text").find("g9"), std::string::npos) << over;
  const std::string dropped = gui_.waitFor("carry dropped");
  EXPECT_EQ(field(dropped, "accepted"), "0") << dropped;
  EXPECT_EQ(contents(b01), before);

  carry(1, boxPosition(1), {boxPosition(3), boxPosition(4)});
  const std::string dialog = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(dialog, "to"), "1/R01/B04") << dialog;
  answerDialog("Move");
  const std::string done = gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_NE(field(done, "text").find("to 1/R01/B04"), std::string::npos) << done;
  EXPECT_EQ(contents(b04), before);
  EXPECT_EQ(contents(b01), "");
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 0 and chr_action = 'move box'"), 1);

  // Back through the context menu: "Move contents to…" proposes the
  // nearest free box of the type, B01 again, and Enter takes it.
  rightClick(1, boxPosition(4));
  const std::string menu = gui_.waitFor("menu", {{"view", "1"}});
  EXPECT_NE(field(menu, "items").find("contents"), std::string::npos) << menu;
  xdotool("key n");
  const std::string asked = gui_.waitFor("dialog", {{"name", "move-contents"}});
  EXPECT_EQ(field(asked, "proposal"), "1/R01/B01") << asked;
  answerDialog("Move contents");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(contents(b01), before);
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 0 and chr_action = 'move box'"), 2);
}

// A box of the rack view carried onto a rack of the tank view goes into that
// rack's first empty box of its type: refused in words while that box is
// held for another user, moved (after the question, which names both
// boxes) once the hold is gone, with the samples' history and the box's.
TEST_F(GuiContainerTest, ABoxCarriedOntoARackOfTheTankView) {
  smallTanks();
  qev({"create", list({"2/R02"}), "--attr", "6", "--level", "1"});
  qev({"create", list({"2/R02/B01", "2/R02/B02", "2/R02/B03"}), "--attr", "7", "--level", "2"});
  qev({"grant", "2", "0", "6"});
  qev({"reserve", "2/R02/B01", "--for", "shipment", "--user", "2"});
  startGui(locale(), {"--node", node("2")});
  connectStore();
  const std::string r02 = node("2/R02");
  const long long a1 = std::stoll(node("2/R01/B01/A1"));
  click(0, sector(1, 2));
  gui_.waitFor("shown", {{"view", "1"}});

  carry(1, slot(1, 3), {{1, slot(2, 3)}, {0, sector(2, 2)}});
  const std::string held = gui_.waitFor("carry over", {{"node", r02}});
  EXPECT_EQ(field(held, "accepted"), "0") << held;
  EXPECT_NE(field(held, "text").find("2/R02/B01/A1 is held by user 2 for shipment"), std::string::npos) << held;
  const std::string dropped = gui_.waitFor("carry dropped");
  EXPECT_EQ(field(dropped, "accepted"), "0") << dropped;
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9001"), a1);

  qev({"release", "2/R02/B01", "--user", "2"});
  carry(1, slot(1, 3), {{1, slot(2, 3)}, {0, sector(2, 2)}});
  const std::string over = gui_.waitFor("carry over", {{"node", r02}});
  EXPECT_EQ(field(over, "accepted"), "1") << over;
  EXPECT_EQ(field(over, "text"), "to 2/R02/B01") << over;
  const std::string dialog = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(dialog, "from"), "2/R01/B01") << dialog;
  EXPECT_EQ(field(dialog, "to"), "2/R02/B01") << dialog;
  answerDialog("Move");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9001"), std::stoll(node("2/R02/B01/A1")));
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9002"), std::stoll(node("2/R01/B03/B2")));
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 9001 and chr_action = 'move' and num_from = " +
                std::to_string(a1) + " and chr_to = '2/R02/B01/A1'"),
            1);
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 0 and chr_action = 'move box' and"
                " chr_from = '2/R01/B01' and chr_to = '2/R02/B01'"),
            1);
}

// A rack of the tank view: over an empty rack position of its own tank it
// is refused in words; dragged out of the view, a menu offers the other
// tanks' room, nearest first, and the item chosen moves its samples into a
// free rack of its layout there, or the rack itself into an empty rack
// position, each after the question.
TEST_F(GuiContainerTest, ARackDraggedOutOfTheTankViewGoesToAnotherTank) {
  smallTanks();
  const std::string r02 = node("3/R02");
  startGui(locale(), {"--node", node("2")});
  connectStore();
  // Chooses the place of that kind and path in the list at the drop: it has
  // the keyboard, its first row chosen.
  const auto choose = [&](const std::string& wanted) {
    const std::string menu = gui_.waitFor("menu", {{"name", "rack-to-tank"}});
    const std::string items = "," + field(menu, "items") + ",";
    const size_t at = items.find("," + wanted + ",");
    ASSERT_NE(at, std::string::npos) << menu;
    std::string keys = "sleep 0.3 key";
    for (long row = std::count(items.begin(), items.begin() + static_cast<long>(at), ','); row > 0; --row)
      keys += " Down";
    xdotool(keys + " Return");
  };

  carry(0, sector(1, 2), {{0, {162, 200}}, {0, sector(2, 2)}});
  const std::string refused = gui_.waitFor("carry over", {{"node", node("2/R02")}});
  EXPECT_EQ(field(refused, "accepted"), "0") << refused;
  EXPECT_NE(field(refused, "text").find("R02 is an empty rack position of this tank"), std::string::npos) << refused;
  gui_.waitFor("carry dropped");

  carry(0, sector(1, 2), {{0, {162, 200}}, {0, kOutOfTheTank}});
  choose("contents:3/R02");
  const std::string contents = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(contents, "from"), "2/R01") << contents;
  EXPECT_EQ(field(contents, "to"), "3/R02") << contents;
  answerDialog("Move");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9001"), std::stoll(node("3/R02/B01/A1")));
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9002"), std::stoll(node("3/R02/B03/B2")));
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 0 and chr_action = 'move rack' and"
                " chr_from = '2/R01' and chr_to = '3/R02'"),
            1);

  // Tank 3 is on show now, its rack R02 with the samples: back to tank 2,
  // the rack itself into its empty position R02 (R01 there is a free rack
  // of the layout again).
  carry(0, sector(2, 2), {{0, {162, 200}}, {0, kOutOfTheTank}});
  choose("lift:2/R02");
  const std::string lift = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(lift, "from"), "3/R02") << lift;
  answerDialog("Move");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(node("2/R02"), r02);
  EXPECT_NE(node("2/R01"), r02);
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9002"), std::stoll(node("2/R02/B03/B2")));
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = 0 and chr_action = 'move structure' and"
                " chr_to = '2/R02'"),
            1);
  EXPECT_EQ(run({"check", "--home", home_}), "");
}

// "Find room for this box" on a box with samples proposes the nearest
// free box of its type, lists the ranked places (every one free), and
// outlines the proposal in the rack view.
TEST_F(GuiContainerTest, FindRoomOutlinesTheProposal) {
  SKIP_WITHOUT_SCREEN();
  connectStore();
  openBox(1, 1);
  const PicturePoint edge{110.5, 14 + 23 * 1.5};  // just left of box 2's left side
  const Rgb plain = pixelAt(1, edge);
  rightClick(1, boxPosition(1));
  const std::string menu = gui_.waitFor("menu", {{"view", "1"}});
  EXPECT_NE(field(menu, "items").find("contents,room"), std::string::npos) << menu;
  xdotool("key f");
  const std::string room = gui_.waitFor("room");
  EXPECT_EQ(field(room, "proposal"), "1/R01/B02") << room;
  EXPECT_GT(intField(room, "outlined"), 1) << room;  // the box in the rack view, its rack in the tank view
  std::string places = field(room, "places");
  for (size_t at = 0; at < places.size();) {
    const size_t end = std::min(places.find(',', at), places.size());
    const std::string box = node(places.substr(at, end - at));
    EXPECT_EQ(contents(box), "") << places.substr(at, end - at) << " is proposed but holds samples";
    at = end + 1;
  }
  // The proposal's blue, where the rack's grey was.
  const auto blue = [](const Rgb& c) { return c.b > 200 && c.r < 170 && c.b - c.r > 60; };
  ASSERT_FALSE(blue(plain)) << describe(plain);
  // The pointer off the views: a tooltip left at the box would cover the
  // point read.
  const Box details = gui_.widget("details");
  xdotool("mousemove --window " + window_ + " " + std::to_string(details.x + details.width / 2) + " " +
          std::to_string(details.y + details.height / 2));
  std::string seen;
  EXPECT_TRUE(waitForColours({{1, edge}}, {blue}, &seen)) << "before " << describe(plain) << ", now " << seen;
  // Esc clears the outlines with the selection.
  key("Escape");
  gui_.waitFor("cleared");
  EXPECT_TRUE(waitForColours({{1, edge}}, {[&](const Rgb& c) { return !blue(c); }}, &seen)) << seen;
}

// A small tank evacuated from the Samples menu: the plan shows its rack
// going whole to the free rack of its type in the other small tank, the
// samples are there after the answer, and the report (CSV, then PDF) is
// written where the save dialogs say.
TEST_F(GuiContainerTest, ASmallTankEvacuatedFromTheMenu) {
  smallTanks();
  startGui(locale(), {"--node", node("2")});
  connectStore();
  focus(window_);
  xdotool("key alt+s");
  xdotool("sleep 0.3 key e");
  const std::string dialog = gui_.waitFor("dialog", {{"name", "evacuate"}});
  EXPECT_EQ(field(dialog, "plan"), "2/R01>3/R02") << dialog;
  answerDialog("Evacuate tank");
  const std::string done = gui_.waitFor("evacuate done");
  EXPECT_EQ(intField(done, "samples"), 2) << done;
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9001"), std::stoll(node("3/R02/B01/A1")));
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9002"), std::stoll(node("3/R02/B03/B2")));

  gui_.waitFor("dialog", {{"name", "save"}, {"title", "Save"}});
  answerDialog("Save the evacuation report");
  const std::string csv = gui_.waitFor("report written csv");
  EXPECT_EQ(readFile(field(csv, "csv")),
            "sample,old_path,new_path,old_node,new_node\n"
            "9001,2/R01/B01/A1,3/R02/B01/A1," + node("2/R01/B01/A1") + "," + node("3/R02/B01/A1") + "\n"
            "9002,2/R01/B03/B2,3/R02/B03/B2," + node("2/R01/B03/B2") + "," + node("3/R02/B03/B2") + "\n");
  answerDialog("Save the evacuation report as PDF");
  const std::string pdf = gui_.waitFor("report written pdf");
  EXPECT_EQ(readFile(field(pdf, "pdf")).rfind("%PDF-", 0), 0u) << pdf;
}

// The demo tank alone in the store: its rack with samples finds no free
// rack of its type elsewhere, nor its box a free box, and the evacuation
// is refused naming the box, with nothing moved.
TEST_F(GuiContainerTest, AnEvacuationWithNowhereToGoIsRefusedInWords) {
  connectStore();
  const long long history = ask("select count(*) from sample_history");
  focus(window_);
  xdotool("key alt+s");
  xdotool("sleep 0.3 key e");
  const std::string refused = gui_.waitFor("evacuate refused");
  EXPECT_EQ(intField(refused, "unplaced"), 1) << refused;
  const std::string message = gui_.waitFor("message", {{"caption", "Evacuate"}});
  EXPECT_NE(field(message, "text").find("1 box with samples finds no free box of its type:"), std::string::npos)
      << message;
  EXPECT_NE(field(message, "text").find("1/R01/B01"), std::string::npos) << message;
  answerDialog("Evacuate tank");
  EXPECT_EQ(ask("select count(*) from sample_history"), history);
}

// A rack lifted whole into an empty rack position of another tank through
// "Move contents to…": it stands there with its boxes and samples, and the
// store's check finds nothing after it.
TEST_F(GuiContainerTest, ARackLiftedIntoAnEmptyRackPosition) {
  smallTanks();
  const std::string rack = node("2/R01");
  startGui(locale(), {"--node", node("2")});
  connectStore();
  focus(window_);
  key("ctrl+f");
  xdotool("type --delay 20 '2/R01'");
  key("Return");
  gui_.waitFor("found");
  focus(window_);
  xdotool("key alt+s");
  xdotool("sleep 0.3 key n");
  const std::string asked = gui_.waitFor("dialog", {{"name", "move-contents"}});
  EXPECT_EQ(field(asked, "path"), "2/R01") << asked;
  EXPECT_EQ(field(asked, "proposal"), "3/R02") << asked;  // contents go only into a rack of the layout
  focusDialog("Move contents");
  xdotool("key ctrl+a type --delay 20 '3/R01'");
  xdotool("key Return");
  const std::string done = gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(node("3/R01"), rack) << done;
  EXPECT_EQ(ask("select num_node from sample_info where num_id = 9002"), std::stoll(node("3/R01/B03/B2")));
  EXPECT_EQ(run({"check", "--home", home_}), "");
}

}  // namespace
}  // namespace qevstore::testing
