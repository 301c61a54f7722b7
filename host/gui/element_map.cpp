// Reading node-type layouts and finding the position under a point.
#include "host/gui/element_map.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qev/platform.h"

namespace qevstore {
namespace {

// Turns a node type's layout file into shapes and answers which shape lies under a point.
// LayoutCache::find calls readNodeLayout once per type and keeps the result for elementAt, which
// works in picture units. A client point therefore has to go through the rectangle from
// viewRectangle first, whose toPictureX and toPictureY subtract its corner and divide by scale().
constexpr int kLineBytes = 128;  // the attribute file's lines are read 128 bytes at a time
constexpr size_t kFieldBytes = 15;
constexpr int kMaxElements = 256;
constexpr double kPi = 3.14159265358979323846;

// The comma-ended fields of a line, each cut to 15 bytes.
std::vector<std::string> fields(const char* line) {
  // Text after the last comma is dropped: "A1,10,20" gives only "A1" and "10".
  std::vector<std::string> out;
  const char* start = line;
  for (const char* at = line; *at != '\0'; ++at) {
    if (*at != ',') continue;
    out.emplace_back(start, std::min(static_cast<size_t>(at - start), kFieldBytes));
    start = at + 1;
  }
  return out;
}

bool readLine(FILE* file, char* line) {
  // fgets keeps at most 127 characters, so the rest of a longer line comes back as the next line.
  if (std::fgets(line, kLineBytes, file) == nullptr) return false;
  return true;
}

}  // namespace

bool readNodeLayout(const std::string& home, const std::string& type, NodeLayout* layout) {
  *layout = NodeLayout{};
  if (type.empty() || type.find('/') != std::string::npos || type.find("..") != std::string::npos) return false;
  if (type.find_first_not_of(' ') == std::string::npos) return false;
  FILE* file = std::fopen((home + "/etc/qev_lnt_" + type + ".txt").c_str(), "r");
  if (file == nullptr) return false;
  char line[kLineBytes];
  int count = 0;
  // The first line is skipped, the second holds the shape and the third the element count. A file
  // that ends early still succeeds, with the defaults or fewer elements.
  if (readLine(file, line) && readLine(file, line)) {
    layout->shape = static_cast<int>(std::atol(line));
    if (readLine(file, line)) count = static_cast<int>(std::atol(line));
  }
  if (count > kMaxElements) count = kMaxElements;
  for (int i = 0; i < count && readLine(file, line); ++i) {
    const std::vector<std::string> f = fields(line);
    ElementShape e;
    auto value = [&f](size_t k) { return k < f.size() ? static_cast<int>(std::atol(f[k].c_str())) : 0; };
    if (!f.empty()) e.name = f[0];
    e.x0 = value(1);
    e.y0 = value(2);
    e.x1 = value(3);
    e.y1 = value(4);
    e.x2 = value(5);
    e.y2 = value(6);
    layout->elements.push_back(e);
  }
  std::fclose(file);
  return true;
}

int elementAt(const NodeLayout& layout, double x, double y) {
  for (size_t i = 0; i < layout.elements.size(); ++i) {
    const ElementShape& e = layout.elements[i];
    if (layout.shape == 1) {
      if (e.x0 <= x && x < e.x1 && e.y0 <= y && y < e.y1) return static_cast<int>(i);
      continue;
    }
    const double radius = std::hypot(e.x0 - e.x1, e.y0 - e.y1);
    if (std::hypot(x - e.x1, y - e.y1) > radius) continue;
    // Angles counter-clockwise on the screen, where y grows downward.
    auto angle = [&e](double px, double py) { return std::atan2(-(py - e.y1), px - e.x1); };
    // Brings an angle into 0 to 2*pi; the inner fmod keeps the sign, hence the added turn. With
    // the first end to the right and the second straight up, the opening is pi/2; a point straight
    // below turns from -pi/2 to 3*pi/2 and misses.
    auto turn = [](double a) { return std::fmod(std::fmod(a, 2 * kPi) + 2 * kPi, 2 * kPi); };
    const double start = angle(e.x0, e.y0);
    const double opening = turn(angle(e.x2, e.y2) - start);
    if (turn(angle(x, y) - start) <= opening) return static_cast<int>(i);
  }
  return -1;
}

double ViewRectangle::scale() const {
  const double shorter = std::min(right - left, bottom - top);
  // The factor is 1/325, so a shorter side of 650 pixels gives 2.0. The 1.0 keeps the divisions by
  // scale() from dividing by zero.
  return shorter > 0 ? shorter * 0.003076923076923077 : 1.0;
}

ViewRectangle viewRectangle(const std::string& home, int pictureMode, int view, int width, int height) {
  ViewRectangle r{0, 0, width, height};
  if (pictureMode < 1 || pictureMode > 3 || view < 0 || view > 2) return r;
  const std::string section = std::string(1, "VHG"[pictureMode - 1]) + std::to_string(view);
  const std::string file = home + "/etc/qev_spic.ini";
  auto read = [&](const char* key, const char* fallback) {
    char text[64] = {0};
    qev_profile_get_string(section.c_str(), key, fallback, text, sizeof text, file.c_str());
    return std::atof(text);
  };
  r.left = static_cast<int>(width * read("X0Scale", "0"));
  r.top = static_cast<int>(height * read("Y0Scale", "0"));
  // wScale is a share of the full width, counted from left, so left must be set first: width 800,
  // X0Scale 0.25 and wScale 0.5 give 200 to 600.
  r.right = static_cast<int>(width * read("wScale", "1") + r.left);
  r.bottom = static_cast<int>(height * read("hScale", "1") + r.top);
  return r;
}

const NodeLayout* LayoutCache::find(const std::string& type) {
  auto it = layouts_.find(type);
  if (it == layouts_.end()) {
    NodeLayout layout;
    const bool found = readNodeLayout(home_, type, &layout);
    // Failures are stored too, so a file added later is seen only after clear(), which also ends
    // the life of returned pointers.
    it = layouts_.emplace(type, std::make_pair(found, std::move(layout))).first;
  }
  return it->second.first ? &it->second.second : nullptr;
}

}  // namespace qevstore
