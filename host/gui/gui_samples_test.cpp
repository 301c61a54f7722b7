// Sample work in qevstore gui, driven under Xvfb with real pointer and key
// events: a put through the context menu, a tube and a box carried to a
// free place, scan-to-fill, refused removals in words, and the views at
// several window sizes. What the store holds afterwards is read from the
// store itself.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/gui/gui_test_support.h"
#include "host/store/home.h"

namespace qevstore::testing {
namespace {

class GuiSampleTest : public GuiTest {
 protected:
  // Types text into the dialog of that title and presses Return.
  void typeIntoDialog(const std::string& title, const std::string& text) {
    focusDialog(title);
    if (!text.empty()) xdotool("type --delay 20 '" + text + "'");
    xdotool("key Return");
  }
};

// A right click on a free tube offers put; the put dialog takes the bar
// code first and Enter puts the sample under the number it proposes. The
// store then holds it there with one history row of the put.
TEST_F(GuiSampleTest, APutThroughTheContextMenu) {
  connectStore();
  openBox(1, 1);
  const struct {
    int row, column;
    const char* items;
  } menus[] = {
      {0, 1, "take,checkout,move"},  // A1 holds a demo sample
      {0, 3, "put,return"},          // A3 is free
  };
  std::string menu;
  for (const auto& m : menus) {
    const auto [x, y] = windowPoint(2, tubePosition(m.row, m.column));
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    menu = gui_.waitFor("menu", {{"view", "2"}});
    EXPECT_EQ(field(menu, "items"), m.items) << menu;
    if (m.column == 1) xdotool("key Escape");
  }
  const int tube = intField(menu, "node");
  xdotool("key p");
  const std::string dialog = gui_.waitFor("dialog", {{"name", "put"}});
  EXPECT_EQ(field(dialog, "path"), "1/R01/B01/A3") << dialog;
  typeIntoDialog("Put sample", "LAB-0042");
  const std::string done = gui_.waitFor("sample done", {{"action", "put"}});
  EXPECT_NE(field(done, "text").find("1/R01/B01/A3"), std::string::npos) << done;
  EXPECT_EQ(ask("select num_node from sample_info where chr_code = 'LAB-0042' and num_deleted = 0"), tube);
  EXPECT_EQ(ask("select num_id from sample_info where chr_code = 'LAB-0042'"), intField(dialog, "id"));
  EXPECT_EQ(ask("select count(*) from sample_history h, sample_info s where h.num_sample = s.num_id and "
                "s.chr_code = 'LAB-0042' and h.chr_action = 'put'"),
            1);
}

// The put dialog asks for the lab record below the bar code, number and
// name (Tab goes from field to field). A day that is not a real one is
// refused by the field's name and puts nothing; the record given then is
// written with the sample, its own fields included.
TEST_F(GuiSampleTest, APutWithItsLabRecord) {
  connectStore();
  openBox(1, 1);
  const auto [x, y] = windowPoint(2, tubePosition(0, 3));  // A3 is free
  // After the bar code: number and name kept, then type, volume, unit,
  // owner, collected, frozen, expires, freeze-thaw, comment, own fields.
  const struct {
    const char* expires;
    const char* outcome;
  } puts[] = {{"2027-02-30", "refused"}, {"2027-02-28", "done"}};
  for (const auto& put : puts) {
    SCOPED_TRACE(put.expires);
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    gui_.waitFor("menu", {{"view", "2"}});
    xdotool("key p");
    gui_.waitFor("dialog", {{"name", "put"}});
    focusDialog("Put sample");
    const std::vector<std::string> typed = {"LAB-0077", "", "", "serum", "1.5 ml", "", "pilot study",
                                            "2026-12-01", "", put.expires, "2", "left over from the run",
                                            "study=K7; site=north"};
    for (size_t i = 0; i < typed.size(); ++i) {
      if (i > 0) xdotool("key Tab");
      if (!typed[i].empty()) xdotool("type --delay 10 '" + typed[i] + "'");
    }
    xdotool("key Return");
    const std::string line = gui_.waitFor("sample " + std::string(put.outcome), {{"action", "put"}});
    if (std::string(put.outcome) == "refused") {
      EXPECT_NE(field(line, "text").find("Expires:"), std::string::npos) << line;
      EXPECT_EQ(ask("select count(*) from sample_info where chr_code = 'LAB-0077'"), 0);
      answerDialog("Put sample");
      gui_.waitFor("message closed");
    }
  }
  const std::string id = std::to_string(ask("select num_id from sample_info where chr_code = 'LAB-0077'"));
  const struct {
    const char* column;
    const char* value;
  } stored[] = {{"chr_type", "serum"},       {"chr_volume", "1.5"},         {"chr_unit", "ml"},
                {"chr_owner", "pilot study"}, {"chr_collected", "2026-12-01"}, {"chr_expires", "2027-02-28"},
                {"chr_comment", "left over from the run"}};
  for (const auto& s : stored)
    EXPECT_EQ(ask("select count(*) from sample_detail where num_sample = " + id + " and " + s.column + " = '" +
                  s.value + "'"),
              1)
        << s.column;
  EXPECT_EQ(ask("select num_freeze_thaw from sample_detail where num_sample = " + id), 2);
  EXPECT_EQ(ask("select count(*) from sample_detail where num_sample = " + id + " and chr_frozen is not null and "
                "chr_frozen <> ''"),
            0);
  EXPECT_EQ(ask("select count(*) from sample_field where num_sample = " + id +
                " and ((chr_key = 'study' and chr_value = 'K7') or (chr_key = 'site' and chr_value = 'north'))"),
            2);
  // The put is one command: its history row and its record under it.
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = " + id), 1);
}

// The search box finds samples by a word of their record as find --text
// does: the one sample where the user may not see is left out, the first
// hit is shown and the hits are listed to choose from; a word no sample
// has is said so.
TEST_F(GuiSampleTest, ATextSearchFindsSamplesByTheirRecord) {
  connectStore();
  const struct {
    const char* path;
    const char* id;
    const char* option;
    const char* value;
  } samples[] = {
      {"1/R01/B02/A1", "9101", "--comment", "thawed once for the pilot"},
      {"1/R01/B03/B2", "9102", "--owner", "Pilot group"},
      {"1/R01/B04/A1", "9103", "--comment", "pilot, hidden"},
  };
  for (const auto& s : samples)
    ASSERT_EQ(run({"sample", "put", s.path, "--id", s.id, s.option, s.value, "--home", home_}), "");
  const long long b04 = ask("select num_node from container_node where num_fnode = 1025 and num_posinfnode = 4");
  ASSERT_EQ(run({"grant", "1", std::to_string(b04), "0", "--home", home_}), "");
  const struct {
    const char* query;
    const char* path;  // of the first hit; nullptr for none
    const char* count;
    const char* hidden;
  } searches[] = {
      {"PILOT", "1/R01/B02/A1", "2", "1"},
      {"group", "1/R01/B03/B2", "1", "0"},
      {"zebrafish", nullptr, nullptr, nullptr},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.query);
    key("ctrl+f");
    xdotool("key ctrl+a BackSpace");
    xdotool("type --delay 10 '" + std::string(s.query) + "'");
    xdotool("key Return");
    if (s.path == nullptr) {
      EXPECT_NE(gui_.waitFor("not-found", {{"query", s.query}}), "");
      continue;
    }
    const std::string found = gui_.waitFor("found", {{"query", s.query}});
    EXPECT_EQ(field(found, "by"), "text") << found;
    EXPECT_EQ(field(found, "path"), s.path) << found;
    EXPECT_EQ(field(found, "count"), s.count) << found;
    EXPECT_EQ(field(found, "hidden"), s.hidden) << found;
    const std::string details = gui_.waitFor("details", {{"path", s.path}});
    EXPECT_EQ(field(details, "sample"), s.path == std::string("1/R01/B02/A1") ? "9101" : "9102") << details;
    if (std::string(s.count) != "1") {
      const std::string hits = gui_.waitFor("hits");
      EXPECT_EQ(field(hits, "paths"), "1/R01/B02/A1,1/R01/B03/B2") << hits;
      // The list has the keyboard: the second row, chosen, is shown.
      xdotool("key Down Return");
      EXPECT_EQ(field(gui_.waitFor("hit chosen"), "path"), "1/R01/B03/B2");
      EXPECT_EQ(field(gui_.waitFor("details", {{"path", "1/R01/B03/B2"}}), "sample"), "9102");
    }
  }
}

// The reason given for a take goes into the audit trail's row of the take;
// the put that follows carries none.
TEST_F(GuiSampleTest, ATakeOutWritesItsReasonIntoTheAuditTrail) {
  connectStore();
  openBox(1, 1);
  const auto [x, y] = windowPoint(2, tubePosition(0, 1));  // A1 holds a demo sample
  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  gui_.waitFor("menu", {{"view", "2"}});
  xdotool("key t");
  gui_.waitFor("dialog", {{"name", "take"}});
  typeIntoDialog("Take out sample", "vial cracked");
  gui_.waitFor("sample done", {{"action", "take"}});
  const long long rows = ask("select count(*) from audit_log where chr_reason = 'vial cracked'");
  EXPECT_GE(rows, 1);
  EXPECT_EQ(ask("select count(*) from audit_log where chr_reason = 'vial cracked' and chr_path = '1/R01/B01/A1'"),
            rows);
  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  gui_.waitFor("menu", {{"view", "2"}, {"items", "put,return"}});
  xdotool("key p");
  gui_.waitFor("dialog", {{"name", "put"}});
  typeIntoDialog("Put sample", "LAB-0078");
  gui_.waitFor("sample done", {{"action", "put"}});
  EXPECT_EQ(ask("select count(*) from audit_log where chr_reason = 'vial cracked'"), rows);
  EXPECT_EQ(ask("select count(*) from audit_log where chr_reason = '' and num_seq = (select max(num_seq) from "
                "audit_log)"),
            1);
}

// The colour scheme of expiry days is one of the choices (F7 steps to it)
// and the legend then names what its colours mean.
TEST_F(GuiSampleTest, TheExpirySchemeIsChosenWithItsLegend) {
  key("F7");
  gui_.waitFor("scheme", {{"value", "1"}});
  gui_.waitFor("details", {{"node", "1"}});  // drawn again: the next key is taken
  key("F7");
  EXPECT_EQ(field(gui_.waitFor("scheme", {{"value", "2"}}), "name"), "Expires");
  gui_.waitFor("legend", {{"scheme", "2"}});
  // In the order the legend lists them: containers first, then tubes.
  for (const char* text : {"rack, box: one has expired", "tube: expires within 30 days", "tube: expired"})
    EXPECT_NE(gui_.waitFor("legend entry", {{"text", text}}), "") << text;
}

// Checked out through the context menu with the reason proposed, a sample
// leaves its tube; returned by its bar code into the same tube it is back,
// and its history has the take and the put.
TEST_F(GuiSampleTest, ACheckOutAndAReturnThroughTheContextMenu) {
  connectStore();
  openBox(1, 1);
  const long long sample = ask("select num_id from sample_info where chr_code = 'S100001'");
  const long long tube = ask("select num_node from sample_info where chr_code = 'S100001'");
  const struct {
    const char* key;
    const char* dialog;
    const char* title;
    const char* typed;
    const char* action;
    long long present;
  } steps[] = {
      {"c", "checkout", "Check out sample", "", "checkout", 0},
      {"r", "return", "Return sample", "S100001", "return", 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    const auto [x, y] = windowPoint(2, tubePosition(0, 1));
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    gui_.waitFor("menu", {{"view", "2"}});
    xdotool(std::string("key ") + step.key);
    EXPECT_EQ(field(gui_.waitFor("dialog", {{"name", step.dialog}}), "path"), "1/R01/B01/A1");
    typeIntoDialog(step.title, step.typed);
    gui_.waitFor("sample done", {{"action", step.action}});
    EXPECT_EQ(ask("select count(*) from sample_info where num_deleted = 0 and num_id = " + std::to_string(sample)),
              step.present);
  }
  EXPECT_EQ(ask("select num_node from sample_info where num_id = " + std::to_string(sample)), tube);
  EXPECT_EQ(ask("select count(*) from sample_history where num_sample = " + std::to_string(sample) +
                " and chr_action = 'take'"),
            1);
}

// A tube carried over a filled position is refused there with the reason
// while the button is held; dropped on a free one it moves once the
// confirmation, which names both paths, is answered.
TEST_F(GuiSampleTest, ATubeCarriedToAFreePosition) {
  connectStore();
  openBox(1, 1);
  const long long sample = ask("select num_id from sample_info where chr_code = 'S100001' and num_deleted = 0");
  carry(2, tubePosition(0, 1), {tubePosition(0, 2), tubePosition(0, 3)});
  const std::string refused = gui_.waitFor("carry over", {{"path", "1/R01/B01/A2"}});
  EXPECT_EQ(field(refused, "accepted"), "0") << refused;
  EXPECT_NE(field(refused, "text").find("A2 holds sample"), std::string::npos) << refused;
  const std::string accepted = gui_.waitFor("carry over", {{"path", "1/R01/B01/A3"}});
  EXPECT_EQ(field(accepted, "accepted"), "1") << accepted;
  const std::string dialog = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(dialog, "from"), "1/R01/B01/A1");
  EXPECT_EQ(field(dialog, "to"), "1/R01/B01/A3");
  answerDialog("Move");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(ask("select num_node from sample_info where num_id = " + std::to_string(sample)),
            intField(accepted, "node"));
}

// A box with samples carried in the rack view: a box the user may not
// fill is refused with the rights' reason, an empty one takes every
// sample at the same positions.
TEST_F(GuiSampleTest, ABoxCarriedToAnEmptySlot) {
  connectStore();
  openBox(1, 1);
  const long long b02 = ask("select num_node from container_node where num_fnode = 1025 and num_posinfnode = 2");
  const long long b03 = ask("select num_node from container_node where num_fnode = 1025 and num_posinfnode = 3");
  ASSERT_EQ(run({"grant", "1", std::to_string(b03), "4", "--home", home_}), "");
  const long long before = ask("select count(*) from sample_info s, container_node t where s.num_node = t.num_node "
                               "and t.num_fnode = 1049 and s.num_deleted = 0");
  ASSERT_GT(before, 0);
  carry(1, boxPosition(1), {boxPosition(3), boxPosition(2)});
  const std::string noRight = gui_.waitFor("carry over", {{"node", std::to_string(b03)}});
  EXPECT_EQ(field(noRight, "accepted"), "0") << noRight;
  EXPECT_NE(field(noRight, "text").find("may not"), std::string::npos) << noRight;
  const std::string dialog = gui_.waitFor("dialog", {{"name", "move"}});
  EXPECT_EQ(field(dialog, "from"), "1/R01/B01");
  EXPECT_EQ(field(dialog, "to"), "1/R01/B02");
  answerDialog("Move");
  gui_.waitFor("sample done", {{"action", "move"}});
  EXPECT_EQ(ask("select count(*) from sample_info s, container_node t where s.num_node = t.num_node and t.num_fnode = " +
                std::to_string(b02) + " and s.num_deleted = 0"),
            before);
}

// Scan-to-fill: the box's code opens the box, each tube code goes to the
// next free position in order (A2 holds a sample already and is skipped),
// a code that is in the store is refused, and Ctrl+Z takes the last scan
// out again.
TEST_F(GuiSampleTest, ScanToFillSkipsFilledPositionsAndRefusesKnownCodes) {
  connectStore();
  const long long box = ask("select num_node from container_node where num_fnode = 1025 and num_posinfnode = 4");
  std::string error;
  ASSERT_TRUE(store_.exec("update container_node set chr_code = 'BOX-0004' where num_node = " + std::to_string(box),
                          &error))
      << error;
  ASSERT_EQ(run({"sample", "put", "1/R01/B04/A2", "--id", "9000", "--home", home_}), "");
  key("F8");
  gui_.waitFor("scan mode", {{"mode", "on"}});
  const struct {
    const char* code;
    const char* result;
    const char* path;
  } scans[] = {
      {"BOX-0004", "box", "1/R01/B04"},    {"T-1", "put", "1/R01/B04/A1"}, {"T-2", "put", "1/R01/B04/A3"},
      {"S100001", "refused", nullptr},     {"T-3", "put", "1/R01/B04/A4"}, {"T-4", "put", "1/R01/B04/A5"},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.code);
    xdotool("type --delay 10 '" + std::string(s.code) + "'");
    xdotool("key Return");
    const std::string line = gui_.waitFor("scan code=" + std::string(s.code) + " ");
    EXPECT_EQ(field(line, "result"), s.result) << line;
    if (s.path != nullptr) {
      EXPECT_EQ(field(line, "path"), s.path) << line;
    } else {
      EXPECT_NE(field(line, "text").find("in the store already"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(ask("select count(*) from sample_info where chr_code like 'T-%' and num_deleted = 0"), 4);
  key("ctrl+z");
  EXPECT_EQ(field(gui_.waitFor("scan undone"), "path"), "1/R01/B04/A5");
  EXPECT_EQ(ask("select count(*) from sample_info where chr_code = 'T-4' and num_deleted = 0"), 0);
  EXPECT_EQ(ask("select count(*) from sample_info where chr_code like 'T-%' and num_deleted = 0"), 3);
}

// A removal in the way of samples says so in words, never with an entry
// point's name: a box after the question, a tube that holds a sample at
// once, without asking.
TEST_F(GuiSampleTest, RefusedRemovalsNameTheSamples) {
  openBox(1, 1);
  key("Delete");
  gui_.waitFor("dialog", {{"name", "remove"}});
  confirmRemoval();
  const std::string box = gui_.waitFor("message", {{"caption", "qevstore"}});
  EXPECT_NE(field(box, "text").find("1/R01/B01 holds 56 samples; take them out or move the box first"),
            std::string::npos)
      << box;
  EXPECT_EQ(field(box, "text").find("qev_"), std::string::npos) << box;
  answerDialog("qevstore");
  gui_.waitFor("message closed");

  // The refusal selects the first position in the way, the tube A1 with
  // its sample: Delete there is refused at once. (Clicking A1 here would
  // race that selection, and a key sent before it lands is lost.)
  gui_.waitFor("refused", {{"path", "1/R01/B01/A1"}});
  gui_.waitFor("selected", {{"view", "2"}, {"label", "A1"}});
  key("Delete");
  const std::string tube = gui_.waitFor("refused removal");
  EXPECT_NE(field(tube, "text").find("1/R01/B01/A1 holds sample 1"), std::string::npos) << tube;
  gui_.waitFor("message caption=Remove structure");
  answerDialog("Remove structure");
  gui_.waitFor("message closed");
  const std::string log = gui_.log();
  EXPECT_EQ(log.find("dialog name=remove", log.rfind("label=A1")), std::string::npos)
      << "nothing is asked before the refusal:\n"
      << log;
}

TEST_F(GuiSampleTest, ANodeThatIsNotThereIsAnError) {
  const std::string failure = run({"gui", "--node", "99999", "--home", home_});
  EXPECT_NE(failure.find("node 99999 is not in the store"), std::string::npos) << failure;
}

// The legend's swatch of a stored sample is the colour the box view shows
// for one (the picture's overlay included), and the selected tube has a
// dark outline with a light line in it, whatever its fill.
TEST_F(GuiSampleTest, TheLegendAndTheSelectionLookAsDrawn) {
  SKIP_WITHOUT_SCREEN();
  gui_.rewind();
  const std::string swatch = gui_.waitFor("legend swatch", {{"text", "tube: sample stored"}});
  const std::string hex = field(swatch, "colour");
  ASSERT_EQ(hex.size(), 7u) << swatch;
  const Rgb legend{std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                   std::stoi(hex.substr(5, 2), nullptr, 16)};
  openBox(1, 1);  // A1 holds a stored demo sample
  auto near = [&legend](const Rgb& c) {
    return std::abs(c.r - legend.r) <= 30 && std::abs(c.g - legend.g) <= 30 && std::abs(c.b - legend.b) <= 30;
  };
  std::string seen;
  EXPECT_TRUE(waitForColours({{2, {46, 46}}}, {near}, &seen)) << "swatch " << describe(legend) << ", drawn" << seen;
  click(2, tubePosition(0, 1));
  gui_.waitFor("selected", {{"view", "2"}, {"label", "A1"}});
  ::usleep(300000);  // painted a moment after it is reported
  // Across the left edge of A1 (x = 22 units), a pixel or two at a time.
  bool dark = false, light = false;
  for (double x = 17; x <= 27; x += 0.5) {
    const Rgb c = pixelAt(2, {x, 36});
    dark = dark || (c.r < 70 && c.g < 70 && c.b < 110);
    light = light || (c.r > 225 && c.g > 225 && c.b > 225);
  }
  EXPECT_TRUE(dark && light) << "the selected tube's outline: dark " << dark << ", light " << light;
}

// The free room on each side of a picture: to the nearest reported widget
// or picture that faces that side, or to the window's edge.
struct Room {
  int left, right, above, below;
};

Room roomAround(const Box& p, const std::vector<Box>& others, int windowWidth, int windowHeight) {
  Room room{p.x, windowWidth - (p.x + p.width), p.y, windowHeight - (p.y + p.height)};
  for (const Box& o : others) {
    const bool besides = o.y < p.y + p.height && p.y < o.y + o.height;
    const bool overOrUnder = o.x < p.x + p.width && p.x < o.x + o.width;
    if (besides && o.x + o.width <= p.x) room.left = std::min(room.left, p.x - (o.x + o.width));
    if (besides && o.x >= p.x + p.width) room.right = std::min(room.right, o.x - (p.x + p.width));
    if (overOrUnder && o.y + o.height <= p.y) room.above = std::min(room.above, p.y - (o.y + o.height));
    if (overOrUnder && o.y >= p.y + p.height) room.below = std::min(room.below, o.y - (p.y + p.height));
  }
  return room;
}

// At every window size the pictures keep their 4:3, lie in the window
// without overlapping anything, each centred in the room it has (its
// caption above it), and together cover a good share of the window: half
// of it from 1280 x 800 on, where three pictures in a row would cover
// under two fifths. The box view's labels follow its picture and are at
// least 10 px high at 1280 x 800.
TEST_F(GuiSampleTest, ThePicturesShareTheWindowAtEverySize) {
  click(0, rackPosition(1));
  gui_.waitFor("shown", {{"view", "1"}});
  const struct {
    int width, height;
    double share;  // of the window's area that the pictures cover, at least
  } sizes[] = {{1000, 650, 0.33}, {1280, 800, 0.5}, {1560, 880, 0.5}, {1600, 1000, 0.5}};
  const char* const panes[] = {"layout", "remove", "attributes", "redraw", "scan", "search", "legend", "details"};
  int box = 1, labelsBefore = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Box before = gui_.widget("view2");
    xdotool("windowsize --sync " + window_ + " " + std::to_string(size.width) + " " + std::to_string(size.height));
    std::string line;
    do line = gui_.waitFor("widget", {{"name", "view2"}});
    while (!line.empty() && gui_.widget("view2").width == before.width);
    gui_.waitFor("widget", {{"name", "details"}});  // reported after the views

    std::vector<Box> pictures, widgets;
    long long area = 0;
    for (int v = 0; v < 3; ++v) {
      pictures.push_back(gui_.widget("view" + std::to_string(v)));
      const Box& b = pictures.back();
      EXPECT_NEAR(b.width * 3.0, b.height * 4.0, 4.0) << "view " << v << " keeps 4:3";
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.width <= size.width && b.y + b.height <= size.height)
          << "view " << v << " lies in the window";
      area += static_cast<long long>(b.width) * b.height;
    }
    for (const char* name : panes) widgets.push_back(gui_.widget(name));
    EXPECT_GE(static_cast<double>(area), size.share * size.width * size.height) << gui_.log();
    for (int v = 0; v < 3; ++v) {
      std::vector<Box> others = widgets;
      for (int o = 0; o < 3; ++o)
        if (o != v) others.push_back(pictures[static_cast<size_t>(o)]);
      const Box& p = pictures[static_cast<size_t>(v)];
      for (const Box& o : others) {
        EXPECT_FALSE(o.x < p.x + p.width && p.x < o.x + o.width && o.y < p.y + p.height && p.y < o.y + o.height)
            << "view " << v << " overlaps a widget at " << o.x << "," << o.y;
      }
      const Room room = roomAround(p, others, size.width, size.height);
      EXPECT_NEAR(room.left, room.right, 12) << "view " << v << " is centred across";
      // Above: the caption; below: the status line.
      EXPECT_NEAR(room.above, room.below, 30) << "view " << v << " is centred up and down";
    }

    click(1, boxPosition(box++));  // the box view drawn at the new size
    gui_.waitFor("shown", {{"view", "2"}});
    int labels = 0;
    for (size_t at = gui_.log().rfind("labels pixels="); at != std::string::npos; at = std::string::npos)
      labels = std::atoi(gui_.log().substr(at + 14, 3).c_str());
    EXPECT_GE(labels, labelsBefore) << "the box view's labels grow with the window";
    labelsBefore = labels;
    if (size.width == 1280) {
      EXPECT_GE(labels, 10) << gui_.log();
    }
  }
}

}  // namespace
}  // namespace qevstore::testing
