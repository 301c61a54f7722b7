// Checks on the store after structure calls, with plain SQL: the tree's
// invariants, and that a call changed only the containers its node list
// names plainly.
#ifndef QEV_FUZZ_STORE_CHECKS_H
#define QEV_FUZZ_STORE_CHECKS_H

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_host.h"

namespace qevfuzz {

struct TreeRow {
  int64_t node, parent, position;
  int64_t ancestors[4];
};

inline std::map<int64_t, TreeRow> treeRows() {
  std::map<int64_t, TreeRow> rows;
  for (const auto& r : Store::get().ints(
           "select num_node, num_fnode, num_posinfnode, num_fnode0, num_fnode1, num_fnode2, num_fnode3"
           " from container_node",
           0))
    rows[r[0]] = TreeRow{r[0], r[1], r[2], {r[3], r[4], r[5], r[6]}};
  return rows;
}

struct TreeChecks {
  bool positions = true;  // no two children of a container share a position
  bool ancestors = true;  // num_fnode0..3 name the row's ancestors from the top
};

// The tree's invariants; `after` names the call for the message.
inline void checkTree(const char* after, TreeChecks checks = {}) {
  const auto rows = treeRows();
  std::set<std::pair<int64_t, int64_t>> positions;
  const int64_t nodeMax = Store::get().one("select max(num_max) from container_nodemax", INT64_MIN);
  for (const auto& [node, row] : rows) {
    if (row.parent == node) fail("after %s: node %lld is its own parent", after, (long long)node);
    if (row.parent == 0) continue;
    if (rows.count(row.parent) == 0)
      fail("after %s: node %lld has no parent row %lld", after, (long long)node, (long long)row.parent);
    if (checks.positions && !positions.insert({row.parent, row.position}).second)
      fail("after %s: two children of %lld at position %lld", after, (long long)row.parent, (long long)row.position);
    // Without a number there (no row, or NULL) the allocator falls back to
    // max(num_node) + 1, and there is nothing to compare.
    if (nodeMax != INT64_MIN && node > 1024 && node > nodeMax)
      fail("after %s: child %lld above container_nodemax %lld", after, (long long)node, (long long)nodeMax);
    if (!checks.ancestors) continue;
    // The chain from the top: walk up (a cycle or a depth past 4 ends the check).
    std::vector<int64_t> chain;
    int64_t up = row.parent;
    while (up != 0 && chain.size() <= 5) {
      chain.insert(chain.begin(), up);
      auto it = rows.find(up);
      if (it == rows.end()) break;
      up = it->second.parent;
    }
    if (up != 0 || chain.size() > 4) continue;
    for (size_t k = 0; k < 4; ++k) {
      const int64_t expected = k < chain.size() ? chain[k] : 0;
      if (row.ancestors[k] != expected)
        fail("after %s: node %lld (parent %lld) has num_fnode%zu %lld, not %lld", after, (long long)node,
             (long long)row.parent, k, (long long)row.ancestors[k], (long long)expected);
    }
  }
  for (const auto& s : Store::get().ints("select num_id, num_node from sample_info where num_state in (1, 2)", 0))
    if (rows.count(s[1]) == 0)
      fail("after %s: sample %lld in use at node %lld, which is gone", after, (long long)s[0], (long long)s[1]);
}

// The numbers a node list names plainly: a line of at most 127 characters
// holding a decimal number from 1 to 2^31 - 1, with blanks around it at most
// (CR, LF and CR LF end lines). Whatever else a line holds names nothing.
inline std::set<int64_t> plainlyListed(const std::string& text) {
  std::set<int64_t> listed;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > 127) continue;
    size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p < line.size() && line[p] == '+') ++p;
    const size_t digits = p;
    int64_t value = 0;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9' && value <= INT32_MAX) value = value * 10 + (line[p++] - '0');
    if (p == digits) continue;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p != line.size() || value < 1 || value > INT32_MAX) continue;
    listed.insert(value);
  }
  return listed;
}

// A row that appeared or went away must be a top-level container the list
// names, or a child of one the list names.
inline void checkOnlyListed(const std::map<int64_t, TreeRow>& before, const std::map<int64_t, TreeRow>& after,
                            const std::set<int64_t>& listed, const char* call) {
  auto named = [&](const TreeRow& row) {
    return listed.count(row.parent) != 0 || (row.parent == 0 && listed.count(row.node) != 0);
  };
  for (const auto& [node, row] : after)
    if (before.count(node) == 0 && !named(row))
      fail("%s made node %lld (parent %lld), which its list does not name", call, (long long)node,
           (long long)row.parent);
  for (const auto& [node, row] : before)
    if (after.count(node) == 0 && listed.count(row.parent) == 0)
      fail("%s removed node %lld (parent %lld), which its list does not name", call, (long long)node,
           (long long)row.parent);
}

}  // namespace qevfuzz

#endif
