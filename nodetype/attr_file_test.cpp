// The attribute-file format, the temporary node types and qev_attr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "nodetype/attr_file.h"
#include "qev/qev_lnt.h"
#include "testing/headless_ui.h"
#include "testing/fixtures.h"

using qev::testing::host;
using qev::testing::ModuleTest;

namespace {

// Follows the attribute file from single lines up to the module's entry points: splitting a line,
// reading a whole file into a NodeRecord, reusing a parsed file, and reaching a file through a
// temporary type in the settings. The AttrFileTest cases write real files under the fixture's home
// directory, and most file reads use the type name t, so successive reads share one path and one
// kept entry. The last tests call qev_attr and qev_attrmodify and look at the settings file, the
// log and the message boxes they leave.
TEST(SplitLine, FieldsEndAtCommas) {
  struct Case {
    const char* line;
    int count;
    const char* first;
    const char* last;  // field count - 1
  };
  const Case cases[] = {
      {"A,10,20,60,80,0,0,\n", 7, "A", "0"},
      {"no comma", 0, "", ""},
      {",,", 2, "", ""},
      {"a,b,c,d,e,f,g,h,i,j,", 8, "a", "h"},  // at most 8 fields
      {"ABCDEFGHIJKLMNOPQRST,1,", 2, "ABCDEFGHIJKLMNO", "1"},  // 15 bytes kept
      {" 7 ,x", 1, " 7 ", " 7 "},  // not trimmed; text after the last comma is no field
  };
  for (const Case& c : cases) {
    char fields[kMaxFields][kFieldSize];
    EXPECT_EQ(gSplitLine(c.line, fields), c.count) << c.line;
    // Holds for a count of 0 too, because gSplitLine clears all fields before it looks for commas.
    EXPECT_STREQ(fields[0], c.first) << c.line;
    if (c.count > 0) {
      EXPECT_STREQ(fields[c.count - 1], c.last) << c.line;
    }
  }
}

// Adds a helper that stores content as the file of type t and reads it into a cleared record.
// Files written this way are too fresh for their parsed form to be reused, so each call sees its
// own content although the path stays the same.
class AttrFileTest : public ModuleTest {
 protected:
  int32_t read(const std::string& content, NodeRecord* record) {
    writeType("t", content);
    // Clearing comes before the name is set, and lets a test tell fields the read never reached:
    // they are still 0.
    std::memset(record, 0, sizeof *record);
    std::strcpy(record->typeName, "t");
    return gReadAttrFile(context(), record, err, sizeof err);
  }
};

TEST_F(AttrFileTest, FormatCases) {
  const std::string line130(130, 'x');
  struct Case {
    const char* what;
    std::string content;
    int32_t result;
    const char* message;
    // The record's elementCount after the read, also on failure. It is stored before the limit
    // check and the element lines, so the failing cases keep 257 and 3, while a failure on an
    // earlier line leaves 0.
    int32_t count;
  };
  const Case cases[] = {
      {"valid", "header,\n1,\n2,\nA,10,20,60,80,0,0,\nB,70,20,120,80,0,0,\n", 0, "", 2},
      {"empty file", "", -1, "Attrfile format error, no type!", 0},
      {"only two lines", "header,\n1,\n", -1, "Attrfile format error, no type!", 0},
      {"shape without comma", "header,\n1\n2,\n", -1, "Attrfile format error, no type!", 0},
      {"empty shape field", "header,\n,\n2,\n", -1, "Attrfile format error, no type!", 0},
      {"count without comma", "header,\n1,\n2\n", -1, "Attrfile format error, no Num!", 0},
      {"count 3, two element lines", "h,\n1,\n3,\nA,1,1,2,2,0,0,\nB,1,1,2,2,0,0,\n", -1,
       "Attrfile format error, no type!", 3},
      {"count 0", "h,\n1,\n0,\n", 0, "", 0},
      {"negative count", "h,\n2,\n-4,\n", 0, "", -4},
      {"more than 256", "h,\n1,\n257,\n", -1, "Attrfile format error, more than 256 elements!", 257},
      {"CR LF lines", "h,\r\n1,\r\n1,\r\nA,1,2,3,4,5,6,\r\n", 0, "", 1},
  };
  for (const Case& c : cases) {
    NodeRecord record;
    // A successful read leaves the buffer alone, so without this a message from the case before
    // would remain.
    std::memset(err, 0, sizeof err);
    EXPECT_EQ(read(c.content, &record), c.result) << c.what;
    EXPECT_STREQ(err, c.message) << c.what;
    EXPECT_EQ(record.elementCount, c.count) << c.what;
    if (c.result == 0) {
      // A negative count is accepted: -4 reads no element lines and is still copied to rows.
      EXPECT_EQ(record.rows, c.count) << c.what;
      EXPECT_EQ(record.cols, 1) << c.what;
    }
  }
}

TEST_F(AttrFileTest, ElementFields) {
  NodeRecord record;
  // Count 3 ends the reading before the line "ignored". The first element line has only six fields
  // closed by a comma, the name and five numbers. The third has an empty name, a number after a
  // blank, a letter and an empty field.
  ASSERT_EQ(read("h,\n2,\n3,\nA,10,20,60,80,5,6\nABCDEFGHIJKLMNOPQ,1,2,3,4,5,6,\n,-1, 7,x,,9,10,\nignored\n", &record), 0)
      << err;
  EXPECT_EQ(record.shapeKind, 2);
  EXPECT_STREQ(record.elements[0].name, "A");
  EXPECT_EQ(record.elements[0].x2, 5);
  EXPECT_EQ(record.elements[0].y2, 0);  // the last number has no comma after it
  EXPECT_STREQ(record.elements[1].name, "ABCDEFGHIJKLMNO");  // cut to 15 bytes
  EXPECT_STREQ(record.elements[2].name, "");
  EXPECT_EQ(record.elements[2].x0, -1);
  EXPECT_EQ(record.elements[2].y0, 7);
  EXPECT_EQ(record.elements[2].x1, 0);
  EXPECT_EQ(record.elements[2].y1, 0);
  EXPECT_EQ(record.elements[3].x0, 0);  // entries past the count stay zero
}

TEST_F(AttrFileTest, LongLineIsReadAsTwoAndShiftsTheRest) {
  NodeRecord record;
  // The 130-character header continues into a second read, which becomes the
  // shape line; the real shape line then serves as the count line, and the
  // count line as the first element.
  ASSERT_EQ(read(std::string(130, 'h') + ",\n1,\n2,\nA,1,1,2,2,0,0,\n", &record), 0) << err;
  // The first read takes 127 characters of the header, leaving "hhh," for the second; text without
  // digits reads as 0.
  EXPECT_EQ(record.shapeKind, 0);
  EXPECT_EQ(record.elementCount, 1);
  EXPECT_STREQ(record.elements[0].name, "2");
}

// A file keeps answering from its first parse while its size and time stay
// as they were; any change, or a time too recent to tell two writes apart,
// makes the next read parse it again.
TEST_F(AttrFileTest, ParsedFileIsReadAgainWhenItChanges) {
  const std::string path = home->file("etc/qev_lnt_t.txt");
  // A file is reused only if it was parsed more than one second after its modification time; 100
  // seconds is well beyond that.
  const time_t old = std::time(nullptr) - 100;
  struct timespec lastSet = {0, 0};
  // The file's time: long ago (plus some nanoseconds), now, or the time the
  // step before set (a second write within one tick of the clock).
  enum When { kOld, kOldPlusOne, kNow, kAsBefore };
  auto setModified = [&](When when) {
    struct timespec t = lastSet;
    if (when == kOld) t = {old, 0};
    if (when == kOldPlusOne) t = {old, 1};
    if (when == kNow) t = {0, UTIME_NOW};
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Read back from the file, because the system picks the time for UTIME_NOW and kAsBefore has
    // to repeat it to the nanosecond.
    lastSet = st.st_mtim;
  };
  auto firstName = [&]() {
    NodeRecord record{};
    std::strcpy(record.typeName, "t");
    EXPECT_EQ(gReadAttrFile(context(), &record, err, sizeof err), 0) << err;
    return std::string(record.elements[0].name) + "/" + std::to_string(record.elementCount);
  };
  // The order matters, since each step starts from the entry the one before left. Step two expects
  // the old answer A although the file now says X, which shows the reuse; it needs writeType to
  // keep the same inode, as that is compared too. In the last step size and time match again, but
  // the entry was parsed within a second of the file's time, so R is read.
  const struct {
    const char* what;
    const char* content;  // nullptr: the content stays
    When when;
    const char* expected;
  } steps[] = {
      {"first read", "h,\n1,\n1,\nA,1,1,2,2,0,0,\n", kOld, "A/1"},
      {"same size and time: kept", "h,\n1,\n1,\nX,1,1,2,2,0,0,\n", kOld, "A/1"},
      {"one nanosecond later", nullptr, kOldPlusOne, "X/1"},
      {"other size, same time", "h,\n1,\n2,\nY,1,1,2,2,0,0,\nZ,1,1,2,2,0,0,\n", kOldPlusOne, "Y/2"},
      {"written just now", "h,\n1,\n2,\nP,1,1,2,2,0,0,\nQ,1,1,2,2,0,0,\n", kNow, "P/2"},
      {"rewritten within the same tick", "h,\n1,\n2,\nR,1,1,2,2,0,0,\nS,1,1,2,2,0,0,\n", kAsBefore, "R/2"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.content != nullptr) writeType("t", step.content);
    // Must follow the write, which sets a modification time of its own.
    setModified(step.when);
    EXPECT_EQ(firstName(), step.expected);
  }
  // A file that is gone is missed at once.
  home->remove("etc/qev_lnt_t.txt");
  NodeRecord record{};
  std::strcpy(record.typeName, "t");
  // The kept entry cannot answer here: it is looked up only after stat succeeds, and the open then
  // fails.
  EXPECT_EQ(gReadAttrFile(context(), &record, err, sizeof err), -1);
  EXPECT_STREQ(err, "Open attrfile error!");
}

// Within a scope a file answers as its first read there found it, whatever
// happens to it meanwhile; a file with a format error is read again each
// time; the outermost scope's end lets the next read see the file as it is.
TEST_F(AttrFileTest, AScopeLooksAtEachFileOnce) {
  const char* one = "h,\n1,\n1,\nA,1,1,2,2,0,0,\n";
  const char* two = "h,\n1,\n2,\nB,1,1,2,2,0,0,\nC,1,1,2,2,0,0,\n";
  const char* broken = "h,\n1,\n";
  // What a read of type t gives: "name/count", or the message of its failure.
  auto readT = [&] {
    NodeRecord record{};
    std::strcpy(record.typeName, "t");
    if (gReadAttrFile(context(), &record, err, sizeof err) != 0) return std::string(err);
    return std::string(record.elements[0].name) + "/" + std::to_string(record.elementCount);
  };
  enum Do { kWrite, kRemove, kOpen, kClose };
  const struct {
    const char* what;
    Do action;
    const char* content;  // kWrite
    const char* expected;
  } steps[] = {
      {"before any scope", kWrite, one, "A/1"},
      {"a scope's first read", kOpen, nullptr, "A/1"},
      {"changed within the scope", kWrite, two, "A/1"},
      {"removed within the scope", kRemove, nullptr, "A/1"},
      {"a nested scope", kOpen, nullptr, "A/1"},
      {"the nested scope's end", kClose, nullptr, "A/1"},
      {"the outer scope's end", kClose, nullptr, "Open attrfile error!"},
      {"missing at a scope's first read", kOpen, nullptr, "Open attrfile error!"},
      {"written within the scope", kWrite, two, "Open attrfile error!"},
      {"after the scope", kClose, nullptr, "B/2"},
      {"broken", kWrite, broken, "Attrfile format error, no type!"},
      {"broken at a scope's first read", kOpen, nullptr, "Attrfile format error, no type!"},
      {"mended within the scope: read again", kWrite, one, "A/1"},
      {"changed after that read", kWrite, two, "A/1"},
      {"the scope's end", kClose, nullptr, "B/2"},
  };
  std::vector<std::unique_ptr<AttrFileScope>> scopes;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    switch (step.action) {
      case kWrite: writeType("t", step.content); break;
      case kRemove: home->remove("etc/qev_lnt_t.txt"); break;
      case kOpen: scopes.push_back(std::make_unique<AttrFileScope>()); break;
      case kClose: scopes.pop_back(); break;
    }
    EXPECT_EQ(readT(), step.expected);
  }
}

TEST_F(AttrFileTest, MissingFileAndUnsafeNames) {
  NodeRecord record{};
  std::strcpy(record.typeName, "absent");
  EXPECT_EQ(gReadAttrFile(context(), &record, err, sizeof err), -1);
  EXPECT_STREQ(err, "Open attrfile error!");
  home->write("qev_lnt_secret.txt", "h,\n1,\n0,\n");
  for (const char* name : {"../qev_lnt_secret", "a/b", ".."}) {
    std::strcpy(record.typeName, name);
    EXPECT_EQ(gReadAttrFile(context(), &record, err, sizeof err), -1) << name;
    // The message for a file that cannot be opened has no '..', so this shows that the name itself
    // was refused.
    EXPECT_NE(std::string(err).find("'..'"), std::string::npos) << name;
  }
}

TEST_F(AttrFileTest, TemporaryTypeDescription) {
  writeType("box4", "h,\n1,\n4,\nA,1,1,2,2,0,0,\nB,1,1,2,2,0,0,\nC,1,1,2,2,0,0,\nD,1,1,2,2,0,0,\n");
  // TempNum 2 admits indexes up to 2, and there is no lower limit. The reader asks for System and
  // tempNum, so names must match without regard to case.
  home->write("etc/qev_lnt.ini", "[SYSTEM]\nTempNum=2\n[TempAttr2]\nNAME=box4\nNodeTypeName=other\n[TempAttr0]\nNAME=box4\n");
  NodeRecord record;
  ASSERT_EQ(gGetNodeTypeDesc(context(), &record, 2, err, sizeof err), 0) << err;
  EXPECT_STREQ(record.typeName, "box4");
  EXPECT_STREQ(record.moduleName, "other");
  // The record was never initialised by the test; gGetNodeTypeDesc clears it before filling in
  // anything.
  EXPECT_EQ(record.nodeId, 0);
  EXPECT_EQ(record.elementCount, 4);
  EXPECT_EQ(gGetNodeTypeDesc(context(), &record, 0, err, sizeof err), 0) << "index 0 passes the count check";
  EXPECT_EQ(gGetNodeTypeDesc(context(), &record, 3, err, sizeof err), -1);
  EXPECT_STREQ(err, "Parameter pAttrIndex is out of Num");
  EXPECT_EQ(gGetNodeTypeDesc(context(), &record, 1, err, sizeof err), -1);  // no section TempAttr1: no type name
  EXPECT_STREQ(err, "Open attrfile error!");
}

TEST_F(AttrFileTest, AttrMakesNumberedTemporaryTypes) {
  // Without a TempNum the count starts at 0, so the first type made is number 1.
  home->write("etc/qev_lnt.ini", "[ATTR3]\nNAME=box100\nNodeTypeName=x\n[ATTR-1]\nNAME=neg\n");
  const std::string ini = home->file("etc/qev_lnt.ini");
  auto value = [&](const char* section, const char* key) {
    char out[64];
    // The marker tells a missing key from one that is present but empty.
    qev_profile_get_string(section, key, "<none>", out, sizeof out, ini.c_str());
    return std::string(out);
  };
  EXPECT_EQ(qev_attr(0, 3, 0, 0), 1);
  EXPECT_EQ(value("SYSTEM", "TempNum"), "1");
  EXPECT_EQ(value("TempAttr1", "NAME"), "box100");
  EXPECT_EQ(value("TempAttr1", "NodeTypeName"), "<none>");  // only NAME is copied
  EXPECT_EQ(qev_attr(0, 9, 0, 0), 2);
  EXPECT_EQ(value("TempAttr2", "NAME"), "0");  // a permanent type without NAME
  // The index goes into the section name as it is, so -1 reads section ATTR-1.
  EXPECT_EQ(qev_attr(0, -1, 0, 0), 3);
  EXPECT_EQ(value("TempAttr3", "NAME"), "neg");
  // A refused call would log its reason after its opening entry, so three entries for three calls
  // also mean that none was refused.
  EXPECT_EQ(host().logOf("qev_attr").size(), 3u);
}

TEST_F(AttrFileTest, AttrModifyShowsItsMessageAndReturnsOne) {
  qev::headlessReset();
  EXPECT_EQ(qev_attrmodify(0, 0, 0), 1);
  ASSERT_EQ(qev::headlessLog().messageBoxes.size(), 1u);
  EXPECT_EQ(qev::headlessLog().messageBoxes[0], kMsg062Default);
  // A text the host holds under this key replaces the built-in default, which the first call
  // showed.
  host().texts["QEV_MSG_062"] = "Nothing to edit";
  EXPECT_EQ(qev_attrmodify(0, 0, 0), 1);
  EXPECT_EQ(qev::headlessLog().messageBoxes[1], "Nothing to edit");
}

}  // namespace
