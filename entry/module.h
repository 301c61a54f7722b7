// The Module: everything one loaded qev_lnt keeps between calls. It owns
// the ground-floor context, the node table, the view buffer, the display
// modes, the pointer state and the cached main window, and counts the
// host's qev_open and qev_close calls.
//
// There is one Module per loaded library, inside the entry points
// (entry_points.cpp); the parts below take from it what they use, as
// arguments. Not thread-safe: the host calls the module on its
// user-interface thread only.
#ifndef QEV_ENTRY_MODULE_H
#define QEV_ENTRY_MODULE_H

#include <sql.h>

#include <cstdint>

#include "core/context.h"
#include "display/display_modes.h"
#include "display/tank_view.h"
#include "display/view_buffer.h"
#include "interaction/mouse_key.h"
#include "nodetype/node_table.h"

class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // qev_open: the first open (count 0 or below) reads the context, sets the
  // display modes and the pointer state to 0 and allocates the node table
  // and the view buffer ("No memory!" and -1 when it cannot; the count then
  // stays as it was). A nested open only counts. 0 on success.
  int32_t open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize);
  // qev_close: counts down; the close that reaches 0 releases the node table,
  // the view buffer and the kept drawing pictures. The context stays until
  // the next first open.
  int32_t close();

  // Re-entry. An entry point runs between enter() and leave(); a host
  // service or a micro-form it calls may call the module again. Nothing
  // that a running call uses is freed or replaced meanwhile:
  //  - a qev_close that would free the work areas waits (it is counted and
  //    made when the outermost call returns; it says so in the log);
  //  - a qev_open then takes back a waiting close instead of counting, so
  //    that a close and open inside a call leave the module as it was;
  //  - a first open is refused ("Module busy", -1).
  void enter() { ++depth_; }
  void leave();
  bool busy() const { return depth_ > 0; }
  // True between the first open and the matching last close.
  bool isOpen() const { return openCount_ > 0 && nodes_.allocated() && views_.allocated(); }
  int32_t openCount() const { return openCount_; }

  ModuleContext& context() { return context_; }
  NodeTable& nodes() { return nodes_; }
  ViewBuffer& views() { return views_; }
  DisplayModes& modes() { return modes_; }
  PointerState& pointer() { return pointer_; }
  MainWindowCache& mainWindow() { return mainWindow_; }
  // What a drawing uses, for the display and interaction parts.
  ShowContext showContext() { return ShowContext{context_, nodes_, views_, modes_, mainWindow_, frames_}; }

 private:
  int32_t openCount_ = 0;
  int32_t depth_ = 0;          // entry points running, nested calls included
  int32_t waitingCloses_ = 0;  // closes made once the outermost call returns
  ModuleContext context_{};
  NodeTable nodes_;
  ViewBuffer views_;
  DisplayModes modes_;
  PointerState pointer_;
  MainWindowCache mainWindow_;  // kept for as long as the library is loaded
  FrameCache frames_;           // released by the last close
};

// The module of this library. The entry points are its only users in the
// library; test programs reach it here to look at what an entry point did.
Module& gModule();

#endif
