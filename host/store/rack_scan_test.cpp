// Reading rack scanners' exports: one table of the shapes they come in (the
// box named on a line of its own, in a header or a column of every line;
// columns in another order; notes before the positions) and of what a
// scan may hold at a position (a code, no tube, a tube not read).
#include "host/store/rack_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The scan as one text: "box@line" then "line:position=code" per
// position, "-" for no tube and "?" for a tube not read.
std::string shown(const qevstore::RackScan& scan) {
  std::string text = scan.box + "@" + std::to_string(scan.boxLine);
  for (const qevstore::ScannedTube& t : scan.tubes)
    text += " " + std::to_string(t.line) + ":" + t.position + "=" + (t.unread ? "?" : t.code.empty() ? "-" : t.code);
  return text;
}

TEST(RackScan, TheShapesScannersWrite) {
  const struct {
    const char* what;
    std::string text;
    std::string scan;  // or the error
    std::vector<std::string> problems;
  } cases[] = {
      {"a rack line, then positions", "Rack,BX01\nA01,T1\nA02,T2\n", "BX01@1 2:A01=T1 3:A02=T2", {}},
      {"a key with a colon, notes and a column header, CR LF",
       "Rack ID: BX02\r\nDate: 2027-01-03\r\nScanner,XR 96\r\nPosition,Tube Barcode\r\nA01,T1\r\n", "BX02@1 5:A01=T1",
       {}},
      {"the box alone on the first line, empty and unread positions", "BX03\nA01,NO TUBE\nA02,\nA03,NO READ\nA04,T4\n",
       "BX03@1 2:A01=- 3:A02=- 4:A03=? 5:A04=T4", {}},
      {"the rack in a column of every line, columns in another order",
       "Tube Barcode,Rack Barcode,Tube Position\nT1,BX04,A01\nT2,BX04,B01\n", "BX04@2 2:A01=T1 3:B01=T2", {}},
      {"a line among the positions that is none", "Box,BX05\nA01,T1\ntotal,2\nA02,T2\n",
       "BX05@1 2:A01=T1 4:A02=T2", {"line 3: 'total' is no position (such as A01)"}},
      {"two boxes", "Tube,Rack,Position\nT1,BX06,A01\nT2,BX07,A02\n",
       "line 3: the file names two boxes, BX06 (line 2) and BX07; a scan is of one box", {}},
      {"no box", "A01,T1\n", "the file names no box (a line such as \"Rack,CODE\" before the positions)", {}},
      {"no positions", "Rack,BX08\n", "the file has no positions (lines such as \"A01,CODE\")", {}},
  };
  for (const auto& c : cases) {
    qevstore::RackScan scan;
    std::vector<std::string> problems;
    std::string error;
    const bool read = qevstore::parseRackScan(c.text, &scan, &problems, &error);
    EXPECT_EQ(read ? shown(scan) : error, c.scan) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

}  // namespace
