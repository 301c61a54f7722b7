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
  // Draws the bar-code texts: the plug-in reads [SYSTEM] ShowRackBoxBarcode
  // of its home's system settings, so `render` starts its session on a home
  // of its own (BarcodeHome) when the flag differs from the home's value.
  bool barcodes = false;
  int showType = 0;       // the colour scheme (kShowOccupancy, kShowLayout), through qev_setshowtype
  bool legend = false;    // draws what the colours mean in the lower left corner
  std::string output;     // the PNG file
};

// The largest window side of render and select.
constexpr int kMaxWindowSide = 16384;

// The compression of the pictures renderView writes: zlib's fastest level
// (qev_window_save_png_level). A picture on the command line is written to
// be used at once, so time counts more than size; the GUI's export keeps
// the smallest file (qev_window_save_png).
constexpr int kRenderPngLevel = 1;

// Draws the view into a window of the requested size through qev_show and
// writes the window's picture at kRenderPngLevel. A user without the right
// to see the node (kRightShow) is refused rather than given a blank
// picture, and so is a right that cannot be checked. false with a message.
bool renderView(Session& session, const RenderRequest& request, std::string* error);

// A home of one call's own for the plug-in: the home's folders and
// settings files through symbolic links, except the system settings, a
// copy with ShowRackBoxBarcode set. The shared settings file is never
// written, and a call that is killed leaves only a folder under $TMPDIR.
class BarcodeHome {
 public:
  BarcodeHome() = default;
  ~BarcodeHome();
  BarcodeHome(const BarcodeHome&) = delete;
  BarcodeHome& operator=(const BarcodeHome&) = delete;
  bool make(const std::string& home, bool barcodes, std::string* error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qevstore

#endif
