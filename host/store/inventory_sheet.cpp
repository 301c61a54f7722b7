// The inventory sheet of a container: what it holds read from the store,
// its map drawn from its node type, the samples' table printed by
// printSheet.
#include "host/store/inventory_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "host/store/occupancy.h"
#include "host/store/paths.h"
#include "host/store/rights.h"
#include "host/store/rights_below.h"
#include "host/store/row_values.h"
#include "host/store/store_text.h"

namespace qevstore {
namespace {

// Builds a one-container sheet in a single pass from store to page. printInventorySheet finds the
// container's path and checks the user's right, then reads its contents once; the map cells, the
// counts and the table all draw on those rows, filtered by the same RightsBelow. The map is kept
// as a list of cells in the node type's own coordinates, and drawMap scales them to the page only
// when writeSheet calls back for the drawing. Text stays in the store's encoding while paths are
// compared and becomes UTF-8 on its way into the sheet.
constexpr double kPi = 3.14159265358979323846;
// History rows are read for this many samples a query.
constexpr size_t kSamplesPerQuery = 400;

// When each sample came to where it is now: the time of its last history
// row (put or move) whose target is its present position, to the minute.
bool arrivals(qev::db::Connection& store, const std::vector<ContentRow>& rows, std::map<int, std::string>* out,
              std::string* error) {
  // Keyed by sample so that the ids can be walked in batches and each history row checked against
  // the sample's present node. 1000 samples take three queries, of 400, 400 and 200; none at all
  // take no query.
  std::map<int, int> nodeOf;  // sample -> its position
  for (const ContentRow& row : rows)
    if (row.sample) nodeOf[row.sample->id] = row.node;
  auto next = nodeOf.begin();
  while (next != nodeOf.end()) {
    std::string ids;
    for (size_t n = 0; n < kSamplesPerQuery && next != nodeOf.end(); ++n, ++next)
      ids += (ids.empty() ? "" : ", ") + std::to_string(next->first);
    qev::db::Rows found;
    if (!store.query("select num_sample, num_to, dat_when from sample_history where num_sample in (" + ids +
                         ") and chr_action in ('put', 'move') order by num_seq",
                     &found, error))
      return false;
    for (const qev::db::Row& r : found) {
      const int sample = number(r[0]);
      const auto at = nodeOf.find(sample);
      // Rows come in num_seq order, so a later match overwrites an earlier one and the last
      // arrival stands. A sample moved from A1 to B1 and back to A1 shows its return, not its
      // first put. A sample without a matching row gets no entry.
      if (at != nodeOf.end() && at->second == number(r[1])) (*out)[sample] = r[2].value_or("").substr(0, 16);
    }
  }
  return true;
}

// One position of the map: its element, label and what it holds.
struct MapCell {
  NodeTypeElement element;
  std::string label;     // UTF-8
  std::string note;      // under the label: a tube's sample number, a container's fill ("62/81")
  double fill = 0;       // 0 white (empty) .. 1 full; below 0: nothing below it
  bool leaving = false;  // a tube whose sample is to go out: a darker grey
};

struct Bounds {
  // Starts inside out, so the first point added sets all four sides. Without any point, width and
  // height stay negative, which drawMap takes as nothing to draw.
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  void add(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// In a sector, (x1, y1) is the centre and (x0, y0) and (x2, y2) are the ends of its arc. In a
// rectangle, (x0, y0) and (x1, y1) are opposite corners.
double radiusOf(const NodeTypeElement& e) { return std::hypot(e.x0 - e.x1, e.y0 - e.y1); }

Bounds boundsOf(const std::vector<MapCell>& cells, bool sectors) {
  Bounds b;
  for (const MapCell& c : cells) {
    const NodeTypeElement& e = c.element;
    if (sectors) {
      // The full circle around the centre is counted, however narrow the sector, because an arc
      // can bulge beyond its two end points.
      const double r = radiusOf(e);
      b.add(e.x1 - r, e.y1 - r);
      b.add(e.x1 + r, e.y1 + r);
    } else {
      b.add(e.x0, e.y0);
      b.add(e.x1, e.y1);
    }
  }
  return b;
}

// The grey of a cell: white when empty, darker the fuller (light enough for
// its text to stay legible); a paler grey for a position with nothing laid
// out below it.
void fillCell(cairo_t* cr, double fill, bool leaving) {
  // An empty cell gives 1, a full one 0.7, and 62 of 81 about 0.77. Leaving overrides the fill,
  // and a negative fill gives the pale 0.94.
  const double grey = leaving ? 0.5 : fill < 0 ? 0.94 : 1 - 0.3 * fill;
  cairo_set_source_rgb(cr, grey, grey, grey);
  // Needs the cell's outline as the current path. The fill must preserve it for the stroke, which
  // then clears it for the next cell.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_stroke(cr);
}

// The label and the note, centred on (x, y), within width.
void labelAt(cairo_t* cr, const MapCell& cell, double x, double y, double width, double height) {
  // Length is in bytes, so text with multi-byte characters is set somewhat smaller than it need
  // be. The minimum of 2 keeps one-character labels from growing larger than two-character ones.
  const size_t longest = std::max<size_t>({cell.label.size(), cell.note.size(), 2});
  // The tighter of height and width decides. A cell 20 high and 30 wide with "A1" over "62/81"
  // gives min(20 / 2.8, 30 / 3.1), about 7.1 points.
  const double size =
      std::clamp(std::min(height / (cell.note.empty() ? 1.6 : 2.8), width / (longest * 0.62)), 2.5, 10.0);
  const double line = textLineHeight(cr, size);
  const double lines = cell.note.empty() ? 1 : 2;
  double top = y - line * lines / 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  drawText(cr, cell.label, x - width / 2, top, width, size, true, TextAlign::kCentre);
  if (!cell.note.empty())
    drawText(cr, cell.note, x - width / 2, top + line, width, size * 0.9, false, TextAlign::kCentre);
}

void drawMap(cairo_t* cr, const std::vector<MapCell>& cells, bool sectors, double x, double y, double width,
             double height) {
  if (cells.empty()) return;
  const Bounds b = boundsOf(cells, sectors);
  if (b.width() <= 0 || b.height() <= 0) return;
  // One scale for both directions keeps circles round; the direction with room to spare is
  // centred.
  const double s = std::min(width / b.width(), height / b.height());
  // This is where coordinate 0 falls, not the map's edge, hence the subtraction of b.left. With x
  // 0, width 100, scale 1 and bounds 10 to 60, left is 15 and the map spans 25 to 75.
  const double left = x + (width - b.width() * s) / 2 - b.left * s;
  const double top = y + (height - b.height() * s) / 2 - b.top * s;
  const auto px = [&](double u) { return left + u * s; };
  const auto py = [&](double u) { return top + u * s; };
  cairo_set_line_width(cr, 0.6);
  for (const MapCell& c : cells) {
    const NodeTypeElement& e = c.element;
    if (!sectors) {
      // Either may be negative when the corners are given in the other order, so the label gets
      // absolute sizes while the centre still comes out right.
      const double w = (e.x1 - e.x0) * s, h = (e.y1 - e.y0) * s;
      cairo_rectangle(cr, px(e.x0), py(e.y0), w, h);
      fillCell(cr, c.fill, c.leaving);
      labelAt(cr, c, px(e.x0) + w / 2, py(e.y0) + h / 2, std::abs(w) * 0.92, std::abs(h));
      continue;
    }
    // A sector runs counter-clockwise on the page from its first arc end to
    // its second: Cairo's angles grow clockwise with y pointing down.
    const double r = radiusOf(e) * s;
    const double a0 = std::atan2(e.y0 - e.y1, e.x0 - e.x1), a1 = std::atan2(e.y2 - e.y1, e.x2 - e.x1);
    // Brought into the range above 0 up to a full turn. From 0 to a quarter turn the difference is
    // negative and becomes three quarters; arc ends that coincide give a whole circle.
    double sweep = a0 - a1;
    while (sweep <= 0) sweep += 2 * kPi;
    // Starting at the centre makes Cairo join it to the start of the arc, and closing the path
    // draws the second straight side.
    cairo_move_to(cr, px(e.x1), py(e.y1));
    cairo_arc_negative(cr, px(e.x1), py(e.y1), r, a0, a0 - sweep);
    cairo_close_path(cr);
    fillCell(cr, c.fill, c.leaving);
    const double middle = a0 - sweep / 2, at = r * 0.68;
    // The room for text is the chord at the label's distance from the centre, at most 0.6 of the
    // radius: 30 degrees gives about 0.35 r, 90 degrees reaches the cap. Sweeps beyond a half turn
    // count as one, since the sine would shrink again towards 0 for a full circle.
    const double chord = std::min(2 * at * std::sin(std::min(sweep, kPi) / 2), r * 0.6);
    labelAt(cr, c, px(e.x1) + at * std::cos(middle), py(e.y1) + at * std::sin(middle), chord * 0.95, r * 0.4);
  }
}

// With base "T1/R01", "T1/R01/B01/A1" becomes "B01/A1". A path that does not start with base, or
// has nothing after it, comes back whole.
std::string placeBelow(const std::string& path, const std::string& base) {
  return path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 ? path.substr(base.size() + 1) : path;
}

}  // namespace

std::string sampleStateName(int state) {
  if (state == kSampleStored) return "stored";
  if (state == kSampleLeaving) return "to go out";
  return "state " + std::to_string(state);
}

// Both the table's lines and its column heads are built by walking this list, so they stay in
// step. It is built once, and the reference stays valid between calls.
const std::vector<SampleColumn>& sampleColumns() {
  static const std::vector<SampleColumn> columns = {
      {"position", 1.6, false, [](const SheetSample& s) { return s.place; }},
      {"sample", 1.0, true, [](const SheetSample& s) { return std::to_string(s.sample.id); }},
      {"name", 3.0, false, [](const SheetSample& s) { return s.sample.name; }},
      {"bar code", 2.0, false, [](const SheetSample& s) { return s.sample.code; }},
      {"state", 1.2, false, [](const SheetSample& s) { return sampleStateName(s.sample.state); }},
      {"put in", 1.9, false, [](const SheetSample& s) { return s.putIn; }},
  };
  return columns;
}

bool printInventorySheet(qev::db::Connection& store, const std::string& home, int user, int node,
                         const PaperSize& paper, const std::string& output, std::string* error) {
  const StoreEncoding encoding = storeEncodingOf(home);
  const auto utf8 = [encoding](const std::string& text) { return storeToUtf8(text, encoding); };
  Paths paths(store, home);
  std::string path;
  int depth = 0;
  if (!paths.pathOf(node, &path, &depth, error)) return false;
  const std::string named = path + " (node " + std::to_string(node) + ")";
  if (depth >= kTubeDepth) {
    *error = named + " is a tube position: a sheet is printed of a tank, a rack or a box";
    return false;
  }
  // Comes before the contents are read, so a user without the right gets only this refusal.
  if (!requireRight(store, user, node, kRightSee, "see " + named, error)) return false;
  NodeRow row;
  if (!paths.row(node, &row, error)) return false;

  // Rows of the user's rights below the container hide what they do not let
  // the user see: from the table, the map and the counts.
  RightsBelow below;
  if (!below.read(store, paths, user, path, error)) return false;

  // The map: every position of the container's type, with what it holds.
  std::vector<MapCell> cells;
  bool sectors = false;
  std::vector<ContentRow> contents;
  if (!contentsOf(store, paths, node, &contents, error)) return false;
  if (!row.type.empty()) {
    const NodeType* type = paths.types().get(row.type, error);
    if (type == nullptr) return false;
    // Shape 1 is drawn as rectangles, every other shape as sectors.
    sectors = type->shape != 1;
    qev::db::Rows children;
    if (!store.query("select num_node, num_posinfnode from container_node where num_fnode = ?", {node}, &children,
                     error))
      return false;
    std::vector<Occupancy> occupancy;
    if (!childrenOccupancy(store, node, depth + 1, &occupancy, error)) return false;
    std::map<int, int> childAt;  // position -> node
    for (const qev::db::Row& r : children) childAt[number(r[1])] = number(r[0]);
    std::map<int, Occupancy> byNode;
    for (const Occupancy& o : occupancy) byNode[o.node] = o;
    // The pointers lead into contents, which must not be changed while this map is in use.
    std::map<int, const Sample*> sampleAt;  // tube -> its sample
    for (const ContentRow& c : contents)
      if (c.sample) sampleAt[c.node] = &*c.sample;
    for (size_t i = 0; i < type->elements.size(); ++i) {
      const std::string label = positionLabel(*type, static_cast<int>(i) + 1);
      // Fill -1 and an empty note remain for a position with no child node. Elements count from 0,
      // positions from 1.
      MapCell cell{type->elements[i], utf8(label), "", -1};
      const auto child = childAt.find(static_cast<int>(i) + 1);
      // A hidden child keeps its place and outline but shows neither fill nor number.
      if (child != childAt.end() && !below.visible(path + "/" + label)) {
        cell.note = "hidden";
      } else if (child != childAt.end()) {
        const Occupancy& o = byNode[child->second];
        if (depth + 1 == kTubeDepth) {
          const auto sample = sampleAt.find(child->second);
          cell.fill = sample != sampleAt.end() ? 1 : 0;
          if (sample != sampleAt.end()) {
            cell.note = std::to_string(sample->second->id);
            cell.leaving = sample->second->state == kSampleLeaving;
          }
        } else {
          int tubes = o.positions, held = o.occupied;
          // A right below the child hides some of its tubes: count what is left.
          if (below.restrictsInside(path + "/" + label)) {
            // The closing slash keeps "T1/B1" from also counting the tubes of "T1/B10".
            const std::string inside = path + "/" + label + "/";
            tubes = held = 0;
            for (const ContentRow& c : contents)
              if (c.path.compare(0, inside.size(), inside) == 0 && below.visible(c.path)) {
                ++tubes;
                held += c.sample ? 1 : 0;
              }
          }
          // With no tube position to count, the cell stays at -1, which also avoids dividing by 0.
          if (tubes > 0) {
            cell.fill = static_cast<double>(held) / tubes;
            cell.note = std::to_string(held) + "/" + std::to_string(tubes);
          }
        }
      }
      cells.push_back(std::move(cell));
    }
  }

  std::map<int, std::string> putIn;
  if (!arrivals(store, contents, &putIn, error)) return false;
  std::vector<std::vector<std::string>> table;
  // Hidden positions stay out of both other counts. Of 81 positions with 9 hidden and 62 visible
  // samples, the header says 62 of 72, 10 free, and 9 left out.
  int positions = 0, occupied = 0, hidden = 0;
  for (const ContentRow& c : contents) {
    if (!below.empty() && !below.visible(c.path)) {
      ++hidden;
      continue;
    }
    ++positions;
    if (!c.sample) continue;
    ++occupied;
    // A sample without an arrival gets an empty time here, so its "put in" column stays blank.
    const SheetSample sample{placeBelow(c.path, path), c.path, *c.sample, putIn[c.sample->id]};
    std::vector<std::string> line;
    for (const SampleColumn& column : sampleColumns()) line.push_back(utf8(column.text(sample)));
    table.push_back(std::move(line));
  }

  SheetHeader header;
  const std::string kind = depthName(depth);
  header.title = "Inventory of " + kind + " " + utf8(path);
  header.lines.push_back("printed " + printedNow() + " by user " + std::to_string(user) + "; node " +
                         std::to_string(node) +
                         (row.type.empty() ? ", nothing laid out" : ", node type " + utf8(row.type)));
  header.lines.push_back(std::to_string(occupied) + " of " + std::to_string(positions) +
                         " tube positions hold samples, " + std::to_string(positions - occupied) + " free");
  if (hidden > 0)
    header.lines.push_back(
        std::to_string(hidden) +
        (hidden == 1 ? " tube position below is left out: user " : " tube positions below are left out: user ") +
        std::to_string(user) + (hidden == 1 ? " may not see it" : " may not see them"));
  if (!cells.empty())
    header.lines.push_back(
        depth + 1 == kTubeDepth
            ? "map: grey positions hold the sample of the number in them, dark grey ones a sample to go out"
            : "map: samples / tube positions in each; the darker, the fuller");

  SheetDrawing drawing;
  if (!cells.empty()) {
    const Bounds b = boundsOf(cells, sectors);
    const double width = paper.width - 2 * kSheetMargin;
    // Keeps the map's proportions at full width, but takes at most half the page's height; drawMap
    // then centres the narrower map.
    drawing.height = std::min(width * b.height() / std::max(b.width(), 1.0), paper.height * 0.5);
    // Holds cells by reference, so the drawing must not be called after this function has
    // returned.
    drawing.draw = [&cells, sectors](cairo_t* cr, double x, double y, double w, double h) {
      drawMap(cr, cells, sectors, x, y, w, h);
    };
  }
  std::vector<SheetColumn> columns;
  for (const SampleColumn& c : sampleColumns()) columns.push_back({c.title, c.share, c.right});

  return writeSheet(output, paper, header, drawing, columns, table, error);
}

}  // namespace qevstore
