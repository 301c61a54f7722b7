// What qevstore gui tells about positions: their paths, the details pane,
// the search box, the tooltip, the legend of the colours, the views' aspect
// ratios, and the periodic check for changes that other users make.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/gui/application.h"
#include "host/store/host_context.h"
#include "host/store/legend.h"
#include "host/store/occupancy.h"
#include "host/store/paths.h"
#include "host/store/rights.h"
#include "host/store/sample_record.h"
#include "host/store/samples.h"
#include "host/store/store_text.h"

namespace qevstore {
namespace {

// Turns node numbers into texts and user input into node numbers by asking the store, and hands
// the results to the window and the event log. A successful search yields one node, which
// showPosition selects down the chain of views before updateDetails fills the pane; a mouse point
// goes through positionAt to a child node for the tooltip. Node 0 stands for no position. Plug-in
// calls can let GTK run, so search, tooltipAt and checkStore look at calls_ first and wait or give
// up. rememberStamp takes the baseline stamp_ that checkStore compares with.
constexpr int kMaxDepth = 16;

const char* stateName(int state) {
  switch (state) {
    case 1: return "in store";
    case 2: return "waiting to go out";
    default: return "not counted as present";
  }
}

// True for an empty text as well as for one of spaces only; a tab counts as content here, unlike
// in trimmed.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The empty text is refused, and so is a sign: "-5" is not a number here.
bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// How much of the picture the plug-in blends over a drawing, of 255.
constexpr int kOverlayOpacity = 100;

// c (0x00BBGGRR) under the picture's tone at the overlay's opacity.
uint32_t blendUnder(uint32_t c, uint32_t under) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int a = (c >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    out |= static_cast<uint32_t>((a * (255 - kOverlayOpacity) + b * kOverlayOpacity + 127) / 255) << shift;
  }
  return out;
}

// The fields of a sample's lab record that are set, as a label and a
// value each, in the order recordFields() lists them, the lab's own last.
std::vector<std::pair<std::string, std::string>> recordLines(qev::db::Connection& store, int sample) {
  std::vector<std::pair<std::string, std::string>> lines;
  SampleRecord record;
  std::string error;
  if (!readSampleRecord(store, sample, &record, &error)) return {{"Record", "cannot be read: " + error}};
  for (const RecordField& f : recordFields()) {
    if (f.kind == RecordField::kUnit || (record.*f.member).empty()) continue;
    std::string label = f.label;
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    const std::string value = f.kind == RecordField::kVolume ? volumeText(record) : record.*f.member;
    lines.push_back({label, fromCodePage(value.c_str())});
  }
  for (const auto& [key, value] : record.userFields)
    lines.push_back({fromCodePage(key.c_str()), fromCodePage(value.c_str())});
  return lines;
}

}  // namespace

std::string GuiApp::positionPath(int node) {
  if (node <= 0) return std::string();
  Paths paths(reads(), session_.home());
  std::string path, error;
  if (!paths.pathOf(node, &path, nullptr, &error)) return "node " + std::to_string(node);
  return fromCodePage(path.c_str());
}

int GuiApp::nodeOfPath(const std::string& path, std::string* why) {
  Paths paths(reads(), session_.home());
  int node = 0;
  std::string error;
  if (!paths.resolve(utf8ToStore(path, context().encoding), &node, nullptr, &error)) {
    *why = fromCodePage(error.c_str());
    return 0;
  }
  return node;
}

// The views from the tank down show the ancestors of node, each with the
// next one selected, and node itself selected in its view.
void GuiApp::showPosition(int node) {
  std::vector<int> chain;  // from the top-level node down to node
  std::string error;
  for (int at = node; at > 0 && chain.size() < kMaxDepth;) {
    chain.insert(chain.begin(), at);
    std::optional<int> parent;
    if (!parentOf(reads(), at, &parent, &error)) {
      fail(error);
      return;
    }
    if (!parent) return;
    at = *parent;
  }
  if (chain.empty()) return;
  if (window_->view(0).node() != chain[0]) {
    showNode(window_->view(0), chain[0]);
    for (int v = 1; v < 3; ++v) showNode(window_->view(v), 0);
  }
  GuiView* last = &window_->view(0);
  for (size_t depth = 1; depth < chain.size() && depth <= 3; ++depth) {
    GuiView& view = window_->view(static_cast<int>(depth) - 1);
    if (!view.drawn || view.node() != chain[depth - 1]) break;
    {
      EntryCalls::Scope call(calls_);
      plugin_.qev_setcurnode(view.window(), chain[depth], 0, 0);
    }
    redraw(view);
    active_ = &view;
    followSelection(view);
    last = &view;
  }
  // The keyboard stays where it is: in the search box after a search.
  active_ = last;
  updateDetails(node);
  updateStatus();
}

// A path (it has a slash), a sample's number, or a bar code of a sample or
// of a container.
void GuiApp::search(const std::string& input) {
  const std::string text = trimmed(input);
  if (text.empty()) return;
  // Enter may come while an entry point draws and lets GTK run; the search
  // waits until it has returned.
  if (calls_.running() || dialogs_ != 0) {
    pendingSearch_ = text;
    if (searchSource_ == 0)
      searchSource_ = g_timeout_add(50, +[](gpointer user) -> gboolean {
        auto* self = static_cast<GuiApp*>(user);
        if (self->calls_.running() || self->dialogs_ != 0) return G_SOURCE_CONTINUE;
        self->searchSource_ = 0;
        const std::string query = self->pendingSearch_;
        self->pendingSearch_.clear();
        self->search(query);
        return G_SOURCE_REMOVE;
      }, this);
    return;
  }
  int node = 0;
  std::string how, why;
  std::optional<Sample> sample;
  std::string error;
  const std::string stored = utf8ToStore(text, context().encoding);
  if (text.find('/') != std::string::npos) {
    node = nodeOfPath(text, &why);
    how = "path";
  } else if (allDigits(text) && sampleById(reads(), std::atoi(text.c_str()), &sample, &error) && sample &&
             sample->present) {
    node = sample->node;
    how = "sample";
  } else if (sampleByCode(reads(), stored, &sample, &error) && sample && sample->present) {
    node = sample->node;
    how = "code";
  } else if (!containerWithCode(reads(), stored, &node, &error)) {
    fail(error);
    return;
  } else if (node != 0) {
    how = "code";
  } else if (allDigits(text)) {
    node = nodeOfPath(text, &why);
    how = "path";
  }
  if (node == 0 && text.find('/') == std::string::npos && searchSampleText(text, stored)) return;
  if (node == 0) {
    guiReport("not-found query=" + text + (why.empty() ? "" : " why=" + why));
    window_->setStatus("Nothing found for “" + text + "”" + (why.empty() ? "" : ": " + why));
    return;
  }
  // What a search finds is what the right to see that position shows.
  std::string refusal;
  if (!requireRight(session_.store(), session_.user(), node, kRightSee, "see node " + std::to_string(node),
                    &refusal)) {
    guiReport("refused query=" + text + ": " + fromCodePage(refusal.c_str()));
    window_->setStatus(fromCodePage(refusal.c_str()));
    return;
  }
  guiReport("found query=" + text + " by=" + how + " node=" + std::to_string(node) + " path=" + positionPath(node));
  showPosition(node);
}

// The samples in the store whose name, bar code or record holds text, as
// find --text finds them, without those where the user may not see: the
// first is shown, and several are listed under the search box to choose
// from. false when no sample has the text.
bool GuiApp::searchSampleText(const std::string& text, const std::string& stored) {
  constexpr int kListed = 20;
  std::vector<Sample> found;
  std::string error;
  if (!samplesWithText(reads(), stored, 10 * (kListed + 1), &found, &error)) {
    fail(error);
    return true;
  }
  std::vector<Sample> hits;
  int hidden = 0, away = 0;
  for (const Sample& sample : found) {
    Right right;
    if (!rightOf(session_.store(), session_.user(), sample.node, &right, &error)) {
      fail(error);
      return true;
    }
    if (right.level < kRightSee)
      ++hidden;
    else if (!sample.present)
      ++away;  // taken out: no position to show
    else if (static_cast<int>(hits.size()) < kListed)
      hits.push_back(sample);
  }
  if (found.empty()) return false;
  const std::string left = hidden == 0 ? std::string()
                                       : std::to_string(hidden) + (hidden == 1 ? " sample" : " samples") +
                                             " where you may not see left out";
  if (hits.empty()) {
    const std::string why = away > 0 ? std::to_string(away) + (away == 1 ? " sample" : " samples") + " with “" +
                                           text + "” " + (away == 1 ? "is" : "are") + " taken out of the store"
                                     : "";
    guiReport("not-found query=" + text + " by=text hidden=" + std::to_string(hidden) +
              " away=" + std::to_string(away));
    window_->setStatus("No sample in the store has “" + text + "”" +
                       (why.empty() && left.empty() ? std::string()
                                                    : ": " + why + (why.empty() || left.empty() ? "" : "; ") + left));
    return true;
  }
  guiReport("found query=" + text + " by=text count=" + std::to_string(hits.size()) +
            " hidden=" + std::to_string(hidden) + " node=" + std::to_string(hits.front().node) +
            " path=" + positionPath(hits.front().node));
  showPosition(hits.front().node);
  window_->setStatus(std::to_string(hits.size()) + (hits.size() == 1 ? " sample has “" : " samples have “") + text +
                     "”" + (left.empty() ? "" : "; " + left));
  if (hits.size() > 1) listHits(hits);
  return true;
}

// A popover under the search box with one row per sample found; a click
// (or Enter) on a row shows that sample's position.
void GuiApp::listHits(const std::vector<Sample>& hits) {
  if (hits_ != nullptr) gtk_widget_destroy(hits_);
  hits_ = gtk_popover_new(window_->searchEntry());
  g_signal_connect(hits_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GuiApp*>(self)->hits_ = nullptr;
                   }),
                   this);
  GtkWidget* list = gtk_list_box_new();
  std::string reported;
  for (const Sample& sample : hits) {
    const std::string path = positionPath(sample.node);
    const std::string line = "sample " + std::to_string(sample.id) +
                             (sample.name.empty() ? "" : "  " + fromCodePage(sample.name.c_str())) +
                             (sample.code.empty() ? "" : "  (" + fromCodePage(sample.code.c_str()) + ")") + "  at " +
                             path;
    GtkWidget* row = appendListRow(list, line);
    g_object_set_data(G_OBJECT(row), "node", GINT_TO_POINTER(sample.node));
    reported += (reported.empty() ? "" : ",") + path;
  }
  g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer self) {
                     auto* app = static_cast<GuiApp*>(self);
                     const int node = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), "node"));
                     gtk_popover_popdown(GTK_POPOVER(app->hits_));
                     guiReport("hit chosen node=" + std::to_string(node) + " path=" + app->positionPath(node));
                     app->showPosition(node);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(hits_), list);
  gtk_widget_show_all(list);
  gtk_popover_popup(GTK_POPOVER(hits_));
  // The keyboard goes to the list: arrows choose, Enter shows, Esc closes.
  gtk_widget_grab_focus(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0)));
  guiReport("hits count=" + std::to_string(hits.size()) + " paths=" + reported);
}

void GuiApp::updateDetails(int node) {
  if (!window_) return;
  detailsNode_ = node;
  std::vector<std::pair<std::string, std::string>> lines;
  std::optional<PositionRow> row;
  std::string unread;
  if (node > 0) {
    std::string refusal;
    if (!requireRight(session_.store(), session_.user(), node, kRightSee, "see node " + std::to_string(node),
                      &refusal)) {
      window_->setDetails({{"", fromCodePage(refusal.c_str())}});
      return;
    }
  }
  if (node > 0 && !positionRow(reads(), node, &row, &unread)) fail(unread);
  if (!row) {
    window_->setFill(0, 0);
    window_->setDetails({{"", "Select a position to see what it holds."}});
    return;
  }
  const std::string path = positionPath(node);
  lines.push_back({"Path", path});
  lines.push_back({"Node", std::to_string(node)});
  if (!blank(row->name)) lines.push_back({"Name", fromCodePage(row->name.c_str())});
  if (!blank(row->code)) lines.push_back({"Bar code", fromCodePage(row->code.c_str())});
  int children = 0;
  if (!childCount(reads(), node, &children, &unread)) {
    fail(unread);
    return;
  }
  if (!blank(row->layoutType) || children > 0)
    lines.push_back({"Layout", fromCodePage(trimmed(row->layoutType).c_str()) + ", " + std::to_string(children) +
                                   " positions"});
  // How full a container is: its tube positions and the samples in them.
  Occupancy fill;
  int depth = 0;
  const bool container = children > 0 && depthOf(session_.store(), node, &depth, &unread) &&
                         nodeOccupancy(session_.store(), node, depth, &fill, &unread) && fill.positions > 0;
  window_->setFill(container ? fill.occupied : 0, container ? fill.positions : 0);
  if (container)
    lines.push_back({"Filled", std::to_string(fill.occupied) + "/" + std::to_string(fill.positions) + " (" +
                                   std::to_string(fill.occupied * 100 / fill.positions) + " %), " +
                                   std::to_string(fill.positions - fill.occupied) + " free"});
  if (!row->modified.empty()) lines.push_back({"Changed", row->modified});
  std::optional<Sample> sample;
  std::string error;
  if (sampleAt(reads(), node, &sample, &error) && sample) {
    lines.push_back({"Sample", std::to_string(sample->id)});
    if (!sample->name.empty()) lines.push_back({"Sample name", fromCodePage(sample->name.c_str())});
    if (!sample->code.empty()) lines.push_back({"Sample code", fromCodePage(sample->code.c_str())});
    lines.push_back({"State", std::to_string(sample->state) + " (" + stateName(sample->state) + ")"});
    for (auto& line : recordLines(reads(), sample->id)) lines.push_back(std::move(line));
    std::vector<SampleEvent> events;
    if (sampleHistory(reads(), sample->id, &events, &error))
      for (const SampleEvent& e : events)
        lines.push_back({e.action == "put" ? "Put in" : e.action == "take" ? "Taken out" : "Moved",
                         e.when + "  by user " + std::to_string(e.user) +
                             (e.action == "move" ? "  from " + fromCodePage(e.fromPath.c_str()) : "")});
  } else if (children == 0) {
    lines.push_back({"", "No sample here."});
  }
  window_->setDetails(lines);
  guiReport("details node=" + std::to_string(node) + " path=" + path +
            (container ? " fill=" + std::to_string(fill.occupied) + "/" + std::to_string(fill.positions) : "") +
            " samples=" + std::to_string(sample ? 1 : 0) +
            (sample ? " sample=" + std::to_string(sample->id) + " code=" + fromCodePage(sample->code.c_str()) : ""));
}

bool GuiApp::positionAt(GuiView& view, int x, int y, int* node, std::string* error) {
  *node = 0;
  if (!view.drawn) return true;
  auto shown = shownChildren_.find(view.view());
  if (shown == shownChildren_.end()) return true;
  std::optional<PositionRow> row;
  if (!positionRow(reads(), view.node(), &row, error)) return false;
  if (!row) return true;
  std::string ignored;
  const NodeType* layout = types_.get(trimmed(row->layoutType), &ignored);
  if (layout == nullptr) return true;
  const ViewRectangle rect =
      viewRectangle(session_.home(), pictureMode_, view.view(), view.pictureWidth(), view.pictureHeight());
  const int element = elementAt(*layout, rect.toPictureX(x), rect.toPictureY(y));
  if (element < 0) return true;
  for (const ChildPosition& child : shown->second)
    if (child.position == element + 1) {
      *node = child.node;
      break;
    }
  return true;
}

bool GuiApp::tooltipAt(GuiView& view, int x, int y, std::string* text) {
  if (calls_.running()) return false;
  // A store that cannot be read is named in the tooltip itself: a hover is
  // no place for a message box.
  std::string unread;
  auto unreadable = [&] {
    *text = "The store cannot be read: " + unread;
    guiReport("error text=" + unread);
    return true;
  };
  int node = 0;
  if (!positionAt(view, x, y, &node, &unread)) return unreadable();
  if (node == 0) return false;
  *text = positionPath(node) + "  (node " + std::to_string(node) + ")";
  std::optional<PositionRow> row;
  if (!positionRow(reads(), node, &row, &unread)) return unreadable();
  if (row && !blank(row->name)) *text += "\n" + fromCodePage(row->name.c_str());
  std::optional<Sample> sample;
  std::string error;
  if (sampleAt(reads(), node, &sample, &error) && sample)
    *text += "\nsample " + std::to_string(sample->id) +
             (sample->name.empty() ? "" : ": " + fromCodePage(sample->name.c_str())) +
             (sample->code.empty() ? "" : " (" + fromCodePage(sample->code.c_str()) + ")") + ", " +
             stateName(sample->state);
  if (sample)
    for (const auto& [label, value] : recordLines(reads(), sample->id)) *text += "\n" + label + ": " + value;
  int children = 0;
  if (!childCount(reads(), node, &children, &unread)) return unreadable();
  if (children > 0) *text += "\n" + std::to_string(children) + " positions";
  if (!sample && children == 0) *text += "\nempty";
  guiReport("tooltip view=" + std::to_string(view.view()) + " node=" + std::to_string(node) +
            " path=" + positionPath(node));
  return true;
}

// The legend of the show type in force: what the colours of containers
// (the tank and rack views) and of tubes (the box view) mean.
void GuiApp::updateLegend() {
  std::vector<std::pair<uint32_t, std::string>> entries, drawn;
  for (bool tubes : {false, true}) {
    // The plug-in lays the view's picture over the colours at its overlay's
    // opacity: the swatch shows the colour as that leaves it on the
    // picture's middle tone (racks and boxes on the rack view's, tubes on
    // the box view's).
    const uint32_t under = pictureTone(tubes ? 2 : 1);
    for (const LegendEntry& e : legendOf(colourScheme_, tubes)) {
      entries.emplace_back(e.colour, std::string(tubes ? "tube: " : "rack, box: ") + e.text);
      drawn.emplace_back(blendUnder(e.colour, under), entries.back().second);
    }
  }
  window_->setLegend(colourSchemeName(colourScheme_), drawn);
  guiReport("legend scheme=" + std::to_string(colourScheme_) + " name=" + colourSchemeName(colourScheme_) +
            " entries=" + std::to_string(entries.size()));
  for (const auto& e : entries) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", e.first & 0xFF, (e.first >> 8) & 0xFF, (e.first >> 16) & 0xFF);
    guiReport(std::string("legend entry colour=") + colour + " text=" + e.second);
  }
  for (const auto& e : drawn) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", e.first & 0xFF, (e.first >> 8) & 0xFF, (e.first >> 16) & 0xFF);
    guiReport(std::string("legend swatch colour=") + colour + " text=" + e.second);
  }
}

// The mean colour (0x00BBGGRR) of the part of view v's picture where the
// positions lie: the square of its shorter side from the left-top corner,
// sampled on a grid. Mid grey without a picture.
uint32_t GuiApp::pictureTone(int v) {
  const char letter = pictureMode_ == 2 ? 'H' : pictureMode_ == 3 ? 'G' : 'v';
  const std::string path = session_.home() + "/pic/qev_" + letter + std::to_string(v) + ".bmp";
  QevObject* picture = qev_bitmap_load(path.c_str());
  if (picture == nullptr) return 0x808080;
  int32_t w = 0, h = 0;
  qev_bitmap_get_size(picture, &w, &h);
  const int side = std::min(w, h);
  long long sum[3] = {0, 0, 0}, count = 0;
  constexpr int kGrid = 24;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      const uint32_t p = qev_bitmap_get_pixel(picture, side * (2 * i + 1) / (2 * kGrid), side * (2 * j + 1) / (2 * kGrid));
      if (p == 0xFFFFFFFFu) continue;
      for (int k = 0; k < 3; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
      ++count;
    }
  qev_delete_object(picture);
  if (count == 0) return 0x808080;
  return static_cast<uint32_t>(sum[0] / count) | static_cast<uint32_t>(sum[1] / count) << 8 |
         static_cast<uint32_t>(sum[2] / count) << 16;
}

// Each view keeps the aspect ratio of its background picture in the mode.
void GuiApp::updateAspects() {
  for (const auto& view : window_->views()) {
    const char letter = pictureMode_ == 2 ? 'H' : pictureMode_ == 3 ? 'G' : 'v';
    // In mode 3, a view numbered 1 takes its ratio from pic/qev_G1.bmp under the home directory.
    const std::string path = session_.home() + "/pic/qev_" + letter + std::to_string(view->view()) + ".bmp";
    QevObject* picture = qev_bitmap_load(path.c_str());
    // 4:3 is the ratio used when the picture cannot be loaded.
    int32_t w = 4, h = 3;
    if (picture != nullptr) {
      qev_bitmap_get_size(picture, &w, &h);
      // The bitmap was loaded only for its size and is released at once.
      qev_delete_object(picture);
    }
    view->setAspect(w, h);
  }
  window_->reportLayout();
}

void GuiApp::startWatch() {
  // The baseline is taken before the timer starts, and also when an interval of 0 or less turns
  // the watch off.
  rememberStamp();
  if (options_.watchSeconds <= 0) return;
  // The timer repeats with a bare pointer to this object, so it must be removed by watchSource_
  // before the object goes.
  watchSource_ = g_timeout_add_seconds(
      static_cast<guint>(options_.watchSeconds),
      +[](gpointer user) -> gboolean {
        static_cast<GuiApp*>(user)->checkStore();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GuiApp::rememberStamp() {
  const int tank = window_ ? window_->view(0).node() : 0;
  // A stamp that cannot be taken stays unread, unlike any stamp read: the
  // next check that reads one redraws.
  stamp_ = StoreStamp{};
  std::string error;
  if (tank > 0) storeStamp(reads(), tank, &stamp_, &error);
}

// Two cheap reads; only a change redraws, and then in full mode.
void GuiApp::checkStore() {
  if (calls_.running() || dialogs_ != 0 || !window_) return;
  for (const auto& view : window_->views())
    if (view->pressed) return;
  const int tank = window_->view(0).node();
  if (tank <= 0) return;
  // A check that cannot read the store waits for the next one.
  StoreStamp now;
  std::string error;
  if (!storeStamp(reads(), tank, &now, &error) || now == stamp_) return;
  guiReport("changed tank=" + std::to_string(tank) + " rows=" + std::to_string(now.rows) +
            " modified=" + now.modified);
  redrawAll();
  if (detailsNode_ > 0) updateDetails(detailsNode_);
}

}  // namespace qevstore
