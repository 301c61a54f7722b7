// Every point at which qev_create and qev_delete can fail in the database,
// one row each. The fault is put into the store itself: a trigger that
// refuses one statement, a renamed column, or a constraint that is checked
// only at commit. Each row checks what the host is told (the result, a
// message, a log line naming the failure, a progress bar that does not claim
// completion) and what the tables hold afterwards.
//
// Every row starts from the same store: container 76, laid out by qev_create
// with positions 1025..1027 (each with a zone and a user site; 1025 holds a
// sample that is not in use), and container_nodemax at 1027. Creation rows
// lay out top-level container 77 with three positions; deletion rows take
// 76's positions back.
//
// What a failed creation leaves follows from where its statements commit.
// In mode 0 a container is one transaction (its top-level row, its layout,
// its children and the updates of container_nodemax) and goes back whole.
// In modes 1 and 2 the top-level insert and the layout update commit by
// themselves, before the children are made, and each child commits by
// itself: the children made before the failure stay, and container_nodemax
// holds the last of them, so no number is handed out twice. Nothing else in
// the store changes, and no new list is left behind in temp/. A deletion is
// one transaction per container: a failed one changes nothing.
//
// Two reads fail without failing the call: container_nodemax is only a
// hint, and when it cannot be read or written the numbers come from the
// rows themselves. Those rows expect success and a logged failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "qev/qev_lnt.h"
#include "structure/structure_fixture_test.h"

using qev::testing::host;

namespace {

enum class Call { kCreate, kDelete };

// What container 77 holds after a creation row, beyond its state before.
enum class Left {
  kNothing,              // the store is as it was
  kLayout,               // its layout, no children
  kLayoutAndFirstChild,  // its layout and its position 1 (number 1028)
  kEverything,           // its layout and all three positions (1028..1030)
};

struct FailurePoint {
  const char* name;
  Call call;
  int32_t sqlMode;       // creation only
  bool containerHasRow;  // creation only: 77 is a top-level row already (else the call inserts it)
  std::vector<std::string> fault;
  int32_t result;
  const char* text;         // found in errText (when the call fails) and in a log line
  const char* logFunction;  // the function under which that line is logged
  Left left;
};

void PrintTo(const FailurePoint& row, std::ostream* out) { *out << row.name; }

std::string refuse(const std::string& when, const std::string& table, const std::string& condition,
                   const std::string& text) {
  return "create trigger fault " + when + " on " + table + " when " + condition +
         " begin select raise(abort, '" + text + "'); end";
}

// A commit that fails: rows written by the statement given log themselves
// into a table whose foreign key finds no parent, checked only at commit.
std::vector<std::string> refuseCommit(const std::string& event, const std::string& condition,
                                      const std::string& row) {
  return {"pragma foreign_keys = on", "create table fault_parent(id integer primary key)",
          "create table fault_child(num_node integer references fault_parent(id) deferrable initially deferred)",
          "create trigger fault after " + event + " on container_node when " + condition +
              " begin insert into fault_child values(" + row + "); end"};
}

const std::string kChildAt2 = "new.num_fnode = 77 and new.num_posinfnode = 2";

const FailurePoint kRows[] = {
    // ---- qev_create --------------------------------------------------------
    {"NodemaxRead", Call::kCreate, 0, true, {"alter table container_nodemax rename column num_max to num_gone"}, 0,
     "no such column: num_max", "gGetMaxIDFromContainer_nodemax", Left::kEverything},
    {"NodemaxUpdate", Call::kCreate, 2, true,
     {refuse("before update", "container_nodemax", "1", "maximum refused")}, 0, "maximum refused",
     "gSetMaxIDToContainer_nodemax", Left::kEverything},
    {"TopLevelInsert", Call::kCreate, 0, false,
     {refuse("before insert", "container_node", "new.num_fnode = 0", "container refused")}, -1, "container refused",
     "qev_create", Left::kNothing},
    {"TopLevelInsertTraced", Call::kCreate, 1, false,
     {refuse("before insert", "container_node", "new.num_fnode = 0", "container refused")}, -1, "container refused",
     "qev_create", Left::kNothing},
    {"LayoutUpdate", Call::kCreate, 0, true,
     {refuse("before update", "container_node", "new.num_out = 2", "layout refused")}, -1, "layout refused",
     "qev_create", Left::kNothing},
    {"LayoutUpdateTraced", Call::kCreate, 1, true,
     {refuse("before update", "container_node", "new.num_out = 2", "layout refused")}, -1, "layout refused",
     "qev_create", Left::kNothing},
    {"AncestorsRead", Call::kCreate, 0, true, {"alter table container_node rename column num_fnode3 to num_gone"}, -1,
     "no such column: num_fnode3", "gGetAncestorsByNode", Left::kNothing},
    {"AncestorsReadTraced", Call::kCreate, 1, true,
     {"alter table container_node rename column num_fnode3 to num_gone"}, -1, "no such column: num_fnode3",
     "gGetAncestorsByNode", Left::kLayout},
    {"ChildInsertInTransaction", Call::kCreate, 0, true,
     {refuse("before insert", "container_node", kChildAt2, "child refused")}, -1, "child refused",
     "gCreateNewNodeID", Left::kNothing},
    {"ChildInsertTraced", Call::kCreate, 1, true,
     {refuse("before insert", "container_node", kChildAt2, "child refused")}, -1, "child refused",
     "gCreateNewNodeID", Left::kLayoutAndFirstChild},
    {"ChildInsertDirect", Call::kCreate, 2, true,
     {refuse("before insert", "container_node", kChildAt2, "child refused")}, -1, "child refused",
     "gCreateNewNodeID", Left::kLayoutAndFirstChild},
    {"ChildrenCommit", Call::kCreate, 0, true, refuseCommit("insert", "new.num_fnode = 77", "new.num_node"), -1,
     "Commit of the children of container 77 failed", "qev_create", Left::kNothing},
    // ---- qev_delete --------------------------------------------------------
    {"ChildrenRead", Call::kDelete, 0, false, {"alter table container_node rename column num_posinfnode to num_gone"},
     -1, "no such column: num_posinfnode", "gDeleteChildNode", Left::kNothing},
    {"InUseCheckOfTheFirstChild", Call::kDelete, 0, false,
     {"alter table container_node rename column num_out to num_gone"}, -1, "num_out", "gDeleteChildNode",
     Left::kNothing},
    {"InUseCheckOfTheSamples", Call::kDelete, 0, false, {"alter table sample_info rename column num_state to num_gone"},
     -1, "num_state", "gDeleteChildNode", Left::kNothing},
    {"ChildDelete", Call::kDelete, 0, false,
     {refuse("before delete", "container_node", "old.num_fnode = 76 and old.num_posinfnode = 2", "position kept")},
     -1, "position kept", "gDeleteChildNode", Left::kNothing},
    {"ZoneSiteDelete", Call::kDelete, 0, false,
     {refuse("before delete", "org_zone_site", "old.num_node = 1026", "zone site kept")}, -1, "zone site kept",
     "gDeleteChildNode", Left::kNothing},
    {"UserSiteDelete", Call::kDelete, 0, false,
     {refuse("before delete", "org_user_site", "old.num_node = 1026", "user site kept")}, -1, "user site kept",
     "gDeleteChildNode", Left::kNothing},
    {"ContainerReset", Call::kDelete, 0, false,
     {refuse("before update", "container_node", "old.num_node = 76 and new.num_rows = 0", "reset refused")}, -1,
     "reset refused",
     "gDeleteChildNode", Left::kNothing},
    // A refusal ends the call the same way: the label of the position in use
    // and the catalogue text (its default begins with 使用中, "in use", in GBK).
    {"PositionInUse", Call::kDelete, 0, false, {"update sample_info set num_state = 1 where num_node = 1025"}, -1,
     "A\xca\xb9\xd3\xc3\xd6\xd0", "gDeleteChildNode", Left::kNothing},
    {"RemovalCommit", Call::kDelete, 0, false, refuseCommit("delete", "old.num_fnode = 76", "old.num_node"), -1,
     "Commit of the removal from container 76 failed", "gDeleteChildNode", Left::kNothing},
};

class FailurePointTest : public structure_testing::StructureTest,
                         public ::testing::WithParamInterface<FailurePoint> {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    makeTempType("abc", structure_testing::rectangleType({"A", "B", "C"}));
    writeList("76\n");
    ASSERT_EQ(qev_create(listPath.c_str(), 1, 0, 0, 0, err, sizeof err), 0) << err;
    ASSERT_EQ(childrenOf(76), (std::vector<int32_t>{1025, 1026, 1027}));
    for (int32_t child : {1025, 1026, 1027}) {
      const std::string n = std::to_string(child);
      store->exec("insert into org_zone_site(num_node, num_zoneid) values(" + n + ", 3)");
      store->exec("insert into org_user_site(num_node, num_userid) values(" + n + ", 7)");
    }
    store->exec("insert into sample_info(num_id, num_node, num_state) values(1, 1025, 0)");
  }

  // The rows of a table (those meeting the condition) as one text each.
  std::vector<std::string> rows(const std::string& table, const std::string& condition = "1 = 1") {
    std::vector<std::string> out;
    for (const auto& row : store->query("select * from " + table + " where " + condition + " order by 1, 2")) {
      std::string line;
      for (const auto& cell : row) line += cell.value_or("NULL") + "|";
      out.push_back(line);
    }
    return out;
  }

  // Everything that a creation of 77 must leave alone.
  std::vector<std::string> outsideContainer77() {
    std::vector<std::string> out = rows("container_node", "num_node <> 77 and coalesce(num_fnode, 0) <> 77");
    for (const char* table : {"org_zone_site", "org_user_site", "sample_info"})
      for (const std::string& row : rows(table)) out.push_back(std::string(table) + ": " + row);
    return out;
  }

  std::vector<std::string> everything() {
    std::vector<std::string> out = outsideContainer77();
    for (const std::string& row : rows("container_node", "num_node = 77 or num_fnode = 77")) out.push_back(row);
    for (const std::string& row : rows("container_nodemax")) out.push_back("nodemax: " + row);
    return out;
  }

  bool logged(const std::string& function, const std::string& text) const {
    for (const std::string& line : host().logOf(function))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::string logText() const {
    std::string out;
    for (const auto& line : host().log) out += "  " + line.function + ": " + line.text + "\n";
    return out;
  }
};

TEST_P(FailurePointTest, SaysWhyAndLeavesNothingHalfDone) {
  const FailurePoint& row = GetParam();
  const bool create = row.call == Call::kCreate;
  if (create && row.containerHasRow) insertNode(77, 0, 0);
  for (const std::string& sql : row.fault) store->exec(sql);
  const std::vector<std::string> before = everything();
  const std::vector<std::string> outsideBefore = outsideContainer77();
  const std::vector<std::string> container77Before = rows("container_node", "num_node = 77");
  const std::vector<std::string> nodemaxBefore = rows("container_nodemax");
  const std::string list = create ? "77\n" : "76\n";
  writeList(list);
  host().log.clear();
  qev::headlessReset();
  std::fill(std::begin(err), std::end(err), '\0');

  const int32_t result = create ? qev_create(listPath.c_str(), 1, 0, 0, row.sqlMode, err, sizeof err)
                                : qev_delete(listPath.c_str(), err, sizeof err);

  // What the host is told.
  ASSERT_EQ(result, row.result) << err << "\n" << logText();
  if (row.result < 0) {
    EXPECT_NE(std::string(err).find(row.text), std::string::npos) << "errText: " << err;
  }
  EXPECT_TRUE(logged(row.logFunction, row.text)) << "no line under " << row.logFunction << " with \"" << row.text
                                                 << "\" in\n"
                                                 << logText();
  const std::vector<int32_t>& positions = qev::headlessLog().progressPositions;
  ASSERT_FALSE(positions.empty());
  if (row.result < 0)
    EXPECT_EQ(std::count(positions.begin(), positions.end(), 100), 0) << "a failed run showed completion";
  else
    EXPECT_EQ(positions.back(), 100);
  EXPECT_EQ(qev::headlessLog().progressClosed, qev::headlessLog().progressOpened);

  // What the store holds, and a connection back in autocommit mode.
  if (!create) {
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(readList(), list);
    expectAutocommit();
    return;
  }
  EXPECT_EQ(outsideContainer77(), outsideBefore);
  std::vector<int32_t> children;
  if (row.left == Left::kLayoutAndFirstChild) children = {1028};
  if (row.left == Left::kEverything) children = {1028, 1029, 1030};
  EXPECT_EQ(childrenOf(77), children);
  if (row.left == Left::kNothing) {
    EXPECT_EQ(rows("container_node", "num_node = 77"), container77Before);
  } else {
    EXPECT_EQ(column(77, "num_out"), "2");
    EXPECT_EQ(column(77, "chr_otherattr"), "abc");
    EXPECT_EQ(column(77, "num_rows"), "3");
  }
  if (row.left == Left::kLayoutAndFirstChild)
    EXPECT_EQ(rows("container_nodemax"), std::vector<std::string>{"1|1028|"});
  else
    EXPECT_EQ(rows("container_nodemax"), nodemaxBefore);
  // The list is replaced only on success, and the call's own new list is
  // gone either way.
  std::string made;
  for (int32_t child : children) made += std::to_string(child) + "\n";
  EXPECT_EQ(newListsLeft(), std::vector<std::string>{});
  EXPECT_EQ(readList(), row.result < 0 ? list : made);
  expectAutocommit();
}

INSTANTIATE_TEST_SUITE_P(Store, FailurePointTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) { return info.param.name; });

}  // namespace
