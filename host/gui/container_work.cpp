// Whole containers in qevstore gui: a box's samples carried onto another
// box of the same layout, "Move contents to…" for a rack or a box, "Find
// room" drawing the places the plan ranks on the views, and the evacuation
// of the tank on show. The moves are the store library's container moves
// (host/store/container_move.h), run as sample commands under a new command
// id (host/store/sample_command.h); the places come from its plan
// (host/store/plan.h). The GUI writes no SQL of its own.
#include <gtk/gtk.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "host/gui/application.h"
#include "host/store/container_move.h"
#include "host/store/evacuation_report.h"
#include "host/store/host_context.h"
#include "host/store/occupancy.h"
#include "host/store/plan.h"
#include "host/store/sample_command.h"
#include "host/store/store_text.h"
#include "host/store/structure_lock.h"

namespace qevstore {
namespace {

constexpr int kRackDepth = 1, kBoxDepth = 2;
// The places the details pane lists and the views outline.
constexpr size_t kShownPlaces = 10;

const char* kindOf(int depth) { return depth == kRackDepth ? "rack" : "box"; }

// A dialog that asks one question, with Cancel and ok (the default).
GtkWidget* question(GtkWindow* parent, const std::string& title, const std::string& text, const char* ok) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, ok, GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

// The store's refusal without the command line's hint about --map, which
// the desktop program does not offer.
std::string refusalWords(const std::string& error) {
  std::string text = error;
  const size_t hint = text.find(" (--map");
  if (hint != std::string::npos) text.erase(hint, text.find(')', hint) + 1 - hint);
  return text;
}

}  // namespace

int GuiApp::containerTarget() {
  if (active_ == nullptr || !active_->drawn) return 0;
  return active_->reportedNode > 0 ? active_->reportedNode : 0;
}

std::string GuiApp::storePath(int node) { return utf8ToStore(positionPath(node), context().encoding); }

// What stands in the way of moving from's samples into to, in words; ""
// when nothing does. The plan names another layout, the positions in the
// way and a missing right.
std::string GuiApp::containerMoveRefusal(int from, int to) {
  ContainerMover mover(session_.store(), session_.home(), session_.user(), std::string());
  ContainerMovePlan plan;
  std::string error;
  if (!mover.plan(storePath(from), storePath(to), false, &plan, &error)) return fromCodePage(refusalWords(error).c_str());
  if (plan.refusalCount > 0) return fromCodePage(plan.refusalText().c_str());
  if (plan.moves.empty()) return positionPath(from) + " holds no samples";
  return std::string();
}

bool GuiApp::runContainerWork(const std::function<bool(const std::string& command, std::string* error)>& work,
                              std::string* command, std::string* error) {
  *command = newCommandId();
  CommandOutcome outcome;
  {
    // The views take no input while the command runs.
    EntryCalls::Scope call(calls_);
    outcome = runSampleCommand(session_, *command, [&](std::string* e) { return work(*command, e); }, error);
  }
  if (!outcome.done && outcome.unconfirmed)
    *error += "\nWhether it was made is not known yet: the standby did not confirm it. Redraw (F5) shows what the "
              "store holds.";
  return outcome.done;
}

void GuiApp::moveContainer(int from, int to) {
  const std::string source = storePath(from), target = storePath(to);
  ContainerMovePlan plan;
  std::string command, error;
  if (!runContainerWork(
          [&](const std::string& id, std::string* e) {
            ContainerMover mover(session_.store(), session_.home(), session_.user(), id);
            return mover.move(source, target, false, &plan, e);
          },
          &command, &error)) {
    sampleRefused("move", "Move", refusalWords(error));
    return;
  }
  clearProposals();
  const size_t n = plan.moves.size();
  sampleWorkDone("move",
                 "moved " + std::to_string(n) + " sample" + (n == 1 ? "" : "s") + " from " + source + " to " + target,
                 to);
}

// A rack lifted whole into an empty rack position (no layout) of another
// tank: its row takes that place, under the store's structure lock held
// alone, as qevstore move --structure does.
void GuiApp::liftRack(int rack, int slot) {
  const std::string source = storePath(rack), target = storePath(slot);
  std::string command, done, error;
  if (!session_.lockStructure(StructureLock::Mode::kExclusive, "move --structure", &error)) {
    sampleRefused("move", "Move", error);
    return;
  }
  const bool moved = runContainerWork(
      [&](const std::string& id, std::string* e) {
        ContainerMover mover(session_.store(), session_.home(), session_.user(), id);
        return mover.moveRack(source, target, &done, e);
      },
      &command, &error);
  session_.unlockStructure();
  if (!moved) {
    sampleRefused("move", "Move", error);
    return;
  }
  clearProposals();
  sampleWorkDone("move", done, slot);
}

// ---- carrying a rack or a box out of its view -----------------------------------

// Where a carry's pointer is: the view whose picture it is over and the
// position there.
struct GuiApp::CarryAim {
  GuiView* view = nullptr;  // nullptr: over no view's picture
  int x = 0, y = 0;         // in that view's picture
  int node = 0;             // the position under it, 0 for none
};

namespace {

bool inPicture(const GuiView& view, int x, int y) {
  return x >= 0 && y >= 0 && x < view.pictureWidth() && y < view.pictureHeight();
}

// A layout type as the store holds it, without its padding.
std::string layoutOf(const std::optional<PositionRow>& row) {
  std::string type = row ? row->layoutType : std::string();
  type.erase(type.find_last_not_of(' ') + 1);
  return type;
}

std::string samplesText(int count) { return std::to_string(count) + " sample" + (count == 1 ? "" : "s"); }

}  // namespace

// The view keeps the pointer from press to release, so a carry that leaves
// it still reports to it, in its own picture's pixels: a rack carries
// from the tank view always, a box once it leaves the rack view's picture.
bool GuiApp::carriesOut(GuiView& from, int x, int y) {
  return from.view() == 0 || (from.view() == 1 && !inPicture(from, x, y));
}

GuiApp::CarryAim GuiApp::aimOf(GuiView& from, int x, int y) {
  CarryAim aim;
  for (const auto& v : window_->views()) {
    int ax = x, ay = y;
    if (v.get() != &from) {
      if (!gtk_widget_translate_coordinates(from.area(), v->area(), x + from.pictureX(), y + from.pictureY(), &ax,
                                            &ay))
        continue;
      ax -= v->pictureX();
      ay -= v->pictureY();
    }
    if (!inPicture(*v, ax, ay)) continue;
    aim.view = v.get();
    aim.x = ax;
    aim.y = ay;
    std::string error;
    if (!positionAt(*v, ax, ay, &aim.node, &error)) aim.node = 0;
    break;
  }
  return aim;
}

void GuiApp::hideCarryTargets() {
  for (const auto& v : window_->views()) v->hideCarryTarget();
}

int GuiApp::firstEmptyBox(int box, int rack, std::string* why) {
  std::optional<PositionRow> own;
  std::vector<Occupancy> boxes;
  std::string error;
  if (!positionRow(session_.store(), box, &own, &error) ||
      !childrenOccupancy(session_.store(), rack, kBoxDepth, &boxes, &error)) {
    *why = "the store cannot be read";
    return 0;
  }
  const std::string type = layoutOf(own);
  for (const Occupancy& b : boxes) {
    if (b.node == box || b.occupied > 0 || b.children == 0) continue;
    std::optional<PositionRow> row;
    if (!positionRow(session_.store(), b.node, &row, &error)) {
      *why = "the store cannot be read";
      return 0;
    }
    if (layoutOf(row) == type) return b.node;
  }
  const std::string path = positionPath(rack);
  *why = path.substr(path.rfind('/') + 1) + " has no empty box of type " + type;
  return 0;
}

// What dropping the carried rack or box where aim is would do. Over a rack
// of the tank view: the rack's contents go there, a box goes into the
// rack's first empty box of its type. Out of the tank view a rack goes to
// another tank, chosen after the drop.
CarryTarget GuiApp::aimTarget(GuiView& from, const CarryAim& aim) {
  const int carried = carryNode_;
  const bool rack = from.view() == 0;
  if (rack && aim.view != &from) return CarryTarget{{}, true, "to another tank…"};
  if (aim.view == nullptr || aim.view->view() != 0 || aim.node == 0)
    return CarryTarget{{}, false,
                       rack ? "drop it on a rack of its type, or out of the tank view for another tank"
                            : "drop it on an empty box position, or on a rack of the tank view"};
  if (const auto known = carryTargets_.find(aim.node); known != carryTargets_.end()) return known->second;
  CarryTarget target;
  target.outline = outlineOf(*aim.view, aim.node);
  const std::string path = positionPath(aim.node);
  const std::string label = path.substr(path.rfind('/') + 1);
  int to = aim.node;
  std::optional<PositionRow> row;
  Occupancy fill;
  std::string error;
  if (!rack) {
    to = firstEmptyBox(carried, aim.node, &target.text);
  } else if (aim.node == carried) {
    target.text = "it is here now";
  } else if (!positionRow(session_.store(), aim.node, &row, &error) ||
             !nodeOccupancy(session_.store(), aim.node, kRackDepth, &fill, &error)) {
    target.text = "the store cannot be read";
  } else if (layoutOf(row).empty()) {
    target.text = label + " is an empty rack position of this tank: drag the rack out of the tank view to lift it "
                          "into another tank";
  } else if (fill.occupied > 0) {
    target.text = label + " holds " + samplesText(fill.occupied);
  }
  std::string refusal;
  if (target.text.empty() && !requireRight(session_.store(), session_.user(), to, kRightSamples,
                                           "put samples into " + storePath(to), &refusal))
    target.text = fromCodePage(refusal.c_str());
  if (target.text.empty()) target.text = containerMoveRefusal(carried, to);
  if (target.text.empty()) {
    target.accepted = true;
    target.text = "to " + positionPath(to);
    carryBoxes_[aim.node] = to;
  }
  carryTargets_[aim.node] = target;
  guiReport("carry over node=" + std::to_string(aim.node) + " path=" + path +
            " accepted=" + (target.accepted ? "1" : "0") + " text=" + target.text);
  return target;
}

CarryTarget GuiApp::containerCarryOver(GuiView& from, int x, int y) {
  const CarryAim aim = aimOf(from, x, y);
  const CarryTarget target = aimTarget(from, aim);
  // A target in another view is painted there, and nothing in the view
  // the carry began in.
  for (const auto& v : window_->views())
    if (v.get() != aim.view || v.get() == &from) v->hideCarryTarget();
  if (aim.view == nullptr || aim.view == &from) return target;
  aim.view->showCarryTarget(target, aim.x, aim.y);
  return CarryTarget{};
}

void GuiApp::containerCarryDrop(GuiView& from, int x, int y) {
  const int carried = carryNode_;
  const CarryAim aim = aimOf(from, x, y);
  const CarryTarget target = aimTarget(from, aim);
  carryNode_ = 0;
  hideCarryTargets();
  if (!target.accepted) {
    guiReport("carry dropped accepted=0 text=" + target.text);
    window_->setStatus("Not moved: " + target.text);
    return;
  }
  const std::string path = positionPath(carried);
  if (from.view() == 0 && aim.view != &from) return offerTanksFor(carried, x, y);
  if (from.view() == 0)
    return askContainerMove(carried, aim.node, false,
                            "Move every sample of rack " + path + " to the same positions of rack " +
                                positionPath(aim.node) + "?");
  const int box = carryBoxes_[aim.node];
  askContainerMove(carried, box, false,
                   "Move the samples of box " + path + " to box " + positionPath(box) +
                       ", the first empty box of its type in rack " + positionPath(aim.node) + "?");
}

void GuiApp::askContainerMove(int from, int to, bool lift, const std::string& text) {
  GtkWidget* dialog = question(window_->gtk(), "Move", text, "_Move");
  gtk_widget_show_all(dialog);
  guiReport("dialog name=move from=" + positionPath(from) + " to=" + positionPath(to));
  awaitAnswer(dialog, [this, from, to, lift](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    return [this, from, to, lift] { lift ? liftRack(from, to) : moveContainer(from, to); };
  });
}

// The window shows one tank at a time, so a rack dragged out of it goes to
// another tank through a list at the drop: for each tank with room (the
// plan's places, nearest first) its first empty rack position, which takes
// the rack itself, and its first free rack of the same layout, which takes
// its samples.
void GuiApp::offerTanksFor(int rack, int x, int y) {
  int depth = 0, tank = rack;
  std::vector<FreePlace> places;
  std::string error;
  for (std::optional<int> parent; parentOf(session_.store(), tank, &parent, &error) && parent && *parent != 0;)
    tank = *parent;
  if (!placesFor(rack, &depth, &places, &error, tank)) {
    sampleRefused("move", "Move rack", error);
    return;
  }
  const std::string path = positionPath(rack);
  std::vector<FreePlace> offered;
  std::set<std::pair<int, bool>> seen;  // tank, an empty position
  for (const FreePlace& p : places)
    if (seen.insert({p.tank, p.empty}).second) offered.push_back(p);
  if (offered.empty()) {
    sampleRefused("move", "Move rack",
                  "No other tank has room for rack " + path +
                      ": none has an empty rack position or a free rack of its type");
    return;
  }
  // A popover at the drop with one row per place; the keyboard goes to
  // its list (arrows choose, Enter takes, Esc closes), a click takes too.
  GuiView& tankView = window_->view(0);
  if (places_ != nullptr) gtk_widget_destroy(places_);
  GtkWidget* popover = places_ = gtk_popover_new(tankView.area());
  g_signal_connect(popover, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GuiApp*>(self)->places_ = nullptr;
                   }),
                   this);
  GdkRectangle at{std::clamp(x + tankView.pictureX(), 0, gtk_widget_get_allocated_width(tankView.area())),
                  std::clamp(y + tankView.pictureY(), 0, gtk_widget_get_allocated_height(tankView.area())), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add(+[](gpointer w) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, p);
                   }),
                   nullptr);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(column), 6);
  GtkWidget* title = gtk_label_new(("Move rack " + path + " to another tank:").c_str());
  gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
  gtk_box_pack_start(GTK_BOX(column), title, FALSE, FALSE, 0);
  GtkWidget* list = gtk_list_box_new();
  std::string items;
  for (const FreePlace& p : offered) {
    const std::string where = positionPath(p.node);
    const std::string text = "Tank " + positionPath(p.tank) + ": " +
                             (p.empty ? "the rack itself into the empty position " : "its samples into rack ") + where;
    GtkWidget* row = appendListRow(list, text);
    g_object_set_data(G_OBJECT(row), "node", GINT_TO_POINTER(p.node));
    g_object_set_data(G_OBJECT(row), "lift", GINT_TO_POINTER(p.empty ? 1 : 0));
    items += (items.empty() ? "" : ",") + std::string(p.empty ? "lift:" : "contents:") + where;
  }
  g_object_set_data(G_OBJECT(list), "rack", GINT_TO_POINTER(rack));
  g_object_set_data(G_OBJECT(list), "popover", popover);
  g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox* box, GtkListBoxRow* row, gpointer self) {
                     auto* app = static_cast<GuiApp*>(self);
                     const int from = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "rack"));
                     const int to = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), "node"));
                     const bool lift = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(row), "lift")) != 0;
                     gtk_popover_popdown(GTK_POPOVER(g_object_get_data(G_OBJECT(box), "popover")));
                     const std::string source = app->positionPath(from);
                     const std::string target = app->positionPath(to);
                     app->askContainerMove(from, to, lift,
                                           lift ? "Lift rack " + source +
                                                      " with its boxes and samples into the empty rack position " +
                                                      target + "?"
                                                : "Move every sample of rack " + source +
                                                      " to the same positions of rack " + target + "?");
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(column), list, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(popover), column);
  gtk_widget_show_all(column);
  gtk_popover_popup(GTK_POPOVER(popover));
  gtk_widget_grab_focus(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0)));
  guiReport("menu name=rack-to-tank path=" + path + " items=" + items);
}

// ---- the places a container would fit -------------------------------------------

bool GuiApp::placesFor(int node, int* depth, std::vector<FreePlace>* places, std::string* error, int awayFrom) {
  std::optional<PositionRow> row;
  if (!depthOf(session_.store(), node, depth, error) || !positionRow(session_.store(), node, &row, error)) return false;
  if (*depth != kRackDepth && *depth != kBoxDepth) {
    *error = positionPath(node) + " is not a rack or a box";
    return false;
  }
  std::string type = row ? row->layoutType : std::string();
  type.erase(type.find_last_not_of(' ') + 1);
  if (type.empty()) {
    *error = positionPath(node) + " is not laid out";
    return false;
  }
  // The tank it stands in: nearest is measured from there.
  int tank = node;
  for (std::optional<int> parent; parentOf(session_.store(), tank, &parent, error) && parent && *parent != 0;)
    tank = *parent;
  std::vector<FreePlace> all;
  if (*depth == kBoxDepth ? !freeBoxes(session_.store(), type, &all, error)
                          : !freeRacks(session_.store(), type, &all, error))
    return false;
  places->clear();
  for (const FreePlace& p : all)
    if (p.node != node && p.rack != (*depth == kRackDepth ? node : -1) && p.tank != awayFrom) places->push_back(p);
  // The plan's order: the nearest tank first, each filled in position order.
  std::stable_sort(places->begin(), places->end(), [tank](const FreePlace& a, const FreePlace& b) {
    const long da = tankDistance(a.tank, tank), db = tankDistance(b.tank, tank);
    return da != db ? da < db : a.tank < b.tank;
  });
  if (places->size() > kShownPlaces) places->resize(kShownPlaces);
  return true;
}

void GuiApp::findRoom() {
  const int node = containerTarget();
  int depth = 0;
  std::vector<FreePlace> places;
  std::string error;
  if (node == 0) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Find room", "Select a rack or a box first.");
    return;
  }
  if (!placesFor(node, &depth, &places, &error)) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Find room", fromCodePage(error.c_str()));
    return;
  }
  const std::string path = positionPath(node);
  if (places.empty()) {
    clearProposals();
    const std::string text = "No free " + std::string(kindOf(depth)) + " of its type is left in the store for " + path;
    window_->setStatus(text);
    guiReport("room node=" + std::to_string(node) + " path=" + path + " places=none");
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Find room", text);
    return;
  }
  proposals_ = places;
  // The proposal on show: selected in its view, its rack (or tank) in the views before.
  showPosition(places.front().node);
  std::vector<std::pair<std::string, std::string>> lines{
      {"Find room", "for " + std::string(kindOf(depth)) + " " + path + ", nearest first"}};
  std::string list;
  for (size_t i = 0; i < places.size(); ++i) {
    const FreePlace& p = places[i];
    const std::string where = positionPath(p.node);
    lines.push_back({std::to_string(i + 1) + (i == 0 ? ". proposed" : "."),
                     where + (p.empty ? "  empty rack position" : "  free " + std::string(kindOf(depth))) +
                         "  (tank " + std::to_string(p.tank) + ")"});
    list += (i ? "," : "") + where;
  }
  window_->setDetails(lines);
  int outlined = 0;
  for (int v = 0; v < 2; ++v) {
    updateOverlays(window_->view(v));
    outlined += static_cast<int>(proposalOutlines(window_->view(v)).size());
  }
  window_->setStatus("Room for " + path + ": " + positionPath(places.front().node) + " proposed");
  guiReport("room node=" + std::to_string(node) + " path=" + path + " proposal=" + positionPath(places.front().node) +
            " proposal-node=" + std::to_string(places.front().node) + " outlined=" + std::to_string(outlined) +
            " places=" + list);
}

// The proposed places that the view shows: a box in the rack view, a rack
// (or the rack of a box) in the tank view.
std::vector<Outline> GuiApp::proposalOutlines(GuiView& view) {
  std::vector<Outline> outlines;
  if (view.view() > 1) return outlines;
  std::set<int> done;
  for (const FreePlace& p : proposals_) {
    const bool box = p.node != p.rack;
    const int shown = view.view() == 0 ? (box ? p.rack : p.node) : (box ? p.node : 0);
    if (shown == 0 || !done.insert(shown).second) continue;
    Outline o = outlineOf(view, shown);
    if (!o.empty()) outlines.push_back(std::move(o));
  }
  return outlines;
}

void GuiApp::updateProposals(GuiView& view) { view.setProposals(proposalOutlines(view)); }

void GuiApp::clearProposals() {
  if (proposals_.empty()) return;
  proposals_.clear();
  for (int v = 0; v < 3; ++v) window_->view(v).setProposals({});
}

// ---- Move contents to… ----------------------------------------------------------

void GuiApp::moveContentsTo() {
  const int from = containerTarget();
  int depth = 0;
  std::vector<FreePlace> places;
  std::string error;
  if (from == 0 || !depthOf(session_.store(), from, &depth, &error) || (depth != kRackDepth && depth != kBoxDepth)) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Move contents", "Select a rack or a box with samples first.");
    return;
  }
  // The plan's proposal is preselected: the nearest free container of the
  // same type (an empty rack position takes no contents, only a rack).
  std::string proposal;
  if (placesFor(from, &depth, &places, &error))
    for (const FreePlace& p : places)
      if (!p.empty) {
        proposal = positionPath(p.node);
        break;
      }
  const std::string path = positionPath(from);
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Move contents", window_->gtk(),
                                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Move", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 10);
  gtk_box_set_spacing(GTK_BOX(area), 6);
  GtkWidget* label = gtk_label_new(("Move every sample of " + std::string(kindOf(depth)) + " " + path +
                                    " to the same positions of the " + kindOf(depth) + ":" +
                                    (depth == kRackDepth ? "\n(an empty rack position takes the rack itself)" : ""))
                                       .c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), proposal.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), depth == kBoxDepth ? "1/R02/B05" : "2/R03");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  guiReport("dialog name=move-contents path=" + path + " proposal=" + proposal);
  awaitAnswer(dialog, [this, from, entry](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    std::string to = gtk_entry_get_text(GTK_ENTRY(entry));
    to.erase(0, to.find_first_not_of(' '));
    to.erase(to.find_last_not_of(' ') + 1);
    return [this, from, to] {
      std::string why;
      const int target = nodeOfPath(to, &why);
      if (target == 0) {
        sampleRefused("move", "Move contents", why.empty() ? "no position " + to : why);
        return;
      }
      // A rack into an empty rack position goes itself, with its boxes.
      int fromDepth = 0, toDepth = 0;
      std::optional<PositionRow> row;
      std::string error;
      if (depthOf(session_.store(), from, &fromDepth, &error) && depthOf(session_.store(), target, &toDepth, &error) &&
          fromDepth == kRackDepth && toDepth == kRackDepth && positionRow(session_.store(), target, &row, &error) &&
          row && row->layoutType.find_first_not_of(' ') == std::string::npos) {
        liftRack(from, target);
        return;
      }
      moveContainer(from, target);
    };
  });
}

// ---- the context menu's container items -----------------------------------------

void GuiApp::addContainerItems(GMenu* model, GuiView& view, int depth, int occupied, std::string* offered) {
  const bool container = depth == kRackDepth || depth == kBoxDepth;
  const struct {
    const char* action;
    const char* key;
    bool enabled;
  } items[] = {
      {"container-move", "contents", container && occupied > 0},
      {"container-room", "room", container},
      {"evacuate", "evacuate", view.view() == 0 && view.node() > 0},
  };
  for (const auto& item : items) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions_), item.action)),
                                item.enabled);
    if (item.enabled) *offered += std::string(offered->empty() ? "" : ",") + item.key;
  }
  GMenu* section = g_menu_new();
  g_menu_append(section, "Move co_ntents to…", "win.container-move");
  g_menu_append(section, depth == kRackDepth ? "_Find room for this rack" : "_Find room for this box",
                "win.container-room");
  if (view.view() == 0) g_menu_append(section, "_Evacuate this tank…", "win.evacuate");
  g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
}

// ---- evacuation -----------------------------------------------------------------

void GuiApp::evacuateTank() {
  const int tank = window_->view(0).node();
  if (tank <= 0) return;
  const std::string tankPath = positionPath(tank);
  EvacuationPlan plan;
  std::string error;
  if (!planEvacuation(session_.store(), tank, {}, &plan, &error)) {
    fail(fromCodePage(error.c_str()));
    return;
  }
  if (!plan.unplaced.empty()) {
    std::string text = "Nothing moved: " + std::to_string(plan.unplaced.size()) + " box" +
                       (plan.unplaced.size() == 1 ? " with samples finds no free box of its type:"
                                                   : "es with samples find no free box of their type:");
    for (size_t i = 0; i < plan.unplaced.size() && i < kNamedRefusals; ++i)
      text += "\n  " + positionPath(plan.unplaced[i]);
    if (plan.unplaced.size() > kNamedRefusals)
      text += "\n  … and " + std::to_string(plan.unplaced.size() - kNamedRefusals) + " more";
    guiReport("evacuate refused tank=" + tankPath + " unplaced=" + std::to_string(plan.unplaced.size()));
    guiMessageBox(window_->gtk(), GTK_MESSAGE_WARNING, "Evacuate tank", text);
    return;
  }
  if (plan.steps.empty()) {
    guiReport("evacuate refused tank=" + tankPath + " unplaced=0 steps=0");
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Evacuate tank",
                  "Tank " + tankPath + " holds no samples: nothing to move.");
    return;
  }
  std::string text = "Move every sample out of tank " + tankPath + ":\n";
  std::string logged;
  for (const EvacuationStep& s : plan.steps) {
    std::string step = std::string(s.depth == kRackDepth ? "rack " : "box ") + positionPath(s.from) + " → " +
                       positionPath(s.to);
    Occupancy fill;
    if (nodeOccupancy(session_.store(), s.from, s.depth, &fill, &error))
      step += "  (" + std::to_string(fill.occupied) + " sample" + (fill.occupied == 1 ? ")" : "s)");
    text += "\n" + step;
    logged += (logged.empty() ? "" : ";") + positionPath(s.from) + ">" + positionPath(s.to);
  }
  GtkWidget* dialog = question(window_->gtk(), "Evacuate tank", text, "_Evacuate");
  gtk_widget_show_all(dialog);
  guiReport("dialog name=evacuate tank=" + tankPath + " steps=" + std::to_string(plan.steps.size()) +
            " plan=" + logged);
  const std::vector<EvacuationStep> steps = plan.steps;
  awaitAnswer(dialog, [this, tank, tankPath, steps](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    return [this, tank, tankPath, steps] {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const EvacuationStep& s : steps) pairs.push_back({std::to_string(s.from), std::to_string(s.to)});
      std::vector<ContainerMovePlan> plans;
      std::string command, error;
      if (!runContainerWork(
              [&](const std::string& id, std::string* e) {
                ContainerMover mover(session_.store(), session_.home(), session_.user(), id);
                return mover.moveAll(pairs, false, &plans, e);
              },
              &command, &error)) {
        sampleRefused("evacuate", "Evacuate tank", error);
        return;
      }
      size_t moved = 0;
      for (const ContainerMovePlan& p : plans) moved += p.moves.size();
      clearProposals();
      redrawAll();
      const std::string done = "moved " + std::to_string(moved) + " sample" + (moved == 1 ? "" : "s") +
                               " out of tank " + tankPath + " (command " + command + ")";
      window_->setStatus(done);
      guiReport("evacuate done tank=" + tankPath + " samples=" + std::to_string(moved) + " command=" + command);
      offerEvacuationReport(tank, command);
    };
  });
}

// The old and new path of every sample the evacuation moved: the CSV,
// then the same rows as a printed table, each in a save dialog of its own
// that may be cancelled.
void GuiApp::offerEvacuationReport(int tank, const std::string& command) {
  char stamp[32];
  const time_t now = std::time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  const std::string base = "evacuate-" + std::to_string(tank) + "-" + stamp;
  const std::string tankPath = positionPath(tank);
  const auto write = [this, command, tankPath](const std::string& csv, const std::string& pdf) {
    int rows = 0;
    std::string error;
    if (!writeEvacuationReport(
            session_.store(), command, csv, pdf, tankPath,
            [](const std::string& t) { return fromCodePage(t.c_str()); }, &rows, &error)) {
      fail(fromCodePage(error.c_str()));
      return false;
    }
    guiReport(std::string("report written ") + (pdf.empty() ? "csv=" + csv : "pdf=" + pdf) +
              " rows=" + std::to_string(rows));
    return true;
  };
  askSavePath("Save the evacuation report", base + ".csv", [this, base, write](const std::string& path) {
    if (!write(path, "")) return;
    window_->setStatus("Old and new paths written to " + path);
    askSavePath("Save the evacuation report as PDF", base + ".pdf",
                [this, write](const std::string& pdf) {
                  if (write("", pdf)) window_->setStatus("The printed report written to " + pdf);
                });
  });
}

}  // namespace qevstore
