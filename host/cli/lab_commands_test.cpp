// End to end, on SQLite and on PostgreSQL: a store a lab works in. The real
// qevstore and plug-in on a fresh home with a small tank made from the
// `type` commands: tank 1 of two racks (R01, R02), three boxes each (B01 to
// B03), 9 x 9 tubes each (A1 to I9).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/store/schema.h"
#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Engine;
using qevstore::testing::Outcome;
using qevstore::testing::readFile;

// The first node numbers the layout hands out, in order: the racks, then
// the boxes, then the tubes box by box.
constexpr int kRack1 = 1025, kRack2 = 1026;
// The boxes of the first rack come before those of the second, so box 1 of rack 2 is 1027 + 3 =
// 1030.
constexpr int kBox11 = 1027, kBox12 = 1028, kBox13 = 1029, kBox21 = 1030;
// 1025 + 2 racks + 6 boxes = 1033. Tube t of box b, both from 0, is 1033 + 81 b + t: C7 of the
// first box has t = 2 * 9 + 6 = 24 and is node 1057. The literal node numbers in the tests below
// follow this formula.
constexpr int kFirstTube = 1033;  // 1/R01/B01/A1

// The version a store is upgraded to.
const std::string kCurrent = std::to_string(qevstore::kStoreVersion);

// Builds the tank anew for each test through the real commands, then gives the tests ok() for
// commands that must succeed, samples() to prove that nothing changed and importRows() to fill
// boxes. A change to the layout in SetUp shifts the node numbers that the tests spell out.
class LabCommandTest : public qevstore::testing::EngineCommandTest {
 protected:
  // The macro is needed because a failed ASSERT in the base SetUp returns from that function
  // alone. A skip there does the same, so IsSkipped() has to be asked as well before commands are
  // run.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineCommandTest::SetUp());
    if (IsSkipped()) return;
    // The order of the three types matters: the loop below expects them as permanent types 5, 6
    // and 7, one for each level.
    ASSERT_EQ(ok("type tank t2 --racks 2").status, 0);
    ASSERT_EQ(ok("type rack r3 --slots 3").status, 0);
    ASSERT_EQ(ok("type grid b81 --rows 9 --cols 9").status, 0);
    // One list file serves all three levels. It starts with node 1, and create leaves the nodes it
    // made in it, so level 1 lays out the racks and level 2 the boxes.
    const std::string list = file("layout.txt", "1\n");
    for (int level = 0; level < 3; ++level)
      ASSERT_EQ(ok("create " + list + " --attr " + std::to_string(5 + level) + " --level " + std::to_string(level))
                    .status,
                0);
    // 1 tank + 2 racks + 6 boxes + 6 * 81 tubes = 495 nodes. A wrong total stops the test here and
    // not in some later, less clear check.
    ASSERT_EQ(value("select count(*) from container_node"), "495");
  }

  // Runs a command on the test's store and expects it to succeed.
  Outcome ok(const std::string& arguments) {
    const Outcome r = run(arguments + at());
    // ASSERT macros need a function that returns void, so a failure is recorded here and the test
    // runs on. Callers that cannot continue, such as SetUp, check the status again with ASSERT_EQ.
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return r;
  }

  // What the samples and their history are: compared before and after a
  // command that must change nothing.
  std::string samples() {
    // The order by makes two dumps comparable as text, and NULL is spelled out so that it differs
    // from an empty string. The address comparison finds the last column, which ends the line. An
    // empty store gives just "history rows: 0".
    std::string dump;
    for (const auto& row : query("select num_id, num_node, chr_name, chr_code, num_state, num_deleted"
                                 " from sample_info order by num_id"))
      for (const auto& column : row) dump += column.value_or("NULL") + (&column == &row.back() ? "\n" : ",");
    return dump + "history rows: " + value("select count(*) from sample_history") + "\n";
  }

  // The rows path,id for the tubes A1 ... of a box, as an import file.
  std::string importRows(const std::string& box, int count, int firstId) {
    std::string csv = "path,id,name,code\n";
    // Tubes run along a row of nine before the letter advances: i = 0 is A1, i = 9 is B1 and i =
    // 80 is I9. A count above 81 would leave the box. The name and the code are derived from the
    // id, which keeps bar codes unique while the ids are.
    for (int i = 0; i < count; ++i)
      csv += box + "/" + std::string(1, static_cast<char>('A' + i / 9)) + std::to_string(i % 9 + 1) + "," +
             std::to_string(firstId + i) + ",serum " + std::to_string(firstId + i) + ",S" +
             std::to_string(firstId + i) + "\n";
    return csv;
  }
};

// Follows one sample through put, move, take and a second put, then moves a whole box, and reads
// the history table directly.
TEST_P(LabCommandTest, PutMoveAndTakeLeaveTheirHistory) {
  Outcome r = ok("sample put 1/R01/B01/A1 --id 7 --name serum --code S7");
  EXPECT_NE(r.out.find("put sample 7 at 1/R01/B01/A1 (node " + std::to_string(kFirstTube) + ")"), std::string::npos)
      << r.out;
  r = ok("sample move 1/R01/B01/A1 1/R02/B01/I9");
  r = ok("find --sample 7");
  // The whole output is compared, not a part of it. The node is read from the store, so the check
  // ties the printed path to the row that the move wrote.
  EXPECT_EQ(r.out, "sample 7 is at 1/R02/B01/I9 (node " + value("select num_node from sample_info where num_id = 7") +
                       ")\n");
  r = ok("find --code S7 --json");
  EXPECT_NE(r.out.find("\"path\": \"1/R02/B01/I9\""), std::string::npos) << r.out;
  ok("sample take 1/R02/B01/I9");

  // One history row each, in order, all by user 1, each with a command id of its own.
  const qev::db::Rows history = query("select chr_action, num_from, chr_from, num_to, chr_to, num_userid, chr_command"
                                      " from sample_history where num_sample = 7 order by num_seq");
  // Fatal, because the loop below indexes three rows.
  ASSERT_EQ(history.size(), 3u);
  // The query needs no condition while sample 7 is the one row in the table. It still finds the
  // tube after the take, since a taken sample keeps its last node.
  const std::string tube = std::to_string(kFirstTube), last = value("select num_node from sample_info");
  // The missing side of a put or take is node 0 with an empty path. The move row links the two: it
  // starts where the put ended and ends where the take starts.
  const std::vector<std::vector<std::string>> expected = {
      {"put", "0", "", tube, "1/R01/B01/A1", "1"},
      {"move", tube, "1/R01/B01/A1", last, "1/R02/B01/I9", "1"},
      {"take", last, "1/R02/B01/I9", "0", "", "1"},
  };
  // The comparison covers the six expected columns. The seventh, the command id, differs from run
  // to run and is checked below by its length and by being different.
  for (size_t i = 0; i < expected.size(); ++i)
    for (size_t c = 0; c < expected[i].size(); ++c)
      EXPECT_EQ(history[i][c].value_or(""), expected[i][c]) << "history row " << i << ", column " << c;
  EXPECT_EQ(history[0][6].value_or("").size(), 32u);
  EXPECT_NE(history[0][6], history[1][6]);

  // The sample stays in the store with its history; its position is free.
  EXPECT_EQ(value("select num_deleted from sample_info where num_id = 7"), "1");
  // Uses run() and not ok(), because find must fail for a sample that was taken out, while sample
  // show still knows it.
  r = run("find --sample 7" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("taken out of 1/R02/B01/I9"), std::string::npos) << r.err;
  r = ok("sample show --id 7 --json");
  EXPECT_NE(r.out.find("\"present\": false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"action\": \"take\""), std::string::npos) << r.out;
  // A sample taken out may go back in, keeping its name and bar code.
  ok("sample put 1/R01/B02/E5 --id 7");
  // The second put gave just an id, so the name and the code must come from the kept row, and
  // num_deleted is back at 0.
  EXPECT_EQ(value("select chr_name || '/' || chr_code || '/' || num_deleted from sample_info where num_id = 7"),
            "serum/S7/0");

  // A whole box moves position by position, in one command.
  ok("sample import " + file("b13.csv", importRows("1/R01/B03", 4, 100)));
  // Samples 100 to 103 lie in A1 to A4 and keep their places in the new box, so A4 of the target
  // holds 103.
  r = ok("sample move --box 1/R01/B03 1/R02/B03");
  EXPECT_NE(r.out.find("moved 4 samples"), std::string::npos) << r.out;
  EXPECT_NE(ok("find 1/R02/B03/A4").out.find("holds sample 103"), std::string::npos);
  // The bound of 100 leaves out the earlier move of sample 7, which has a command id of its own.
  EXPECT_EQ(value("select count(distinct chr_command) from sample_history where chr_action = 'move' and num_sample >= 100"),
            "1");
}

// Tries refused puts, takes and moves one after another on the same store, which works because
// none of them may change it.
TEST_P(LabCommandTest, RefusalsChangeNothing) {
  // Two samples with neighbouring places and one bar code are enough to provoke the conflicts
  // below. User 2 gets level 4 on node 1, which is too little for the level 6 that handling
  // samples needs.
  ok("sample put 1/R01/B01/A1 --id 1 --code S1");
  ok("sample put 1/R01/B01/A2 --id 2");
  ok("grant 2 1 4");
  // Taken after the preparation, so it is the state that each refused command must leave behind.
  const std::string before = samples();
  // The cases are chosen to break one rule at a time. With "--id 3 --code S1" at A3, for example,
  // both the id and the position are free, and the bar code alone is the reason for the refusal.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"sample put 1/R01/B01/A1 --id 3", "1/R01/B01/A1 (node 1033) holds sample 1 already"},
      {"sample put 1/R01/B01 --id 3", "1/R01/B01 (node 1027) is a box position, not a tube position"},
      {"sample put 1/R01 --id 3", "is a rack position, not a tube position"},
      {"sample put 1/R01/B01/A3 --id 2", "sample 2 is stored at 1/R01/B01/A2 already"},
      {"sample put 1/R01/B01/A3 --id 3 --code S1", "bar code S1 belongs to sample 1"},
      {"sample take 1/R01/B01/A3", "1/R01/B01/A3 (node 1035) is empty"},
      {"sample move 1/R01/B01/A3 1/R01/B01/A4", "is empty: there is no sample to move"},
      {"sample move 1/R01/B01/A1 1/R01/B01/A2", "1/R01/B01/A2 (node 1034) holds sample 2 already"},
      {"sample move --box 1/R01/B02 1/R01/B03", "1/R01/B02 (node 1028) holds no samples"},
      {"sample move --box 1/R01/B01 1/R01/B01/A1", "is no box position"},
      {"sample put 1/R01/B01/A3 --id 3 --user 2",
       "user 2 may not put a sample into 1/R01/B01/A3 (node 1035): that needs right level 6 there; user 2 holds 4 "
       "(granted on node 1)"},
      {"sample take 1/R01/B01/A1 --user 2", "user 2 may not take a sample from 1/R01/B01/A1"},
      {"sample move 1/R01/B01/A1 1/R01/B01/A5 --user 2", "user 2 may not move a sample from"},
  };
  // The dump is compared inside the loop, so a command that changes something is named itself and
  // not hidden behind the later ones.
  for (const auto& c : cases) {
    const Outcome r = run(c.arguments + at());
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(samples(), before) << c.arguments;
  }
}

// An import is all or nothing: good rows beside a bad one are not stored either, and all rows of a
// good file share one command id.
TEST_P(LabCommandTest, AnImportWithABadRowImportsNothingAndNamesTheLine) {
  std::string csv = importRows("1/R01/B01", 5, 1);
  // Line 4 (the third sample) names a position the box does not have.
  csv.replace(csv.find("1/R01/B01/A3"), 12, "1/R01/B01/K3");
  const std::string path = file("bad.csv", csv);
  Outcome r = run("sample import " + path + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 bad row, nothing imported"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4: 1/R01/B01/K3: level 3 (K3) does not match"), std::string::npos) << r.err;
  // Rows 1 and 2 were fine and came before the bad one, so an import that wrote as it read would
  // leave samples here.
  EXPECT_EQ(samples(), "history rows: 0\n");

  // Two rows for one position, an id twice, a row without an id: each named.
  r = run("sample import " + file("worse.csv", "1/R01/B01/A1,1\n1/R01/B01/A1,2\n1/R01/B01/A2,1\n1/R01/B01/A3\n") + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2: 1/R01/B01/A1 (node 1033) holds sample 1 already"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: sample 1 is stored at 1/R01/B01/A1 already"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4: expected path,id,name,code"), std::string::npos) << r.err;
  EXPECT_EQ(samples(), "history rows: 0\n");

  // Fills the box exactly, I9 included, and so also shows that the refused imports left no
  // position taken.
  r = ok("sample import " + file("good.csv", importRows("1/R01/B01", 81, 1)));
  EXPECT_NE(r.out.find("imported 81 samples"), std::string::npos) << r.out;
  EXPECT_EQ(value("select count(*) from sample_history where chr_action = 'put'"), "81");
  // 81 history rows with one distinct command id show that the import counts as a single command.
  EXPECT_EQ(value("select count(distinct chr_command) from sample_history"), "1");
}

// Checks find from both sides: a tube, a box, and paths that fail at a given level. It also checks
// that label and free agree with it on paths and numbers.
TEST_P(LabCommandTest, FindNamesTheNodeAndWhatDoesNotMatch) {
  ok("sample put 1/R01/B01/C7 --id 5 --name plasma");
  Outcome r = ok("find 1/R01/B01/C7");
  // C7 is node 1033 + 24 = 1057; the same number must lead back to the path in the label command
  // below.
  EXPECT_NE(r.out.find("1/R01/B01/C7  node 1057  tube position"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("holds sample 5  name plasma"), std::string::npos) << r.out;
  r = ok("find 1/R01/B01 --json");
  EXPECT_NE(r.out.find("\"node\": 1027"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"tubes\": 81, \"occupied\": 1"), std::string::npos) << r.out;
  EXPECT_EQ(ok("label --path 1057").out, "1/R01/B01/C7\n");
  // The sample at C7 lies behind the first three positions, so the list starts at A1 without a
  // gap.
  EXPECT_EQ(ok("free 1/R01/B01 --count 3").out,
            "1/R01/B01/A1  1033\n1/R01/B01/A2  1034\n1/R01/B01/A3  1035\n");

  // Levels count from 0 at the tank, so the misses walk down from level 0 to level 4. In the last
  // one the path goes on below a tube, which has no positions at all.
  const struct {
    std::string path;
    std::string message;
  } misses[] = {
      {"9/R01", "9/R01: level 0 (9) does not match: no top-level container has that number or name"},
      {"1/R03/B01", "level 1 (R03) does not match: container 1 (node type t2) has no position R03; its positions are "
                    "R01 to R02"},
      {"1/R01/B04", "level 2 (B04) does not match: R01 (node 1025, node type r3) has no position B04"},
      {"1/R01/B01/J1", "level 3 (J1) does not match"},
      {"1/R01/B01/A1/X", "level 4 (X) does not match: A1 (node 1033) has no positions"},
  };
  for (const auto& m : misses) {
    r = run("find " + m.path + at());
    EXPECT_EQ(r.status, 1) << m.path;
    EXPECT_NE(r.err.find(m.message), std::string::npos) << m.path << "\n" << r.err;
  }
}

// A box that is laid out must not get a second set of tubes. The first create meets the host's
// check, the second skips it with --no-check and meets the unique index in the store.
TEST_P(LabCommandTest, ASecondLayoutIsRefusedByTheHostAndByTheStore) {
  const std::string box = file("box.txt", std::to_string(kBox11) + "\n");
  // Two queries watch the damage a second layout could do: more children under the box, or a
  // changed type and size in the box's own row.
  const std::string children = "select count(*) from container_node where num_fnode = " + std::to_string(kBox11);
  const std::string layout = "select chr_otherattr || '/' || num_rows from container_node where num_node = " +
                             std::to_string(kBox11);
  // Type 3 is not the type the box has, which makes an overwritten row visible in the layout
  // query.
  Outcome r = run("create " + box + " --attr 3 --level 2" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("B01 (node 1027) already has 81 positions; remove them first"), std::string::npos) << r.err;
  // The plug-in skips its own check at depth 2 when told to; the store's index holds.
  r = run("create " + box + " --attr 3 --level 2 --no-check" + at());
  EXPECT_EQ(r.status, 1);
  // The wording differs from the refusal above, which proves that this one came from the store and
  // not from the host's check.
  EXPECT_NE(r.err.find("the store refuses a second set of positions: B01 (node 1027) has 81 already"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(value(children), "81");
  EXPECT_EQ(value(layout), "b81/81") << "the container's row keeps its layout";
  // create replaces the list with new nodes when it succeeds. After a refusal the old list must
  // still be there, or a retry would start from the wrong nodes.
  EXPECT_EQ(readFile(box), std::to_string(kBox11) + "\n");
  // A level other than the container's depth would give wrong ancestors.
  r = run("create " + file("rack.txt", std::to_string(kRack2) + "\n") + " --attr 6 --level 2 --no-check" + at());
  EXPECT_EQ(r.status, 1);
  // Rack 2 is not a box, so --level 2 is wrong for it. --no-check does not switch this test off.
  EXPECT_NE(r.err.find("R02 (node 1026) stands at depth 1, not 2"), std::string::npos) << r.err;
}

// A second layout of a box with another type and the first check left
// out, in each SQL mode: in modes 1 and 2 the plug-in's update of the box's
// row commits before the store refuses the positions, and the host puts
// the old layout back; in mode 0 the box's transaction does.
TEST_P(LabCommandTest, ARefusedSecondLayoutLeavesTheFirstInEveryMode) {
  const std::string box = file("box.txt", std::to_string(kBox11) + "\n");
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    const Outcome r =
        run("create " + box + " --attr 3 --level 2 --no-check --sql-mode " + std::string(mode) + at());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the store refuses a second set of positions: B01 (node 1027) has 81 already"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(value("select chr_otherattr || '/' || num_rows || '/' || num_out from container_node where num_node = " +
                    std::to_string(kBox11)),
              "b81/81/2");
    EXPECT_EQ(value("select count(*) from container_node where num_fnode = " + std::to_string(kBox11)), "81");
    EXPECT_EQ(ok("check").status, 0);
  }
}

TEST_P(LabCommandTest, UpgradeNamesTheDoublesOfAnOlderStoreAndThenAddsItsIndexes) {
  // A store as an older qevstore made it, with a box laid out twice over
  // at its first position.
  for (const char* sql : {"drop index container_node_position", "drop index sample_info_place",
                          "drop index sample_info_code", "drop index sample_info_present_id",
                          "drop index sample_info_present_code", "drop table sample_history",
                          "drop table store_version"})
    exec(sql);
  exec("insert into container_node(num_node, num_fnode, num_posinfnode, num_out) values(9000, " +
       std::to_string(kBox12) + ", 1, 0)");
  Outcome r = run("upgrade" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stays at version 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("container 1028 has nodes 1114, 9000 at position 1"), std::string::npos) << r.err;
  EXPECT_EQ(value("select count(*) from store_version"), "0");
  // Any command opens it, with a note, and the host still refuses a second layout.
  r = run("create " + file("box.txt", std::to_string(kBox13) + "\n") + " --attr 7 --level 2" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("note: the store stays at version 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("already has 81 positions"), std::string::npos) << r.err;

  exec("delete from container_node where num_node = 9000");
  r = ok("upgrade");
  EXPECT_NE(r.out.find("upgraded the store from version 1 to " + kCurrent), std::string::npos) << r.out;
  EXPECT_EQ(ok("upgrade").out, "the store is at version " + kCurrent + " already\n");
  r = run("create " + file("box.txt", std::to_string(kBox13) + "\n") + " --attr 7 --level 2 --no-check" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the store refuses a second set of positions"), std::string::npos) << r.err;
  ok("sample put 1/R01/B01/A1 --id 1");
  EXPECT_EQ(value("select count(*) from sample_history"), "1");
}

TEST_P(LabCommandTest, AnOlderStoreWithoutDoublesIsUpgradedWhenOpened) {
  for (const char* sql : {"drop index container_node_position", "drop index sample_info_place",
                          "drop index sample_info_code", "drop index sample_info_present_id",
                          "drop index sample_info_present_code", "drop table sample_history",
                          "drop table store_version"})
    exec(sql);
  const Outcome r = ok("tree 1 --depth 0");
  EXPECT_NE(r.err.find("note: upgraded the store from version 1 to " + kCurrent), std::string::npos) << r.err;
  EXPECT_EQ(ok("upgrade").out, "the store is at version " + kCurrent + " already\n");
}

// A store of version 2, made before a bar code was held to one present
// sample, with two samples that share one: the upgrade names them and
// keeps the store at version 2 until one is taken out; then the store
// refuses a second present sample with that code whatever a caller does.
TEST_P(LabCommandTest, UpgradeNamesTwoPresentSamplesWithOneBarCode) {
  for (const char* sql : {"drop index sample_info_present_id", "drop index sample_info_present_code",
                          "delete from store_version", "insert into store_version(num_version) values(2)"})
    exec(sql);
  for (int id : {1, 2})
    exec("insert into sample_info(num_id, num_node, chr_code, num_deleted, num_state) values(" + std::to_string(id) +
         ", " + std::to_string(kFirstTube + id - 1) + ", 'K2', 0, 1)");
  Outcome r = run("upgrade" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stays at version 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the unique indexes of version 3 cannot be made"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bar code K2 is on the present samples 1, 2"), std::string::npos) << r.err;
  EXPECT_EQ(value("select max(num_version) from store_version"), "2");

  // Any command opens it, with a note.
  r = ok("sample take 1/R01/B01/A2");
  EXPECT_NE(r.err.find("note: the store stays at version 2"), std::string::npos) << r.err;
  r = ok("upgrade");
  EXPECT_NE(r.out.find("upgraded the store from version 2 to " + kCurrent), std::string::npos) << r.out;
  const std::string second = "insert into sample_info(num_id, num_node, chr_code, num_deleted, num_state) values(3, " +
                             std::to_string(kFirstTube + 2) + ", 'K2', 0, 1)";
  qev::db::Connection store;
  std::string error;
  ASSERT_TRUE(store.connect(storeConnection(), &error)) << error;
  EXPECT_FALSE(store.exec(second, &error)) << "a second present sample with bar code K2 went in";
  // Taken out, a sample keeps its code; put back, it must find it free.
  r = run("sample put 1/R01/B01/A3 --id 2" + at());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bar code K2 belongs to sample 1"), std::string::npos) << r.err;
  ok("sample put 1/R01/B01/A3 --id 2 --code K3");
}

// The pixels of a picture as 0x00RRGGBB.
class Picture {
 public:
  // Owns one cairo surface, released in the destructor, so a Picture must not be copied. Cairo
  // returns an error surface and not null when a file cannot be read; loaded() has to be asked
  // before at() is used.
  explicit Picture(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  bool loaded() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  // Expects four bytes a pixel and a point inside the picture, and does not check either.
  uint32_t at(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The stride may be larger than four times the width, so rows are found through it. Cairo
    // stores a pixel as a native 32-bit number, so reading it whole gives the same order of
    // colours on each kind of processor; the mask drops the top byte.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0x00FFFFFFu;
  }

 private:
  cairo_surface_t* surface_;
};

// For 0xF8D050 the three functions give 248, 208 and 80. They return int, so the tests can
// subtract two colours without wrapping around below zero.
int red(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
int green(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
int blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// Renders real pictures and reads single pixels, so it covers the way from sample rows to colours.
TEST_P(LabCommandTest, TheRackViewShowsWhichBoxesAreFull) {
  // B01 full, B02 with one sample, B03 empty.
  ok("sample import " + file("full.csv", importRows("1/R01/B01", 81, 1)));
  // One sample in 81 tubes is the smallest fill that must count as partly filled and not as empty.
  ok("sample put 1/R01/B02/E5 --id 500");
  const std::string png = dir_ + "/rack.png";
  ok("render --node " + std::to_string(kRack1) + " --view 1 --size 650x650 --legend -o " + png);
  Picture picture(png);
  ASSERT_TRUE(picture.loaded());
  // rack r3 in a 650 x 650 window (2 pixels a picture unit): box k spans
  // y = 2 * (15 + 99 k) to 2 * (15 + 99 (k + 1)), x = 224 to 424. The
  // picture is blended over the fills, so the probes look at the hue.
  auto probe = [&](int k) { return picture.at(410, 2 * (15 + 99 * k) + 150); };
  // The probes lie at x = 410, near the right edge of the boxes, and at y = 180, 378 and 576, one
  // in each box.
  const uint32_t full = probe(0), partly = probe(1), empty = probe(2);
  // The hues are those of the swatches below: red stands out for a full box, red and green both
  // exceed blue for a partly filled one, and an empty one is a pale green with red and blue close
  // together. The margins allow for the blending.
  EXPECT_GT(red(full), green(full) + 40) << std::hex << full;
  EXPECT_GT(red(full), blue(full) + 40) << std::hex << full;
  EXPECT_GT(green(partly), blue(partly) + 40) << std::hex << partly;
  EXPECT_GT(red(partly), blue(partly) + 40) << std::hex << partly;
  EXPECT_GE(green(empty), red(empty)) << std::hex << empty;
  EXPECT_LT(std::abs(red(empty) - blue(empty)), 24) << std::hex << empty;
  // The legend's swatches, drawn over the picture, hold the colours themselves:
  // no tubes, empty, partly filled, full.
  const uint32_t swatches[] = {0xD0D0D0, 0xE0F0E0, 0xF8D050, 0xE04848};
  // The inner sum is the height of the legend, 6 + 54 + 12 + 6 = 78, so it starts at 650 - 6 - 78
  // = 566. The four probes are at y = 578, 596, 614 and 632. The colours are exact here because
  // nothing is blended over them.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(picture.at(18, 650 - 6 - (6 + 18 * 3 + 12 + 6) + 6 + 18 * i + 6), swatches[i]) << "swatch " << i;

  // The box view: a tube holding a sample against a free one (view 2 of B02).
  ok("render --node " + std::to_string(kBox12) + " --view 2 --size 650x650 -o " + png);
  // Reads the same file name again after the new render. The earlier Picture keeps its own pixels
  // in memory.
  Picture box(png);
  ASSERT_TRUE(box.loaded());
  // b81: cells of 32 units from (23, 23); E5 is row 4, column 4.
  const uint32_t held = box.at(2 * (23 + 32 * 4) + 50, 2 * (23 + 32 * 4) + 50);
  // A1 is row 0, column 0, so its probe is at (96, 96) against (352, 352) for E5, the same offset
  // within both cells.
  const uint32_t free = box.at(2 * (23 + 32 * 0) + 50, 2 * (23 + 32 * 0) + 50);
  EXPECT_GT(red(held), blue(held) + 60) << std::hex << held;
  EXPECT_GE(green(free), red(free)) << std::hex << free;

  // The other scheme: laid out or not, whatever they hold.
  ok("render --node " + std::to_string(kRack1) + " --view 1 --size 650x650 --show-type 1 -o " + png);
  Picture layout(png);
  ASSERT_TRUE(layout.loaded());
  // The boxes are full, nearly empty and empty, yet all three must be blue here, since this scheme
  // looks at the layout alone.
  for (int k = 0; k < 3; ++k) {
    const uint32_t laidOut = layout.at(410, 2 * (15 + 99 * k) + 150);
    EXPECT_GT(blue(laidOut), red(laidOut) + 20) << "box " << k << ": " << std::hex << laidOut;
  }
}

// User 2 has level 6 on the tank but 4 on rack 2, and user 3 has level 1 on the tank. The grant
// nearest to a node counts, even when it is lower than one further up.
TEST_P(LabCommandTest, RightsHoldForStructureSamplesAndViews) {
  ok("grant 2 1 6");
  ok("grant 3 1 1");
  ok("grant 2 " + std::to_string(kRack2) + " 4");
  Outcome r = ok("rights 2");
  EXPECT_NE(r.out.find("level 6   node 1 (1)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("level 4   node 1026 (1/R02)"), std::string::npos) << r.out;

  const std::string png = dir_ + "/v.png";
  // Accepted and refused commands alternate on one store. The put in rack 1 and the one in rack 2
  // differ in place alone, and the second fails on the lower grant there.
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"sample put 1/R01/B01/A1 --id 1 --user 2", 0, ""},
      {"sample put 1/R02/B01/A1 --id 2 --user 2", 1, "that needs right level 6 there; user 2 holds 4 (granted on node 1026)"},
      {"create " + file("b.txt", std::to_string(kBox11) + "\n") + " --attr 7 --level 2 --no-check --user 2", 1,
       "user 2 may not lay out B01 (node 1027): that needs right level 8"},
      {"delete " + file("d.txt", std::to_string(kBox13) + "\n") + " --user 2", 1,
       "user 2 may not remove the positions of B03 (node 1029)"},
      {"create " + file("n.txt", "7\n") + " --attr 5 --level 0 --user 2", 0, ""},
      {"grant 2 1 9 --user 2", 1, "user 2 may not grant rights on node 1 (1): that needs right level 9"},
      {"render --node 1 --view 0 -o " + png + " --user 3", 1, "user 3 may not see node 1: that needs right level 4"},
      {"render --node 1 --view 0 -o " + png + " --user 2", 0, ""},
  };
  for (const auto& c : cases) {
    r = run(c.arguments + at());
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    // An empty message is found in any text, so for the accepted commands the status is the real
    // check.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // The refused create and delete must leave both boxes with their tubes, and of the two puts just
  // the one in rack 1 may have stored a sample.
  EXPECT_EQ(value("select count(*) from container_node where num_fnode = " + std::to_string(kBox11)), "81");
  EXPECT_EQ(value("select count(*) from container_node where num_fnode = " + std::to_string(kBox13)), "81");
  EXPECT_EQ(value("select count(*) from sample_info"), "1");
}

// Node numbers and types that do not exist, and list files with words in them, must end with
// status 1 and a reason, never with a quiet success.
TEST_P(LabCommandTest, UnknownThingsAreErrors) {
  const std::string png = dir_ + "/x.png";
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"delete " + file("gone.txt", "99999\n"), "no node 99999 in the store"},
      {"delete " + file("typo.txt", "1027\n10x8\n"), "typo.txt line 2 is not a node number: '10x8'"},
      {"create " + file("word.txt", "one\n") + " --attr 5 --level 0", "word.txt line 1 is not a node number"},
      {"label 99999", "no node 99999 in the store"},
      {"label --path 99999", "no node 99999 in the store"},
      {"tree 99999", "no node 99999 in the store"},
      {"render --node 99999 --view 0 -o " + png, "No data from the nodeid"},
      {"select --node 99999", "qev_show"},
      {"sample take 99999", "no node 99999 in the store"},
      {"sample show 99999", "no node 99999 in the store"},
      {"stats 99999", "no node 99999 in the store"},
      {"attr 99", "no permanent node type 99"},
      {"create " + file("t.txt", "8\n") + " --attr 99 --level 0", "no permanent node type 99"},
  };
  // Counted first, so that a create or delete that did some of its work before failing shows up at
  // the end.
  const std::string nodes = value("select count(*) from container_node");
  for (const auto& c : cases) {
    const Outcome r = run(c.arguments + at());
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
  EXPECT_EQ(value("select count(*) from container_node"), nodes);
  // A total could hide a loss made up for by new nodes, so the box from the typo list is counted
  // separately.
  EXPECT_EQ(value("select count(*) from container_node where num_fnode = " + std::to_string(kBox11)), "81");
}

// Writes one box in both formats and a rack as CSV, and checks the quoting, the numbers and the
// order.
TEST_P(LabCommandTest, ExportWritesEveryPositionOfABox) {
  // The comma in the name forces quotes in the CSV, and state 2 and code C9 fill the columns at
  // the end.
  ok("sample put 1/R02/B01/A2 --id 9 --name \"with, comma\" --code C9 --state 2");
  const std::string csv = dir_ + "/box.csv";
  ok("export 1/R02/B01 --format csv -o " + csv);
  const std::string text = readFile(csv);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // 81 positions and the header line: free tubes are exported as well.
  EXPECT_EQ(lines, 82);
  // Box 1 of rack 2 is the fourth box, so A1 is 1033 + 3 * 81 = 1276 and A2 is 1277. The free A1
  // keeps its empty columns, which makes the four commas in a row.
  const std::string head = "path,node,sample_id,name,code,state\n1/R02/B01/A1," +
                           std::to_string(kFirstTube + 3 * 81) + ",,,,\n1/R02/B01/A2," +
                           std::to_string(kFirstTube + 3 * 81 + 1) + ",9,\"with, comma\",C9,2\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const Outcome r = ok("export " + std::to_string(kBox21) + " --format json");
  // The box is named by its number here, yet the rows still carry full paths. In JSON the comma in
  // the name needs no special care.
  EXPECT_NE(r.out.find("{\"path\": \"1/R02/B01/A2\", \"node\": 1277, \"sample_id\": 9, \"name\": \"with, comma\","
                       " \"code\": \"C9\", \"state\": 2}"),
            std::string::npos)
      << r.out;
  // The last tube is 1276 + 80 = 1356, and a free position has null where the sample would be.
  EXPECT_NE(r.out.find("{\"path\": \"1/R02/B01/I9\", \"node\": 1356, \"sample_id\": null"), std::string::npos);
  // A rack: its boxes' positions, box by box.
  const std::string rack = ok("export 1/R01 --format csv").out;
  // Looks at the seams between boxes: I9 of one box must come before A1 of the next, with nodes
  // 1113 and 1114, then 1194 and 1195.
  EXPECT_LT(rack.find("1/R01/B01/I9,1113,"), rack.find("1/R01/B02/A1,1114,"));
  EXPECT_LT(rack.find("1/R01/B02/I9,1194,"), rack.find("1/R01/B03/A1,1195,"));
}

// Runs the whole set of tests once for each engine, so SQL used in them must be valid on both.
INSTANTIATE_TEST_SUITE_P(Engines, LabCommandTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qevstore::testing::engineName);

}  // namespace
