// The check that every sample's history, replayed from its first row, ends
// where the sample is.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/store/row_values.h"
#include "host/store/store_check.h"

namespace qevstore {
namespace {

// Where a sample is by its history so far: unknown before its first row
// (a sample may have been in the store before the history was kept; its
// first row then says where it was), present at node, or taken out of node.
struct Replay {
  bool known = false;
  bool present = false;
  int node = 0;
  std::string problem;  // the first row that does not follow from the rows before it
};

struct SampleRow {
  bool present = false;
  int node = 0;
  int ancestors[4] = {0, 0, 0, 0};  // of its node, to tell whether it lies under the node checked
};

class PathNames {
 public:
  void note(int node, const std::optional<std::string>& path) {
    if (node > 0 && path && !path->empty()) names_.emplace(node, *path);
  }
  // "1/R01/B03/A1 (node 1234)", or "node 1234" when no history row names it.
  std::string of(int node) const {
    const auto found = names_.find(node);
    const std::string number = "node " + std::to_string(node);
    return found == names_.end() ? number : found->second + " (" + number + ")";
  }

 private:
  std::unordered_map<int, std::string> names_;
};

std::string placeText(bool present, int node, const PathNames& paths) {
  return present ? "at " + paths.of(node) : "out of the store (taken from " + paths.of(node) + ")";
}

// Applies one history row; the first row that does not follow from the
// rows before it is kept as the problem.
void apply(Replay* r, const std::string& action, int from, int to, const std::string& seq, const PathNames& paths) {
  const std::string row = "history row " + seq;
  auto problem = [&](const std::string& text) {
    if (r->problem.empty()) r->problem = text;
  };
  if (action == "put") {
    if (r->known && r->present)
      problem(row + " puts it into " + paths.of(to) + " while it is at " + paths.of(r->node));
    r->present = true;
    r->node = to;
  } else if (action == "take" || action == "move") {
    const std::string what = action == "take" ? " takes it from " : " moves it from ";
    if (r->known && !r->present)
      problem(row + what + paths.of(from) + " while it is out of the store");
    else if (r->known && r->node != from)
      problem(row + what + paths.of(from) + " while it is at " + paths.of(r->node));
    r->present = action == "move";
    r->node = action == "move" ? to : from;
  } else {
    problem(row + " has an action of no meaning: '" + action + "'");
  }
  r->known = true;
}

// Whether a sample at s lies at or under the node checked (0: everything).
bool underNode(const SampleRow& s, int scope) {
  return scope == 0 || s.node == scope || std::find(s.ancestors, s.ancestors + 4, scope) != s.ancestors + 4;
}

}  // namespace

namespace {

// The samples at node or under it by the ancestor columns of where they
// are (named: ancestorCondition on the alias c), as a select of columns of
// sample_info s and container_node c; the index on the ancestor columns
// finds them without reading every sample of the store.
std::string samplesUnder(int node, const std::string& named, const std::string& columns) {
  const std::string n = std::to_string(node);
  std::string sql = "select " + columns + " from sample_info s left join container_node c on c.num_node = s.num_node"
                    " where s.num_node = " + n;
  if (!named.empty())
    sql += " union select " + columns + " from container_node c join sample_info s on s.num_node = c.num_node where " +
           named;
  return sql;
}

// The history rows of the samples that a check of node replays: every
// sample when node is 0; else those at node or under it by the ancestor
// columns of where they are, and those the store has no more whose history
// names node.
std::string historySql(int node, const std::string& named) {
  const std::string columns = "select num_sample, chr_action, num_from, chr_from, num_to, chr_to, num_seq"
                              " from sample_history";
  if (node == 0) return columns + " order by num_sample, num_seq";
  const std::string n = std::to_string(node);
  return columns + " where num_sample in (" + samplesUnder(node, named, "s.num_id") + ")"
         " or num_sample in (select h.num_sample from sample_history h where (h.num_from = " + n +
         " or h.num_to = " + n + ") and not exists (select 1 from sample_info i where i.num_id = h.num_sample))"
         " order by num_sample, num_seq";
}

// The path names of nodes come from the first history row, of any sample,
// that names each; a scoped check reads the rows naming the nodes its
// findings mention.
bool readPathNames(qev::db::Connection& store, const std::vector<int>& nodes, PathNames* paths, std::string* error) {
  if (nodes.empty()) return true;
  std::string list;
  for (int n : nodes) list += (list.empty() ? "" : ", ") + std::to_string(n);
  qev::db::Rows rows;
  if (!store.query("select num_from, chr_from, num_to, chr_to from sample_history where num_from in (" + list +
                       ") or num_to in (" + list + ") order by num_sample, num_seq",
                   &rows, error))
    return false;
  for (const qev::db::Row& r : rows) {
    paths->note(number(r[0]), r[1]);
    paths->note(number(r[2]), r[3]);
  }
  return true;
}

}  // namespace

bool checkSampleHistory(qev::db::Connection& store, int node, std::vector<StoreFinding>* findings,
                        std::string* error) {
  qev::db::Rows rows;
  const std::string columns = "s.num_id, s.num_deleted, s.num_node, c.num_fnode0, c.num_fnode1, c.num_fnode2,"
                              " c.num_fnode3";
  std::string under;
  if (node != 0 && !ancestorCondition(store, node, "c", &under, error)) return false;
  const std::string samplesSql =
      node == 0 ? "select " + columns + " from sample_info s left join container_node c on c.num_node = s.num_node"
                : samplesUnder(node, under, columns);
  if (!store.query(samplesSql, &rows, error)) return false;
  std::unordered_map<int, SampleRow> samples;
  for (const qev::db::Row& r : rows) {
    SampleRow s;
    s.present = number(r[1]) == 0;
    s.node = number(r[2]);
    for (int k = 0; k < 4; ++k) s.ancestors[k] = number(r[3 + k]);
    samples.emplace(number(r[0]), s);
  }
  qev::db::Rows history;
  if (!store.query(historySql(node, under), &history, error)) return false;

  // Replays the rows with the names in paths into findings (at most one a
  // sample), and lists the samples found.
  auto replayAll = [&](const PathNames& paths, std::vector<StoreFinding>* out, std::vector<int>* found) {
    std::map<int, Replay> replays;
    for (const qev::db::Row& r : history)
      // Sample 0 is the row of a command that stands for all its samples
      // (the move of a whole container); each sample has a row of its own.
      if (number(r[0]) != 0)
        apply(&replays[number(r[0])], r[1].value_or(""), number(r[2]), number(r[4]), r[6].value_or(""), paths);
    for (const auto& [sample, replay] : replays) {
      const auto at = samples.find(sample);
      if (at == samples.end() ? node != 0 && replay.node != node : !underNode(at->second, node)) continue;
      const std::string who = "sample " + std::to_string(sample) + ": ";
      std::string text;
      if (at == samples.end()) {
        text = who + "its history names it, but the store has no such sample";
      } else if (!replay.problem.empty()) {
        text = who + replay.problem;
      } else if (replay.present != at->second.present || replay.node != at->second.node) {
        text = who + "its history ends with it " + placeText(replay.present, replay.node, paths) +
               ", but the store has it " + placeText(at->second.present, at->second.node, paths);
      }
      if (text.empty()) continue;
      if (found != nullptr) found->push_back(sample);
      out->push_back({StoreFinding::Kind::kHistory, at == samples.end() ? replay.node : at->second.node, text});
    }
  };

  PathNames paths;
  for (const qev::db::Row& r : history) {
    paths.note(number(r[2]), r[3]);
    paths.note(number(r[4]), r[5]);
  }
  if (node == 0) {
    replayAll(paths, findings, nullptr);
    return true;
  }
  // Whether a sample's history replays does not depend on the names; only
  // when one does not are the names of the nodes it mentions read.
  std::vector<StoreFinding> first;
  std::vector<int> found;
  replayAll(paths, &first, &found);
  if (first.empty()) return true;
  std::unordered_set<int> named;
  for (const qev::db::Row& r : history)
    if (std::binary_search(found.begin(), found.end(), number(r[0]))) {
      named.insert(number(r[2]));
      named.insert(number(r[4]));
    }
  for (int sample : found)
    if (const auto at = samples.find(sample); at != samples.end()) named.insert(at->second.node);
  std::vector<int> nodes;
  for (int n : named)
    if (n > 0) nodes.push_back(n);
  std::sort(nodes.begin(), nodes.end());
  PathNames all;
  if (!readPathNames(store, nodes, &all, error)) return false;
  replayAll(all, findings, nullptr);
  return true;
}

}  // namespace qevstore
