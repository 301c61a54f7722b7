// Every entry point called with bad arguments (null buffers, size 0, null
// or unknown windows and paths) and on a closed module: nothing crashes,
// nothing is written past a buffer, failures are reported as failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entry/module.h"
#include "qev/qev_lnt.h"
#include "testing/fixtures.h"

using qev::testing::ModuleTest;

namespace {

// Runs a table of entry-point calls, some with usable arguments and some with null ones, against
// an open module and then a closed one. Each table entry hides its own argument list behind one
// signature, so a single loop can hand every entry point an error buffer of a chosen size. The
// fixture prepares one stored node, a list file and a window, and the loop checks the bytes around
// the buffer, the end of a written message and, while closed, the result. The calls share window,
// store and files, so an entry works on whatever the entries before it left behind.
struct Call {
  const char* name;
  // Calls the entry point with the given error buffer; returns its result.
  std::function<int32_t(char* err, uint32_t size)> run;
  // Left false, the result is ignored even while closed, so an entry whose failure matters must
  // set this.
  bool failsClosed = false;  // needs the open module: fails while closed
};

// The lambdas copy the window pointer and the paths, so the table stays usable after the
// parameters are gone.
std::vector<Call> calls(QevWindow* window, const std::string& listFile, const std::string& outFile) {
  // Static because the lambdas pass its address after this function has returned; a plain local
  // would be captured as a read-only copy instead.
  static int32_t node = 0;
  return {
      {"qev_attrmodify", [](char*, uint32_t) { return qev_attrmodify(0, 0, 0); }},
      {"qev_create", [=](char* e, uint32_t s) { return qev_create(listFile.c_str(), 1, 0, 0, 0, e, s); }, true},
      {"qev_create null path", [](char* e, uint32_t s) { return qev_create(nullptr, 1, 0, 0, 0, e, s); }},
      {"qev_delete", [=](char* e, uint32_t s) { return qev_delete(listFile.c_str(), e, s); }, true},
      {"qev_delete null path", [](char* e, uint32_t s) { return qev_delete(nullptr, e, s); }},
      {"qev_show", [=](char* e, uint32_t s) { return qev_show(window, 0, 1, 0, e, s); }, true},
      {"qev_show redraw", [=](char* e, uint32_t s) { return qev_show(window, 1, 1, 1, e, s); }, true},
      {"qev_show null window", [](char* e, uint32_t s) { return qev_show(nullptr, 0, 1, 0, e, s); }},
      {"qev_showmicroform null", [](char* e, uint32_t s) { return qev_showmicroform(nullptr, nullptr, 1, 0, e, s); }},
      {"qev_showmicroform2", [](char*, uint32_t) { return qev_showmicroform2(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }},
      {"qev_lmousedown", [=](char* e, uint32_t s) { return qev_lmousedown(window, 1, 10, 10, e, s); }, true},
      {"qev_lmouseup", [=](char* e, uint32_t s) { return qev_lmouseup(window, 1, 90, 90, e, s); }},
      {"qev_lmousedown null window", [](char* e, uint32_t s) { return qev_lmousedown(nullptr, 1, 10, 10, e, s); }},
      {"qev_ldoubleclick", [](char*, uint32_t) { return qev_ldoubleclick(1, 2, 3, 4); }},
      {"qev_key ctrl", [](char* e, uint32_t s) { return qev_key(QEV_KEY_CTRL, 1, e, s); }},
      {"qev_key arrow", [](char* e, uint32_t s) { return qev_key(QEV_KEY_RIGHT, 1, e, s); }},
      {"qev_getnodes", [=](char* e, uint32_t s) { return qev_getnodes(window, outFile.c_str(), e, s); }},
      {"qev_getnodes null path", [=](char* e, uint32_t s) { return qev_getnodes(window, nullptr, e, s); }},
      {"qev_setnodes", [=](char* e, uint32_t s) { return qev_setnodes(window, listFile.c_str(), e, s); }},
      {"qev_setnodes null path", [=](char* e, uint32_t s) { return qev_setnodes(window, nullptr, e, s); }},
      {"qev_getcurnode", [=](char* e, uint32_t s) { return qev_getcurnode(window, &node, e, s); }},
      {"qev_getcurnode null out", [=](char* e, uint32_t s) { return qev_getcurnode(window, nullptr, e, s); }},
      {"qev_getnextnode", [=](char* e, uint32_t s) { return qev_getnextnode(window, &node, e, s); }},
      {"qev_getnextnode null out", [=](char* e, uint32_t s) { return qev_getnextnode(window, nullptr, e, s); }},
      {"qev_setcurnode", [=](char*, uint32_t) { return qev_setcurnode(window, 1, 0, 0); }},
      {"qev_setshowtype", [](char*, uint32_t) { return qev_setshowtype(1, 0, 0); }},
      {"qev_settype", [](char*, uint32_t) { return qev_settype(1, 0, 0, 0); }},
      {"qev_getnostrbypos", [](char* e, uint32_t s) { return qev_getnostrbypos(1, 0, nullptr, 0, e, s); }, true},
      {"qev_getposbynostr", [](char*, uint32_t) { return qev_getposbynostr(1, 2, 3, 4); }},
      {"qev_attr", [](char*, uint32_t) { return qev_attr(0, 1, 0, 0); }},
  };
}

class EntryPointTest : public ModuleTest {
 protected:
  // The base set-up comes first, since the files, the type and the node need its home folder and
  // store.
  void SetUp() override {
    ModuleTest::SetUp();
    window = qev_window_create(320, 240);
    listFile = home->file("temp/list.txt");
    outFile = home->file("temp/out.txt");
    home->write("temp/list.txt", "1\n");
    writeType("t", "h,\n1,\n1,\nA,10,10,100,100,0,0,\n");
    insertNode(1, 0, 0, "tank", "t", "qev_lnt");
  }
  void TearDown() override {
    qev_window_destroy(window);
    ModuleTest::TearDown();
  }

  // Runs every call with buffers of sizes 0, 1 and 5 inside a guarded area.
  void runAll(const char* state, bool closed) {
    // Each entry runs at all three sizes before the next one starts, so a creation or deletion is
    // repeated on its own outcome.
    for (const Call& call : calls(window, listFile, outFile)) {
      for (uint32_t size : {0u, 1u, 5u}) {
        // Four guard bytes come first, then the buffer, then the rest as guard: with size 5 the
        // buffer is bytes 4 to 8 and bytes 9 to 15 must stay untouched.
        char guarded[16];
        std::memset(guarded, '#', sizeof guarded);
        // Size 0 goes with a null pointer, and the two guard loops then cover all 16 bytes.
        char* err = size == 0 ? nullptr : guarded + 4;
        const int32_t result = call.run(err, size);
        // Only the sign is checked. In the open pass no result is judged, because there the
        // flagged calls may succeed.
        if (closed && call.failsClosed) {
          EXPECT_LT(result, 0) << state << " " << call.name;
        }
        const std::string where = std::string(state) + " " + call.name + " size " + std::to_string(size);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guarded[i], '#') << where;
        for (uint32_t i = 4 + size; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], '#') << where;
        // A written message clears the whole buffer, so it ends in a NUL.
        bool written = false;
        // Any changed byte counts as a message. At size 0 the loop does not run, so the null
        // pointer is not read and the index size - 1 below cannot wrap.
        for (uint32_t i = 0; i < size; ++i) written = written || err[i] != '#';
        if (written) {
          EXPECT_EQ(err[size - 1], '\0') << where;
        }
      }
    }
  }

  QevWindow* window = nullptr;
  // SetUp creates the list file with node 1 in it; the output path is only named.
  std::string listFile, outFile;
};

TEST_F(EntryPointTest, OpenModuleSurvivesBadArguments) { runAll("open", false); }

TEST_F(EntryPointTest, ClosedModuleTouchesNoWorkArea) {
  // Takes the fixture's single open back to 0, which releases the work areas; the assertion after
  // it keeps the closed pass from running on an open module.
  qev_close(0, 0);
  ASSERT_EQ(nodes().records(), nullptr);
  runAll("closed", true);
  // Still null after every call, so no entry point allocated the node table on its own.
  EXPECT_EQ(nodes().records(), nullptr);
  EXPECT_FALSE(views().allocated());
  // Opens again so that the close in the base TearDown has an open to match.
  ASSERT_EQ(qev_open(store->handle(), plugins.data(), err, sizeof err), 0);
}

}  // namespace
