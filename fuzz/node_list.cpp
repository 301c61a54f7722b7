// The node-list readers of qev_create, qev_delete and qev_setnodes: the
// input (after one byte of choices) is the node-list file, given to one of
// the three on a small store:
//
//   1 (top level, laid out) -> 1025, 1026;  1025 (laid out) -> 1027, 1028
//   2, 1050 (top level, empty);  a sample in use at 1027
//
// Checked: the tree's invariants after qev_create and qev_delete, that a
// row appeared or went away only under a container the list names plainly
// (so 4294968346 does not reach 1050, nor a blank line 0), that qev_create
// rewrote the list with children of such containers, and that qev_setnodes
// selected only what the list names (0, the empty cells, for a blank line).
// The choice byte can also give a non-regular file as the list (a folder,
// /dev/zero, a FIFO without a writer): each call must refuse it at once.
// A list with a line that is no plain number must be refused as a whole.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/store_checks.h"
#include "qev/qev_lnt.h"

using namespace qevfuzz;

namespace {

const std::string kSettings = "[SYSTEM]\nTempNum=1\n[TempAttr1]\nNAME=t2\n";
const std::string kType = "Two positions,\n1,\n2,\nA,10,20,60,80,0,0,\nB,70,20,120,80,0,0,\n";

QevWindow* window() {
  static QevWindow* w = qev_window_create(200, 150);
  return w;
}

void buildStore() {
  Store& store = Store::get();
  store.clear();
  const int32_t a1[4] = {1, 0, 0, 0}, a1025[4] = {1, 1025, 0, 0};
  insertNode(1, 0, 0, "t2", "qev_lnt");
  insertNode(1025, 1, 1, "t2", "qev_lnt", "A", a1);
  insertNode(1026, 1, 2, " ", " ", "B", a1);
  insertNode(1027, 1025, 1, " ", " ", "A", a1025);
  insertNode(1028, 1025, 2, " ", " ", "B", a1025);
  insertNode(2, 0, 0, " ", " ");
  insertNode(1050, 0, 0, " ", " ");
  store.exec("insert into container_nodemax(num_id, num_max) values(1, 1050)");
  store.exec("insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
             " values(1, 1027, 'S1', 'C1', 0, 1)");
}

// The lines of a text as a reader of node lists sees them: each up to its
// LF, cut at its first CR.
std::vector<std::string> listLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(line.substr(0, line.find('\r')));
  }
  return lines;
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Whether a line is blank: spaces and tabs at most.
bool hasBlankLine(const std::string& text) {
  for (const std::string& line : listLines(text))
    if (isBlank(line)) return true;
  return false;
}

// Whether every line is blank or names a node plainly, in at most 127
// characters.
bool onlyPlainLines(const std::string& text) {
  for (const std::string& line : listLines(text)) {
    if (line.size() > 127) return false;
    if (!isBlank(line) && plainlyListed(line).empty()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t choice = in.u8();
  const std::string content = in.rest();

  static const bool prepared = [] {
    writeFile(homeFile("etc/qev_lnt.ini"), kSettings);
    writeFile(homeFile("etc/qev_lnt_t2.txt"), kType);
    ::mkdir(homeFile("temp/folder").c_str(), 0755);
    ::mkfifo(homeFile("temp/fifo").c_str(), 0644);
    return true;
  }();
  (void)prepared;

  std::string path = homeFile("temp/list");
  const bool irregular = choice >= 0xFD;
  switch (choice) {
    case 0xFD: path = homeFile("temp/folder"); break;
    case 0xFE: path = "/dev/zero"; break;
    case 0xFF: path = homeFile("temp/fifo"); break;
    default: writeFile(path, content);
  }
  // Every line blank or a plain number: the list may be taken; else it must
  // be refused whole.
  const bool plainList = !irregular && onlyPlainLines(content);
  const std::set<int64_t> listed = plainlyListed(content);

  resetHost();
  buildStore();
  keepModuleOpen();
  char err[128];
  const auto before = treeRows();
  switch (choice % 3) {
    case 0: {
      const int32_t level = (choice / 3) % 4;
      const int32_t result = qev_create(path.c_str(), 1, level, 0, (choice & 0x40) ? 1 : 0, err, sizeof err);
      checkErrText(err, sizeof err, "qev_create");
      if (irregular && result == 0) fail("qev_create took a file that is no regular file as its node list");
      if (!plainList && result == 0) fail("qev_create took a list with a line that is no node number");
      checkTree("qev_create", TreeChecks{false, false});
      const auto after = treeRows();
      checkOnlyListed(before, after, listed, "qev_create");
      if (result == 0 && !irregular) {
        for (int64_t child : plainlyListed(readFile(path))) {
          auto it = after.find(child);
          if (it == after.end() || before.count(child) != 0 || listed.count(it->second.parent) == 0)
            fail("qev_create listed %lld, which is no new child of a listed container", (long long)child);
        }
      }
      break;
    }
    case 1: {
      const int32_t result = qev_delete(path.c_str(), err, sizeof err);
      checkErrText(err, sizeof err, "qev_delete");
      if (irregular && result == 0) fail("qev_delete took a file that is no regular file as its node list");
      if (!plainList && result == 0) fail("qev_delete took a list with a line that is no node number");
      checkTree("qev_delete", TreeChecks{true, false});
      checkOnlyListed(before, treeRows(), listed, "qev_delete");
      break;
    }
    default: {
      const int32_t shown = (choice / 3) % 2 == 0 ? 1 : 1025;
      if (qev_show(window(), 0, shown, 0, err, sizeof err) != 0) fail("qev_show of node %d: %s", shown, err);
      // The module stays open from input to input: no node is current, and
      // nothing is selected, before the list is read.
      qev_setcurnode(window(), -12345, 0, 0);
      const int32_t result = qev_setnodes(window(), path.c_str(), err, sizeof err);
      checkErrText(err, sizeof err, "qev_setnodes");
      if (irregular && result >= 0) fail("qev_setnodes took a file that is no regular file as its node list");
      if (!plainList && result >= 0) fail("qev_setnodes took a list with a line that is no node number");
      const std::string out = homeFile("temp/selected");
      qev_getnodes(window(), out.c_str(), err, sizeof err);
      std::istringstream selected(readFile(out));
      for (std::string line; std::getline(selected, line);) {
        const int64_t node = std::atoll(line.c_str());
        if (node == 0 ? !hasBlankLine(content) : listed.count(node) == 0)
          fail("qev_setnodes selected %lld, which its list does not name", (long long)node);
      }
      break;
    }
  }
  return 0;
}
