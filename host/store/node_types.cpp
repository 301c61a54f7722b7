// The node types that `qevstore init` writes for a real tank: a tank of 24
// sector-shaped rack positions, a rack of 13 box positions, and a 10 x 10
// box with positions A1 ... J10. Each is an attribute file
// etc/qev_lnt_<name>.txt and a permanent type ATTR<n> of etc/qev_lnt.ini.
//
// Coordinates are picture units: a view maps 325 units onto the shorter side
// of its window, and the tank outline is the circle of centre (162, 166)
// and radius 150.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

using Element = NodeTypeElement;

bool writeAttrFile(const std::string& path, const std::string& header, int shape,
                   const std::vector<Element>& elements) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s,\n%d,\n%zu,\n", header.c_str(), shape, elements.size());
  for (const Element& e : elements)
    std::fprintf(f, "%s,%d,%d,%d,%d,%d,%d,\n", e.name.c_str(), e.x0, e.y0, e.x1, e.y1, e.x2, e.y2);
  return std::fclose(f) == 0;
}

}  // namespace

std::vector<NodeTypeFile> standardNodeTypes() {
  std::vector<NodeTypeFile> types;

  // Sectors run counter-clockwise (as seen on the screen) from the first arc
  // end to the second, starting at twelve o'clock; radius 145 keeps them
  // inside the tank outline.
  auto tank = [](int count, const std::string& prefix) {
    std::vector<Element> sectors;
    const double cx = 162, cy = 166, r = 145, pi = 3.14159265358979323846;
    for (int i = 0; i < count; ++i) {
      const double a = pi / 2 + 2 * pi * i / count;
      const double c = pi / 2 + 2 * pi * (i + 1) / count;
      char number[16];
      std::snprintf(number, sizeof number, count > 99 ? "%03d" : "%02d", i + 1);
      const std::string name = prefix + number;
      sectors.push_back({name, static_cast<int>(std::lround(cx + r * std::cos(a))),
                         static_cast<int>(std::lround(cy - r * std::sin(a))), static_cast<int>(cx),
                         static_cast<int>(cy), static_cast<int>(std::lround(cx + r * std::cos(c))),
                         static_cast<int>(std::lround(cy - r * std::sin(c)))});
    }
    return sectors;
  };
  types.push_back({"tank24", "Tank of 24 rack positions", 2, tank(24, "R")});

  // A rack is a tower of 13 box positions, top to bottom.
  std::vector<Element> rack;
  for (int i = 0; i < 13; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%02d", i + 1);
    rack.push_back({name, 112, 14 + i * 23, 212, 14 + (i + 1) * 23, 0, 0});
  }
  types.push_back({"rack13", "Rack of 13 box positions", 1, rack});

  // A box holds 10 x 10 tubes: rows A to J, columns 1 to 10.
  std::vector<Element> box;
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%d", 'A' + row, col + 1);
      box.push_back({name, 22 + col * 29, 22 + row * 29, 22 + (col + 1) * 29, 22 + (row + 1) * 29, 0, 0});
    }
  types.push_back({"box100", "Box of 10 x 10 tube positions", 1, box});

  // A large tank, for measurements: 256 rack positions.
  types.push_back({"tank256", "Tank of 256 rack positions", 2, tank(256, "R")});
  return types;
}

bool writeNodeTypes(const std::string& home, std::string* error) {
  const std::string ini = pluginSettingsPath(home);
  int index = 1;
  for (const NodeTypeFile& type : standardNodeTypes()) {
    const std::string path = home + "/etc/qev_lnt_" + type.name + ".txt";
    if (!writeAttrFile(path, type.header, type.shape, type.elements)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
    const std::string section = "ATTR" + std::to_string(index++);
    if (!qev_profile_write_string(section.c_str(), "NAME", type.name.c_str(), ini.c_str())) {
      if (error) *error = "cannot write " + ini;
      return false;
    }
  }
  return true;
}

}  // namespace qevstore
