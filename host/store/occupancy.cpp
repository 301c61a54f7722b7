// Occupancy of containers.
//
// The positions below a container are reached by joining container_node on
// num_fnode one level at a time (the index on num_fnode serves each step)
// down to the boxes; the tubes of each box and their samples are counted by
// a subquery of that box's own. PostgreSQL estimates the rows of a join
// down the tree from the number of distinct parents, which puts 31,200
// tubes below a tank at about a hundred, and with a small sample_info then
// compares every tube with every sample; a subquery per box is planned for
// the tubes of one box, which it estimates well, and looks its samples up by
// the index on num_node whatever size the table has.
#include "host/store/occupancy.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "host/store/paths.h"
#include "host/store/row_values.h"

namespace qevstore {
namespace {

// "container_node n1 left join container_node n2 on n2.num_fnode = n1.num_node ..."
// from alias n<first> down to n<last>.
std::string chain(int first, int last, const char* join) {
  // chain(1, 2, "join") gives "container_node n1 join container_node n2 on n2.num_fnode =
  // n1.num_node"; with first equal to last there is no join at all.
  std::string sql = "container_node n" + std::to_string(first);
  for (int k = first + 1; k <= last; ++k)
    sql += std::string(" ") + join + " container_node n" + std::to_string(k) + " on n" + std::to_string(k) +
           ".num_fnode = n" + std::to_string(k - 1) + ".num_node";
  return sql;
}

// The tube positions of the box that box names, and those of them holding a
// sample: subqueries of one box each.
std::string tubesOf(const std::string& box) {
  return "(select count(*) from container_node t where t.num_fnode = " + box + ")";
}
std::string samplesOf(const std::string& box) {
  return "(select count(*) from container_node t join sample_info s on s.num_node = t.num_node and"
         " s.num_deleted = 0 where t.num_fnode = " +
         box + ")";
}

// Today and the last day that counts as soon, as the lab records write
// days (YYYY-MM-DD), for the text comparisons of the expiry counts.
std::pair<std::string, std::string> expiryDays() {
  const time_t now = std::time(nullptr);
  char today[16], soon[16];
  struct tm parts {};
  localtime_r(&now, &parts);
  std::strftime(today, sizeof today, "%Y-%m-%d", &parts);
  const time_t later = now + static_cast<time_t>(kExpirySoonDays) * 24 * 3600;
  localtime_r(&later, &parts);
  std::strftime(soon, sizeof soon, "%Y-%m-%d", &parts);
  return {today, soon};
}

// The samples of the box that box names whose expiry day is in range
// (a condition on d.chr_expires): a subquery of one box.
std::string expiringOf(const std::string& box, const std::string& range) {
  return "(select count(*) from container_node t join sample_info s on s.num_node = t.num_node and"
         " s.num_deleted = 0 join sample_detail d on d.num_sample = s.num_id where t.num_fnode = " +
         box + " and " + range + ")";
}

// The occupancy of the nodes at depth that n0.<filter> = ? selects.
bool occupancyWhere(qev::db::Connection& store, const char* filter, int value, int depth,
                    std::vector<Occupancy>* out, std::string* error, bool expiry) {
  // The two days are ours, written as digits and dashes: safe between quotes.
  const auto [today, soon] = expiryDays();
  const std::string expiredRange = "d.chr_expires < '" + today + "'";
  const std::string soonRange = "d.chr_expires >= '" + today + "' and d.chr_expires <= '" + soon + "'";
  const int levels = depth <= kTubeDepth ? kTubeDepth - depth : 0;
  const std::string where = " where n0." + std::string(filter) +
                            " = ? group by n0.num_node, n0.num_posinfnode order by n0.num_posinfnode, n0.num_node";
  std::string sql;
  if (levels == 0) {
    // Tube positions (or nodes below them): their own samples.
    const std::string counts =
        expiry ? ", sum(case when " + expiredRange + " then 1 else 0 end), sum(case when " + soonRange +
                     " then 1 else 0 end)"
               : "";
    sql = "select n0.num_node, 0, " + std::string(depth <= kTubeDepth ? "count(n0.num_node)" : "0") +
          ", count(s.num_id), max(s.num_state)" + counts +
          " from container_node n0 left join sample_info s on s.num_node = n0.num_node and s.num_deleted = 0" +
          (expiry ? " left join sample_detail d on d.num_sample = s.num_id" : "") + where;
  } else {
    // The boxes are n<levels - 1>: n0 itself for a box.
    const std::string box = "n" + std::to_string(levels - 1) + ".num_node";
    const std::string tubes = "coalesce(sum(" + tubesOf(box) + "), 0)";
    const std::string counts = expiry ? ", coalesce(sum(" + expiringOf(box, expiredRange) + "), 0), coalesce(sum(" +
                                            expiringOf(box, soonRange) + "), 0)"
                                      : "";
    sql = "select n0.num_node, " + (levels == 1 ? tubes : std::string("count(distinct n1.num_node)")) + ", " +
          tubes + ", coalesce(sum(" + samplesOf(box) + "), 0), 0" + counts + " from " +
          chain(0, levels - 1, "left join") + where;
  }
  qev::db::Rows rows;
  if (!store.query(sql, {value}, &rows, error)) return false;
  out->clear();
  for (const qev::db::Row& row : rows) {
    Occupancy o{number(row[0]), depth, number(row[1]), number(row[2]), number(row[3]), number(row[4])};
    if (expiry) {
      o.expiryRead = true;
      o.expired = number(row[5]);
      o.expiring = number(row[6]);
    }
    out->push_back(o);
  }
  return true;
}

}  // namespace

bool childrenOccupancy(qev::db::Connection& store, int parent, int childDepth, std::vector<Occupancy>* children,
                       std::string* error, bool expiry) {
  return occupancyWhere(store, "num_fnode", parent, childDepth, children, error, expiry);
}

bool nodeOccupancy(qev::db::Connection& store, int node, int depth, Occupancy* occupancy, std::string* error,
                   bool expiry) {
  std::vector<Occupancy> found;
  if (!occupancyWhere(store, "num_node", node, depth, &found, error, expiry)) return false;
  *occupancy = found.empty() ? Occupancy{node, depth, 0, 0, 0, 0} : found[0];
  occupancy->expiryRead = expiry;
  return true;
}

bool levelStats(qev::db::Connection& store, int node, int depth, std::vector<LevelStats>* levels,
                std::string* error) {
  levels->clear();
  for (int level = depth + 1; level <= kTubeDepth; ++level) {
    const int k = level - depth;
    const std::string at = "n" + std::to_string(k);
    std::string sql;
    if (level < kTubeDepth) {
      sql = "select count(*), sum(case when exists (select 1 from container_node c where c.num_fnode = " + at +
            ".num_node) then 1 else 0 end) from " + chain(1, k, "join") + " where n1.num_fnode = ?";
    } else if (k == 1) {
      // The tubes of the box itself.
      sql = "select count(*), sum((select count(*) from sample_info s where s.num_node = n1.num_node and"
            " s.num_deleted = 0)) from container_node n1 where n1.num_fnode = ?";
    } else {
      // The tubes box by box, the boxes being n<k - 1>.
      const std::string box = "n" + std::to_string(k - 1) + ".num_node";
      sql = "select coalesce(sum(" + tubesOf(box) + "), 0), coalesce(sum(" + samplesOf(box) + "), 0) from " +
            chain(1, k - 1, "join") + " where n1.num_fnode = ?";
    }
    qev::db::Rows rows;
    if (!store.query(sql, {node}, &rows, error)) return false;
    const LevelStats stats{level, rows.empty() ? 0 : number(rows[0][0]), rows.empty() ? 0 : number(rows[0][1])};
    levels->push_back(stats);
    if (stats.positions == 0) break;
  }
  return true;
}

// May succeed with fewer than count tubes, so the caller must compare the size.
bool freeTubes(qev::db::Connection& store, int node, int depth, int count, std::vector<int>* tubes,
               std::string* error) {
  tubes->clear();
  if (count <= 0 || depth > kTubeDepth) return true;
  // A sample marked deleted does not hold its tube, so that tube is offered again.
  const char* const freeAt =
      "select n.num_node from container_node n where n.num_fnode = ? and not exists"
      " (select 1 from sample_info s where s.num_node = n.num_node and s.num_deleted = 0)"
      " order by n.num_posinfnode, n.num_node";
  if (depth == kTubeDepth) {
    qev::db::Rows rows;
    if (!store.query("select num_node from sample_info where num_node = ? and num_deleted = 0", {node}, &rows, error))
      return false;
    if (rows.empty()) tubes->push_back(node);
    return true;
  }
  // The boxes below node in position order, then their free tubes box by
  // box until there are enough.
  std::vector<int> boxes;
  if (depth == kTubeDepth - 1) {
    boxes.push_back(node);
  } else {
    // From depth 0, k is 2: n1 are the racks and n2 the boxes, ordered by the rack's position
    // first and then the box's.
    const int k = kTubeDepth - 1 - depth;
    std::string order;
    for (int i = 1; i <= k; ++i) order += (i > 1 ? ", n" : "n") + std::to_string(i) + ".num_posinfnode";
    qev::db::Rows rows;
    if (!store.query("select n" + std::to_string(k) + ".num_node from " + chain(1, k, "join") +
                         " where n1.num_fnode = ? order by " + order,
                     {node}, &rows, error))
      return false;
    for (const qev::db::Row& row : rows) boxes.push_back(number(row[0]));
  }
  for (int box : boxes) {
    qev::db::Rows rows;
    // One query per box lets the search stop as soon as count is reached, without reading the rest
    // of a large tank.
    if (!store.query(freeAt, {box}, &rows, error)) return false;
    for (const qev::db::Row& row : rows) {
      tubes->push_back(number(row[0]));
      if (static_cast<int>(tubes->size()) >= count) return true;
    }
  }
  return true;
}

}  // namespace qevstore
