// The actions of qevstore gui's window ("win.layout", "win.remove",
// "win.attributes", "win.redraw", "win.quit") and the structure commands
// behind them: laying out and removing the structure of the selected
// containers through qev_create and qev_delete, and the plug-in's
// attributes dialog.
#include <cstring>

#include "host/gui/application.h"
#include "host/store/home.h"
#include "host/store/layout_guard.h"
#include "host/store/level_layout.h"
#include "host/store/node_list.h"
#include "host/store/paths.h"
#include "host/store/plugin_settings.h"
#include "host/store/store_queries.h"

namespace qevstore {

GActionGroup* GuiApp::makeActions() {
  struct Binding {
    GuiApp* app;
    void (GuiApp::*run)();
    bool whileCalling;  // runs while an entry point runs, too
  };
  const struct {
    const char* name;
    Binding binding;
  } actions[] = {
      {"layout", {this, &GuiApp::layOut, false}},
      {"remove", {this, &GuiApp::removeStructure, false}},
      {"attributes", {this, &GuiApp::attributes, false}},
      {"redraw", {this, &GuiApp::redrawAll, false}},
      {"quit", {this, &GuiApp::quit, true}},
  };
  GSimpleActionGroup* group = g_simple_action_group_new();
  for (const auto& entry : actions) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          const auto* b = static_cast<const Binding*>(data);
          // A button pressed while an entry point runs (in its progress
          // dialog) does nothing.
          if (b->whileCalling || !b->app->calls_.running()) (b->app->*(b->run))();
        }),
        new Binding(entry.binding), +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
  }
  return G_ACTION_GROUP(group);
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
      t.depth = depthOf(session_.store(), t.nodes.front());
      const std::string one = t.nodes.size() == 1 ? kChildNames[active_->view()] + std::string(" ") +
                                                        positionLabel(t.nodes.front())
                                                  : std::string();
      t.what = t.nodes.size() == 1 ? one + " (node " + std::to_string(t.nodes.front()) + ")"
                                   : std::to_string(t.nodes.size()) + " selected " + kChildNames[active_->view()] +
                                         " positions";
      return t;
    }
  }
  const int tank = window_->view(0).node();
  if (tank != 0 && childCount(session_.store(), tank) == 0) {
    t.nodes.push_back(tank);
    t.depth = depthOf(session_.store(), tank);
    t.what = "the container on show (node " + std::to_string(tank) + ")";
  }
  return t;
}

void GuiApp::layOut() {
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Lay out",
                  "Select the containers to lay out first: click, Ctrl-click or drag over their positions.");
    return;
  }
  std::vector<PermanentType> types = permanentTypes(session_.home());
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
  const std::string suggestion = fromCodePage(siblingLayoutType(session_.store(), t.nodes.front()).c_str());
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
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  const int index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  gtk_widget_destroy(dialog);
  guiReport(std::string("dialog closed") + (response == GTK_RESPONSE_OK ? " ok" : " cancel"));
  if (response != GTK_RESPONSE_OK || index < 0) return;
  const PermanentType& type = types[index];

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

void GuiApp::removeStructure() {
  const Targets t = targets();
  if (t.nodes.empty()) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Remove structure",
                  "Select the containers whose structure to remove first: click, Ctrl-click or drag over their "
                  "positions.");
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
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  guiReport("dialog name=remove");
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  guiReport(std::string("dialog closed") + (response == GTK_RESPONSE_OK ? " ok" : " cancel"));
  if (response != GTK_RESPONSE_OK) return;

  if (!writeNodeList(listFile_, t.nodes)) {
    fail("cannot write the node-list file " + listFile_);
    return;
  }
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    ui_->showCursor(QEV_CURSOR_WAIT);
    std::memset(err_, 0, sizeof err_);
    result = plugin_.qev_delete(listFile_.c_str(), err_, sizeof err_);
    ui_->showCursor(QEV_CURSOR_ARROW);
  }
  if (result != 0) {
    failed("qev_delete", result < 0 ? result : -1);
    return;
  }
  guiReport("removed containers=" + std::to_string(t.nodes.size()) + " depth=" + std::to_string(t.depth));
  redrawAll();
}

void GuiApp::attributes() {
  int32_t result;
  {
    EntryCalls::Scope call(calls_);
    result = plugin_.qev_attrmodify(0, 0, 0);
  }
  guiReport("attributes result=" + std::to_string(result));
}

}  // namespace qevstore
