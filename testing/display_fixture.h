// Test support for the display: windows made for a test and destroyed after
// it, a host main window that records the progress it receives, picture
// files of one colour, and filters over the recorded drawing calls.
#ifndef QEV_TESTING_DISPLAY_FIXTURE_H
#define QEV_TESTING_DISPLAY_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "qev/platform.h"
#include "testing/recording.h"
#include "testing/fixtures.h"

namespace qev::testing {

// ModuleTest with entry 0 of the plug-in table naming this module, so that
// children laid out by it are drawn by its own micro-form.
class DisplayTest : public ModuleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window of that client size, destroyed after the test.
  QevWindow* makeWindow(int32_t width, int32_t height);
  // Destroys a window made by makeWindow before the test ends.
  void destroyWindow(QevWindow* window);
  // Makes the host's main window; every message 1025 it receives appends
  // its first parameter to progress.
  QevWindow* makeMainWindow();
  // Writes HOME/<relative> as a .bmp picture filled with one colour.
  void writePicture(const std::string& relative, int32_t width, int32_t height, QevColour colour);

  std::vector<intptr_t> progress;

 private:
  std::vector<QevWindow*> windows_;
};

// The recorded operations with that name, in order.
std::vector<DrawOp> opsNamed(const std::vector<DrawOp>& ops, const std::string& name);
// The operations made on one surface, in order.
std::vector<DrawOp> opsOn(const std::vector<DrawOp>& ops, int32_t surface);
// The serial of the off-screen surface of a drawing: the memory surface that
// got a bitmap of the given size selected first.
int32_t frameSurface(const std::vector<DrawOp>& ops, int32_t width, int32_t height);
// The names of the operations, in order, without those listed in skip.
std::vector<std::string> opNames(const std::vector<DrawOp>& ops, const std::vector<std::string>& skip = {});

}  // namespace qev::testing

#endif
