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

// Takes the point in the layout's own units, not in pixels. The first element that matches wins,
// so order decides where elements overlap; -1 means none.
int elementAt(const NodeType& layout, double x, double y) {
  for (size_t i = 0; i < layout.elements.size(); ++i) {
    const NodeTypeElement& e = layout.elements[i];
    if (layout.shape == 1) {
      // The right and bottom edges are left out, so neighbours do not share a point: with boxes
      // from 22 to 51 and 51 to 80, x = 51 belongs to the second.
      if (e.x0 <= x && x < e.x1 && e.y0 <= y && y < e.y1) return static_cast<int>(i);
      continue;
    }
    // In a sector, point 1 is the centre and point 0 the start of the arc, which also sets the
    // radius. Point 2 gives only the direction of the other end.
    const double radius = std::hypot(e.x0 - e.x1, e.y0 - e.y1);
    if (std::hypot(x - e.x1, y - e.y1) > radius) continue;
    // Angles counter-clockwise on the screen, where y grows downward.
    auto angle = [&e](double px, double py) { return std::atan2(-(py - e.y1), px - e.x1); };
    // fmod keeps the sign of its argument, so a full turn is added and reduced again: -90 degrees
    // becomes 270.
    auto turn = [](double a) { return std::fmod(std::fmod(a, 2 * kPi) + 2 * kPi, 2 * kPi); };
    const double start = angle(e.x0, e.y0);
    // Angles are compared relative to the start, so that a sector may cross the jump of atan2 at
    // 180 degrees: from 170 to -170 the opening is 20, and a point at 180 lies 10 into it.
    const double opening = turn(angle(e.x2, e.y2) - start);
    if (turn(angle(x, y) - start) <= opening) return static_cast<int>(i);
  }
  return -1;
}

double ViewRectangle::scale() const {
  // The shorter side decides, so the layout fits both ways without distortion: 650 pixels give a
  // scale of 2. An empty rectangle gives 1.
  const double shorter = std::min(right - left, bottom - top);
  return shorter > 0 ? shorter * 0.003076923076923077 : 1.0;
}

ViewRectangle viewRectangle(const std::string& home, int pictureMode, int view, int width, int height) {
  ViewRectangle r{0, 0, width, height};
  if (pictureMode < 1 || pictureMode > 3 || view < 0 || view > 2) return r;
  // Mode 2 with view 1 reads section "H1". The range check above keeps the index inside the
  // letters.
  const std::string section = std::string(1, "VHG"[pictureMode - 1]) + std::to_string(view);
  const std::string file = home + "/etc/qev_spic.ini";
  auto read = [&](const char* key, const char* fallback) {
    char text[64] = {0};
    qev_profile_get_string(section.c_str(), key, fallback, text, sizeof text, file.c_str());
    return std::atof(text);
  };
  r.left = static_cast<int>(width * read("X0Scale", "0"));
  r.top = static_cast<int>(height * read("Y0Scale", "0"));
  // wScale is a share of the width, not the right edge, so left must be set first: width 1000,
  // X0Scale 0.25 and wScale 0.5 give 250 to 750.
  r.right = static_cast<int>(width * read("wScale", "1") + r.left);
  r.bottom = static_cast<int>(height * read("hScale", "1") + r.top);
  return r;
}

}  // namespace qevstore

namespace qevstore {
namespace {

// A sector's centre, radius and the angles (counter-clockwise on the
// screen) of its two arc ends, the second one past the first.
struct Sector {
  double cx, cy, radius, start, end;
};

// The end is moved past the start by full turns, so that their mean is the sector's middle: 170
// and -170 become 170 and 190, with the middle at 180 and not 0.
Sector sectorOf(const NodeTypeElement& e) {
  Sector s{static_cast<double>(e.x1), static_cast<double>(e.y1), std::hypot(e.x0 - e.x1, e.y0 - e.y1), 0, 0};
  s.start = std::atan2(-(e.y0 - e.y1), e.x0 - e.x1);
  double end = std::atan2(-(e.y2 - e.y1), e.x2 - e.x1);
  while (end <= s.start) end += 2 * kPi;
  s.end = end;
  return s;
}

}  // namespace

std::vector<std::pair<double, double>> elementOutline(const NodeType& type, int index, const ViewRectangle& rect) {
  std::vector<std::pair<double, double>> points;
  if (index < 0 || index >= static_cast<int>(type.elements.size())) return points;
  const NodeTypeElement& e = type.elements[static_cast<size_t>(index)];
  const double k = rect.scale();
  auto client = [&](double x, double y) { points.emplace_back(rect.left + x * k, rect.top + y * k); };
  if (type.shape == 1) {
    client(e.x0, e.y0);
    client(e.x1, e.y0);
    client(e.x1, e.y1);
    client(e.x0, e.y1);
    return points;
  }
  const Sector s = sectorOf(e);
  client(s.cx, s.cy);
  constexpr int kSteps = 12;
  // Both ends count, so 12 steps give 13 points on the arc, after the centre. The first point is
  // not repeated at the end.
  for (int i = 0; i <= kSteps; ++i) {
    const double a = s.start + (s.end - s.start) * i / kSteps;
    // The sine is subtracted because y grows downward.
    client(s.cx + s.radius * std::cos(a), s.cy - s.radius * std::sin(a));
  }
  return points;
}

std::pair<double, double> elementMiddle(const NodeType& type, int index, const ViewRectangle& rect) {
  if (index < 0 || index >= static_cast<int>(type.elements.size())) return {0, 0};
  const NodeTypeElement& e = type.elements[static_cast<size_t>(index)];
  const double k = rect.scale();
  if (type.shape == 1) return {rect.left + (e.x0 + e.x1) / 2.0 * k, rect.top + (e.y0 + e.y1) / 2.0 * k};
  return sectorPoint(type, index, 0.55, rect);
}

// f is the share of the radius along the sector's middle line: 0 is the centre, 1 the arc. A
// rectangle or a bad index gives {0, 0}.
std::pair<double, double> sectorPoint(const NodeType& type, int index, double f, const ViewRectangle& rect) {
  if (index < 0 || index >= static_cast<int>(type.elements.size()) || type.shape == 1) return {0, 0};
  const Sector s = sectorOf(type.elements[static_cast<size_t>(index)]);
  const double a = (s.start + s.end) / 2;
  const double k = rect.scale();
  return {rect.left + (s.cx + s.radius * f * std::cos(a)) * k, rect.top + (s.cy - s.radius * f * std::sin(a)) * k};
}

double elementAngle(const NodeType& type, int index) {
  if (index < 0 || index >= static_cast<int>(type.elements.size()) || type.shape == 1) return 0;
  const Sector s = sectorOf(type.elements[static_cast<size_t>(index)]);
  double a = -(s.start + s.end) / 2;  // clockwise on the screen
  // Brings the angle to within half a turn either way, so that one step of kPi is enough to end
  // between -90 and 90 degrees. A middle at 135 becomes -135 and then 45, the same line in the
  // opposite direction.
  a = std::remainder(a, 2 * kPi);
  if (a > kPi / 2) a -= kPi;
  if (a < -kPi / 2) a += kPi;
  return a;
}

}  // namespace qevstore
