// The actions of qevstore gui's window ("win.<name>"), its menu and their
// keys, and the commands behind them: laying out and removing the structure
// of the selected containers through qev_create and qev_delete, the
// plug-in's attributes dialog, clearing the selection, exporting a view as
// PNG and its positions as CSV, the picture mode and the colour scheme.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/gui/application.h"
#include "host/store/audit.h"
#include "host/store/colour_schemes.h"
#include "host/store/export.h"
#include "host/store/home.h"
#include "host/store/layout_guard.h"
#include "host/store/level_layout.h"
#include "host/store/node_list.h"
#include "host/store/paths.h"
#include "host/store/plugin_settings.h"
#include "host/store/store_queries.h"

namespace qevstore {
namespace {

// Turns window actions, menu items and keys into calls of GuiApp's commands. Menu and keys reach
// an action by its "win." name, so a name changed in makeActions must change in makeMenu and
// setAccelerators too. Laying out and removing start from targets(), which reads the selection
// back through the node-list file, then ask in a modal dialog counted in dialogs_, change the
// store and draw the views again. Calls into the plug-in are wrapped in an EntryCalls::Scope,
// which closes before any message box opens. setPictureMode and setColourScheme look their action
// up in actions_, so makeActions has to come first.
constexpr int kPictureModeCount = 4;
// The index is the mode value itself: it is the menu item's target, the action's state and the
// number given to qev_settype. The menu follows the count, but the keys for modes 0 to 3 are
// written out in setAccelerators.
const char* const kPictureModeNames[kPictureModeCount] = {"Whole view", "Calibrated, V pictures",
                                                          "Calibrated, H pictures", "Calibrated, G pictures"};

// One is allocated for each plain action and deleted when its signal handler is disconnected. It
// carries the app because the handler is a plain function pointer, which cannot capture this.
struct Action {
  GuiApp* app;
  std::function<void()> run;
  bool whileCalling;  // runs while an entry point runs, too
};

}  // namespace

const char* colourSchemeName(int scheme) {
  if (scheme == kShowExpiry) return "Expires within 30 days";
  return scheme == kShowLayout ? "Contents and layout" : "Occupancy";
}

GActionGroup* GuiApp::makeActions() {
  const struct {
    const char* name;
    std::function<void()> run;
    bool whileCalling;
  } plain[] = {
      {"layout", [this] { layOut(); }, false},
      {"remove", [this] { removeStructure(); }, false},
      {"attributes", [this] { attributes(); }, false},
      {"redraw", [this] { redrawAll(); }, false},
      {"clear", [this] { clearSelection(); }, false},
      {"find", [this] { window_->focusSearch(); }, true},
      {"export-png", [this] { exportPicture(); }, false},
      {"export-csv", [this] { exportPositions(); }, false},
      {"next-mode", [this] { setPictureMode((pictureMode_ + 1) % kPictureModeCount); }, false},
      {"next-scheme", [this] { setColourScheme((colourScheme_ + 1) % kColourSchemeCount); }, false},
      {"quit", [this] { quit(); }, true},
      {"sample-put", [this] { putSample(); }, false},
      {"sample-take", [this] { takeSample(false); }, false},
      {"sample-checkout", [this] { takeSample(true); }, false},
      {"sample-return", [this] { returnSample(); }, false},
      {"sample-move", [this] { moveSample(); }, false},
      {"undo-scan", [this] { undoScan(); }, false},
      {"container-move", [this] { moveContentsTo(); }, false},
      {"container-room", [this] { findRoom(); }, false},
      {"evacuate", [this] { evacuateTank(); }, false},
  };
  GSimpleActionGroup* group = g_simple_action_group_new();
  for (const auto& entry : plain) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          const auto* a = static_cast<const Action*>(data);
          // An action chosen while an entry point runs (in its progress
          // dialog) or a dialog of the host is open does nothing.
          if (a->whileCalling || (!a->app->calls_.running() && a->app->dialogs_ == 0)) a->run();
        }),
        new Action{this, entry.run, entry.whileCalling},
        +[](gpointer data, GClosure*) { delete static_cast<Action*>(data); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
  }
  // Scan-to-fill: a check item and a toggle button, its state on or off.
  {
    GSimpleAction* scan = g_simple_action_new_stateful("scan", nullptr, g_variant_new_boolean(FALSE));
    g_signal_connect(scan, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       auto* app = static_cast<GuiApp*>(self);
                       if (!app->calls_.running() && app->dialogs_ == 0) app->toggleScan();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(scan));
    g_object_unref(scan);
  }
  // The picture mode and the colour scheme: radio items of the menu, their
  // state the value in force.
  const struct {
    const char* name;
    std::function<void(int)> set;
  } choices[] = {
      {"mode", [this](int value) { setPictureMode(value); }},
      {"scheme", [this](int value) { setColourScheme(value); }},
  };
  for (const auto& entry : choices) {
    GSimpleAction* action = g_simple_action_new_stateful(entry.name, G_VARIANT_TYPE_INT32, g_variant_new_int32(0));
    auto* set = new std::function<void(int)>(entry.set);
    g_signal_connect_data(
        action, "change-state", G_CALLBACK(+[](GSimpleAction*, GVariant* value, gpointer data) {
          (*static_cast<std::function<void(int)>*>(data))(g_variant_get_int32(value));
        }),
        set, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
  }
  return G_ACTION_GROUP(group);
}

GMenuModel* GuiApp::makeMenu() {
  GMenu* bar = g_menu_new();
  GMenu* file = g_menu_new();
  g_menu_append(file, "Export view as _PNG…", "win.export-png");
  g_menu_append(file, "Export positions as _CSV…", "win.export-csv");
  g_menu_append(file, "_Quit", "win.quit");
  g_menu_append_submenu(bar, "_File", G_MENU_MODEL(file));
  GMenu* edit = g_menu_new();
  g_menu_append(edit, "_Find…", "win.find");
  g_menu_append(edit, "C_lear selection", "win.clear");
  GMenu* structure = g_menu_new();
  g_menu_append(structure, "_Lay out…", "win.layout");
  g_menu_append(structure, "_Remove structure", "win.remove");
  g_menu_append(structure, "_Attributes", "win.attributes");
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(structure));
  g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit));
  GMenu* samples = g_menu_new();
  g_menu_append(samples, "_Put sample…", "win.sample-put");
  g_menu_append(samples, "_Take out…", "win.sample-take");
  g_menu_append(samples, "_Check out…", "win.sample-checkout");
  g_menu_append(samples, "_Return sample…", "win.sample-return");
  g_menu_append(samples, "_Move…", "win.sample-move");
  GMenu* scanning = g_menu_new();
  g_menu_append(scanning, "_Scan to fill", "win.scan");
  g_menu_append(scanning, "_Undo last scan", "win.undo-scan");
  g_menu_append_section(samples, nullptr, G_MENU_MODEL(scanning));
  GMenu* containers = g_menu_new();
  g_menu_append(containers, "Move co_ntents to…", "win.container-move");
  g_menu_append(containers, "_Find room…", "win.container-room");
  g_menu_append(containers, "_Evacuate tank…", "win.evacuate");
  g_menu_append_section(samples, nullptr, G_MENU_MODEL(containers));
  g_menu_append_submenu(bar, "_Samples", G_MENU_MODEL(samples));
  GMenu* view = g_menu_new();
  g_menu_append(view, "_Redraw", "win.redraw");
  GMenu* modes = g_menu_new();
  for (int m = 0; m < kPictureModeCount; ++m) {
    GMenuItem* item = g_menu_item_new(kPictureModeNames[m], nullptr);
    g_menu_item_set_action_and_target_value(item, "win.mode", g_variant_new_int32(m));
    g_menu_append_item(modes, item);
    g_object_unref(item);
  }
  g_menu_append(modes, "Next picture mode", "win.next-mode");
  g_menu_append_submenu(view, "_Picture mode", G_MENU_MODEL(modes));
  GMenu* schemes = g_menu_new();
  for (int s = 0; s < kColourSchemeCount; ++s) {
    GMenuItem* item = g_menu_item_new(colourSchemeName(s), nullptr);
    g_menu_item_set_action_and_target_value(item, "win.scheme", g_variant_new_int32(s));
    g_menu_append_item(schemes, item);
    g_object_unref(item);
  }
  g_menu_append(schemes, "Next colour scheme", "win.next-scheme");
  g_menu_append_submenu(view, "_Colour scheme", G_MENU_MODEL(schemes));
  g_menu_append_submenu(bar, "_View", G_MENU_MODEL(view));
  for (GMenu* menu : {file, edit, structure, samples, scanning, containers, view, modes, schemes}) g_object_unref(menu);
  return G_MENU_MODEL(bar);
}

void GuiApp::setAccelerators() {
  const struct {
    const char* action;
    const char* keys[3];
  } accels[] = {
      {"win.export-png", {"<Primary>e", nullptr}},
      {"win.export-csv", {"<Primary><Shift>e", nullptr}},
      {"win.quit", {"<Primary>q", nullptr}},
      {"win.find", {"<Primary>f", nullptr}},
      {"win.clear", {"Escape", nullptr}},
      {"win.layout", {"<Primary>l", nullptr}},
      {"win.remove", {"Delete", "KP_Delete", nullptr}},
      {"win.redraw", {"F5", nullptr}},
      {"win.mode(0)", {"<Primary>1", nullptr}},
      {"win.mode(1)", {"<Primary>2", nullptr}},
      {"win.mode(2)", {"<Primary>3", nullptr}},
      {"win.mode(3)", {"<Primary>4", nullptr}},
      {"win.next-mode", {"F6", nullptr}},
      {"win.next-scheme", {"F7", nullptr}},
      {"win.scan", {"F8", nullptr}},
      {"win.undo-scan", {"<Primary>z", nullptr}},
      {"win.sample-put", {"Insert", nullptr}},
  };
  for (const auto& a : accels) gtk_application_set_accels_for_action(app_, a.action, a.keys);
}

// The selected positions of the view last pressed; without a selection, the
// tank on show when it has no positions yet.
GuiApp::Targets GuiApp::targets() {
  static const char* const kChildNames[] = {"rack", "box", "tube"};
  Targets t;
  if (active_ != nullptr && active_->drawn && !listFile_.empty()) {
    int32_t count;
    {
      EntryCalls::Scope call(calls_);
      count = plugin_.qev_getnodes(active_->window(), listFile_.c_str(), err_, sizeof err_);
    }
    if (failed("qev_getnodes", count)) return t;
    std::vector<int> listed;
    std::string error;
    if (!readNodeList(listFile_, &listed, &error)) {
      fail(error);
      return t;
    }
    for (int node : listed)
      if (node > 0) t.nodes.push_back(node);
    if (!t.nodes.empty()) {
      if (!depthOf(session_.store(), t.nodes.front(), &t.depth, &error)) {
        fail(error);
        return Targets();
      }
      const std::string kind = kChildNames[active_->view()];
      t.what = t.nodes.size() == 1 ? kind + " " + positionPath(t.nodes.front()) + " (node " +
                                         std::to_string(t.nodes.front()) + ")"
                                   : std::to_string(t.nodes.size()) + " selected " + kind + " positions";
      return t;
    }
  }
  const int tank = window_->view(0).node();
  int children = 0;
  std::string error;
  if (tank != 0 && !childCount(session_.store(), tank, &children, &error)) {
    fail(error);
    return t;
  }
  if (tank != 0 && children == 0) {
    t.nodes.push_back(tank);
    if (!depthOf(session_.store(), tank, &t.depth, &error)) {
      fail(error);
      return Targets();
    }
    t.what = "the container on show, " + positionPath(tank) + " (node " + std::to_string(tank) + ")";
  }
  return t;
}

// Answers through the dialog's "response" signal, in the main loop: the
// dialog is made modal, so the window takes no input while it is open, and
// dialogs_ keeps the actions, the search and the watch from starting
// anything meanwhile. The count goes down when the dialog answers, or when
// it goes without an answer (with the main window, at the end).
void GuiApp::awaitAnswer(GtkWidget* dialog, DialogAnswer answer) {
  struct Pending {
    GuiApp* app;
    DialogAnswer answer;
    bool open;
  };
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  ++dialogs_;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (!pending->open) return;
        pending->open = false;
        --pending->app->dialogs_;
        const std::function<void()> then = pending->answer(GTK_WIDGET(self), response);
        gtk_widget_destroy(GTK_WIDGET(self));
        guiReport(std::string("dialog closed") + (then ? " ok" : " cancel"));
        if (then) then();
      }),
      new Pending{this, std::move(answer), true},
      +[](gpointer data, GClosure*) {
        auto* pending = static_cast<Pending*>(data);
        if (pending->open) --pending->app->dialogs_;
        delete pending;
      },
      GConnectFlags(0));
}

// Asks for the node type, with the type of the container's neighbours
// chosen; the layout itself follows the answer (layOutAs).
void GuiApp::layOut() {
  if (refuseWhileReadOnly("Lay out")) return;
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Lay out",
                  "Select the containers to lay out first: click, Ctrl-click or drag over their positions.");
    return;
  }
  std::vector<PermanentType> types;
  std::string unread;
  if (!permanentTypes(session_.home(), &types, &unread)) {
    fail(unread);
    return;
  }
  for (PermanentType& type : types) type.name = fromCodePage(type.name.c_str());
  if (types.empty()) {
    fail("no node types in " + pluginSettingsPath(session_.home()));
    return;
  }
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Lay out", window_->gtk(),
                                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Lay out", GTK_RESPONSE_OK, nullptr);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  GtkWidget* text = gtk_label_new(("Lay out " + t.what + " at depth " + std::to_string(t.depth) +
                                   " with the node type:").c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_box_pack_start(GTK_BOX(content), text, FALSE, FALSE, 0);
  GtkWidget* combo = gtk_combo_box_text_new();
  std::string sibling;
  if (!siblingLayoutType(session_.store(), t.nodes.front(), &sibling, &unread)) {
    gtk_widget_destroy(dialog);
    fail(unread);
    return;
  }
  const std::string suggestion = fromCodePage(sibling.c_str());
  int chosen = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                   (types[i].name + " (ATTR" + std::to_string(types[i].attr) + ")").c_str());
    if (types[i].name == suggestion) chosen = static_cast<int>(i);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), chosen);
  gtk_box_pack_start(GTK_BOX(content), combo, FALSE, FALSE, 0);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  guiReport("dialog name=layout type=" + types[chosen].name);
  awaitAnswer(dialog, [this, t, types, combo](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    const int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    return [this, t, types, index] {
      if (index >= 0) layOutAs(t, types[index]);
    };
  });
}

void GuiApp::layOutAs(const Targets& t, const PermanentType& type) {
  // The host's own checks first: a container with positions already, one
  // at another depth, one the user may not lay out.
  {
    Paths paths(session_.store(), session_.home());
    std::string refusal;
    if (!checkLayout(session_.store(), paths, t.nodes, t.depth, session_.user(), true, &refusal)) {
      guiReport("refused layout: " + fromCodePage(refusal.c_str()));
      guiMessageBox(window_->gtk(), GTK_MESSAGE_WARNING, "Lay out", fromCodePage(refusal.c_str()));
      return;
    }
  }
  // Through a lost connection to the store the job goes on with the
  // containers the store shows as not laid out (host/store/level_layout.h).
  LevelJob job;
  job.containers = t.nodes;
  job.level = t.depth;
  LevelObserver observer;
  observer.containerDone = [](int container) { guiReport("container done node=" + std::to_string(container)); };
  LevelResult done;
  std::string error;
  bool laidOut;
  {
    EntryCalls::Scope call(calls_);
    job.temporaryType = plugin_.qev_attr(0, type.attr, 0, 0);
    ui_->showCursor(QEV_CURSOR_WAIT);
    laidOut = layOutLevel(session_, job, observer, &done, &error);
    ui_->showCursor(QEV_CURSOR_ARROW);
  }
  if (!laidOut) {
    // The plug-in's refusal is reported as its own; a lost store as the job's.
    const std::string refused = "qev_create: ";
    if (error.compare(0, refused.size(), refused) == 0) {
      std::memset(err_, 0, sizeof err_);
      error.copy(err_, sizeof err_ - 1, refused.size());
      failed("qev_create", -1);
    } else {
      fail(fromCodePage(error.c_str()));
    }
    // What was laid out before the failure shows; after a reconnection the
    // views are the plug-in's again only once drawn in full.
    if (session_.pluginOpen()) redrawAll();
    return;
  }
  guiReport("laid out containers=" + std::to_string(t.nodes.size()) + " depth=" + std::to_string(t.depth) +
            " type=" + type.name + " positions=" + std::to_string(done.children.size()));
  redrawAll();
}

// Asks first, with Cancel as the answer of Enter and Esc; the removal
// follows the answer (removePositions).
void GuiApp::removeStructure() {
  if (refuseWhileReadOnly("Remove structure")) return;
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Remove structure",
                  "Select the containers whose structure to remove first: click, Ctrl-click or drag over their "
                  "positions.");
    return;
  }
  // A tube position has no positions of its own: removing it is no
  // question to ask, and one that holds a sample says so at once.
  if (t.depth == 3) {
    std::string why;
    for (int node : t.nodes)
      if (why.empty()) why = samplesInTheWay(node);
    if (why.empty())
      why = (t.nodes.size() == 1 ? positionPath(t.nodes.front()) + " is a tube position"
                                 : std::string("These are tube positions")) +
            ": there are no positions below it to remove.";
    guiReport("refused removal text=" + why);
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Remove structure", why);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(window_->gtk(),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Remove the positions of %s?",
                                             t.what.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Only empty positions without contents of their own can go.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Remove structure");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Remove", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
  guiReport("dialog name=remove");
  awaitAnswer(dialog, [this, t](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    return [this, t] { removePositions(t); };
  });
}

void GuiApp::removePositions(const Targets& t) {
  if (!writeNodeList(listFile_, t.nodes)) {
    fail("cannot write the node-list file " + listFile_);
    return;
  }
  int32_t result;
  {
    // No repair runs while the positions go (host/store/structure_lock.h).
    StructureHold hold(session_);
    std::string busy;
    if (!hold.take(StructureLock::Mode::kShared, removalWork(t.nodes.size()), &busy)) {
      fail(busy);
      return;
    }
    EntryCalls::Scope call(calls_);
    ui_->showCursor(QEV_CURSOR_WAIT);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_delete(listFile_.c_str(), err_, sizeof err_);
    ui_->showCursor(QEV_CURSOR_ARROW);
  }
  // The removals' audit rows get their hashes (on SQLite); a failure leaves
  // them to the next write.
  std::string unsealed;
  sealAudit(session_.store(), &unsealed);
  if (result != 0) {
    // The position in the way, by the module's own checks, named by its
    // path in the message and selected once the message is closed.
    int blocking = 0;
    std::string unread;
    bool read = true;
    for (int container : t.nodes)
      if (!(read = blockingChild(session_.store(), container, &blocking, &unread)) || blocking != 0) break;
    if (!read) fail(unread);
    const std::string path = blocking != 0 ? positionPath(blocking) : std::string();
    // In words: how many samples hold the container, and which position
    // is the first in the way.
    std::string words;
    for (int container : t.nodes)
      if (words.empty()) words = samplesInTheWay(container);
    if (words.empty() && blocking != 0) {
      int below = 0;
      childCount(session_.store(), blocking, &below, &unread);
      words = below > 0 ? path + " has " + std::to_string(below) + " positions of its own; remove them first"
                        : path + " is in use";
    }
    if (words.empty()) words = fromCodePage(err_);
    failed("qev_delete", result < 0 ? result : -1,
           words + "." + (blocking != 0 ? "\n\nIn the way: " + path + " (node " + std::to_string(blocking) + ")"
                                         : std::string()));
    // Positions of containers before the refused one may have gone.
    StoreStamp now;
    if (!storeStamp(session_.store(), window_->view(0).node(), &now, &unread) || now != stamp_) redrawAll();
    if (blocking != 0) {
      guiReport("refused blocking=" + std::to_string(blocking) + " path=" + path);
      showPosition(blocking);
    }
    return;
  }
  guiReport("removed containers=" + std::to_string(t.nodes.size()) + " depth=" + std::to_string(t.depth));
  redrawAll();
}

void GuiApp::attributes() {
  if (refuseWhileReadOnly("Attributes")) return;
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    result = plugin_.qev_attrmodify(0, 0, 0);
  }
  guiReport("attributes result=" + std::to_string(result));
}

// Esc: the view last pressed selects nothing.
void GuiApp::clearSelection() {
  GuiView* view = active_;
  if (view == nullptr || !view->drawn) return;
  {
    EntryCalls::Scope call(calls_);
    // No cell holds node -1: every view of the window loses its selection.
    plugin_.qev_setcurnode(view->window(), -1, 0, 0);
  }
  clearProposals();
  redraw(*view);
  followSelection(*view);
  guiReport("cleared view=" + std::to_string(view->view()));
}

void GuiApp::askSavePath(const std::string& title, const std::string& suggestion,
                         std::function<void(const std::string& path)> save) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window_->gtk(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestion.c_str());
  guiReport("dialog name=save title=" + title);
  awaitAnswer(dialog, [save](GtkWidget* chooser, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_ACCEPT) return nullptr;
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const std::string path = chosen != nullptr ? chosen : "";
    g_free(chosen);
    if (path.empty()) return nullptr;
    return [save, path] { save(path); };
  });
  gtk_widget_show(dialog);
}

// The picture of the view last pressed (else the tank view), as drawn.
void GuiApp::exportPicture() {
  GuiView& view = active_ != nullptr && active_->drawn ? *active_ : window_->view(0);
  if (!view.drawn) return;
  askSavePath("Export view as PNG", std::string(viewName(view.view())) + "-" + std::to_string(view.node()) + ".png",
              [this, &view](const std::string& path) {
                if (!qev_window_save_png(view.window(), path.c_str())) {
                  fail("cannot write " + path);
                  return;
                }
                guiReport("exported png=" + path);
              });
}

// The contents of the node on show in the view last pressed (else the
// tank): every tube position below it with its path and sample, as the
// command line's export writes them, in UTF-8.
void GuiApp::exportPositions() {
  GuiView& view = active_ != nullptr && active_->drawn ? *active_ : window_->view(0);
  if (!view.drawn) return;
  askSavePath("Export positions as CSV",
              std::string(viewName(view.view())) + "-" + std::to_string(view.node()) + ".csv",
              [this, &view](const std::string& path) { writePositions(view.node(), path); });
}

void GuiApp::writePositions(int node, const std::string& path) {
  Paths paths(session_.store(), session_.home());
  std::vector<ContentRow> rows;
  std::string error;
  if (!contentsOf(session_.store(), paths, node, &rows, &error)) {
    fail(fromCodePage(error.c_str()));
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contentsCsv(rows, [](const std::string& text) { return fromCodePage(text.c_str()); });
  out.close();
  if (!out) {
    fail("cannot write " + path);
    return;
  }
  guiReport("exported csv=" + path + " rows=" + std::to_string(rows.size()));
}

void GuiApp::setPictureMode(int mode) {
  if (mode < 0 || mode >= kPictureModeCount) return;
  pictureMode_ = mode;
  g_simple_action_set_state(G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions_), "mode")),
                            g_variant_new_int32(mode));
  {
    EntryCalls::Scope call(calls_);
    plugin_.qev_settype(1, mode, 0, 0);
  }
  guiReport("mode value=" + std::to_string(mode));
  updateAspects();
  updateLegend();
  redrawAll();
}

void GuiApp::setColourScheme(int scheme) {
  if (scheme < 0 || scheme >= kColourSchemeCount) return;
  colourScheme_ = scheme;
  // Setting the state directly does not emit change-state, so this method is not entered a second
  // time.
  g_simple_action_set_state(G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions_), "scheme")),
                            g_variant_new_int32(scheme));
  {
    EntryCalls::Scope call(calls_);
    plugin_.qev_setshowtype(scheme, 0, 0);
  }
  guiReport("scheme value=" + std::to_string(scheme) + " name=" + colourSchemeName(scheme));
  // The legend explains the colours, so it changes together with the scheme, before the views are
  // drawn in it.
  updateLegend();
  redrawAll();
}

}  // namespace qevstore
