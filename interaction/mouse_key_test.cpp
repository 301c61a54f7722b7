// Presses, releases and keys on views drawn from a real store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interaction/view_fixture_test.h"

namespace qev::testing {
namespace {

constexpr int32_t kLeft = QEV_KEY_LEFT, kUp = QEV_KEY_UP, kRight = QEV_KEY_RIGHT, kDown = QEV_KEY_DOWN;
constexpr int32_t kCtrl = QEV_KEY_CTRL;

using Cells = std::set<int>;

class MouseTest : public ViewTest {};

// The hit test answers 0 for a point outside every element, so a missed press cannot be told from
// a press on element 0. The third row fixes that result: after 2 and a miss, cell 0 is selected
// and current.
TEST_F(MouseTest, PressesWithAndWithoutCtrl) {
  constexpr int kMiss = -1;
  struct Row {
    const char* what;
    bool ctrl;
    std::vector<int> presses;  // elements pressed in turn; kMiss presses outside every element
    Cells selected;
    int current;
  };
  const Row rows[] = {
      {"a press selects the hit cell alone", false, {2}, {2}, 2},
      {"the next press replaces it", false, {2, 5}, {5}, 5},
      {"a press on nothing picks cell 0", false, {2, kMiss}, {0}, 0},
      {"Ctrl adds to the selection", true, {2, 5}, {2, 5}, 5},
      {"Ctrl on a selected cell keeps it and makes it current", true, {2, 5, 2}, {2, 5}, 2},
  };
  for (const Row& row : rows) {
    // Row four expects exactly {2, 5} although row three ends with cell 0 selected and Ctrl would
    // keep it, so each row needs a freshly drawn box that starts with no selection.
    QevWindow* w = boxWindow();
    // ctrlDown outlives a press and a row, so plain rows must send the release too.
    key(kCtrl, row.ctrl ? 1 : 0);
    for (int element : row.presses) {
      const QevPoint p = element == kMiss ? QevPoint{640, 640} : centre(element);
      ASSERT_EQ(press(w, p), 0) << row.what << ": " << err;
    }
    EXPECT_EQ(selectedCells(0), row.selected) << row.what;
    EXPECT_EQ(slot(0).currentIndex, row.current) << row.what;
    EXPECT_EQ(views().active().window, w) << row.what;
  }
}

TEST_F(MouseTest, PressAsksForTheEditRightRedrawsAndRemembersThePress) {
  QevWindow* w = boxWindow();
  slot(0).cells[700].selected = 1;  // beyond the layout: a press leaves it alone
  // Emptied after the drawing, so that the list compared below holds the press's own checks alone.
  // It must match exactly: one check for the pressed node, and none added by the redraw.
  host().rightChecks.clear();
  const uint32_t before = qev_window_picture_serial(w);
  ASSERT_EQ(press(w, centre(4)), 0) << err;
  EXPECT_EQ(host().rightChecks, (std::vector<std::pair<int32_t, int32_t>>{{kBox, 4}}));
  EXPECT_GT(qev_window_picture_serial(w), before);
  // The press clears only as many cells as the layout has, then marks the hit one. That is why the
  // flag at 700 survives a press without Ctrl.
  EXPECT_EQ(selectedCells(0), (Cells{4, 700}));
  EXPECT_EQ(module().pointer().pressX, centre(4).x);
  EXPECT_EQ(module().pointer().pressY, centre(4).y);
  EXPECT_EQ(views().active().view, 0);
  EXPECT_EQ(views().active().node, kBox);
}

// gMouseDown checks the right before it stores the press point, loads the node or clears flags. A
// refusal must therefore leave the point of the earlier press on element 1, its selection and the
// picture as they were.
TEST_F(MouseTest, PressWithoutTheRightChangesNothing) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(press(w, centre(1)), 0);
  const uint32_t serial = qev_window_picture_serial(w);

  // A right of 0 ends the press with 0, the same value a successful press returns, so only the
  // unchanged state shows that it was refused.
  host().checkRight = [](int32_t, int32_t, char*, uint32_t) { return 0; };
  EXPECT_EQ(press(w, centre(4)), 0);
  EXPECT_EQ(selectedCells(0), Cells{1});
  EXPECT_EQ(module().pointer().pressX, centre(1).x);
  EXPECT_EQ(qev_window_picture_serial(w), serial);

  // A negative answer is an error instead: its code and its text must reach the caller unaltered.
  host().checkRight = [](int32_t, int32_t, char* text, uint32_t size) {
    snprintf(text, size, "right service down");
    return -7;
  };
  EXPECT_EQ(press(w, centre(4)), -7);
  EXPECT_STREQ(err, "right service down");
  EXPECT_EQ(selectedCells(0), Cells{1});
  EXPECT_EQ(qev_window_picture_serial(w), serial);
}

TEST_F(MouseTest, PressInAWindowWithoutAViewActsOnView0) {
  boxWindow();
  ASSERT_EQ(press(boxWindow(1), centre(1)), 0);  // view 1 has a window of its own
  QevWindow* fresh = newWindow();
  // No view has recorded this window, so the lookup falls back to view 0. The press marks cell 5
  // there before the redraw, which then resets the flags but not currentIndex.
  ASSERT_EQ(press(fresh, centre(5)), 0) << err;
  EXPECT_EQ(views().active().view, 0);
  // The redraw records the new window in view 0 and clears its flags; the
  // pressed cell stays current.
  EXPECT_EQ(slot(0).window, fresh);
  EXPECT_TRUE(selectedCells(0).empty());
  EXPECT_EQ(slot(0).currentIndex, 5);
  EXPECT_EQ(selectedCells(1), Cells{1});
}

TEST_F(MouseTest, ReleaseNearThePressIsAClick) {
  QevWindow* w = boxWindow();
  const QevPoint at = centre(2);
  struct Row {
    int dx, dy;
    bool drag;
  };
  // The sum of both distances decides, with 5 as the first drag: {2, 2} gives 4 and stays a click,
  // while {3, 2} gives 5 and is a drag although neither distance reaches 5 alone.
  const Row rows[] = {{4, 0, false}, {0, 4, false}, {2, 2, false}, {-4, 0, false}, {-1, -3, false},
                      {5, 0, true},  {0, -5, true}, {3, 2, true},  {-2, -3, true}};
  for (const Row& row : rows) {
    ASSERT_EQ(press(w, at), 0);
    // The press has made a right check of its own. With the list emptied, a click leaves it empty,
    // because gMouseUp returns before its check, and a drag adds one.
    host().rightChecks.clear();
    const uint32_t serial = qev_window_picture_serial(w);
    ASSERT_EQ(release(w, {at.x + row.dx, at.y + row.dy}), 0) << err;
    const std::string where = std::to_string(row.dx) + "," + std::to_string(row.dy);
    EXPECT_EQ(host().rightChecks.size(), row.drag ? 1u : 0u) << where;
    EXPECT_EQ(qev_window_picture_serial(w) != serial, row.drag) << where;
    // A drag whose rectangle holds no corner of the element clears the selection.
    EXPECT_EQ(selectedCells(0), row.drag ? Cells{} : Cells{2}) << where;
    // A click leaves the cell set by the press. A drag sets it again from the release point, which
    // still lies in element 2.
    EXPECT_EQ(slot(0).currentIndex, 2) << where;
  }
}

TEST_F(MouseTest, DragsInTheFourDiagonalDirectionsSelectTheSameElements) {
  struct Row {
    const char* what;
    QevPoint a, b;  // opposite corners
    Cells selected;
    // Current cell for a release at (a.x, a.y), (b.x, b.y), (a.x, b.y), (b.x, a.y).
    int current[4];
  };
  // In the first row a release at the mixed corners makes element 2 or 1 current, yet neither is
  // selected: elementCaught looks at an element's stored points, not at overlap. A current cell of
  // 0 in the other rows can also come from a release that hits nothing.
  const Row rows[] = {
      {"the inner corners of elements 0 and 3", {130, 130}, {250, 250}, {0, 3}, {0, 3, 2, 1}},
      {"the whole window", {0, 0}, {649, 649}, {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0}},
      {"the right column's left edge", {150, 30}, {170, 250}, {1, 3}, {0, 3, 0, 0}},
  };
  QevWindow* w = boxWindow();
  for (const Row& row : rows) {
    const QevPoint corners[4][2] = {{row.b, row.a},
                                    {row.a, row.b},
                                    {{row.b.x, row.a.y}, {row.a.x, row.b.y}},
                                    {{row.a.x, row.b.y}, {row.b.x, row.a.y}}};
    for (int d = 0; d < 4; ++d) {
      const QevPoint from = corners[d][0], to = corners[d][1];
      // Ctrl is up, so whatever this press selects is cleared again by the release; only its point
      // matters here.
      ASSERT_EQ(press(w, from), 0);
      ASSERT_EQ(release(w, to), 0) << err;
      EXPECT_EQ(selectedCells(0), row.selected) << row.what << ", direction " << d;
      EXPECT_EQ(slot(0).currentIndex, row.current[d]) << row.what << ", direction " << d;
    }
  }
}

TEST_F(MouseTest, DragCatchingNothing) {
  QevWindow* w = boxWindow();
  // A strip in the gap between the columns (picture x 71 ... 79).
  const QevPoint from{142, 60}, to{158, 600};
  for (bool ctrl : {false, true}) {
    // Lifted first, so that the press on element 4 selects it alone whatever the previous pass
    // left behind.
    key(kCtrl, 0);
    ASSERT_EQ(press(w, centre(4)), 0);
    key(kCtrl, ctrl ? 1 : 0);
    ASSERT_EQ(press(w, from), 0);  // hits nothing: cell 0
    ASSERT_EQ(release(w, to), 0) << err;
    // With Ctrl the press in the gap adds cell 0 to 4 and the release clears nothing, giving {0,
    // 4}. Without Ctrl that press leaves {0}, and the release clears it and catches nothing.
    EXPECT_EQ(selectedCells(0), ctrl ? (Cells{0, 4}) : Cells{}) << "ctrl " << ctrl;
    EXPECT_EQ(slot(0).currentIndex, 0);
  }
}

TEST_F(MouseTest, DragStopsBeforeAPointWhoseXIsZero) {
  // 0: first point at x 0, its second point in the rectangle.
  // 1: first point outside, second at x 0, third in the rectangle.
  // 2: first point outside, second in the rectangle.
  writeType("edges", "edges,\n1,\n3,\nE0,0,20,50,70,0,0,\nE1,200,100,0,150,60,160,\nE2,200,200,40,160,0,0,\n");
  insertNode(200, 0, 1, "Edges", "edges");
  QevWindow* w = newWindow();
  show(w, 0, 200);
  ASSERT_EQ(press(w, client(30, 60), 200), 0);
  // The rectangle spans picture x 30 to 100 and y 60 to 170. E0's (50, 70) and E1's (60, 160) lie
  // in it but come after a point with x 0, so they are not reached; E2's (40, 160) follows (200,
  // 200) and counts.
  ASSERT_EQ(release(w, client(100, 170), 200), 0) << err;
  EXPECT_EQ(selectedCells(0), Cells{2});
}

TEST_F(MouseTest, SectorsAreCaughtByTheirArcEndsAndCentre) {
  std::string tank = "tank4,\n2,\n4,\n";
  const double pi = 3.14159265358979323846;
  // A point on the circle of radius 145 around (162, 166). The sine is subtracted because y grows
  // downwards: the angle pi / 2 gives (162, 21), twelve o'clock.
  auto at = [&](double angle) {
    return std::to_string(std::lround(162 + 145 * std::cos(angle))) + "," +
           std::to_string(std::lround(166 - 145 * std::sin(angle)));
  };
  // Each sector ends where the next one begins, so neighbours share an arc end and one small
  // rectangle can catch both.
  for (int i = 0; i < 4; ++i)
    tank += "R" + std::to_string(i + 1) + "," + at(pi / 2 + i * pi / 2) + ",162,166," + at(pi / 2 + (i + 1) * pi / 2) +
            ",\n";
  writeType("tank4", tank);
  insertNode(300, 0, 1, "Tank", "tank4");
  QevWindow* w = newWindow();
  show(w, 0, 300);
  // Around the centre: every sector.
  ASSERT_EQ(press(w, client(150, 150), 300), 0);
  ASSERT_EQ(release(w, client(170, 180), 300), 0) << err;
  EXPECT_EQ(selectedCells(0), (Cells{0, 1, 2, 3}));
  // Around twelve o'clock: the sector starting there and the one ending there.
  ASSERT_EQ(press(w, client(150, 10), 300), 0);
  ASSERT_EQ(release(w, client(170, 30), 300), 0) << err;
  // The point (162, 21) is the first arc end of sector 0 and the last one of sector 3, whose
  // closing angle is a full turn beyond pi / 2.
  EXPECT_EQ(selectedCells(0), (Cells{0, 3}));
}

TEST_F(MouseTest, PressAndReleaseUseTheOriginOfThePressedView) {
  // View 0 uses the right half of its window, view 1 the left half of its own.
  home->write("etc/qev_spic.ini",
              "[V0]\nX0Scale=0.5\nY0Scale=0\nwScale=0.5\nhScale=1\n"
              "[V1]\nX0Scale=0\nY0Scale=0\nwScale=0.5\nhScale=1\n");
  gReadPicScale(context());
  qev_settype(1, 1, 0, 0);
  QevWindow* w0 = newWindow(1300, 650);
  QevWindow* w1 = newWindow(1300, 650);
  show(w0, 0, kBox);
  show(w1, 1, kBox);  // the latest drawing leaves view 1's origin (0, 0)
  const QevPoint p = centre(3);
  // View 0 starts at x 650, half of 1300. Measured with the origin (0, 0) of view 1, this point
  // would lie right of the elements and give cell 0 instead of 3.
  ASSERT_EQ(press(w0, {650 + p.x, p.y}), 0) << err;
  EXPECT_EQ(slot(0).currentIndex, 3);
  EXPECT_EQ(selectedCells(0), Cells{3});

  show(w1, 1, kBox);
  const QevPoint a = client(75, 135), b = client(125, 180);  // catches element 5's top-left corner only
  ASSERT_EQ(press(w0, {650 + a.x, a.y}), 0);
  // View 1 is drawn again between press and release, because gMouseUp must measure the pressed
  // view itself and not rely on a transform left by the last drawing.
  show(w1, 1, kBox);
  ASSERT_EQ(release(w0, {650 + b.x, b.y}), 0) << err;
  EXPECT_EQ(selectedCells(0), Cells{5});
  EXPECT_EQ(slot(0).currentIndex, 5);
}

class KeyTest : public ViewTest {};

TEST_F(KeyTest, ArrowsMoveTheCurrentCellAndStopAtTheEnds) {
  struct Row {
    int start, key, expected;
  };
  // The box has one column, so each cell is a row of its own: Left and Up both step back by one,
  // Right and Down both step forward.
  const Row rows[] = {
      {0, kLeft, 0}, {0, kUp, 0},    {5, kRight, 5}, {5, kDown, 5},  {2, kLeft, 1},
      {2, kUp, 1},   {2, kRight, 3}, {2, kDown, 3},  {0, kRight, 1}, {5, kLeft, 4},
  };
  QevWindow* w = boxWindow();
  for (const Row& row : rows) {
    // Arrow keys act on the active view and its current cell, and the press sets both.
    ASSERT_EQ(press(w, centre(row.start)), 0);
    const uint32_t serial = qev_window_picture_serial(w);
    ASSERT_EQ(key(row.key), 0) << err;
    const std::string what = "key " + std::to_string(row.key) + " from " + std::to_string(row.start);
    EXPECT_EQ(slot(0).currentIndex, row.expected) << what;
    EXPECT_EQ(selectedCells(0), Cells{row.expected}) << what;
    EXPECT_GT(qev_window_picture_serial(w), serial) << what;  // redrawn also where the cursor stays
  }
}

TEST_F(KeyTest, ArrowsLeaveOneSelectedCellEvenWithCtrl) {
  QevWindow* w = boxWindow();
  key(kCtrl, 1);
  ASSERT_EQ(press(w, centre(0)), 0);
  ASSERT_EQ(press(w, centre(4)), 0);
  ASSERT_EQ(press(w, centre(2)), 0);
  ASSERT_EQ(key(kDown), 0) << err;
  EXPECT_EQ(selectedCells(0), Cells{3});
}

TEST_F(KeyTest, TheNextViewFollowsTheCursor) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(press(w, centre(1)), 0);
  ASSERT_EQ(key(kDown), 0) << err;
  EXPECT_EQ(slot(1).shownNode, child(2));
  ASSERT_EQ(key(kRight), 0) << err;  // onto the empty position
  EXPECT_EQ(slot(1).shownNode, 0);

  // View 2 has no next view: no other view changes.
  QevWindow* w2 = boxWindow(2);
  // A marker value: a write into view 1 by the arrow key in view 2 would replace it.
  slot(1).shownNode = 555;
  ASSERT_EQ(press(w2, centre(4)), 0);
  ASSERT_EQ(key(kUp), 0) << err;
  EXPECT_EQ(slot(2).currentIndex, 3);
  EXPECT_EQ(slot(0).shownNode, kBox);
  EXPECT_EQ(slot(1).shownNode, 555);
  EXPECT_EQ(selectedCells(0), Cells{3});
}

TEST_F(KeyTest, KeysThatDoNothing) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(press(w, centre(2)), 0);
  const uint32_t serial = qev_window_picture_serial(w);
  struct Row {
    int code, state;
  };
  // The first two rows are arrow keys whose state is not 1; the others have state 1 but codes that
  // are none of the four arrows. Ctrl is left out because it does change state.
  for (const Row& row : {Row{kDown, 0}, Row{kLeft, 2}, Row{16, 1}, Row{18, 1}, Row{65, 1}, Row{13, 1}}) {
    EXPECT_EQ(key(row.code, row.state), 0);
    EXPECT_EQ(slot(0).currentIndex, 2) << row.code << "/" << row.state;
  }
  EXPECT_EQ(qev_window_picture_serial(w), serial);
  EXPECT_EQ(selectedCells(0), Cells{2});
  EXPECT_EQ(qev_ldoubleclick(1, 2, 3, 4), 0);
  EXPECT_EQ(selectedCells(0), Cells{2});
}

TEST_F(KeyTest, CtrlFollowsItsKeyEvents) {
  EXPECT_EQ(key(kCtrl, 1), 0);
  EXPECT_EQ(module().pointer().ctrlDown, 1);
  EXPECT_EQ(key(kLeft, 0), 0);  // other keys leave it alone
  EXPECT_EQ(module().pointer().ctrlDown, 1);
  // Only state 1 counts as held, so 2 releases Ctrl just as 0 does.
  EXPECT_EQ(key(kCtrl, 2), 0);
  EXPECT_EQ(module().pointer().ctrlDown, 0);
}

TEST_F(KeyTest, ACurrentCellBeyondTheLayoutComesBackToItsLastCell) {
  struct Row {
    int32_t start, key, expected;
  };
  // An index outside 0 to 5, negative ones included, first becomes the last cell, 5, and then
  // moves: Left from 900 gives 4, Right from -3 stays at 5.
  const Row rows[] = {{900, kLeft, 4}, {900, kUp, 4}, {900, kRight, 5}, {900, kDown, 5},
                      {6, kRight, 5},  {-3, kRight, 5}, {5000, kLeft, 4}};
  QevWindow* w = boxWindow();
  for (const Row& row : rows) {
    ASSERT_EQ(press(w, centre(0)), 0);
    // Set after the press, which would otherwise overwrite it with 0.
    slot(0).currentIndex = row.start;
    slot(0).cells[900].selected = 1;
    ASSERT_EQ(key(row.key), 0) << err;
    const std::string what = "key " + std::to_string(row.key) + " from " + std::to_string(row.start);
    EXPECT_EQ(slot(0).currentIndex, row.expected) << what;
    // Cells beyond the layout keep their flags.
    EXPECT_EQ(selectedCells(0), (Cells{row.expected, 900})) << what;
  }
}

TEST_F(KeyTest, AViewWithoutANodeIgnoresArrows) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(press(w, centre(2)), 0);
  // View 1 shows nothing: its record is the empty one, with no columns.
  views().active().view = 1;
  const uint32_t serial = qev_window_picture_serial(w);
  // The key returns 0 before the row arithmetic, which would divide by the column count of 0, and
  // before it touches the flags, the next view or the picture.
  EXPECT_EQ(key(kDown), 0);
  EXPECT_EQ(slot(1).currentIndex, 0);
  EXPECT_TRUE(selectedCells(1).empty());
  EXPECT_EQ(slot(2).shownNode, 0);
  EXPECT_EQ(qev_window_picture_serial(w), serial);
}

TEST_F(KeyTest, AFailingLoadIsReturned) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(press(w, centre(1)), 0);
  ASSERT_EQ(key(kDown), 0);  // view 1 now points at child 103, which has no layout
  views().active().view = 1;
  // The load fails before the cursor moves, and its negative code is passed on with the text it
  // wrote.
  EXPECT_LT(key(kDown), 0);
  EXPECT_STRNE(err, "");
}

}  // namespace
}  // namespace qev::testing
