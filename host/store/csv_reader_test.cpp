// The import file's reader: one table of files and the rows and problems
// each gives, for the line ends, quoting, byte-order marks and bytes that
// files from other programs bring, the columns by name, and the file that
// the export writes.
#include "host/store/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qevstore::ImportRow;
using namespace std::string_literals;

// A row as one text: "line:path:id:name:code:state" and the record's
// fields that are given ("type=serum").
std::string shown(const ImportRow& row) {
  std::string text = std::to_string(row.line) + ":" + row.path + ":" + std::to_string(row.id) + ":" + row.name + ":" +
                     row.code + ":" + std::to_string(row.state);
  // The fields come in the order of recordFields(), not of the file's columns, and empty ones are
  // left out; expected texts must follow that order.
  for (const qevstore::RecordField& f : qevstore::recordFields())
    if (!(row.record.*f.member).empty()) text += " " + std::string(f.name) + "=" + row.record.*f.member;
  for (const auto& [key, value] : row.record.userFields) text += " field:" + key + "=" + value;
  return text;
}

// A converter into a code page that lacks 'µ' (U+00B5).
bool withoutMicro(const std::string& text, std::string* out) {
  // Looks for the two UTF-8 bytes of U+00B5 and copies any other text unchanged, so the cases
  // without that character read as they would with no converter.
  if (text.find("\xC2\xB5") != std::string::npos) return false;
  *out = text;
  return true;
}

// Each case feeds a whole file to parseImportCsv and compares both outputs in full, so a case that
// expects problems also fixes which rows survive beside them. Several cases sit on an edge:
// 2147483647 is taken while 2147483648, of the same length, is refused, and "1/A1,1,x" has one
// field too many for its two columns.
TEST(ImportCsv, FilesReadAsTheirLinesAndColumnsSay) {
  const struct {
    const char* what;
    // A std::string, so that a file may hold a NUL: that case needs the s suffix on its literal,
    // as a plain literal would be cut at the NUL and lose the row behind it.
    std::string text;
    std::vector<std::string> rows;
    // Whole messages, word for word. The two cases with an unknown column spell out every column
    // name, so a new record field changes their expected text as well.
    std::vector<std::string> problems;
  } cases[] = {
      {"no header", "1/R01/B01/A1,7\n1/R01/B01/A2,8,serum,S8\n", {"1:1/R01/B01/A1:7:::1", "2:1/R01/B01/A2:8:serum:S8:1"}, {}},
      {"a byte-order mark before the header", "\xEF\xBB\xBFpath,id\n1/R01/B01/A1,7\n", {"2:1/R01/B01/A1:7:::1"}, {}},
      {"CR alone ends a line", "path,id,name\r1/A1,1,a\r1/A2,2,b\r", {"2:1/A1:1:a::1", "3:1/A2:2:b::1"}, {}},
      {"CR LF and blank lines", "path,id\r\n\r\n1/A1,1\r\n", {"3:1/A1:1:::1"}, {}},
      {"a quoted line end is part of the field; the next row counts its lines",
       "path,id,name\n1/A1,1,\"two\nlines\"\n1/A2,2,x\n", {"2:1/A1:1:two\nlines::1", "4:1/A2:2:x::1"}, {}},
      {"a quote inside quotes, commas and blanks", "path,id,name\n 1/A1 , 1 ,\"a \"\"b\"\", c\"\n",
       {"2:1/A1:1:a \"b\", c::1"}, {}},
      {"columns in another order, in any case", "Code,NAME,id,Path\nS1,serum,5,1/A1\n", {"2:1/A1:5:serum:S1:1"}, {}},
      {"the largest sample id", "path,id\n1/A1,2147483647\n1/A2,2147483648\n1/A3,0\n",
       {"2:1/A1:2147483647:::1"},
       {"line 3: the sample id '2147483648' is no number from 1 to 2147483647",
        "line 4: the sample id '0' is no number from 1 to 2147483647"}},
      {"the export's own file: free positions passed over, the state kept",
       "path,node,sample_id,name,code,state\n1/A1,1033,,,,\n1/A2,1034,9,\"with, comma\",C9,2\n",
       {"3:1/A2:9:with, comma:C9:2"}, {}},
      {"a node where there is no path", "node,id\n1033,4\n", {"2:1033:4:::1"}, {}},
      {"the lab record and user fields",
       "id,path,type,volume,owner,collected,expires,freeze-thaw,comment,field:visit\n"
       "1,1/A1,serum,1.5 \xC2\xB5l,Lark,2026-12-01,2027-02-28,03,\"haemolysed, kept\",3\n",
       {"2:1/A1:1:::1 type=serum volume=1.5 unit=ul owner=Lark collected=2026-12-01 expires=2027-02-28 "
        "freeze_thaw=3 comment=haemolysed, kept field:visit=3"},
       {}},
      {"record fields that do not fit",
       "path,id,volume,unit,expires,freeze_thaw\n1/A1,1,lots,,,\n1/A2,2,,pints,,\n1/A3,3,,,2027-02-30,\n1/A4,4,,,,-1\n",
       {},
       {"line 2: the volume 'lots' is no volume (a number with an optional unit: 1.5 ml)",
        "line 3: the unit 'pints' is no unit of volume (nl, ul, ml, l, ug, mg, g)",
        "line 4: the expires '2027-02-30' is no date as YYYY-MM-DD",
        "line 5: the freeze_thaw '-1' is no count from 0 to 9999"}},
      {"a NUL byte in a field", "path,id,code\n1/A1,1,X\0Y\n1/A2,2,Z\n"s, {"3:1/A2:2::Z:1"},
       {"line 2: the code holds a NUL byte"}},
      {"a character the store's encoding lacks, named by its line", "path,id,name\n1/A1,1,ok\n1/A2,2,5 \xC2\xB5g\n",
       {"2:1/A1:1:ok::1"}, {"line 3: the name has a character that the store's encoding lacks"}},
      {"an unknown column refuses the file by name", "path,id,colour\n1/A1,1,red\n", {},
       {"line 1: unknown column 'colour' (the columns are path, node, id, name, code, state, type, volume, unit, "
        "owner, collected, frozen, expires, freeze_thaw, comment, field:KEY)"}},
      {"a header whose first column is unknown", "tube,id,name\n1/A1,1,x\n", {},
       {"line 1: unknown column 'tube' (the columns are path, node, id, name, code, state, type, volume, unit, "
        "owner, collected, frozen, expires, freeze_thaw, comment, field:KEY)"}},
      {"two columns for one thing", "path,id,sample_id\n1/A1,1,1\n", {},
       {"line 1: columns 'id' and 'sample_id' name the same thing"}},
      {"a header without an id", "path,name\n1/A1,x\n", {}, {"line 1: the header names no id column"}},
      {"more fields than columns, a quote left open", "path,id\n1/A1,1,x\n1/A2,\"2\n", {},
       {"line 2: found 3 fields for the 2 columns of the header", "line 3: a quote is not closed"}},
      {"no header: two to four fields", "1/A1\n1/A1,1,a,b,c\n", {},
       {"line 1: expected path,id,name,code, found 1 fields", "line 2: expected path,id,name,code, found 5 fields"}},
  };
  for (const auto& c : cases) {
    // Fresh for each case: parseImportCsv adds to problems without clearing it, so a shared vector
    // would carry one case's problems into the next.
    std::vector<ImportRow> rows;
    std::vector<std::string> problems;
    // The same converter serves every case. It shows both sides of the micro sign: "1.5 µl" in the
    // volume column is turned into ASCII before conversion and reads as volume 1.5, unit ul, while
    // "5 µg" in a name reaches the converter and is refused.
    qevstore::parseImportCsv(c.text, &rows, &problems, withoutMicro);
    std::vector<std::string> got;
    for (const ImportRow& row : rows) got.push_back(shown(row));
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and c.what tells
    // which one failed. Comparing whole vectors also catches a surplus row or a changed order.
    EXPECT_EQ(got, c.rows) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

}  // namespace
