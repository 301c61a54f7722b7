// The demo tank of `qevstore demo`: laid out through the plug-in, given a
// few samples, and drawn into PNG files.
#ifndef QEV_HOST_CLI_DEMO_H
#define QEV_HOST_CLI_DEMO_H

#include <string>

#include "host/store/session.h"

namespace qevstore {

// Lays out the demo tank (node 1) level by level: its 24 rack positions,
// their 13 box positions each and the boxes' 100 tube positions each, with
// the permanent node types tank24, rack13 and box100, printing each level
// and a summary (with listDone also each container once it is laid out).
// Only the containers not laid out yet are laid out, so a run cut short is
// resumed; a container laid out in part (a layout cut short in mode 1 or 2)
// stops the run with a pointer to `qevstore check --repair`. A lost
// connection to the store is waited out (see createLevel). Returns the exit
// code.
int layOutDemoTank(Session& session, bool listDone = false);

// Puts samples into about half of the tubes of the demo tank's first box
// (one in ten of them waiting to go out), so that its views show occupied
// positions. Does nothing when the store holds samples already. false with
// a message.
bool placeDemoSamples(Session& session, int tankNode, std::string* error);

// Renders the three views of a demo tank into dir: view 0 of the tank,
// view 1 of its first rack that holds boxes, view 2 of that rack's first box
// (tank.png, rack.png, box.png). Prints each file written. false with a message.
bool renderDemoViews(Session& session, int tankNode, const std::string& dir, std::string* error);

}  // namespace qevstore

#endif
