// qevstore gui, the application: a GtkApplication whose window shows the
// three drill-down views of a tank with the plug-in behind them. The left
// button and the keys of a view go to the plug-in; the position the user
// picks in one view is shown in the next (tank -> rack -> box). The menu
// and the toolbar carry the actions (lay out and remove structure, export,
// picture mode, colour scheme, redraw, search), each with its key.
//
// Every event that a driving program may want to check is written as a line
// on stdout (see guiReport): the geometry of the views and buttons, "ready",
// each node shown, each change of a view's selection, the rubber band, the
// details shown, searches, dialogs and errors.
#ifndef QEV_HOST_GUI_APPLICATION_H
#define QEV_HOST_GUI_APPLICATION_H

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/store/element_map.h"
#include "host/store/node_types.h"
#include "host/gui/entry_calls.h"
#include "host/gui/gui.h"
#include "host/gui/ui_backend.h"
#include "host/gui/view.h"
#include "host/gui/window.h"
#include "host/store/colour_schemes.h"
#include "host/store/plan.h"
#include "host/store/plugin_settings.h"
#include "host/store/samples.h"
#include "host/store/session.h"
#include "host/store/store_queries.h"

namespace qevstore {

// The colour schemes: the show types of the host's colour service
// (host/store/colour_schemes.h), and their names in the menu and the legend.
constexpr int kColourSchemeCount = kShowTypeCount;
const char* colourSchemeName(int scheme);

class GuiApp {
 public:
  // REQUIRES: GTK is initialised and the session started.
  GuiApp(Session& session, const GuiOptions& options);
  ~GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;
  // Shows the window and runs the application until the user quits. The exit code.
  int run();

 private:
  // ---- application.cpp: the views and the plug-in's calls for them --------
  void activate();
  MainWindow::Size defaultWindowSize() const;
  // true for a negative result, after showing the entry point's message
  // (and the extra text, when there is one).
  bool failed(const char* entry, int32_t result, const std::string& extra = std::string());
  void fail(const std::string& text);
  bool showNode(GuiView& view, int node);
  void redraw(GuiView& view);
  void redrawAll();
  void followSelection(GuiView& view);
  void updateStatus();
  std::string positionLabel(int node);
  std::string caption(const GuiView& view);

  // The input of the views and the keys, once no call runs.
  EntryCalls::Handlers callHandlers();
  void handle(const ViewInput& event);
  void press(GuiView& view, int x, int y, int clicks);
  void release(GuiView& view, int x, int y);
  // qev_lmousedown or qev_lmouseup at (x, y) of the view, then the selection
  // it left followed in the other views.
  using MouseEntry = int32_t (*)(QevWindow*, int32_t, int32_t, int32_t, char*, uint32_t);
  void mouseEntry(GuiView& view, const char* name, MouseEntry entry, int x, int y);
  gboolean key(GdkEventKey* event);
  void forwardKey(int32_t code, bool down);
  void focusLost();
  void resized(GuiView& view);
  void catchUpSize(GuiView& view);
  static intptr_t onMainWindowMessage(QevWindow*, uint32_t message, intptr_t wParam, intptr_t, void* user);

  // ---- actions.cpp: the window's actions and the commands behind them ------
  GActionGroup* makeActions();
  GMenuModel* makeMenu();
  void setAccelerators();
  // The containers a structure command works on.
  struct Targets {
    std::vector<int> nodes;
    int depth = 0;
    std::string what;  // for the dialogs: "box 1/R02/B01 (node 1050)", "3 selected box positions"
  };
  Targets targets();
  // A dialog of the host, shown, answers through its "response" signal:
  // answer reads the dialog while it is still there and returns the work
  // that the answer asks for, or nothing for a no. The dialog goes, the
  // event log gets "dialog closed ok" (work to do) or "dialog closed
  // cancel", then the work runs.
  using DialogAnswer = std::function<std::function<void()>(GtkWidget* dialog, int response)>;
  void awaitAnswer(GtkWidget* dialog, DialogAnswer answer);
  // The structure commands ask first; the work follows the answer.
  void layOut();
  void layOutAs(const Targets& t, const PermanentType& type);
  void removeStructure();
  void removePositions(const Targets& t);
  void attributes();
  void clearSelection();
  void exportPicture();
  void exportPositions();
  void writePositions(int node, const std::string& path);
  void setPictureMode(int mode);
  void setColourScheme(int scheme);
  // Asks for a file name in a save dialog; save gets it once the dialog
  // has gone, and is not called when it is cancelled.
  void askSavePath(const std::string& title, const std::string& suggestion,
                   std::function<void(const std::string& path)> save);
  // Ends the program, once the calls in progress have returned.
  void quit() { calls_.requestQuit(); }

  // ---- sample_work.cpp: samples put, taken and moved through the store
  // library's sample commands (the rights, the transaction and the history
  // of the command line), by menu, by dragging and by scanning ----------------
  // The position a sample action works on: the one the context menu was
  // opened on, else the current position of the view last pressed.
  int sampleTarget();
  void openPositionMenu(GuiView& view, int x, int y, GdkEventButton* event);
  void putSample();
  void takeSample(bool checkOut);
  void moveSample();
  void returnSample();
  // Runs one sample command under a new command id; done or the refusal
  // (in the store's text) come back. The views are drawn again after a
  // change.
  bool runSampleWork(const std::string& action,
                     const std::function<bool(SampleDesk& desk, std::string* done, std::string* error)>& work,
                     std::string* done, std::string* error);
  void sampleWorkDone(const std::string& action, const std::string& done, int show);
  void sampleRefused(const std::string& action, const std::string& caption, const std::string& error);
  bool carryStart(GuiView& view, int x, int y);
  CarryTarget carryOver(GuiView& view, int x, int y);
  void carryDrop(GuiView& view, int x, int y);
  void toggleScan();
  void scanned(const std::string& code);
  void undoScan();
  // The fill counts on the containers of a view and the outlines of its selection.
  void updateOverlays(GuiView& view);
  const NodeType* layoutShown(GuiView& view);
  Outline outlineOf(GuiView& view, int node);
  // What stands in the way of removing node, in words: "1/R01/B01 holds 56
  // samples; take them out or move the box first"; "" for nothing.
  std::string samplesInTheWay(int node);

  // ---- container_work.cpp: a rack's or a box's samples moved as one
  // (carried, or by "Move contents to…"), the places the plan ranks drawn
  // on the views, and the evacuation of the tank on show ---------------------
  // The rack or box the container actions work on: the current position
  // of the view last pressed, the tank view's included.
  int containerTarget();
  std::string storePath(int node);
  // Why from's samples cannot go to the same positions below to, in
  // words; "" when they can.
  std::string containerMoveRefusal(int from, int to);
  // Runs work as one sample command under a new id (in *command).
  bool runContainerWork(const std::function<bool(const std::string& command, std::string* error)>& work,
                        std::string* command, std::string* error);
  void moveContainer(int from, int to);
  void liftRack(int rack, int slot);
  // A carry of a rack or a box that leaves the view it began in: a box
  // over a rack of the tank view goes into the rack's first empty box of
  // its type; a rack goes onto a rack of its tank, or, dragged out of the
  // tank view, to another tank chosen from a menu. from is the view the
  // carry began in, (x, y) the pointer in its picture.
  bool carriesOut(GuiView& from, int x, int y);
  CarryTarget containerCarryOver(GuiView& from, int x, int y);
  void containerCarryDrop(GuiView& from, int x, int y);
  struct CarryAim;
  CarryAim aimOf(GuiView& from, int x, int y);
  CarryTarget aimTarget(GuiView& from, const CarryAim& aim);
  // The first box of rack, in position order, with box's layout and no
  // sample; 0 with why when there is none.
  int firstEmptyBox(int box, int rack, std::string* why);
  void hideCarryTargets();
  // Asks whether to move from's samples into to (or lift the rack from
  // into the empty rack position to), naming both, then does it.
  void askContainerMove(int from, int to, bool lift, const std::string& question);
  // The list of the other tanks' places for a rack dragged out of the tank
  // view at (x, y) of its picture.
  void offerTanksFor(int rack, int x, int y);
  void moveContentsTo();
  // The free places of node's type, nearest first (at most ten), outside
  // the tank awayFrom when it is not 0.
  bool placesFor(int node, int* depth, std::vector<FreePlace>* places, std::string* error, int awayFrom = 0);
  void findRoom();
  std::vector<Outline> proposalOutlines(GuiView& view);
  void updateProposals(GuiView& view);
  void clearProposals();
  // The context menu's items for a rack, a box and the tank on show.
  void addContainerItems(GMenu* model, GuiView& view, int depth, int occupied, std::string* offered);
  void evacuateTank();
  void offerEvacuationReport(int tank, const std::string& command);

  // ---- position_info.cpp: paths, details, search, tooltips, the legend, the watch -
  // "1/R05/B03/C7": the top-level node's number, then the position strings.
  std::string positionPath(int node);
  // The node of a path; 0 with why when no position has it.
  int nodeOfPath(const std::string& path, std::string* why);
  // Selects node in its view and shows its ancestors in the views before.
  void showPosition(int node);
  void search(const std::string& text);
  // The samples with text (stored: in the store's encoding) in their name,
  // bar code or record; false when there is none.
  bool searchSampleText(const std::string& text, const std::string& stored);
  void listHits(const std::vector<Sample>& hits);
  void updateDetails(int node);
  bool tooltipAt(GuiView& view, int x, int y, std::string* text);
  // The position of a view under client point (x, y); 0 for none. false
  // with the driver's message.
  bool positionAt(GuiView& view, int x, int y, int* node, std::string* error);
  void updateLegend();
  uint32_t pictureTone(int view);
  void updateAspects();
  void startWatch();
  void checkStore();
  // Takes the store's stamp as seen now (after a change of this program's own).
  void rememberStamp();
  // The connection the search, details, tooltips and watch read: the read
  // connection when one is set, else the session's.
  qev::db::Connection& reads();
  // Read-only mode: the session on the read connection while the primary
  // cannot be reached. refuseWhileReadOnly shows the reason and is true
  // in that mode; tryPrimary moves back when the primary answers.
  void enterReadOnly();
  bool refuseWhileReadOnly(const char* what);
  void tryPrimary();
  // With a read connection set, every two seconds: tryPrimary in read-only
  // mode, else checkPrimary, which moves the session to the read
  // connection and into read-only mode once the primary is lost.
  void startPrimaryTimer();
  void checkPrimary();
  // Whether the session's primary is gone: its server no longer answers,
  // or (a store file) its path no longer leads to the file it opened.
  bool primaryLost();

  Session& session_;
  Plugin& plugin_;
  GuiOptions options_;
  std::string listFile_;  // the node-list file of every call that takes one
  QevWindow* mainWindow_ = nullptr;  // the host's main window to the plug-in: receives the drawing progress
  EntryCalls calls_;
  GtkApplication* app_ = nullptr;
  GActionGroup* actions_ = nullptr;
  GMenuModel* menu_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<GtkUiBackend> ui_;
  GuiView* active_ = nullptr;  // the view last pressed: the keys and the toolbar act on it
  bool ctrlDown_ = false;      // as the plug-in was told
  int pictureMode_ = 0;
  int colourScheme_ = 0;
  int detailsNode_ = -1;
  int dialogs_ = 0;  // dialogs of the host open now (awaitAnswer)
  NodeTypeCache types_;  // the node types of the views' tooltips
  std::map<int, std::vector<ChildPosition>> shownChildren_;  // by view: the children of the node on show
  std::string pendingSearch_;  // a search that waits for the call in progress
  guint searchSource_ = 0;
  GtkWidget* hits_ = nullptr;  // the popover of the samples a text search found
  GtkWidget* places_ = nullptr;  // the popover of the tanks a rack dragged out of the tank view may go to
  guint watchSource_ = 0;
  StoreStamp stamp_;
  qev::db::Connection reads_;  // the read connection, when one is set and the session is on the primary
  bool readOnly_ = false;
  bool hasReadConnection_ = false;  // a read connection is set: a lost primary makes the program read only
  guint primarySource_ = 0;
  char err_[512] = {0};
  int carryNode_ = 0;    // the position picked up by a carry
  std::map<int, CarryTarget> carryTargets_;  // by node, for the carry in progress
  std::map<int, int> carryBoxes_;  // a rack of the tank view: the box a carried box would go into
  std::vector<FreePlace> proposals_;  // the places "Find room" proposed, the proposal first
  bool scanning_ = false;
  int scanBox_ = 0;      // the box a scan fills
  struct ScannedSample {
    int sample = 0, tube = 0;
    std::string code;
  };
  std::vector<ScannedSample> scans_;  // the scans of this mode, last one last
};

}  // namespace qevstore

#endif
