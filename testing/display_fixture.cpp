// Test support for the display.
#include "testing/display_fixture.h"

#include <algorithm>

#include "qev/plugin_table.h"
#include "qev/qev_lnt.h"

namespace qev::testing {

// Prepares a module test for drawing and offers filters over recorded drawing calls. Set-up opens
// the module, names the micro-form in the plug-in table and starts from an empty main window cache
// with no recording running. Windows from makeWindow go into a list that TearDown destroys while
// the module is still open. The filters copy matching operations in their original order and leave
// the recording as it is.
void DisplayTest::SetUp() {
  ModuleTest::SetUp();
  // The base set-up has to run first: it gives plugins its full size, and until then data() points
  // at an empty vector.
  qev_plugin_table_set(plugins.data(), 0, "qev_lnt", qev_showmicroform);
  // The module keeps the main window it was given for as long as it is
  // loaded; each test brings its own host.
  module().mainWindow() = MainWindowCache{};
  recordStop();
}

void DisplayTest::TearDown() {
  recordStop();
  for (QevWindow* w : windows_) qev_window_destroy(w);
  windows_.clear();
  module().mainWindow() = MainWindowCache{};
  ModuleTest::TearDown();
}

QevWindow* DisplayTest::makeWindow(int32_t width, int32_t height) {
  QevWindow* w = qev_window_create(width, height);
  windows_.push_back(w);
  return w;
}

void DisplayTest::destroyWindow(QevWindow* window) {
  // Leaving the list before being destroyed keeps TearDown from destroying the same window a
  // second time.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  qev_window_destroy(window);
}

QevWindow* DisplayTest::makeMainWindow() {
  QevWindow* w = makeWindow(100, 100);
  qev_window_set_handler(
      w,
      [](QevWindow*, uint32_t message, intptr_t wParam, intptr_t lParam, void* user) -> intptr_t {
        // The lambda captures nothing, so the progress vector reaches it through the user pointer.
        // A message with a non-zero lParam is answered with 0 but not kept.
        if (message == QEV_WM_USER + 1 && lParam == 0) static_cast<std::vector<intptr_t>*>(user)->push_back(wParam);
        return 0;
      },
      &progress);
  host().mainWindow = w;
  return w;
}

void DisplayTest::writePicture(const std::string& relative, int32_t width, int32_t height, QevColour colour) {
  QevSurface* dc = qev_surface_create_compatible(nullptr);
  QevObject* bitmap = qev_bitmap_create_compatible(dc, width, height);
  QevObject* previous = qev_select_object(dc, bitmap);
  QevObject* brush = qev_brush_create_solid(colour);
  const QevRect all{0, 0, width, height};
  qev_fill_rect(dc, &all, brush);
  // Puts the earlier bitmap back, so that the new one is no longer selected when it is saved and
  // deleted.
  qev_select_object(dc, previous);
  qev_delete_object(brush);
  ASSERT_TRUE(qev_bitmap_save_bmp(bitmap, home->file(relative).c_str())) << relative;
  qev_delete_object(bitmap);
  qev_surface_delete(dc);
}

std::vector<DrawOp> opsNamed(const std::vector<DrawOp>& ops, const std::string& name) {
  std::vector<DrawOp> out;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [&](const DrawOp& op) { return op.op == name; });
  return out;
}

std::vector<DrawOp> opsOn(const std::vector<DrawOp>& ops, int32_t surface) {
  std::vector<DrawOp> out;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
               [&](const DrawOp& op) { return op.surface == surface; });
  return out;
}

// The first match wins, and -1 means there was none. For 200 by 100, selecting such a bitmap on a
// window surface is passed over, and so is a selection that carries a text.
int32_t frameSurface(const std::vector<DrawOp>& ops, int32_t width, int32_t height) {
  for (const DrawOp& op : ops)
    if (op.op == "select_bitmap" && !op.windowSurface && op.args == std::vector<int32_t>{width, height} &&
        op.text.empty())
      return op.surface;
  return -1;
}

std::vector<std::string> opNames(const std::vector<DrawOp>& ops, const std::vector<std::string>& skip) {
  std::vector<std::string> out;
  for (const DrawOp& op : ops)
    if (std::find(skip.begin(), skip.end(), op.op) == skip.end()) out.push_back(op.op);
  return out;
}

}  // namespace qev::testing
