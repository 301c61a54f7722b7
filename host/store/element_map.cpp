// Finding the position under a point, and the view rectangle of a picture mode.
#include "host/store/element_map.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "qev/platform.h"

namespace qevstore {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

int elementAt(const NodeType& layout, double x, double y) {
  for (size_t i = 0; i < layout.elements.size(); ++i) {
    const NodeTypeElement& e = layout.elements[i];
    if (layout.shape == 1) {
      if (e.x0 <= x && x < e.x1 && e.y0 <= y && y < e.y1) return static_cast<int>(i);
      continue;
    }
    const double radius = std::hypot(e.x0 - e.x1, e.y0 - e.y1);
    if (std::hypot(x - e.x1, y - e.y1) > radius) continue;
    // Angles counter-clockwise on the screen, where y grows downward.
    auto angle = [&e](double px, double py) { return std::atan2(-(py - e.y1), px - e.x1); };
    auto turn = [](double a) { return std::fmod(std::fmod(a, 2 * kPi) + 2 * kPi, 2 * kPi); };
    const double start = angle(e.x0, e.y0);
    const double opening = turn(angle(e.x2, e.y2) - start);
    if (turn(angle(x, y) - start) <= opening) return static_cast<int>(i);
  }
  return -1;
}

double ViewRectangle::scale() const {
  const double shorter = std::min(right - left, bottom - top);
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
  r.right = static_cast<int>(width * read("wScale", "1") + r.left);
  r.bottom = static_cast<int>(height * read("hScale", "1") + r.top);
  return r;
}

}  // namespace qevstore
