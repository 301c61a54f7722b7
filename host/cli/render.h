// Rendering views of the plug-in into PNG files, for `qevstore render` and
// the demo.
#ifndef QEV_HOST_CLI_RENDER_H
#define QEV_HOST_CLI_RENDER_H

#include <string>

#include "host/cli/commands.h"

namespace qevstore {

struct RenderRequest {
  int node = 0;
  int view = 0;
  int width = 1280;
  int height = 960;
  int mode = 0;           // 0: full drawing; 1: a full drawing, then a redraw from the element table
  bool barcodes = false;  // draws the bar-code texts (ShowRackBoxBarcode=1 for this drawing)
  std::string output;     // the PNG file
};

// Draws the view into a window of the requested size through qev_show and
// writes the window's picture. false with a message.
bool renderView(Session& session, const RenderRequest& request, std::string* error);

// Renders the three views of a demo tank into dir: view 0 of the tank,
// view 1 of its first rack that holds boxes, view 2 of that rack's first box
// (tank.png, rack.png, box.png). Prints each file written. false with a message.
bool renderDemoViews(Session& session, int tankNode, const std::string& dir, std::string* error);

// Puts samples into about half of the tubes of the demo tank's first box
// (one in ten of them waiting to go out), so that its views show occupied
// positions. Does nothing when the store holds samples already. false with
// a message.
bool placeDemoSamples(Session& session, int tankNode, std::string* error);

}  // namespace qevstore

#endif
