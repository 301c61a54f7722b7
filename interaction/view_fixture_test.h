// Test support for the interaction tests: a store with a box of six
// rectangular positions laid out as two columns of three, drawn into
// windows of 650 x 650 pixels (two pixels per picture unit).
#ifndef QEV_INTERACTION_VIEW_FIXTURE_TEST_H
#define QEV_INTERACTION_VIEW_FIXTURE_TEST_H

#include <set>
#include <string>
#include <vector>

#include "display/view_buffer.h"
#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

namespace qev::testing {

class ViewTest : public ModuleTest {
 protected:
  // The box: node 100 of type grid6. Element i is the rectangle from
  // (20 + 60 * (i % 2), 20 + 60 * (i / 2)), 50 units wide and high; its
  // child is node 100 + i + 1, except at position 4 (cell 3), which is empty.
  static constexpr int32_t kBox = 100;
  static constexpr int32_t kEmptyCell = 3;

  void SetUp() override {
    ModuleTest::SetUp();
    std::string grid = "grid6,\n1,\n6,\n";
    for (int i = 0; i < 6; ++i) {
      const int x = 20 + 60 * (i % 2), y = 20 + 60 * (i / 2);
      grid += "P" + std::to_string(i + 1) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
              std::to_string(x + 50) + "," + std::to_string(y + 50) + ",0,0,\n";
    }
    writeType("grid6", grid);
    insertNode(kBox, 0, 1, "Box", "grid6");
    for (int i = 0; i < 6; ++i)
      if (i != kEmptyCell) insertNode(child(i), kBox, i + 1, "T" + std::to_string(i + 1));
  }

  void TearDown() override {
    for (QevWindow* w : windows_) qev_window_destroy(w);
    ModuleTest::TearDown();
  }

  static int32_t child(int cell) { return kBox + cell + 1; }

  QevWindow* newWindow(int32_t width = 650, int32_t height = 650) {
    QevWindow* w = qev_window_create(width, height);
    windows_.push_back(w);
    return w;
  }

  // A full drawing of node into window as view.
  void show(QevWindow* window, int32_t view, int32_t node) {
    ASSERT_EQ(qev_show(window, view, node, 0, err, sizeof err), 0) << err;
  }

  // A window showing the box in view 0.
  QevWindow* boxWindow(int32_t view = 0) {
    QevWindow* w = newWindow();
    show(w, view, kBox);
    return w;
  }

  static ViewSlot& slot(int v) { return views().slot(v); }

  static std::set<int> selectedCells(int v) {
    std::set<int> cells;
    for (int k = 0; k < kCellCount; ++k)
      if (slot(v).cells[k].selected != 0) cells.insert(k);
    return cells;
  }

  // Client pixel of a picture point, and of the centre of element i.
  static QevPoint client(int32_t x, int32_t y) { return {2 * x, 2 * y}; }
  static QevPoint centre(int i) { return client(20 + 60 * (i % 2) + 25, 20 + 60 * (i / 2) + 25); }

  int32_t press(QevWindow* w, QevPoint p, int32_t node = kBox) {
    return qev_lmousedown(w, node, p.x, p.y, err, sizeof err);
  }
  int32_t release(QevWindow* w, QevPoint p, int32_t node = kBox) {
    return qev_lmouseup(w, node, p.x, p.y, err, sizeof err);
  }
  int32_t key(int32_t code, int32_t state = 1) { return qev_key(code, state, err, sizeof err); }

 private:
  std::vector<QevWindow*> windows_;
};

}  // namespace qev::testing

#endif
