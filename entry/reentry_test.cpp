// Hosts that call the module again from inside a call: a host service or a
// micro-form that closes the module, or closes and opens it, while qev_show
// runs. The close waits until the outermost call returns, so nothing the
// drawing uses is freed under it (the sanitizer build would report it).
#include <gtest/gtest.h>

#include <string>

#include "entry/module.h"
#include "qev/plugin_table.h"
#include "qev/platform.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

class ReentryTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    writeType("t3", "t,\n1,\n3,\nA,0,0,100,100,0,0,\nB,100,0,200,100,0,0,\nC,200,0,300,100,0,0,\n");
    insertNode(1, 0, 0, " ", "t3", "qev_lnt");
    for (int32_t p = 1; p <= 3; ++p) insertNode(1024 + p, 1, p, " ", "t3", "other");
    window = qev_window_create(400, 300);
  }
  void TearDown() override {
    qev_window_destroy(window);
    // The fixture's own close must find the module open.
    while (module().openCount() < 1) qev_open(store->handle(), plugins.data(), err, sizeof err);
    while (module().openCount() > 1) qev_close(0, 0);
    ModuleTest::TearDown();
  }
  static bool isOpen() { return module().isOpen(); }

  QevWindow* window = nullptr;
};

TEST_F(ReentryTest, AHostServiceThatClosesTheModuleDuringADrawing) {
  int closes = 0;
  host().colour = [&](int32_t, int32_t) {
    if (closes++ == 0) {
      EXPECT_EQ(qev_close(0, 0), 0);
    }
    EXPECT_TRUE(module().isOpen()) << "the work areas stay while the drawing runs";
    return 0x00FF0000;
  };
  EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(closes, 3) << "every element was drawn";
  EXPECT_FALSE(isOpen()) << "the close was made when qev_show returned";
  EXPECT_EQ(module().openCount(), 0);
  EXPECT_EQ(host().logOf("qev_close"),
            (std::vector<std::string>{"Module busy: the close is made when the running call returns", "..."}));
}

TEST_F(ReentryTest, AHostServiceThatClosesAndReopensTheModule) {
  host().colour = [&](int32_t, int32_t) {
    EXPECT_EQ(qev_close(0, 0), 0);
    EXPECT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0) << err;
    return 0x00FF0000;
  };
  EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(module().openCount(), 1) << "each close was taken back by its open";
  host().colour = nullptr;
  EXPECT_EQ(qev_show(window, 0, 1, 1, err, sizeof err), 0) << err;
  int32_t node = 0;
  ASSERT_EQ(qev_setcurnode(window, 1026, 0, 0), 1);
  EXPECT_EQ(qev_getcurnode(window, &node, err, sizeof err), 1026) << "the view's cells survived";
}

// The plug-in table's micro-form of the children's module closes twice.
int closesFromMicroforms = 0;
int32_t closingMicroform(QevSurface*, const QevRect*, int32_t, int32_t, char*, uint32_t) {
  ++closesFromMicroforms;
  return qev_close(0, 0);
}

TEST_F(ReentryTest, AMicroformThatClosesTheModule) {
  qev_plugin_table_set(plugins.data(), 1, "other", closingMicroform);
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);  // count 2
  closesFromMicroforms = 0;
  EXPECT_EQ(qev_show(window, 0, 1, 0, err, sizeof err), 0) << err;
  EXPECT_EQ(closesFromMicroforms, 3);
  // The first close counted down at once (it freed nothing), the others waited.
  EXPECT_EQ(module().openCount(), -1);
  EXPECT_FALSE(isOpen());
}

TEST_F(ReentryTest, AFirstOpenInsideACallIsRefused) {
  qev_close(0, 0);
  // qev_attr works while closed; a log service that opens the module then
  // would replace the settings the call works on.
  int32_t opened = 1;
  host().onLog = [&](const std::string& function) {
    if (function == "qev_attr") opened = qev_open(store->handle(), plugins.data(), err, sizeof err);
  };
  home->write("etc/qev_lnt.ini", "[ATTR1]\nNAME=t3\n");
  EXPECT_EQ(qev_attr(0, 1, 0, 0), 1);
  EXPECT_EQ(opened, -1);
  EXPECT_STREQ(err, "Module busy");
  EXPECT_FALSE(isOpen());
}

}  // namespace
