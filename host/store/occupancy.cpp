// Occupancy of containers and the colour service's schemes.
//
// The positions below a container are reached by joining container_node on
// num_fnode one level at a time (the index on num_fnode serves each step),
// down to the tube positions at depth 3.
#include "host/store/occupancy.h"

#include <cstdlib>
#include <cstring>

#include "host/store/paths.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

int number(const std::optional<std::string>& text) { return text ? std::atoi(text->c_str()) : 0; }

// "container_node n1 left join container_node n2 on n2.num_fnode = n1.num_node ..."
// from alias n<first> down to n<last>.
std::string chain(int first, int last, const char* join) {
  std::string sql = "container_node n" + std::to_string(first);
  for (int k = first + 1; k <= last; ++k)
    sql += std::string(" ") + join + " container_node n" + std::to_string(k) + " on n" + std::to_string(k) +
           ".num_fnode = n" + std::to_string(k - 1) + ".num_node";
  return sql;
}

// The occupancy of the nodes at depth that n0.<filter> = ? selects.
bool occupancyWhere(qev::db::Connection& store, const char* filter, int value, int depth,
                    std::vector<Occupancy>* out, std::string* error) {
  const int levels = depth <= kTubeDepth ? kTubeDepth - depth : 0;
  const std::string tubes = "n" + std::to_string(levels);
  std::string sql = "select n0.num_node, " +
                    std::string(levels >= 1 ? "count(distinct n1.num_node)" : "0") + ", " +
                    (depth <= kTubeDepth ? "count(" + tubes + ".num_node)" : std::string("0")) +
                    ", count(s.num_id), " + (levels == 0 ? "max(s.num_state)" : "0") + " from " +
                    chain(0, levels, "left join") + " left join sample_info s on s.num_node = " + tubes +
                    ".num_node and s.num_deleted = 0 where n0." + filter +
                    " = ? group by n0.num_node, n0.num_posinfnode order by n0.num_posinfnode, n0.num_node";
  qev::db::Rows rows;
  if (!store.query(sql, {value}, &rows, error)) return false;
  out->clear();
  for (const qev::db::Row& row : rows)
    out->push_back({number(row[0]), depth, number(row[1]), number(row[2]), number(row[3]), number(row[4])});
  return true;
}

}  // namespace

bool childrenOccupancy(qev::db::Connection& store, int parent, int childDepth, std::vector<Occupancy>* children,
                       std::string* error) {
  return occupancyWhere(store, "num_fnode", parent, childDepth, children, error);
}

bool nodeOccupancy(qev::db::Connection& store, int node, int depth, Occupancy* occupancy, std::string* error) {
  std::vector<Occupancy> found;
  if (!occupancyWhere(store, "num_node", node, depth, &found, error)) return false;
  *occupancy = found.empty() ? Occupancy{node, depth, 0, 0, 0, 0} : found[0];
  return true;
}

bool levelStats(qev::db::Connection& store, int node, int depth, std::vector<LevelStats>* levels,
                std::string* error) {
  levels->clear();
  for (int level = depth + 1; level <= kTubeDepth; ++level) {
    const int k = level - depth;
    const std::string at = "n" + std::to_string(k);
    const std::string occupied =
        level == kTubeDepth
            ? "(select count(*) from sample_info s where s.num_node = " + at + ".num_node and s.num_deleted = 0)"
            : "(case when exists (select 1 from container_node c where c.num_fnode = " + at +
                  ".num_node) then 1 else 0 end)";
    const std::string sql = "select count(*), sum(" + occupied + ") from " + chain(1, k, "join") +
                            " where n1.num_fnode = ?";
    qev::db::Rows rows;
    if (!store.query(sql, {node}, &rows, error)) return false;
    const LevelStats stats{level, rows.empty() ? 0 : number(rows[0][0]), rows.empty() ? 0 : number(rows[0][1])};
    levels->push_back(stats);
    if (stats.positions == 0) break;
  }
  return true;
}

bool freeTubes(qev::db::Connection& store, int node, int depth, int count, std::vector<int>* tubes,
               std::string* error) {
  tubes->clear();
  if (count <= 0 || depth > kTubeDepth) return true;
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
    if (!store.query(freeAt, {box}, &rows, error)) return false;
    for (const qev::db::Row& row : rows) {
      tubes->push_back(number(row[0]));
      if (static_cast<int>(tubes->size()) >= count) return true;
    }
  }
  return true;
}

// ---- colours -------------------------------------------------------------------

namespace {

constexpr QevColour kPaleGreen = 0x00E0F0E0;  // empty
constexpr QevColour kGrey = 0x00D0D0D0;       // nothing laid out down to tubes
constexpr QevColour kAmber = 0x0050D0F8;      // partly filled
constexpr QevColour kRed = 0x004848E0;        // full
constexpr QevColour kOrange = 0x003C9CF0;     // a sample stored
constexpr QevColour kBlue = 0x00E0A050;       // a sample waiting to go out
constexpr QevColour kViolet = 0x00C080B0;     // a sample in another state
constexpr QevColour kPaleBlue = 0x00F0D8B0;   // laid out

}  // namespace

Fill fillOf(const Occupancy& o) {
  if (o.positions == 0) return Fill::kNoTubes;
  if (o.occupied == 0) return Fill::kEmpty;
  return o.occupied >= o.positions ? Fill::kFull : Fill::kPartly;
}

QevColour emptyCellColour() { return kPaleGreen; }

QevColour occupancyColour(const Occupancy& o, int32_t showType) {
  if (showType == kShowLayout) {
    if (o.depth >= kTubeDepth) return o.occupied > 0 ? kOrange : kPaleGreen;
    return o.children > 0 ? kPaleBlue : kPaleGreen;
  }
  if (o.depth >= kTubeDepth) {
    if (o.occupied == 0) return kPaleGreen;
    return o.state == 1 ? kOrange : o.state == 2 ? kBlue : kViolet;
  }
  switch (fillOf(o)) {
    case Fill::kNoTubes: return kGrey;
    case Fill::kEmpty: return kPaleGreen;
    case Fill::kPartly: return kAmber;
    case Fill::kFull: return kRed;
  }
  return kGrey;
}

std::vector<LegendEntry> legendOf(int32_t showType, bool tubes) {
  if (showType == kShowLayout)
    return tubes ? std::vector<LegendEntry>{{kPaleGreen, "free"}, {kOrange, "holds a sample"}}
                 : std::vector<LegendEntry>{{kPaleGreen, "not laid out"}, {kPaleBlue, "laid out"}};
  if (tubes)
    return {{kPaleGreen, "free"}, {kOrange, "sample stored"}, {kBlue, "sample to go out"}, {kViolet, "other state"}};
  return {{kGrey, "no tubes"}, {kPaleGreen, "empty"}, {kAmber, "partly filled"}, {kRed, "full"}};
}

void drawLegend(QevSurface* surface, int32_t width, int32_t height, const std::vector<LegendEntry>& legend) {
  if (surface == nullptr || legend.empty()) return;
  constexpr int32_t kRow = 18, kSwatch = 12, kPad = 6;
  int32_t textWidth = 0;
  for (const LegendEntry& entry : legend) {
    int32_t w = 0, h = 0;
    qev_get_text_extent(surface, entry.text, static_cast<int32_t>(std::strlen(entry.text)), &w, &h);
    textWidth = std::max(textWidth, w);
  }
  const int32_t boxWidth = kPad + kSwatch + kPad + textWidth + kPad;
  const int32_t boxHeight = kPad + kRow * static_cast<int32_t>(legend.size()) + kPad - (kRow - kSwatch);
  const int32_t left = kPad, top = height - boxHeight - kPad;
  if (top < 0 || boxWidth + 2 * kPad > width) return;

  QevObject* frame = qev_pen_create(QEV_PS_SOLID, 1, 0x00000000);
  QevObject* oldPen = qev_select_object(surface, frame);
  QevObject* oldBrush = qev_select_object(surface, qev_stock_object(QEV_WHITE_BRUSH));
  qev_rectangle(surface, left, top, left + boxWidth, top + boxHeight);
  const int32_t oldMode = qev_set_bk_mode(surface, QEV_TRANSPARENT);
  const QevColour oldText = qev_set_text_colour(surface, 0x00000000);
  int32_t y = top + kPad;
  for (const LegendEntry& entry : legend) {
    QevObject* fill = qev_brush_create_solid(entry.colour);
    QevObject* previous = qev_select_object(surface, fill);
    qev_rectangle(surface, left + kPad, y, left + kPad + kSwatch, y + kSwatch);
    qev_select_object(surface, previous);
    qev_delete_object(fill);
    int32_t w = 0, h = 0;
    qev_get_text_extent(surface, entry.text, static_cast<int32_t>(std::strlen(entry.text)), &w, &h);
    qev_text_out(surface, left + 2 * kPad + kSwatch, y + (kSwatch - h) / 2, entry.text,
                 static_cast<int32_t>(std::strlen(entry.text)));
    y += kRow;
  }
  qev_set_text_colour(surface, oldText);
  qev_set_bk_mode(surface, oldMode);
  qev_select_object(surface, oldBrush);
  qev_select_object(surface, oldPen);
  qev_delete_object(frame);
}

bool DrawingColours::colour(qev::db::Connection& store, int node, int32_t showType, QevColour* colour,
                            std::string* error) {
  if (node == 0) {
    *colour = emptyCellColour();
    return true;
  }
  if (auto found = known_.find(node); found != known_.end()) {
    *colour = occupancyColour(found->second, showType);
    return true;
  }
  std::optional<int> parent;
  if (!parentOf(store, node, &parent, error)) return false;
  if (!parent) {
    // A cell's node that has no row: coloured as empty.
    *colour = emptyCellColour();
    return true;
  }
  // A top-level node stands at depth 0, any other one below its parent.
  int depth = 0;
  if (*parent != 0) {
    if (!depthOf(store, *parent, &depth, error)) return false;
    ++depth;
  }
  if (!caching_ || *parent == 0) {
    Occupancy occupancy;
    if (!nodeOccupancy(store, node, depth, &occupancy, error)) return false;
    *colour = occupancyColour(occupancy, showType);
    return true;
  }
  std::vector<Occupancy> siblings;
  if (!childrenOccupancy(store, *parent, depth, &siblings, error)) return false;
  Occupancy self{node, depth, 0, 0, 0, 0};
  for (const Occupancy& o : siblings) {
    known_[o.node] = o;
    if (o.node == node) self = o;
  }
  *colour = occupancyColour(self, showType);
  return true;
}

}  // namespace qevstore
