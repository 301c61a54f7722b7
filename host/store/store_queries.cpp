// The store's reads of qevstore's commands and GUI.
#include "host/store/store_queries.h"

#include <cstdlib>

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

namespace {

std::string text(const qev::db::Row& row, size_t column) {
  return column < row.size() && row[column] ? *row[column] : std::string();
}

int integer(const qev::db::Row& row, size_t column) {
  return column < row.size() && row[column] ? std::atoi(row[column]->c_str()) : 0;
}

std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::optional<NodeRow> nodeRow(qev::db::Connection& store, int node) {
  qev::db::Rows rows;
  if (!store.query("select num_node, num_fnode, num_posinfnode, num_fnode0, chr_name, chr_code, chr_otherattr,"
                   " dat_create, dat_modify from container_node where num_node = " + number(node),
                   &rows) ||
      rows.empty())
    return std::nullopt;
  const qev::db::Row& r = rows[0];
  NodeRow row;
  row.node = integer(r, 0);
  row.parent = integer(r, 1);
  row.position = integer(r, 2);
  row.top = integer(r, 3);
  row.name = text(r, 4);
  row.code = text(r, 5);
  row.layoutType = text(r, 6);
  row.created = text(r, 7);
  row.modified = text(r, 8);
  return row;
}

bool childPositions(qev::db::Connection& store, int node, std::vector<ChildPosition>* children,
                    std::string* error) {
  qev::db::Rows rows;
  children->clear();
  if (!store.query("select num_node, num_posinfnode, chr_name, chr_code from container_node where num_fnode = " +
                       number(node) + " order by num_posinfnode, num_node",
                   &rows, error))
    return false;
  for (const qev::db::Row& r : rows) children->push_back({integer(r, 0), integer(r, 1), text(r, 2), text(r, 3)});
  return true;
}

std::vector<SampleRow> samplesAt(qev::db::Connection& store, int node) {
  qev::db::Rows rows;
  std::vector<SampleRow> samples;
  if (!store.query("select num_id, chr_name, chr_code, num_state from sample_info where num_node = " + number(node) +
                       " and (num_deleted is null or num_deleted = 0) order by num_id",
                   &rows))
    return samples;
  for (const qev::db::Row& r : rows) samples.push_back({integer(r, 0), text(r, 1), text(r, 2), integer(r, 3)});
  return samples;
}

std::vector<std::pair<int, int>> sampleCountsBelow(qev::db::Connection& store, int node) {
  qev::db::Rows rows;
  std::vector<std::pair<int, int>> counts;
  if (!store.query("select s.num_node, count(*) from sample_info s, container_node c where c.num_fnode = " +
                       number(node) +
                       " and s.num_node = c.num_node and (s.num_state = 1 or s.num_state = 2)"
                       " and (s.num_deleted is null or s.num_deleted = 0) group by s.num_node",
                   &rows))
    return counts;
  for (const qev::db::Row& r : rows) counts.emplace_back(integer(r, 0), integer(r, 1));
  return counts;
}

int sampleNode(qev::db::Connection& store, int sampleId) {
  return static_cast<int>(
      store.queryInt("select num_node from sample_info where num_id = " + number(sampleId)).value_or(0));
}

int nodeWithCode(qev::db::Connection& store, const std::string& code) {
  if (code.empty()) return 0;
  const auto sample = store.queryInt("select min(num_node) from sample_info where chr_code = " + quoted(code));
  if (sample && *sample > 0) return static_cast<int>(*sample);
  return static_cast<int>(
      store.queryInt("select min(num_node) from container_node where chr_code = " + quoted(code)).value_or(0));
}

int blockingChild(qev::db::Connection& store, int container) {
  const std::string c = number(container);
  const std::string checks[] = {
      "select min(num_node) from container_node where num_fnode = " + c + " and num_out = 2",
      "select min(a.num_node) from container_node a, container_node b where a.num_fnode = " + c +
          " and b.num_fnode = a.num_node",
      "select min(b.num_node) from container_node b, sample_info a where b.num_fnode = " + c +
          " and a.num_node = b.num_node and (a.num_state = 1 or a.num_state = 2)",
  };
  for (const std::string& sql : checks) {
    const auto found = store.queryInt(sql);
    if (found && *found > 0) return static_cast<int>(*found);
  }
  return 0;
}

StoreStamp storeStamp(qev::db::Connection& store, int tank) {
  StoreStamp stamp;
  qev::db::Rows rows;
  const std::string t = number(tank);
  if (!store.query("select max(dat_modify), count(*) from container_node where num_fnode0 = " + t +
                       " or num_node = " + t,
                   &rows) ||
      rows.empty())
    return stamp;
  stamp.modified = text(rows[0], 0);
  stamp.rows = integer(rows[0], 1);
  // Samples come and go without touching container_node; their count over
  // the whole store is cheaper than a join and misses no change of this tank.
  stamp.samples = store.queryInt("select count(*) from sample_info").value_or(-1);
  return stamp;
}

}  // namespace qevstore
