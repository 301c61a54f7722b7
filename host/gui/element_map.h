// Where the positions of a view lie, as the host sees them: the node types'
// element layouts (the attribute files etc/qev_lnt_<type>.txt, read by the
// same rules as the module reads them), the view rectangle of a picture mode
// (etc/qev_spic.ini), and the position under a client point. The GUI uses
// them for the tooltip and for position paths; the plug-in keeps its own
// hit testing for the selection.
#ifndef QEV_HOST_GUI_ELEMENT_MAP_H
#define QEV_HOST_GUI_ELEMENT_MAP_H

#include <map>
#include <string>
#include <vector>

namespace qevstore {

struct ElementShape {
  std::string name;  // the position string, in the store's encoding
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct NodeLayout {
  int shape = 1;  // 1: rectangles; any other value: circle sectors
  std::vector<ElementShape> elements;
};

// Reads HOME/etc/qev_lnt_<type>.txt: 128-byte line reads, fields before a
// comma kept to 15 bytes, numbers by atol, at most 256 elements. false for
// a type without a file (or one that would leave etc/).
bool readNodeLayout(const std::string& home, const std::string& type, NodeLayout* layout);

// The element under a point in picture units; -1 for none. Rectangles are
// half-open; a sector runs counter-clockwise on the screen from its first
// arc end to its second around its centre, as far as the first end's radius.
int elementAt(const NodeLayout& layout, double x, double y);

// The view rectangle of view v in a client area of width x height under a
// picture mode (0: the whole area; 1, 2, 3: the calibration of sections V,
// H or G of HOME/etc/qev_spic.ini), and the client point of a picture point
// in it (325 units across its shorter side).
struct ViewRectangle {
  int left = 0, top = 0, right = 0, bottom = 0;
  double scale() const;
  double toPictureX(int clientX) const { return (clientX - left) / scale(); }
  double toPictureY(int clientY) const { return (clientY - top) / scale(); }
};
ViewRectangle viewRectangle(const std::string& home, int pictureMode, int view, int width, int height);

// The layouts of a home by type name, each read once.
class LayoutCache {
 public:
  explicit LayoutCache(std::string home) : home_(std::move(home)) {}
  // nullptr for a type without a layout file.
  const NodeLayout* find(const std::string& type);
  void clear() { layouts_.clear(); }

 private:
  std::string home_;
  std::map<std::string, std::pair<bool, NodeLayout>> layouts_;
};

}  // namespace qevstore

#endif
