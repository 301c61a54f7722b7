// Sample work in qevstore gui: the context menu of a position and the
// Samples menu (put, take out, check out, return, move), carrying a tube or
// a box to a free place with the mouse, and scan-to-fill. Every change is a
// sample command of the store library (host/store/samples.h), run the way
// the command line runs it (host/store/sample_command.h): the user's rights
// checked on every position it touches, one transaction, one history row
// per sample under a new command id. The GUI writes no SQL of its own.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/gui/application.h"
#include "host/store/audit.h"
#include "host/store/host_context.h"
#include "host/store/node_list.h"
#include "host/store/occupancy.h"
#include "host/store/rights.h"
#include "host/store/sample_command.h"
#include "host/store/sample_numbers.h"
#include "host/store/sample_record.h"
#include "host/store/store_text.h"

namespace qevstore {
namespace {

// Turns a menu choice, a mouse drop or a scanned code into a call on a SampleDesk and shows what
// came of it. The tube and box commands run through runSampleWork; dialogs and drops then report
// through sampleWorkDone or sampleRefused, while scanning reports in the status line to keep the
// scanner's pace. A dialog is answered in two stages: the first copies the widgets' values, the
// second, returned as a function, does the work with those copies. A carry shares its node and the
// verdicts already reached between carryStart, carryOver and carryDrop. Scanning keeps the current
// box and the scans that can be undone. The last part computes the outlines, fill marks and
// selection drawn over the pictures.
constexpr int kRackDepth = 1, kBoxDepth = kTubeDepth - 1;

// The fields of the put dialog, in the order they are asked: the bar code
// first, so that a scanner fills it and its Enter puts the sample with the
// number proposed; then the lab record's fields as recordFields() lists
// them, and the lab's own fields.
struct SampleField {
  // Names the entry in the map addEntries returns, and is the key under which putSample and
  // recordOf look the value up again.
  std::string key;
  // Passed to a mnemonic label, so an underscore marks the following letter as the shortcut:
  // "_Name" is reached with Alt+N.
  std::string label;
  std::string placeholder;
};
// putSample reads "code", "id" and "name" with at(), which throws for a missing key, so a key
// renamed here must be renamed there as well.
const SampleField kPutFields[] = {
    {"code", "_Bar code", "scan or type the tube's code"},
    {"id", "Sample _number", ""},
    {"name", "_Name", "optional"},
};
// The put dialog's entry of the user fields: "key=value; key=value".
constexpr const char* kUserFieldsKey = "fields";

// Changes a leading ASCII letter only. Empty text and text starting with a digit, a capital or a
// byte of a multi-byte character come back unchanged.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Gives the grey example shown in an empty entry. Text fields, and a kind not listed in the
// switch, get an empty string, which addEntries takes to mean no placeholder.
const char* recordPlaceholder(const RecordField& field) {
  switch (field.kind) {
    case RecordField::kDate: return "YYYY-MM-DD";
    case RecordField::kVolume: return "1.5 ml";
    case RecordField::kUnit: return "nl, ul, ml, l, ug, mg, g";
    case RecordField::kCount: return "0";
    case RecordField::kText: break;
  }
  return "";
}

// Built on each call from the fixed fields, the store library's list and the entry for own fields.
// A record field uses its name as key, the same name recordOf searches for, so a field added to
// recordFields() appears in the dialog and is read back without a change here.
std::vector<SampleField> putFields() {
  std::vector<SampleField> fields(std::begin(kPutFields), std::end(kPutFields));
  for (const RecordField& f : recordFields()) fields.push_back({f.name, capitalised(f.label), recordPlaceholder(f)});
  fields.push_back({kUserFieldsKey, "Own fields", "key=value; key=value"});
  return fields;
}

// Strips blanks, tabs and line ends from both sides; text made of nothing else becomes empty. For
// "  A7 " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2 and
// "A7" remains.
std::string trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// True for one to nine digits. The length limit keeps the largest value at 999999999, below the
// 2147483647 a 32-bit int holds, so callers can pass the text to atoi without overflow. "0" passes
// as well, so a caller that needs a positive number checks that itself.
bool allDigits(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Enter in an entry answers the dialog at once. (The default button's
// own activation would first show it pressed for a quarter of a second,
// which a scanner's Enter need not wait for.)
void answerOnEnter(GtkWidget* entry, GtkWidget* dialog) {
  // The dialog travels as the signal's user data because a lambda turned into a C callback with +
  // cannot capture anything.
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer d) {
                     gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
                   }),
                   dialog);
}

// A grid of labelled entries in a dialog's content area; the entries by key.
std::map<std::string, GtkWidget*> addEntries(GtkWidget* dialog, const std::vector<SampleField>& fields,
                                             const std::map<std::string, std::string>& values) {
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  // Holds plain pointers to widgets the dialog owns. They are good only until the dialog is
  // destroyed, which is why the callers read them in the first stage of the answer.
  std::map<std::string, GtkWidget*> entries;
  int row = 0;
  for (const SampleField& f : fields) {
    GtkWidget* label = gtk_label_new_with_mnemonic(f.label.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    GtkWidget* entry = gtk_entry_new();
    answerOnEnter(entry, dialog);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
    if (!f.placeholder.empty()) gtk_entry_set_placeholder_text(GTK_ENTRY(entry), f.placeholder.c_str());
    // A key in values that matches no field is ignored, and a field without a value starts empty,
    // so callers pass just what they want to propose.
    auto value = values.find(f.key);
    if (value != values.end()) gtk_entry_set_text(GTK_ENTRY(entry), value->second.c_str());
    // Ties the label's shortcut letter to its entry; without this the underscore in the label
    // would move the focus nowhere.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    entries[f.key] = entry;
    ++row;
  }
  gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
  return entries;
}

// Returns the entry's text without surrounding blanks. An unknown key reads as empty text, just
// like an entry left blank.
std::string entryText(const std::map<std::string, GtkWidget*>& entries, const std::string& key) {
  auto it = entries.find(key);
  return it == entries.end() ? std::string() : trimmed(gtk_entry_get_text(GTK_ENTRY(it->second)));
}

// Builds a modal dialog with Cancel and one confirming button, whose label the caller gives. Its
// content stays invisible until the caller has added it and called gtk_widget_show_all. The answer
// handlers compare with GTK_RESPONSE_OK, so closing the window counts as a cancel.
GtkWidget* newDialog(GtkWindow* parent, const std::string& title, const char* ok) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(title.c_str(), parent,
                                                  GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "_Cancel", GTK_RESPONSE_CANCEL, ok, GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

// Packs a wrapping, left-aligned line into the content area. Packing runs from the top down, so a
// caller adds the text before the entries it introduces.
void addText(GtkWidget* dialog, const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, FALSE, FALSE, 0);
}

// Names a level for messages, counted from the tank at 0: depth 2 gives "box". The range check
// keeps an unexpected depth from indexing past the four names.
const char* kindAt(int depth) {
  static const char* const kKinds[] = {"tank", "rack", "box", "tube"};
  return depth >= 0 && depth <= 3 ? kKinds[depth] : "container";
}

// The lab record the put dialog's values give, checked, into *record: ""
// when every field fits, else what does not, naming the field (in the
// store's encoding, as the store library's refusals are).
std::string recordOf(const std::map<std::string, std::string>& values, SampleRecord* record,
                     StoreEncoding encoding) {
  std::string why;
  for (const RecordField& f : recordFields()) {
    auto value = values.find(f.name);
    // A blank entry is not passed on at all, so the record keeps what it had for that field and an
    // optional field is never refused for being empty.
    if (value == values.end() || value->second.empty()) continue;
    if (!setRecordField(record, f, utf8ToStore(asciiUnitText(value->second), encoding), &why))
      return capitalised(f.label) + ": " + why;
  }
  auto own = values.find(kUserFieldsKey);
  std::string rest = own == values.end() ? std::string() : own->second;
  // Cuts one entry off the front at each semicolon and stops when nothing is left. "colour=red; ;
  // lot=7" sets colour to red, skips the blank middle piece and sets lot to 7, so a trailing
  // semicolon does no harm. The entries before a refused one are already in the record, so a
  // caller must not use it after an error.
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string one = trimmed(rest.substr(0, end));
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    if (one.empty()) continue;
    // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives key "a"
    // and value "b=c". Blanks around both parts are dropped.
    const size_t equals = one.find('=');
    if (equals == std::string::npos) return "Own fields: “" + one + "” is no key=value";
    if (!setUserField(record, trimmed(one.substr(0, equals)), utf8ToStore(trimmed(one.substr(equals + 1)), encoding),
                      &why))
      return "Own fields: " + why;
  }
  return std::string();
}

}  // namespace

// ---- the commands ---------------------------------------------------------------

bool GuiApp::runSampleWork(const std::string& action,
                           const std::function<bool(SampleDesk& desk, std::string* done, std::string* error)>& work,
                           std::string* done, std::string* error) {
  // One id is made per call and given to both the desk and runSampleCommand. It ties the changes
  // to the command, so that after a lost connection the outcome can say whether this same command
  // had already been committed.
  const std::string command = newCommandId();
  SampleDesk desk(session_.store(), session_.home(), session_.user(), command);
  CommandOutcome outcome;
  {
    // The views take no input while the command runs; a lost store is
    // connected again inside, which reopens the plug-in.
    EntryCalls::Scope call(calls_);
    // The scope ends with this block, so the calls count as finished before the caller redraws or
    // opens a menu; openPositionMenu and carryStart both turn away while calls_ is running.
    outcome = runSampleCommand(session_, command, [&](std::string* e) { return work(desk, done, e); }, error);
  }
  // The change is in the store although this run did not make it, so the call counts as a success.
  // The desk's own message is not relied on here; done gets a sentence of its own.
  if (outcome.doneBefore) {
    *done = action + " was committed before the store's connection was lost";
    return true;
  }
  // An unconfirmed command returns false like a failed one, but the change may exist. The added
  // sentence tells the user to look before trying again, since a second try would be a new command
  // with a new id.
  if (!outcome.done && outcome.unconfirmed)
    *error += "\nWhether it was made is not known yet: the standby did not confirm it. Redraw (F5) shows what the "
              "store holds.";
  return outcome.done;
}

// Follows a successful command. done comes in the store's encoding and is converted once here, so
// callers must append text in that encoding too. A positive show brings that position into view;
// with 0 or less the details pane is refreshed for the node it already shows.
void GuiApp::sampleWorkDone(const std::string& action, const std::string& done, int show) {
  const std::string text = fromCodePage(done.c_str());
  // Redrawn before showPosition, so that the views reflect the change when the position is brought
  // up.
  redrawAll();
  if (show > 0) showPosition(show);
  if (detailsNode_ > 0 && show <= 0) updateDetails(detailsNode_);
  window_->setStatus(text);
  guiReport("sample done action=" + action + " text=" + text);
}

// Counterpart of sampleWorkDone for a command that was not carried out: it converts the message
// from the store's encoding, reports it and shows it in a warning box under the given caption.
// Nothing is redrawn.
void GuiApp::sampleRefused(const std::string& action, const std::string& caption, const std::string& error) {
  const std::string text = fromCodePage(error.c_str());
  guiReport("sample refused action=" + action + " text=" + text);
  guiMessageBox(window_->gtk(), GTK_MESSAGE_WARNING, caption, text);
}

// The current position of the view last pressed, below the tank view.
int GuiApp::sampleTarget() {
  if (active_ == nullptr || !active_->drawn || active_->view() == 0) return 0;
  return active_->reportedNode > 0 ? active_->reportedNode : 0;
}

// ---- the context menu -----------------------------------------------------------

// Selects the position under the pointer and offers what can be done
// with it: the actions of the Samples menu that fit it are enabled.
void GuiApp::openPositionMenu(GuiView& view, int x, int y, GdkEventButton* event) {
  // Leaves silently while a plug-in call runs or a dialog is open, because the steps below call
  // the plug-in and offer actions that would open another dialog.
  if (!view.drawn || calls_.running() || dialogs_ != 0) return;
  int node = 0;
  std::string error;
  if (!positionAt(view, x, y, &node, &error)) {
    fail(error);
    return;
  }
  // The pointer is over no position, which is no error: there is simply no menu.
  if (node == 0) return;
  {
    // The scope covers the plug-in call alone and is closed before redraw, which follows at once.
    EntryCalls::Scope call(calls_);
    plugin_.qev_setcurnode(view.window(), node, 0, 0);
  }
  // Set before the menu opens, because the actions find their position through sampleTarget, which
  // reads the view last pressed.
  active_ = &view;
  redraw(view);
  followSelection(view);
  int depth = 0;
  std::optional<Sample> sample;
  Occupancy fill;
  // Reads everything the menu depends on in one go. The chain stops at the first failure, so error
  // holds the message of the step that failed.
  if (!depthOf(session_.store(), node, &depth, &error) || !sampleAt(session_.store(), node, &sample, &error) ||
      !nodeOccupancy(session_.store(), node, depth, &fill, &error)) {
    fail(error);
    return;
  }
  const bool tube = depth == kTubeDepth;
  // Put and return need a free tube, take and check out a filled one. Move also accepts a box,
  // provided at least one sample is in it; on a rack all five are disabled.
  const struct {
    const char* action;
    bool enabled;
  } items[] = {
      {"sample-put", tube && !sample},
      {"sample-return", tube && !sample},
      {"sample-take", tube && sample.has_value()},
      {"sample-checkout", tube && sample.has_value()},
      {"sample-move", (tube && sample.has_value()) || (depth == kBoxDepth && fill.occupied > 0)},
  };
  std::string offered;
  for (const auto& item : items) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions_), item.action)),
                                item.enabled);
    // Skips the seven characters of "sample-", so "sample-put" is reported as "put". A free tube
    // gives "put,return". An action whose name starts differently would be cut in the wrong place.
    if (item.enabled) offered += std::string(offered.empty() ? "" : ",") + (item.action + 7);
  }
  GMenu* model = g_menu_new();
  g_menu_append(model, "_Put sample…", "win.sample-put");
  g_menu_append(model, "_Return sample…", "win.sample-return");
  g_menu_append(model, "_Take out…", "win.sample-take");
  g_menu_append(model, "_Check out…", "win.sample-checkout");
  g_menu_append(model, depth == kBoxDepth ? "_Move samples to box…" : "_Move to…", "win.sample-move");
  if (!tube) addContainerItems(model, view, depth, fill.occupied, &offered);
  GtkWidget* menu = gtk_menu_new_from_model(G_MENU_MODEL(model));
  // The menu built from the model holds its own reference, so the one from g_menu_new is given
  // back here.
  g_object_unref(model);
  // Attaching gives the menu a place in the window's widget tree, through which the "win." actions
  // are found; unattached, its items would stay insensitive.
  gtk_menu_attach_to_widget(GTK_MENU(menu), view.area(), nullptr);
  // The menu goes once it has closed; its action runs before that.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(+[](gpointer m) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(m));
                       return G_SOURCE_REMOVE;
                     }, shell);
                   }),
                   nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
  guiReport("menu view=" + std::to_string(view.view()) + " node=" + std::to_string(node) +
            " path=" + positionPath(node) + " items=" + (offered.empty() ? "none" : offered));
}

// ---- the dialogs ----------------------------------------------------------------

void GuiApp::putSample() {
  const int tube = sampleTarget();
  if (tube == 0) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Put sample", "Select a free tube position in the box view first.");
    return;
  }
  const std::string path = positionPath(tube);
  int id = 0;
  std::string error;
  // The number is only a proposal filled into the entry. The user can type over it, which is why
  // it is read back and checked after the answer.
  if (!nextSampleId(session_.store(), &id, &error)) {
    fail(error);
    return;
  }
  GtkWidget* dialog = newDialog(window_->gtk(), "Put sample", "_Put");
  addText(dialog, "Put a sample into " + path + ":");
  const auto entries = addEntries(dialog, putFields(), {{"id", std::to_string(id)}});
  GtkWidget* state = gtk_check_button_new_with_mnemonic("_Waiting to go out (state 2)");
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), state, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entries.at("code"));
  guiReport("dialog name=put path=" + path + " id=" + std::to_string(id));
  // The outer lambda runs with the dialog still present and copies text and check mark out of the
  // widgets. The function it returns captures those copies and no widget, so it can run once the
  // dialog is gone. Returning nullptr means there is nothing to do.
  awaitAnswer(dialog, [this, tube, entries, state](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    // The dialog's values are read while it is still there.
    std::map<std::string, std::string> values;
    for (const auto& e : entries) values[e.first] = entryText(entries, e.first);
    const bool leaving = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state));
    return [this, tube, values, leaving] {
      SampleDesk::NewSample sample;
      const std::string number = values.at("id");
      // Anything that is not one to nine digits becomes 0, which the check below refuses together
      // with a typed 0: "12a" gives 0, "007" gives 7.
      sample.id = allDigits(number) ? std::atoi(number.c_str()) : 0;
      sample.code = utf8ToStore(values.at("code"), context().encoding);
      sample.name = utf8ToStore(values.at("name"), context().encoding);
      sample.state = leaving ? kSampleLeaving : kSampleStored;
      std::string done, error;
      if (sample.id <= 0) error = "The sample number must be a whole number above 0, not “" + number + "”.";
      // Each step runs only while error is empty, so the user sees the first thing that is wrong,
      // and no command is started for a record that does not fit.
      if (error.empty()) error = recordOf(values, &sample.record, context().encoding);
      if (error.empty() &&
          runSampleWork("put",
                        [&](SampleDesk& desk, std::string* d, std::string* e) {
                          return desk.put(std::to_string(tube), sample, d, e);
                        },
                        &done, &error)) {
        sampleWorkDone("put", done, tube);
        return;
      }
      sampleRefused("put", "Put sample", error);
    };
  });
}

// Takes the sample out, with the reason asked for. Checking out is taking
// out with the intent to return it: Return puts it back by its code.
void GuiApp::takeSample(bool checkOut) {
  const char* title = checkOut ? "Check out sample" : "Take out sample";
  const int tube = sampleTarget();
  std::optional<Sample> sample;
  std::string error;
  // With no position selected the lookup is skipped and sample stays empty, so one test below
  // covers both "nothing selected" and "selected but free".
  if (tube != 0 && !sampleAt(session_.store(), tube, &sample, &error)) {
    fail(error);
    return;
  }
  if (!sample) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, title, "Select a tube position that holds a sample first.");
    return;
  }
  const std::string path = positionPath(tube);
  GtkWidget* dialog = newDialog(window_->gtk(), title, checkOut ? "_Check out" : "_Take out");
  addText(dialog, std::string(checkOut ? "Check out" : "Take out") + " sample " + std::to_string(sample->id) +
                      (sample->code.empty() ? "" : " (" + fromCodePage(sample->code.c_str()) + ")") + " from " +
                      path + ".");
  GtkWidget* reason = gtk_combo_box_text_new_with_entry();
  // The lists differ between the two uses of the dialog, but the entry is editable, so any other
  // reason can be typed as well.
  for (const char* r : checkOut ? std::vector<const char*>{"checked out for use", "checked out for analysis"}
                                : std::vector<const char*>{"used up", "sent out", "discarded", "moved elsewhere"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(reason), r);
  // Puts the first reason into the entry, so Enter alone answers with "used up" or "checked out
  // for use".
  gtk_combo_box_set_active(GTK_COMBO_BOX(reason), 0);
  // A combo box with an entry has that entry as its child. A picked and a typed reason both end up
  // in it, so reading the entry is enough.
  GtkWidget* entry = gtk_bin_get_child(GTK_BIN(reason));
  answerOnEnter(entry, dialog);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* label = gtk_label_new_with_mnemonic("_Reason");
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), reason, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  guiReport(std::string("dialog name=") + (checkOut ? "checkout" : "take") + " path=" + path);
  const std::string action = checkOut ? "checkout" : "take";
  // title is captured as a bare pointer, which is fine because it points to one of two string
  // literals that live as long as the program.
  awaitAnswer(dialog, [this, tube, entry, action, title](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    const std::string why = trimmed(gtk_entry_get_text(GTK_ENTRY(entry)));
    return [this, tube, why, action, title] {
      std::string done, error, unset;
      // Checked before the session's reason is touched, so a refusal here leaves nothing to reset.
      if (why.empty() && reasonRequired(session_.home())) {
        sampleRefused(action, title, "This store wants a reason for taking a sample out.");
        return;
      }
      // The audit rows of the take carry the reason; the session's next
      // command gives its own.
      const std::string reason = utf8ToStore(why, context().encoding);
      // The reason has to be set before the command runs. The && stops at a failed setReason, so
      // no sample is taken out without the reason that was given.
      const bool taken = session_.setReason(reason, &error) &&
                         runSampleWork(action,
                                       [&](SampleDesk& desk, std::string* d, std::string* e) {
                                         return desk.take(std::to_string(tube), d, e);
                                       },
                                       &done, &error);
      // Runs after success and failure alike; otherwise the reason would stay on the session and
      // be attached to the next command. Its message goes into a string of its own, so that the
      // take's error is still there for sampleRefused below.
      if (!session_.setReason(std::string(), &unset)) guiReport("error text=" + fromCodePage(unset.c_str()));
      if (taken) {
        // The reason is appended in its store encoding, not as typed, because sampleWorkDone
        // converts the whole text back at once.
        sampleWorkDone(action, done + (why.empty() ? "" : " (" + reason + ")"), tube);
        return;
      }
      sampleRefused(action, title, error);
    };
  });
}

// Puts a sample that was taken out back, found by its bar code or number.
void GuiApp::returnSample() {
  const int tube = sampleTarget();
  if (tube == 0) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Return sample", "Select a free tube position first.");
    return;
  }
  const std::string path = positionPath(tube);
  GtkWidget* dialog = newDialog(window_->gtk(), "Return sample", "_Return");
  addText(dialog, "Return a checked-out sample into " + path + ":");
  const auto entries = addEntries(dialog, {{"which", "_Bar code or number", "scan or type"}}, {});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entries.at("which"));
  guiReport("dialog name=return path=" + path);
  awaitAnswer(dialog, [this, tube, entries](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    const std::string which = entryText(entries, "which");
    return [this, tube, which] {
      std::optional<Sample> sample;
      std::string done, error;
      // One to nine digits are looked up as a sample number, anything else as a bar code: "4711"
      // is sample 4711, while the ten digits "1234567890" are a code.
      const bool read = allDigits(which) ? sampleById(session_.store(), std::atoi(which.c_str()), &sample, &error)
                                         : sampleByCode(session_.store(), utf8ToStore(which, context().encoding),
                                                        &sample, &error);
      // A lookup that worked but found nothing leaves no message, so one is written here. When the
      // lookup itself failed, error already holds the store's message.
      if (read && !sample) error = "No sample in the store has the bar code or number “" + which + "”.";
      if (read && sample &&
          runSampleWork("return",
                        [&](SampleDesk& desk, std::string* d, std::string* e) {
                          SampleDesk::NewSample back;
                          // Only the number is filled in. It tells the desk which known sample is
                          // meant; code, name and record are left at their defaults.
                          back.id = sample->id;
                          return desk.put(std::to_string(tube), back, d, e);
                        },
                        &done, &error)) {
        sampleWorkDone("return", done, tube);
        return;
      }
      sampleRefused("return", "Return sample", error);
    };
  });
}

// Moves the selected tube's sample, or a box's samples, to the position typed.
void GuiApp::moveSample() {
  const int from = sampleTarget();
  int depth = 0;
  std::string error;
  // Skipped when nothing is selected; depth then stays 0 and the next test answers with the hint.
  if (from != 0 && !depthOf(session_.store(), from, &depth, &error)) {
    fail(error);
    return;
  }
  if (from == 0 || (depth != kTubeDepth && depth != kBoxDepth)) {
    guiMessageBox(window_->gtk(), GTK_MESSAGE_INFO, "Move",
                  "Select a tube that holds a sample, or a box with samples, first.");
    return;
  }
  const bool box = depth == kBoxDepth;
  // The first free tube of the same box is proposed for a tube.
  std::string proposal;
  std::optional<int> parent;
  std::vector<int> free;
  // The proposal is a convenience: if the box or a free tube in it cannot be found, the entry
  // starts empty and the user types the target. Asking for one free tube is enough, as just the
  // first is used.
  if (!box && parentOf(session_.store(), from, &parent, &error) && parent &&
      freeTubes(session_.store(), *parent, kBoxDepth, 1, &free, &error) && !free.empty())
    proposal = positionPath(free.front());
  const std::string path = positionPath(from);
  GtkWidget* dialog = newDialog(window_->gtk(), "Move", "_Move");
  addText(dialog, box ? "Move every sample of box " + path + " to the same positions of box:"
                      : "Move the sample at " + path + " to:");
  const auto entries = addEntries(dialog, {{"to", "_To", box ? "1/R02/B05" : "1/R01/B01/C3"}}, {{"to", proposal}});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entries.at("to"));
  guiReport("dialog name=move-to path=" + path);
  awaitAnswer(dialog, [this, from, box, entries](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    const std::string to = entryText(entries, "to");
    return [this, from, box, to] {
      std::string done, error;
      const std::string target = utf8ToStore(to, context().encoding);
      if (runSampleWork("move",
                        [&](SampleDesk& desk, std::string* d, std::string* e) {
                          // The source is handed over as a node number in text form and the target
                          // as the typed path; carryDrop gives a number for both. The same
                          // parameter accepts either form.
                          return box ? desk.moveBox(std::to_string(from), target, d, e)
                                     : desk.move(std::to_string(from), target, d, e);
                        },
                        &done, &error)) {
        sampleWorkDone("move", done, nodeOfPath(to, &error));
        // The typed path is turned into a node so that the view can go there. If that yields 0,
        // sampleWorkDone refreshes the details instead of moving the view.
        return;
      }
      sampleRefused("move", "Move", error);
    };
  });
}

// ---- carrying with the mouse ----------------------------------------------------

bool GuiApp::carryStart(GuiView& view, int x, int y) {
  // Cleared before any test, so a carry that is refused leaves carryNode_ at 0, and carryOver and
  // carryDrop then do nothing. Clearing the verdicts matters too: those of an earlier carry were
  // about another node and an older state of the store.
  carryNode_ = 0;
  carryTargets_.clear();
  carryBoxes_.clear();
  if (!view.drawn || calls_.running() || dialogs_ != 0) return false;
  int node = 0;
  std::string error;
  if (!positionAt(view, x, y, &node, &error) || node == 0) return false;
  // View 2 shows tubes, where a sample must be present. The other views carry a rack or a box,
  // which must have at least one sample below it.
  if (view.view() == 2) {
    std::optional<Sample> sample;
    if (!sampleAt(session_.store(), node, &sample, &error) || !sample) return false;
  } else {
    // A rack of the tank view or a box of the rack view, with samples.
    Occupancy fill;
    if (!nodeOccupancy(session_.store(), node, view.view() == 0 ? kRackDepth : kBoxDepth, &fill, &error) ||
        fill.occupied == 0)
      return false;
  }
  carryNode_ = node;
  guiReport("carry view=" + std::to_string(view.view()) + " node=" + std::to_string(node) +
            " path=" + positionPath(node));
  return true;
}

// A free position of the carried thing's level that the user may fill.
CarryTarget GuiApp::carryOver(GuiView& view, int x, int y) {
  int node = 0;
  std::string error;
  // A pointer that has left for a target outside this view's own level is handled by
  // containerCarryOver; what follows covers the positions of the view itself.
  if (carryNode_ != 0 && carriesOut(view, x, y)) return containerCarryOver(view, x, y);
  hideCarryTargets();
  if (carryNode_ == 0 || !positionAt(view, x, y, &node, &error)) return CarryTarget{};
  if (node == 0) return CarryTarget{{}, false, view.view() == 2 ? "drop it on a free tube position" : "drop it on an empty box position"};
  // The verdict on a position is kept for the rest of the carry, so moving the pointer to and fro
  // over it does not ask the store about it again.
  auto known = carryTargets_.find(node);
  if (known != carryTargets_.end()) return known->second;
  CarryTarget target;
  target.outline = outlineOf(view, node);
  const std::string path = positionPath(node);
  // Takes the part after the last slash: "1/R01/B01/C3" gives "C3". Without a slash rfind returns
  // npos, and npos + 1 wraps to 0, so the whole path is used.
  const std::string label = path.substr(path.rfind('/') + 1);
  std::string refusal;
  // From here on an empty text means "no objection so far". Each check writes its reason into it,
  // and the later checks run only while it is still empty, so the first objection is the one
  // shown.
  if (node == carryNode_) {
    target.text = "it is here now";
  } else if (view.view() == 2) {
    std::optional<Sample> sample;
    if (!sampleAt(session_.store(), node, &sample, &error))
      target.text = "the store cannot be read";
    else if (sample)
      target.text = label + " holds sample " + std::to_string(sample->id);
  } else {
    Occupancy fill;
    if (!nodeOccupancy(session_.store(), node, kBoxDepth, &fill, &error))
      target.text = "the store cannot be read";
    else if (fill.children == 0)
      target.text = label + " has no tube positions";
    else if (fill.occupied > 0)
      target.text = label + " holds " + std::to_string(fill.occupied) + " sample" + (fill.occupied == 1 ? "" : "s");
  }
  // The right is checked after occupancy, so a filled position is reported as filled whether or
  // not the user may put samples there.
  if (target.text.empty() &&
      !requireRight(session_.store(), session_.user(), node, kRightSamples, "put samples into " + path, &refusal))
    target.text = fromCodePage(refusal.c_str());
  if (target.text.empty() && view.view() == 1) target.text = containerMoveRefusal(carryNode_, node);
  if (target.text.empty()) {
    // Reached when no check objected. This is the single place that sets accepted, so a position
    // with any refusal text is never accepted.
    target.accepted = true;
    target.text = "to " + path;
  }
  carryTargets_[node] = target;
  guiReport("carry over node=" + std::to_string(node) + " path=" + path +
            " accepted=" + (target.accepted ? "1" : "0") + " text=" + target.text);
  return target;
}

// A drop on a target that takes it asks first, naming both paths.
void GuiApp::carryDrop(GuiView& view, int x, int y) {
  const int from = carryNode_;
  if (from == 0) return;
  if (carriesOut(view, x, y)) return containerCarryDrop(view, x, y);
  // Asked again at the drop point, and before carryNode_ is cleared: with it at 0 carryOver would
  // return an empty target. Usually the verdict is already known from the pointer passing over the
  // position.
  const CarryTarget target = carryOver(view, x, y);
  carryNode_ = 0;
  int to = 0;
  std::string error;
  // The result is not tested, because to stays 0 when no position is found and the next test turns
  // that away.
  positionAt(view, x, y, &to, &error);
  if (!target.accepted || to == 0) {
    guiReport("carry dropped accepted=0 text=" + target.text);
    window_->setStatus("Not moved: " + target.text);
    return;
  }
  const bool box = view.view() == 1;
  const std::string fromPath = positionPath(from), toPath = positionPath(to);
  // The question is passed as an argument to "%s" and not as the format itself, so a percent sign
  // in a path is printed as it is.
  GtkWidget* dialog = gtk_message_dialog_new(
      window_->gtk(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s",
      (box ? "Move the samples of box " + fromPath + " to box " + toPath + "?"
           : "Move the sample at " + fromPath + " to " + toPath + "?")
          .c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Move");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Move", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  guiReport("dialog name=move from=" + fromPath + " to=" + toPath);
  awaitAnswer(dialog, [this, from, to, box](GtkWidget*, int response) -> std::function<void()> {
    if (response != GTK_RESPONSE_OK) return nullptr;
    return [this, from, to, box] {
      // A box dropped on a box is handed to moveContainer and ends here, so a single tube's move
      // is what goes on to the command below.
      if (box) return moveContainer(from, to);
      std::string done, error;
      if (runSampleWork("move",
                        [&](SampleDesk& desk, std::string* d, std::string* e) {
                          return box ? desk.moveBox(std::to_string(from), std::to_string(to), d, e)
                                     : desk.move(std::to_string(from), std::to_string(to), d, e);
                        },
                        &done, &error)) {
        sampleWorkDone("move", done, to);
        return;
      }
      sampleRefused("move", "Move", error);
    };
  });
}

// ---- scan-to-fill ---------------------------------------------------------------

void GuiApp::toggleScan() {
  // Switches the mode and starts it afresh. The scans that could be undone are forgotten in both
  // directions, and the box now open in view 2, if there is one, becomes the box to fill, so
  // scanning can begin with its tubes.
  scanning_ = !scanning_;
  scans_.clear();
  scanBox_ = scanning_ ? window_->view(2).node() : 0;
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions_), "scan");
  // Keeps the check mark of the menu item in step with scanning_. The action takes over the new
  // variant, so it is not released here.
  g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(scanning_));
  window_->setSearchHint(scanning_ ? "Scan a box, then its tubes" : "Path, sample id or bar code");
  window_->setSearchText("");
  if (scanning_) window_->focusSearch();
  window_->setStatus(scanning_ ? (scanBox_ != 0 ? "Scan to fill " + positionPath(scanBox_) + ": scan the tubes"
                                                : "Scan to fill: scan a box's bar code")
                               : "Scan to fill is off");
  guiReport(std::string("scan mode=") + (scanning_ ? "on" : "off") + " box=" + std::to_string(scanBox_));
}

// A box's code opens the box; any other code is a tube, which goes into
// the box's next free position in position order.
void GuiApp::scanned(const std::string& input) {
  const std::string code = trimmed(input);
  // Emptied before anything can fail, so the next scan starts in a clean entry and is not appended
  // to this code.
  window_->setSearchText("");
  if (code.empty()) return;
  const std::string stored = utf8ToStore(code, context().encoding);
  // Shows a refusal without a message box, which would hold up the scanner: status text and a
  // beep. at names the position to flash, or is 0 when there is none to point to.
  auto refuse = [&](const std::string& why, int at) {
    guiReport("scan code=" + code + " result=refused text=" + why);
    window_->setStatus("Refused: " + why);
    gdk_display_beep(gdk_display_get_default());
    if (at > 0 && window_->view(2).node() != 0) window_->view(2).flash(outlineOf(window_->view(2), at), false);
  };
  std::string error;
  int container = 0;
  // Containers are looked up before samples, so a code that belongs to a container is never put
  // into the box as a tube.
  if (!containerWithCode(session_.store(), stored, &container, &error)) return fail(error);
  if (container != 0) {
    int depth = 0;
    if (!depthOf(session_.store(), container, &depth, &error)) return fail(error);
    if (depth != kBoxDepth)
      return refuse(code + " is the code of " + std::string(kindAt(depth)) + " " + positionPath(container) +
                        ", not of a box",
                    0);
    scanBox_ = container;
    // A new box starts a new list, so undo reaches back only to the tubes scanned since this box
    // was chosen.
    scans_.clear();
    // Must come before the flash: outlineOf finds a node only among the children the view is
    // showing and returns an empty outline for others.
    showPosition(container);
    window_->view(1).flash(outlineOf(window_->view(1), container), true);
    window_->setStatus("Scan to fill " + positionPath(container) + ": scan the tubes");
    guiReport("scan code=" + code + " result=box node=" + std::to_string(container) +
              " path=" + positionPath(container));
    return;
  }
  std::optional<Sample> known;
  if (!sampleByCode(session_.store(), stored, &known, &error)) return fail(error);
  // A sample that is still in place refuses the scan and has its position flashed. One that is
  // known but not present passes on and is put back below.
  if (known && known->present)
    return refuse(code + " is in the store already: sample " + std::to_string(known->id) + " at " +
                      positionPath(known->node),
                  known->node);
  if (scanBox_ == 0) return refuse("scan a box's bar code first", 0);
  std::vector<int> free;
  if (!freeTubes(session_.store(), scanBox_, kBoxDepth, 1, &free, &error)) return fail(error);
  // No other box is chosen for the user: the mode stays on with the full box, and the next box
  // code continues the work.
  if (free.empty()) return refuse(positionPath(scanBox_) + " is full", 0);
  // A code taken out before (an undone scan) brings its own sample back.
  SampleDesk::NewSample sample;
  // A known sample is put under its old number, without a code, as in returnSample. An unknown
  // code gets the next number and is stored as the new sample's bar code.
  if (known) {
    sample.id = known->id;
  } else {
    if (!nextSampleId(session_.store(), &sample.id, &error)) return fail(error);
    sample.code = stored;
  }
  const int tube = free.front();
  std::string done;
  // Each tube is a command of its own, so the tubes scanned before a failing one stay where they
  // are.
  if (!runSampleWork("put",
                     [&](SampleDesk& desk, std::string* d, std::string* e) {
                       return desk.put(std::to_string(tube), sample, d, e);
                     },
                     &done, &error))
    return refuse(fromCodePage(error.c_str()), 0);
  // Recorded only after the put has succeeded, so undoScan never tries to take out a sample that
  // was not put in.
  scans_.push_back({sample.id, tube, code});
  redrawAll();
  showPosition(tube);
  window_->view(2).flash(outlineOf(window_->view(2), tube), true);
  window_->setStatus("Scanned " + code + ": sample " + std::to_string(sample.id) + " into " + positionPath(tube));
  guiReport("scan code=" + code + " result=put sample=" + std::to_string(sample.id) +
            " node=" + std::to_string(tube) + " path=" + positionPath(tube));
}

// Takes the sample of the last scan out again (its history keeps both).
void GuiApp::undoScan() {
  if (!scanning_ || scans_.empty()) {
    window_->setStatus("No scan to undo");
    return;
  }
  // A copy, not a reference, since its fields are still used for the messages after pop_back has
  // removed the element.
  const ScannedSample last = scans_.back();
  std::string done, error;
  if (!runSampleWork("take",
                     [&](SampleDesk& desk, std::string* d, std::string* e) {
                       return desk.take(std::to_string(last.tube), d, e);
                     },
                     &done, &error)) {
    sampleRefused("take", "Undo scan", error);
    return;
  }
  // Removed only once the sample is out. A refused take leaves the scan at the end of the list, so
  // the undo can be tried again.
  scans_.pop_back();
  redrawAll();
  updateDetails(last.tube);
  window_->view(2).flash(outlineOf(window_->view(2), last.tube), false);
  window_->setStatus("Undone: " + last.code + " taken out of " + positionPath(last.tube));
  guiReport("scan undone code=" + last.code + " sample=" + std::to_string(last.sample) +
            " path=" + positionPath(last.tube));
}

// ---- what the views show over their pictures ------------------------------------

const NodeType* GuiApp::layoutShown(GuiView& view) {
  std::optional<PositionRow> row;
  std::string error;
  if (!view.drawn || !positionRow(session_.store(), view.node(), &row, &error) || !row) return nullptr;
  std::string layout = row->layoutType;
  // Drops trailing blanks before the name is looked up. If the text is all blanks,
  // find_last_not_of gives npos, npos + 1 wraps to 0 and the whole string is erased.
  layout.erase(layout.find_last_not_of(' ') + 1);
  return types_.get(layout, &error);
}

// Gives the shape of a node as the view draws it at its present picture size, so the result is not
// valid after a resize. A node that is not among the shown children, or a view without a layout,
// gives an empty outline.
Outline GuiApp::outlineOf(GuiView& view, int node) {
  auto shown = shownChildren_.find(view.view());
  const NodeType* layout = layoutShown(view);
  if (shown == shownChildren_.end() || layout == nullptr) return Outline{};
  const ViewRectangle rect =
      viewRectangle(session_.home(), pictureMode_, view.view(), view.pictureWidth(), view.pictureHeight());
  for (const ChildPosition& child : shown->second)
    if (child.node == node) return elementOutline(*layout, child.position - 1, rect);
  return Outline{};
}

// Racks and boxes carry "filled/positions" of the tube positions below them.
void GuiApp::updateOverlays(GuiView& view) {
  // Starts empty and is handed over whatever happens below, so marks that no longer apply
  // disappear when the view is not drawn or the store cannot be read.
  std::vector<Mark> marks;
  auto shown = shownChildren_.find(view.view());
  // Only the tank and the rack view carry marks. View 2 shows the tubes themselves, which have no
  // positions below them to count.
  const NodeType* layout = view.view() < 2 ? layoutShown(view) : nullptr;
  std::vector<Occupancy> fill;
  std::string error;
  if (layout != nullptr && shown != shownChildren_.end() &&
      childrenOccupancy(session_.store(), view.node(), view.view() + 1, &fill, &error)) {
    const ViewRectangle rect =
        viewRectangle(session_.home(), pictureMode_, view.view(), view.pictureWidth(), view.pictureHeight());
    std::map<int, int> positionOf;
    for (const ChildPosition& child : shown->second) positionOf[child.node] = child.position;
    for (const Occupancy& o : fill) {
      // A child without tube positions has no fill to show, and one the picture does not contain
      // has no place for a mark. The first test also keeps 0 of 0 from counting as full further
      // down.
      if (o.positions == 0 || positionOf.count(o.node) == 0) continue;
      const int element = positionOf[o.node] - 1;
      Mark mark;
      if (layout->shape == 1) {
        // In the middle of the position: its label is at the left end, the
        // state icon (samples waiting to go out) at the right one.
        const auto middle = elementMiddle(*layout, element, rect);
        mark.x = middle.first + 4;
        mark.y = middle.second;
      } else {
        // Along the sector, outside the label the plug-in writes nearer the centre.
        // Between the plug-in's label and the rim: the outer quarter of the radius.
        const auto point = sectorPoint(*layout, element, 0.85, rect);
        const auto inner = sectorPoint(*layout, element, 0.72, rect);
        mark.x = point.first;
        mark.y = point.second;
        mark.angle = elementAngle(*layout, element);
        // The mark is centred at 0.85 of the radius and its inner limit is at 0.72. Doubling the
        // distance of 0.13 gives 0.26 of the radius, so the text may reach from 0.72 to 0.98 and
        // stays inside the rim.
        mark.room = 2 * std::hypot(point.first - inner.first, point.second - inner.second);
        // The count of filled positions alone, a shorter form of the text set below: "12" for
        // "12/81". Only sector marks, whose room is limited, get one.
        mark.shortText = std::to_string(o.occupied);
      }
      mark.text = std::to_string(o.occupied) + "/" + std::to_string(o.positions);
      mark.full = o.occupied == o.positions;
      marks.push_back(mark);
    }
  }
  view.setMarks(std::move(marks));
  // The selection as followSelection last read it back.
  std::vector<Outline> outlines;
  // A view that is not drawn gets an empty selection, which clears outlines left from before.
  if (view.drawn)
    for (int node : view.selected) outlines.push_back(outlineOf(view, node));
  view.setSelection(std::move(outlines));
  updateProposals(view);
}

// Returns a sentence naming what occupies a tube or container, to be shown as the reason something
// cannot be done. An empty string means no samples were found, and is also the result when the
// store could not be read, so it is no proof that the place is free.
std::string GuiApp::samplesInTheWay(int node) {
  int depth = 0;
  std::string error;
  if (!depthOf(session_.store(), node, &depth, &error)) return std::string();
  const std::string path = positionPath(node);
  if (depth == kTubeDepth) {
    std::optional<Sample> sample;
    if (!sampleAt(session_.store(), node, &sample, &error) || !sample) return std::string();
    return path + " holds sample " + std::to_string(sample->id) +
           (sample->code.empty() ? "" : " (" + fromCodePage(sample->code.c_str()) + ")") +
           "; take it out or move it first";
  }
  Occupancy fill;
  // The count covers the tube positions below the node at whatever level it is. A box with one
  // sample reads "holds 1 sample", with three "holds 3 samples", and kindAt supplies the word for
  // the container to move.
  if (!nodeOccupancy(session_.store(), node, depth, &fill, &error) || fill.occupied == 0) return std::string();
  return path + " holds " + std::to_string(fill.occupied) + " sample" + (fill.occupied == 1 ? "" : "s") +
         "; take them out or move the " + kindAt(depth) + " first";
}

}  // namespace qevstore
