// The store's reads of qevstore's commands and GUI.
#include "host/store/store_queries.h"

#include <map>

namespace qevstore {
namespace {

constexpr int kMaxDepth = 16;

std::string number(int node) { return std::to_string(node); }

}  // namespace

int firstTopLevelNode(qev::db::Connection& store) {
  return static_cast<int>(store.queryInt("select min(num_node) from container_node where num_fnode = 0").value_or(0));
}

int childCount(qev::db::Connection& store, int node) {
  return static_cast<int>(
      store.queryInt("select count(*) from container_node where num_fnode = " + number(node)).value_or(0));
}

std::optional<int> parentOf(qev::db::Connection& store, int node) {
  const auto parent = store.queryInt("select num_fnode from container_node where num_node = " + number(node));
  if (!parent) return std::nullopt;
  return static_cast<int>(*parent);
}

int depthOf(qev::db::Connection& store, int node) {
  int depth = 0;
  for (int at = node; depth < kMaxDepth; ++depth) {
    const std::optional<int> parent = parentOf(store, at);
    if (!parent || *parent == 0) break;
    at = *parent;
  }
  return depth;
}

std::string siblingLayoutType(qev::db::Connection& store, int node) {
  const std::optional<int> parent = parentOf(store, node);
  if (!parent) return std::string();
  qev::db::Rows rows;
  if (!store.query("select chr_otherattr from container_node where num_fnode = " + number(*parent) +
                       " and num_out = 2",
                   &rows))
    return std::string();
  for (const qev::db::Row& row : rows)
    if (!row.empty() && row[0] && row[0]->find_first_not_of(' ') != std::string::npos) return *row[0];
  return std::string();
}

int firstFilledChild(qev::db::Connection& store, int parent) {
  const auto filled = store.queryInt(
      "select min(n.num_node) from container_node n where n.num_fnode = " + number(parent) +
      " and exists (select 1 from container_node c where c.num_fnode = n.num_node)");
  if (filled && *filled > 0) return static_cast<int>(*filled);
  const auto any = store.queryInt("select min(num_node) from container_node where num_fnode = " + number(parent));
  return any ? static_cast<int>(*any) : 0;
}

int64_t nodeCount(qev::db::Connection& store) {
  return store.queryInt("select count(*) from container_node").value_or(0);
}

int64_t sampleCount(qev::db::Connection& store) {
  return store.queryInt("select count(*) from sample_info").value_or(0);
}

bool nodeName(qev::db::Connection& store, int node, std::optional<std::string>* name, std::string* error) {
  qev::db::Rows rows;
  if (!store.query("select chr_name from container_node where num_node = " + number(node), &rows, error))
    return false;
  if (rows.empty())
    name->reset();
  else
    *name = rows[0][0].value_or("");
  return true;
}

bool childrenOf(qev::db::Connection& store, int node, std::vector<StoredNode>* children, std::string* error) {
  qev::db::Rows rows;
  children->clear();
  if (!store.query("select num_node, chr_name from container_node where num_fnode = " + number(node) +
                       " order by num_posinfnode",
                   &rows, error))
    return false;
  for (const qev::db::Row& row : rows) children->push_back({row[0] ? std::stoi(*row[0]) : 0, row[1].value_or("")});
  return true;
}

bool containerStates(qev::db::Connection& store, const std::vector<int>& nodes, std::vector<ContainerState>* states,
                     std::string* error) {
  states->clear();
  std::map<int, ContainerState> found;
  // A few hundred numbers at a time keep the statement short on every engine.
  constexpr size_t kPerQuery = 200;
  for (size_t first = 0; first < nodes.size(); first += kPerQuery) {
    std::string list;
    for (size_t i = first; i < nodes.size() && i < first + kPerQuery; ++i)
      list += (list.empty() ? "" : ", ") + number(nodes[i]);
    qev::db::Rows rows;
    if (!store.query("select n.num_node, n.num_out, n.num_rows, n.num_cols, "
                     "(select count(*) from container_node c where c.num_fnode = n.num_node) "
                     "from container_node n where n.num_node in (" + list + ")",
                     &rows, error))
      return false;
    for (const qev::db::Row& row : rows) {
      auto value = [&row](size_t c) { return c < row.size() && row[c] ? std::stoi(*row[c]) : 0; };
      ContainerState state;
      state.node = value(0);
      state.exists = true;
      state.out = value(1);
      state.positions = value(2) * value(3);
      state.children = value(4);
      found[state.node] = state;
    }
  }
  for (int node : nodes) {
    auto at = found.find(node);
    if (at != found.end()) {
      states->push_back(at->second);
    } else {
      ContainerState missing;
      missing.node = node;
      states->push_back(missing);
    }
  }
  return true;
}

}  // namespace qevstore
