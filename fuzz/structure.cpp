// Sequences of structure calls on a real SQLite store. The input decodes
// into up to 16 steps: qev_create of a node type with 1, 2 or 3 positions
// at depth 0 to 3, qev_delete, a sample put into or taken out of use,
// container_nodemax set near the end of the number range, and the host's
// trace service failing or not. Node lists name containers of the depth
// the call is given (the host's side of the contract), new top-level
// numbers, and, when the first byte is odd, lines no host should write:
// blanks, 0, negatives, numbers past 2^32, text, long lines, a container
// twice.
//
// Checked after every call: no orphan, no self-parent, no two children of a
// container at one position, container_nodemax at or above every child's
// number, num_fnode0..3 naming the ancestors, no sample in use at a removed
// node; a row appeared or went away only under a container the list names
// plainly; a layout that succeeded left the list naming exactly its new
// children.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/store_checks.h"
#include "qev/qev_lnt.h"

using namespace qevfuzz;

namespace {

const std::string kSettings =
    "[SYSTEM]\nTempNum=3\n[TempAttr1]\nNAME=s1\n[TempAttr2]\nNAME=s2\n[TempAttr3]\nNAME=s3\n";

const int32_t kTopLevelNumbers[] = {1, 2, 3, 7, 1000, 1024, 1025, 1026, 1100, 5000, 100000, INT32_MAX - 1, INT32_MAX};

// Lines no host should write, each with its line end.
const char* const kHostileLines[] = {"\n", "0\n", "-5\n", "abc\n", " \n", "\r\n", "12abc\n", "+0\n",
                                     "-2147483648\n", "2147483648\n", "99999999999999999999\n", "\t\n"};

// Depth of every row (0 top level); -1 for a row cut off from the top.
std::map<int64_t, int> depths(const std::map<int64_t, TreeRow>& rows) {
  std::map<int64_t, int> out;
  for (const auto& [node, row] : rows) {
    int depth = 0;
    int64_t up = row.parent;
    while (up != 0 && depth <= 8) {
      auto it = rows.find(up);
      if (it == rows.end()) break;
      up = it->second.parent;
      ++depth;
    }
    out[node] = up == 0 && depth <= 8 ? depth : -1;
  }
  return out;
}

std::set<int64_t> parents(const std::map<int64_t, TreeRow>& rows) {
  std::set<int64_t> out;
  for (const auto& [node, row] : rows) out.insert(row.parent);
  return out;
}

struct Run {
  Input& in;
  bool hostile;
  int32_t sampleId = 0;

  // A node list of up to 6 lines for a call at that depth (-1: any depth,
  // for qev_delete). Containers with children are left out when the call
  // would not refuse them.
  std::string nodeList(int depth, bool skipParents, bool allowTwice) {
    const auto rows = treeRows();
    const auto depthOf = depths(rows);
    const auto withChildren = parents(rows);
    std::vector<int64_t> candidates;
    for (const auto& [node, d] : depthOf)
      if ((depth < 0 || d == depth) && !(skipParents && withChildren.count(node))) candidates.push_back(node);
    std::string list;
    std::set<int64_t> used;
    const int lines = 1 + in.below(6);
    for (int i = 0; i < lines; ++i) {
      const uint8_t kind = in.u8();
      int64_t number = -1;
      if (hostile && kind >= 224) {
        if (kind < 240) {
          list += in.pick(kHostileLines);
        } else if (kind < 248 && !candidates.empty()) {  // a container's number plus 2^32
          list += std::to_string(candidates[in.below(static_cast<uint32_t>(candidates.size()))] + (int64_t{1} << 32)) + "\n";
        } else if (kind < 252) {  // a line longer than 127 characters: 0s, then a number
          list += std::string(124 + in.below(20), '0') + "1025\n";
        } else if (!used.empty() && allowTwice) {  // a container listed again
          list += std::to_string(*used.begin()) + "\n";
        }
        continue;
      }
      if (depth == 0 && (kind & 1)) {
        number = in.pick(kTopLevelNumbers);
        if (rows.count(number) && skipParents && withChildren.count(number)) continue;
      } else if (!candidates.empty()) {
        number = candidates[in.below(static_cast<uint32_t>(candidates.size()))];
      }
      if (number < 0) continue;
      if (used.count(number) && !allowTwice) continue;
      used.insert(number);
      list += std::to_string(number) + ((kind & 2) ? "\r\n" : "\n");
    }
    return list;
  }

  void create() {
    const int32_t type = 1 + static_cast<int32_t>(in.below(3));
    const int32_t level = static_cast<int32_t>(in.below(4));
    const uint8_t flags = in.u8();
    const int32_t noCheck = flags & 1;
    const int32_t sqlMode = (flags >> 1) % 3;
    // Where no check refuses a container with content, the host lists none,
    // and lists none twice.
    const bool unchecked = noCheck != 0 || level == 2;
    const std::string list = nodeList(level, unchecked, hostile && !unchecked);
    const std::string path = homeFile("temp/list");
    writeFile(path, list);
    const auto before = treeRows();
    char err[128];
    const int32_t result = qev_create(path.c_str(), type, level, noCheck, sqlMode, err, sizeof err);
    checkErrText(err, sizeof err, "qev_create");
    char call[96];
    std::snprintf(call, sizeof call, "qev_create (type %d, level %d, check %s, sql mode %d)", type, level,
                  noCheck ? "off" : "on", sqlMode);
    trace("%s of [%s]: %d %s (container_nodemax %lld)", call, list.c_str(), result, result == 0 ? "" : err,
          static_cast<long long>(Store::get().one("select max(num_max) from container_nodemax", -1)));
    checkTree(call);
    const auto after = treeRows();
    const std::set<int64_t> listed = plainlyListed(list);
    checkOnlyListed(before, after, listed, call);
    if (result != 0) return;
    std::set<int64_t> made;
    for (const auto& [node, row] : after)
      if (before.count(node) == 0 && row.parent != 0) made.insert(node);
    std::set<int64_t> written;
    std::istringstream lines(readFile(path));
    for (std::string line; std::getline(lines, line);) written.insert(std::atoll(line.c_str()));
    if (written != made)
      fail("%s succeeded: its list names %zu numbers, and %zu children were made", call, written.size(), made.size());
  }

  void remove() {
    const std::string list = nodeList(-1, false, hostile);
    const std::string path = homeFile("temp/list");
    writeFile(path, list);
    const auto before = treeRows();
    char err[128];
    const int32_t result = qev_delete(path.c_str(), err, sizeof err);
    checkErrText(err, sizeof err, "qev_delete");
    trace("qev_delete of [%s]: %d %s", list.c_str(), result, result == 0 ? "" : err);
    checkTree("qev_delete");
    checkOnlyListed(before, treeRows(), plainlyListed(list), "qev_delete");
  }

  void sample() {
    const auto rows = treeRows();
    if (rows.empty()) return;
    auto it = rows.begin();
    std::advance(it, in.below(static_cast<uint32_t>(rows.size())));
    const int32_t state = static_cast<int32_t>(in.below(3));
    char sql[200];
    std::snprintf(sql, sizeof sql,
                  "insert into sample_info(num_id, num_node, chr_name, chr_code, num_deleted, num_state)"
                  " values(%d, %lld, 'S', 'C', 0, %d)",
                  ++sampleId, static_cast<long long>(it->first), state);
    Store::get().exec(sql);
  }

  void nodeMax() {
    const int64_t current = Store::get().one("select max(num_max) from container_nodemax", -1);
    if (current < 0) return;
    const uint8_t which = in.u8() % 4;
    // Never below the value there: that would be this target breaking the
    // invariant it checks.
    std::string value = which == 0   ? "null"
                        : which == 1 ? std::to_string(std::max<int64_t>(INT32_MAX - 1, current))
                        : which == 2 ? std::to_string(INT32_MAX)
                                     : std::to_string(std::min<int64_t>(current + 1000, INT32_MAX));
    Store::get().exec("update container_nodemax set num_max = " + value);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = [] {
    writeFile(homeFile("etc/qev_lnt.ini"), kSettings);
    writeFile(homeFile("etc/qev_lnt_s1.txt"), "One,\n1,\n1,\nA,10,10,300,300,0,0,\n");
    writeFile(homeFile("etc/qev_lnt_s2.txt"), "Two,\n1,\n2,\nA,10,10,150,300,0,0,\nB,160,10,300,300,0,0,\n");
    writeFile(homeFile("etc/qev_lnt_s3.txt"),
              "Three,\n2,\n3,\nR1,300,162,162,162,162,20,\nR2,162,20,162,162,20,162,\nR3,20,162,162,162,300,162,\n");
    return true;
  }();
  (void)prepared;

  Input in(data, size);
  Run run{in, (in.u8() & 1) != 0};
  resetHost();
  Store::get().clear();
  keepModuleOpen();
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    switch (in.u8() % 8) {
      case 0:
      case 1:
      case 2: run.create(); break;
      case 3:
      case 4: run.remove(); break;
      case 5: run.sample(); break;
      case 6: run.nodeMax(); break;
      default: host().traceResult = host().traceResult < 0 ? 0 : -1; break;
    }
  }
  trace("%lld rows", static_cast<long long>(Store::get().one("select count(*) from container_node", 0)));
  return 0;
}
