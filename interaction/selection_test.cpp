// Node-list files, single node numbers and the display modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interaction/view_fixture_test.h"

namespace qev::testing {
namespace {

using Cells = std::set<int>;

// Drives the exported qev_ calls against windows that show the fixture's box and compares return
// values, list files, error texts and the view slots themselves. In view 0 cell k holds node 101 +
// k for k from 0 to 5, except cell 3, which holds 0. The helpers write a list file, pass it to the
// call under test, or set a known selection. Tests also write flags and indices straight into the
// slots, which reaches states the calls alone would not produce.
class SelectionTest : public ViewTest {
 protected:
  std::string listPath(const std::string& name = "list.txt") { return home->file("temp/" + name); }

  int32_t getNodes(QevWindow* w, const std::string& path) { return qev_getnodes(w, path.c_str(), err, sizeof err); }
  int32_t setNodes(QevWindow* w, const std::string& content) {
    home->write("temp/in.txt", content);
    return qev_setnodes(w, listPath("in.txt").c_str(), err, sizeof err);
  }
  // Node -1 matches no cell, so qev_setcurnode clears the flags and returns 0 while currentIndex
  // stays where it was. The new flags go into view 0 only, so w has to be shown there.
  void select(QevWindow* w, const Cells& cells) {
    ASSERT_EQ(qev_setcurnode(w, -1, 0, 0), 0);  // clears the window's views
    for (int k : cells) slot(0).cells[k].selected = 1;
  }
};

TEST_F(SelectionTest, GetNodesWritesTheSelectedChildrenAndSetNodesReadsThemBack) {
  QevWindow* w = boxWindow();
  struct Row {
    Cells selected;
    std::string file;
  };
  // Cells are written in ascending order as node numbers, so {1, 4} gives 102 and 105.
  const Row rows[] = {
      {{}, ""},
      {{1, 4}, "102\n105\n"},
      {{0, 3, 5}, "101\n0\n106\n"},  // the empty position is written as 0
  };
  for (const Row& row : rows) {
    select(w, row.selected);
    EXPECT_EQ(getNodes(w, listPath()), static_cast<int32_t>(row.selected.size())) << err;
    EXPECT_EQ(home->read("temp/list.txt"), row.file);
    if (row.selected.count(kEmptyCell)) continue;  // a 0 line would flag every empty cell
    // Reading a list only adds flags. Without this clearing, the flags set before the write would
    // satisfy the comparison below.
    select(w, {});
    EXPECT_EQ(qev_setnodes(w, listPath().c_str(), err, sizeof err), static_cast<int32_t>(row.selected.size()));
    EXPECT_EQ(selectedCells(0), row.selected);
  }
}

TEST_F(SelectionTest, GetNodesCoversEveryViewOfTheWindowInOrder) {
  QevWindow* w = boxWindow(0);
  show(w, 2, kBox);
  // View 0 is written before view 2, so 105 leads although its number is the highest. Within view
  // 2 the cell order counts, not the order in which the flags were set.
  slot(0).cells[4].selected = 1;
  slot(2).cells[1].selected = 1;
  slot(2).cells[0].selected = 1;
  EXPECT_EQ(getNodes(w, listPath()), 3);
  EXPECT_EQ(home->read("temp/list.txt"), "105\n101\n102\n");
  // A window no view has: an empty file.
  home->write("temp/list.txt", "stale\n");
  // The file is emptied on opening, before any view is looked at, so a window without views
  // returns 0 and still removes the old content.
  EXPECT_EQ(getNodes(newWindow(), listPath()), 0);
  EXPECT_EQ(home->read("temp/list.txt"), "");
}

TEST_F(SelectionTest, SetNodesLines) {
  constexpr int kEmptyCells = kCellCount - 5;  // five children in 1024 cells
  struct Row {
    const char* what;
    std::string file;
    // Counts matched cells, not lines: a blank line reads as 0 and matches all 1019 empty cells,
    // so "102\n\n" gives 1 + 1019 = 1020.
    int32_t count;
    Cells selected;  // among the six cells of the layout
  };
  // The refused rows expect no flags at all, even for the valid 102 before "abc", because the list
  // is parsed completely before a cell changes. In the last row 123 blanks, three digits and the
  // line end make exactly 127 characters; with 126 blanks the first read would end after the digit
  // 1.
  const Row rows[] = {
      {"LF lines", "102\n106\n", 2, {1, 5}},
      {"CR LF lines and a sign and blanks", "  +102\r\n106\r\n", 2, {1, 5}},
      {"a number twice counts twice", "102\n102\n", 2, {1}},
      {"an unknown number", "999\n", 0, {}},
      {"a text without digits refuses the list", "102\nabc\n", -1, {}},
      {"a blank line flags every empty cell", "102\n\n", 1 + kEmptyCells, {1, kEmptyCell}},
      {"a last line without its end", "\n105", kEmptyCells + 1, {kEmptyCell, 4}},
      // A line longer than one read of 127 characters is refused, not read as two lines.
      {"a line longer than a read", std::string(127, ' ') + "103\n", -1, {}},
      {"a number cut by the end of a read", std::string(126, ' ') + "103\n", -1, {}},
      {"127 characters with the line end are one read", std::string(123, ' ') + "103\n", 1, {2}},
  };
  QevWindow* w = boxWindow();
  for (const Row& row : rows) {
    select(w, {});
    EXPECT_EQ(setNodes(w, row.file), row.count) << row.what;
    // A blank line also flags the 1018 empty cells from 6 upwards. The count covers those, so only
    // the six layout cells are compared here.
    Cells inLayout;
    for (int k : selectedCells(0))
      if (k < 6) inLayout.insert(k);
    EXPECT_EQ(inLayout, row.selected) << row.what;
  }
}

TEST_F(SelectionTest, SetNodesAddsToTheSelectionAndKeepsTheCurrentCell) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(qev_setcurnode(w, child(4), 0, 0), 1);
  EXPECT_EQ(setNodes(w, "101\n105\n"), 2);  // an already selected cell counts as well
  EXPECT_EQ(selectedCells(0), (Cells{0, 4}));
  // Reading a list sets selected flags but does not move currentIndex.
  EXPECT_EQ(slot(0).currentIndex, 4);
  EXPECT_EQ(setNodes(w, "999\n"), 0);
  EXPECT_EQ(selectedCells(0), (Cells{0, 4}));
}

TEST_F(SelectionTest, NodeListFailures) {
  QevWindow* w = boxWindow();
  // Gives the failing calls a selection to lose; the last check shows that it survives all of
  // them.
  slot(0).cells[1].selected = 1;
  // The window is looked up before the file is opened, so this error is about the window whatever
  // the path holds.
  EXPECT_EQ(qev_setnodes(newWindow(), listPath().c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "No window.");
  EXPECT_EQ(qev_setnodes(w, listPath("missing.txt").c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "Open pNodefile error!");
  // Opening for writing creates a missing file but not missing directories.
  EXPECT_EQ(qev_getnodes(w, home->file("no/such/dir/list.txt").c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "Open pNodefile error!");
  EXPECT_EQ(selectedCells(0), Cells{1});
}

TEST_F(SelectionTest, CurrentNode) {
  QevWindow* w = boxWindow();
  // No node has the number -5, so finding it afterwards proves that the call left the output
  // alone.
  int32_t node = -5;
  EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), 0);  // current cell 0, not selected
  EXPECT_EQ(node, -5);
  ASSERT_EQ(qev_setcurnode(w, child(2), 0, 0), 1);
  EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), child(2));
  EXPECT_EQ(node, child(2));
  // The selected current cell holds no child: 0, and 0 written.
  slot(0).currentIndex = kEmptyCell;
  slot(0).cells[kEmptyCell].selected = 1;
  // The return value is the same 0 as for no selected current cell; only the 0 written to node
  // tells the two cases apart.
  EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), 0);
  EXPECT_EQ(node, 0);
  // A later view of the same window answers when the first has no selected current cell.
  show(w, 1, kBox);
  // Index 3 is still valid but no longer flagged, so view 0 is passed over without an error and
  // the search goes on to view 1.
  slot(0).cells[kEmptyCell].selected = 0;
  slot(1).currentIndex = 5;
  slot(1).cells[5].selected = 1;
  EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), child(5));
}

TEST_F(SelectionTest, ACurrentIndexOutsideTheCellsIsAnError) {
  QevWindow* w = boxWindow();
  // Valid indices run from 0 to 1023, so -1 and 1024 are the nearest values outside on either
  // side.
  for (int32_t index : {-1, 1024, 5000}) {
    slot(0).currentIndex = index;
    int32_t node = -5;
    EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), -1);
    EXPECT_STREQ(err, "Qev_sampleshelf_getcurnode's CurNo error");
    // Both calls report the same text, so the buffer is wiped to keep the second check from
    // passing on the first call's message.
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), -1);
    EXPECT_STREQ(err, "Qev_sampleshelf_getcurnode's CurNo error");
    EXPECT_EQ(node, -5);
  }
}

TEST_F(SelectionTest, NextNode) {
  QevWindow* w = boxWindow();
  int32_t node = -5;
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), 0);  // current cell not selected
  ASSERT_EQ(qev_setcurnode(w, child(0), 0, 0), 1);
  // Drawing the box asks for rights as well; clearing the log leaves only the checks made by the
  // search.
  host().rightChecks.clear();
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), child(1));
  EXPECT_EQ(node, child(1));
  // One entry, node 102 at level 1: the search stops at the first child that may be seen.
  EXPECT_EQ(host().rightChecks, (std::vector<std::pair<int32_t, int32_t>>{{child(1), 1}}));
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), child(1));  // nothing moved
  EXPECT_EQ(slot(0).currentIndex, 0);

  // Without the right on 102 and 103 the search reaches the empty cell 3 and stops,
  // though 105 and 106 follow it.
  host().checkRight = [](int32_t n, int32_t level, char*, uint32_t) {
    return level == 1 && (n == 102 || n == 103) ? 0 : 1;
  };
  node = -5;
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), 0);
  EXPECT_EQ(node, -5);
  // Starting from cell 4, beyond the gap, the search finds 106 in cell 5.
  ASSERT_EQ(qev_setcurnode(w, child(4), 0, 0), 1);
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), child(5));

  host().checkRight = [](int32_t, int32_t, char* text, uint32_t size) {
    snprintf(text, size, "no rights table");
    return -3;
  };
  // A negative result of the rights check is returned unchanged, together with the text the check
  // wrote.
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), -3);
  EXPECT_STREQ(err, "no rights table");
}

TEST_F(SelectionTest, SetCurrentNode) {
  QevWindow* w = boxWindow();
  // Cell 700 lies far outside the layout and shows that clearing covers the whole cell table.
  slot(0).cells[700].selected = 1;
  EXPECT_EQ(qev_setcurnode(w, child(5), 0, 0), 1);
  EXPECT_EQ(selectedCells(0), Cells{5});
  EXPECT_EQ(slot(0).currentIndex, 5);
  // The flags are cleared before the search, so an unknown node leaves nothing selected, yet the
  // current index keeps its old value.
  EXPECT_EQ(qev_setcurnode(w, 999, 0, 0), 0);
  EXPECT_TRUE(selectedCells(0).empty());
  EXPECT_EQ(slot(0).currentIndex, 5);
  // Node 0 finds the first cell without a child.
  EXPECT_EQ(qev_setcurnode(w, 0, 0, 0), 1);
  EXPECT_EQ(slot(0).currentIndex, kEmptyCell);
  // A window without views touches no slot, so the selection in view 0 stays.
  EXPECT_EQ(qev_setcurnode(newWindow(), child(5), 0, 0), 0);
  EXPECT_EQ(selectedCells(0), Cells{kEmptyCell});
}

TEST_F(SelectionTest, DisplayModes) {
  EXPECT_EQ(qev_setshowtype(3, 0, 0), 0);
  EXPECT_EQ(module().modes().showType, 3);
  EXPECT_EQ(qev_settype(1, 2, 0, 0), 0);
  EXPECT_EQ(module().modes().picMode, 2);
  // Only kind 1 sets picMode; other kinds return 0 as well but change nothing.
  EXPECT_EQ(qev_settype(2, 3, 0, 0), 0);
  EXPECT_EQ(qev_settype(0, 1, 0, 0), 0);
  EXPECT_EQ(module().modes().picMode, 2);
  EXPECT_EQ(module().modes().showType, 3);
}

TEST_F(SelectionTest, AClosedModuleHasNoViews) {
  QevWindow* w = boxWindow();
  ASSERT_EQ(qev_close(0, 0), 0);
  int32_t node = -5;
  EXPECT_EQ(qev_lmousedown(w, kBox, 10, 10, err, sizeof err), -1);
  EXPECT_STREQ(err, "Module not open!");
  EXPECT_EQ(qev_lmouseup(w, kBox, 100, 100, err, sizeof err), -1);
  EXPECT_EQ(qev_key(QEV_KEY_DOWN, 1, err, sizeof err), 0);
  // Writing counts no views as an empty selection and returns 0, whereas reading below needs a
  // view and fails.
  EXPECT_EQ(getNodes(w, listPath()), 0);
  EXPECT_EQ(home->read("temp/list.txt"), "");
  EXPECT_EQ(qev_setnodes(w, listPath().c_str(), err, sizeof err), -1);
  EXPECT_STREQ(err, "No window.");
  EXPECT_EQ(qev_getcurnode(w, &node, err, sizeof err), 0);
  EXPECT_EQ(qev_getnextnode(w, &node, err, sizeof err), 0);
  EXPECT_EQ(qev_setcurnode(w, child(0), 0, 0), 0);
  EXPECT_EQ(node, -5);
  // Leaves the module open again, as it was when the test began.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

}  // namespace
}  // namespace qev::testing
