// Rendering a view of the plug-in into a PNG file, for `qevstore render`
// and the demo.
#ifndef QEV_HOST_CLI_RENDER_H
#define QEV_HOST_CLI_RENDER_H

#include <string>

#include "host/cli/commands.h"
#include "host/store/session.h"

namespace qevstore {

struct RenderRequest {
  int node = 0;
  int view = 0;
  int width = kDefaultWindowWidth;
  int height = kDefaultWindowHeight;
  int mode = 0;           // 0: full drawing; 1: a full drawing, then a redraw from the element table
  bool barcodes = false;  // draws the bar-code texts (ShowRackBoxBarcode=1 for this drawing)
  int showType = 0;       // the colour scheme (kShowOccupancy, kShowLayout), through qev_setshowtype
  bool legend = false;    // draws what the colours mean in the lower left corner
  std::string output;     // the PNG file
};

// Draws the view into a window of the requested size through qev_show and
// writes the window's picture. A user without the right to see the node
// (kRightShow) is refused rather than given a blank picture. false with a
// message.
bool renderView(Session& session, const RenderRequest& request, std::string* error);

}  // namespace qevstore

#endif
