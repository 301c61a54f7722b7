// End-to-end runs of qevstore render and of the views the demo writes: the
// real program loading the real plug-in on a fresh home.
#include <gtest/gtest.h>

#include "host/testing/command_test.h"
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;

// Width and height from a PNG file's header; (0, 0) when it is no PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
  // A PNG file opens with an 8-byte signature, then a 4-byte chunk length, the type IHDR at byte
  // 12, the width at 16 and the height at 20. The last byte read is therefore byte 23, and a
  // shorter file, a missing one included if it reads as empty, is turned away before any indexing.
  const std::string data = readFile(path);
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  // PNG stores numbers with the high byte first. The cast to unsigned char keeps bytes from 0x80
  // up from being sign-extended into the upper bits. Example: bytes 00 00 05 00 give 0x500, which
  // is 1280.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

class QevstoreRenderTest : public qevstore::testing::CommandTest {
 protected:
  // Lays out tank 1 (24 racks), its first rack (13 boxes) and that rack's
  // first box (100 tubes); returns the rack's and the box's numbers.
  std::pair<std::string, std::string> layOut() {
    // One file serves both ways: create reads parent numbers from it and leaves the new nodes'
    // numbers in their place, so the first line read back is the parent for the next level.
    const std::string list = dir_ + "/list.txt";
    std::ofstream(list) << "1\n";
    // EXPECT, not ASSERT, because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(run("create " + list + " --attr 1 --level 0 --home " + home_).status, 0);
    std::string rack = readFile(list);
    rack = rack.substr(0, rack.find('\n'));
    // The temporary stream is closed at the end of the statement, so the number is on disk before
    // the next run reads it.
    std::ofstream(list, std::ios::trunc) << rack << "\n";
    EXPECT_EQ(run("create " + list + " --attr 2 --level 1 --home " + home_).status, 0);
    std::string box = readFile(list);
    box = box.substr(0, box.find('\n'));
    std::ofstream(list, std::ios::trunc) << box << "\n";
    EXPECT_EQ(run("create " + list + " --attr 3 --level 2 --home " + home_).status, 0);
    return {rack, box};
  }

};

TEST_F(QevstoreRenderTest, EachViewBecomesAPictureOfTheRequestedSize) {
  const auto [rack, box] = layOut();
  // Cases without --size expect the default window, 1280 x 960. The others use sizes unlike it and
  // unlike each other, so an ignored --size shows up.
  const struct {
    std::string arguments;
    uint32_t width, height;
  } cases[] = {
      {"--node 1 --view 0", 1280, 960},
      {"--node " + rack + " --view 1 --size 640x480", 640, 480},
      {"--node " + box + " --view 2 --size 300x500 --mode 1", 300, 500},
      {"--node 1 --view 0 --barcodes --mode 1", 1280, 960},
  };
  // Each case writes a file of its own, so a picture left by an earlier case cannot pass for a
  // later one.
  int n = 0;
  for (const auto& c : cases) {
    const std::string png = dir_ + "/view" + std::to_string(n++) + ".png";
    const Outcome r = run("render " + c.arguments + " -o " + png + " --home " + home_);
    ASSERT_EQ(r.status, 0) << c.arguments << "\n" << r.err;
    EXPECT_EQ(pngSize(png), std::make_pair(c.width, c.height)) << c.arguments;
  }
  // The bar-code switch holds for that drawing only.
  EXPECT_NE(readFile(home_ + "/etc/qevstore.ini").find("ShowRackBoxBarcode=0"), std::string::npos);
}

TEST_F(QevstoreRenderTest, RefusesWhatItCannotDraw) {
  // The tank is laid out first, so that the cases fail for the reason they name and not because
  // the store is empty.
  layOut();
  const std::string png = dir_ + "/x.png";
  // Status 2 is a mistake in the arguments; status 1 is a well-formed command that failed while
  // running.
  const struct {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--node 1 --view 0", 2, "-o FILE.png"},
      {"--view 0 -o " + png, 2, "--node"},
      {"--node 1 --view 0 --size 12 -o " + png, 2, "--size"},
      {"--node 404 --view 0 -o " + png, 1, "No data from the nodeid"},
      {"--node 1 --view 3 -o " + png, 2, "--view: '3' is not one of 0|1|2"},
      {"--node 1 --view 0 -o " + dir_ + "/missing/x.png", 1, "cannot write"},
  };
  for (const auto& c : cases) {
    const Outcome r = run("render " + c.arguments + " --home " + home_);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // Checked once after the loop: none of the refused runs that named this file may have created
  // it.
  EXPECT_FALSE(std::filesystem::exists(png));
}

// "-o -" is stdout, as for export: the picture and nothing else, and no
// file named "-".
TEST_F(QevstoreRenderTest, DashWritesThePictureToStdout) {
  layOut();
  const std::string png = dir_ + "/out.png";
  // The shell redirects stdout straight into a file, so the bytes are kept exactly. It changes to
  // the scratch folder first, because a file wrongly named "-" would land in the working folder,
  // where the last check looks.
  ASSERT_EQ(std::system(("cd " + dir_ + " && " + QEVSTORE_PATH + " render --node 1 --view 0 --size 200x150 -o - --home " +
                         home_ + " >" + png)
                            .c_str()),
            0);
  // The signature must sit at byte 0, so a line printed ahead of the picture fails here.
  EXPECT_EQ(pngSize(png), std::make_pair(200u, 150u));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/-"));
}

TEST_F(QevstoreRenderTest, DemoWritesTheThreeViews) {
  const Outcome r = run("demo " + home_);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* view : {"tank.png", "rack.png", "box.png"}) {
    const std::string path = home_ + "/views/" + view;
    EXPECT_EQ(pngSize(path), std::make_pair(1280u, 960u)) << view;
    // The demo must also tell the user where each picture went.
    EXPECT_NE(r.out.find(path), std::string::npos) << r.out;
  }
}

}  // namespace
