// Numbers of the files a drawing reads that it cannot scale: coordinates
// of an attribute file or of the tank outline past the picture range are
// format errors naming the file; a calibration value that is not finite or
// absurd falls back to its default with a log line; a micro-form rectangle
// or a pressed point far outside any surface is no overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/context.h"
#include "qev/qev_lnt.h"
#include "testing/display_fixture.h"

using qev::testing::DisplayTest;
using qev::testing::host;

namespace {

// Fixture for numbers at and past the accepted limits. The tests expect a refused value to come
// back as an error text or a log line with a default in its place, and the nearest accepted value
// to keep working.
class GeometryLimitsTest : public DisplayTest {
 protected:
  // Closes and opens the module again, because the calibration file is read and its complaints
  // logged during qev_open. A test that rewrites an ini file calls this before it draws.
  void reopen() {
    qev_close(0, 0);
    ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0) << err;
  }
  std::string typeWith(const std::string& coordinate) {
    return "t,\n2,\n2,\nA,300,162,162,162,162,20,\nB,162,20," + coordinate + ",162,20,162,\n";
  }
};

TEST_F(GeometryLimitsTest, AttributeFileCoordinatesPastThePictureRangeAreFormatErrors) {
  QevWindow* window = makeWindow(400, 300);
  insertNode(1, 0, 0, " ", "t", "qev_lnt");
  const std::string path = home->file("etc/qev_lnt_t.txt");
  // Beyond one step past either limit, the values overflow 32 bits, wrap to a plausible number
  // (4294967458 is 2^32 + 162) or exceed 64 bits, so a check made after narrowing would let some
  // through.
  for (const char* coordinate : {"100001", "-100001", "2147483648", "4294967458", "99999999999999999999"}) {
    writeType("t", typeWith(coordinate));
    EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), -1) << coordinate;
    EXPECT_EQ(std::string(err),
              "Attrfile format error, coordinate out of range (-100000 to 100000): " + path + ", line 5")
        << coordinate;
  }
  // The limit itself is accepted, and without a reopen: the failed loads before it leave nothing
  // behind that blocks the corrected file.
  writeType("t", typeWith("100000"));
  EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
}

TEST_F(GeometryLimitsTest, ATankOutlinePastThePictureRangeIsAFormatError) {
  QevWindow* window = makeWindow(400, 300);
  writeType("t", typeWith("162"));
  insertNode(1, 0, 0, " ", "t", "qev_lnt");
  const std::string ini = home->file("etc/qev_lnt.ini");
  // Each pass writes a file with this one key, so the error can only come from it. 4294967446 is
  // 2^32 + 150 and would pass as 150 if cut to 32 bits.
  for (const char* setting : {"CenterX=2147483647", "CenterY=-100001", "R=4294967446"}) {
    home->write("etc/qev_lnt.ini", std::string("[SYSTEM]\n") + setting + "\n");
    reopen();
    EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), -1) << setting;
    // The reopen succeeds and the error appears only at the drawing. rfind from position 0 tests
    // that the text starts with the file and section.
    EXPECT_EQ(std::string(err).rfind(ini + ": [SYSTEM] ", 0), 0u) << setting << ": " << err;
    EXPECT_NE(std::string(err).find("is out of range (-100000 to 100000)"), std::string::npos) << err;
  }
}

TEST_F(GeometryLimitsTest, CalibrationValuesThatCannotBeScaledTakeTheDefault) {
  home->write("etc/qev_spic.ini",
              "[V0]\nX0Scale=inf\nY0Scale=nan\nwScale=1e308\nhScale=-11\n[H1]\nX0Scale=0.25\nwScale=10\nhScale=-10\n");
  // Drops earlier lines, so those found below come from this reopen.
  host().log.clear();
  reopen();
  const PicScale v0 = context().picScaleV[0];
  EXPECT_EQ(v0.X0Scale, 0);
  EXPECT_EQ(v0.Y0Scale, 0);
  EXPECT_EQ(v0.wScale, 1);
  EXPECT_EQ(v0.hScale, 1);
  const PicScale h1 = context().picScaleH[1];
  EXPECT_EQ(h1.X0Scale, 0.25);
  EXPECT_EQ(h1.wScale, 10) << "10 is still a calibration";
  // Both ends of the range are inclusive, and a negative scale is kept. On a 500 by 400 client
  // area H1 gives left 125, right 5125 and, from top 0, bottom -4000, so the view scale is
  // negative.
  EXPECT_EQ(h1.hScale, -10);
  const std::string path = home->file("etc/qev_spic.ini");
  const std::vector<std::string> lines = host().logOf("qev_open");
  const std::vector<std::string> expected = {
      path + ": [V0] X0Scale=inf is out of range (-10 to 10), 0 is used",
      path + ": [V0] Y0Scale=nan is out of range (-10 to 10), 0 is used",
      path + ": [V0] wScale=1e308 is out of range (-10 to 10), 1 is used",
      path + ": [V0] hScale=-11 is out of range (-10 to 10), 1 is used",
  };
  for (const std::string& line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // Drawn with it, the view stays within the window's numbers.
  QevWindow* window = makeWindow(500, 400);
  writeType("t", typeWith("162"));
  insertNode(1, 0, 0, " ", "t", "qev_lnt");
  qev_settype(1, 2, 0, 0);
  EXPECT_EQ(qev_show(window, 1, 1, 0, err, sizeof err), 0) << err;
}

TEST_F(GeometryLimitsTest, MicroformRectanglesAndPointsFarOutside) {
  QevWindow* window = makeWindow(400, 300);
  writeType("t", typeWith("162"));
  insertNode(1, 0, 0, " ", "t", "qev_lnt");
  ASSERT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  QevSurface* surface = qev_window_get_surface(window);
  // The width would be 3221225306, more than 32 bits hold; the edges are checked before any
  // subtraction.
  const QevRect far{-1073741659, 0, INT32_MAX, 100};
  EXPECT_EQ(qev_showmicroform(surface, &far, 1, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "The micro-form's rectangle is out of range");
  // Leaves room for the ladder: x from 100 to 114, y from 83 to 94.
  const QevRect near{0, 0, 120, 100};
  EXPECT_EQ(qev_showmicroform(surface, &near, 1, 0, err, sizeof err), 0) << err;
  qev_window_release_surface(window, surface);
  // Presses at the ends of the range hit nothing and select nothing.
  for (const int32_t x : {INT32_MAX, INT32_MIN}) {
    // Releasing at the opposite end makes the horizontal travel 4294967295, which a 32-bit
    // difference cannot hold.
    const int32_t other = x == INT32_MIN ? INT32_MAX : INT32_MIN;
    EXPECT_EQ(qev_lmousedown(window, 1, x, x, err, sizeof err), 0) << x << ": " << err;
    EXPECT_EQ(qev_lmouseup(window, 1, other, x, err, sizeof err), 0) << x << ": " << err;
  }
}

TEST_F(GeometryLimitsTest, AViewWithoutAWindowToDrawIntoFails) {
  QevWindow* window = makeWindow(400, 300);
  writeType("t", typeWith("162"));
  insertNode(1, 0, 0, " ", "t", "qev_lnt");
  // Type and node are valid, so only the destroyed window can make the drawing fail.
  destroyWindow(window);
  EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), -1);
  EXPECT_STREQ(err, "No window to draw view 0 into");
}

}  // namespace
