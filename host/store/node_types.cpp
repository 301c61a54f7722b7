// Node types on the host's side: the types that `qevstore init` writes for
// a real tank (a tank of 24 sector-shaped rack positions, a rack of 13 box
// positions, a 10 x 10 box with positions A1 ... J10), the types that
// `qevstore type` makes, and reading a type's file as the plug-in does.
// Each type is an attribute file etc/qev_lnt_<name>.txt and a permanent
// type ATTR<n> of etc/qev_lnt.ini.
//
// Coordinates are picture units: a view maps 325 units onto the shorter side
// of its window, and the tank outline is the circle of centre (162, 166)
// and radius 150 unless the settings say otherwise.
#include "host/store/node_types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/store/home.h"
#include "host/store/plugin_settings.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

using Element = NodeTypeElement;

// What the plug-in keeps of a type: 256 elements, 15 bytes of each field,
// 127 characters of a line.
constexpr int kMaxElements = 256;
constexpr size_t kFieldBytes = 15;
constexpr int kLineBytes = 128;
constexpr int kMaxFields = 8;

std::string numbered(const char* prefix, int count, int n) {
  char text[16];
  std::snprintf(text, sizeof text, count > 99 ? "%s%03d" : "%s%02d", prefix, n);
  return text;
}

// One line as the plug-in reads it: at most kLineBytes - 1 characters, up
// to and with the line feed (CR LF read as LF). false at the end.
bool readLine(FILE* file, std::string* line) {
  line->clear();
  while (line->size() < static_cast<size_t>(kLineBytes - 1)) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, file);
    }
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

// The comma-terminated fields of a line, each cut to kFieldBytes; missing
// ones empty.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(kMaxFields);
  size_t start = 0;
  int count = 0;
  for (size_t i = 0; i < line.size() && line[i] != '\0' && count < kMaxFields; ++i) {
    if (line[i] != ',') continue;
    fields[count++] = line.substr(start, std::min(i - start, kFieldBytes));
    start = i + 1;
  }
  return fields;
}

int atolField(const std::string& field) { return static_cast<int>(std::strtol(field.c_str(), nullptr, 10)); }

}  // namespace

bool readNodeType(const std::string& home, const std::string& name, NodeType* type, std::string* error) {
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    *error = "the node type name '" + name + "' may not contain '/' or '..'";
    return false;
  }
  const std::string path = home + "/etc/qev_lnt_" + name + ".txt";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    *error = "node type " + name + ": cannot open " + path;
    return false;
  }
  auto fail = [&](const std::string& what) {
    std::fclose(file);
    *error = "node type " + name + ": " + what + " (" + path + ")";
    return false;
  };
  *type = NodeType{};
  type->name = name;
  std::string line;
  if (!readLine(file, &line) || !readLine(file, &line)) return fail("no shape line");
  std::vector<std::string> fields = splitFields(line);
  if (fields[0].empty()) return fail("no shape");
  type->shape = atolField(fields[0]);
  if (!readLine(file, &line)) return fail("no element count");
  fields = splitFields(line);
  if (fields[0].empty()) return fail("no element count");
  const int count = atolField(fields[0]);
  if (count > kMaxElements) return fail("more than 256 elements");
  for (int i = 0; i < count; ++i) {
    if (!readLine(file, &line)) return fail("element " + std::to_string(i + 1) + " is missing");
    fields = splitFields(line);
    type->elements.push_back({fields[0], atolField(fields[1]), atolField(fields[2]), atolField(fields[3]),
                              atolField(fields[4]), atolField(fields[5]), atolField(fields[6])});
  }
  std::fclose(file);
  return true;
}

std::string positionLabel(const NodeType& type, int position) {
  if (position >= 1 && position <= static_cast<int>(type.elements.size())) return type.elements[position - 1].name;
  return std::to_string(position);
}

namespace {

// A position string as people type it, for matching: ASCII letters in upper
// case and each run of digits without its leading zeros ("a01" and "A1"
// are both "A1"). A text with a byte above 127 (GBK) is kept as it is: a
// GBK character's second byte may look like a letter.
std::string loose(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 127) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool runStart = digit && (i == 0 || text[i - 1] < '0' || text[i - 1] > '9');
    if (runStart && c == '0' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      // A leading zero of a run with more digits after it.
      size_t j = i;
      while (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '0' && text[j + 1] <= '9') ++j;
      i = j - 1;
      continue;
    }
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

int positionNamed(const NodeType& type, const std::string& label) {
  for (size_t i = 0; i < type.elements.size(); ++i)
    if (type.elements[i].name == label) return static_cast<int>(i + 1);
  // Then the name that label reads as without regard to case and leading
  // zeros, where the type has exactly one such name (its first element).
  const std::string wanted = loose(label);
  int found = 0;
  for (size_t i = 0; i < type.elements.size(); ++i) {
    if (loose(type.elements[i].name) != wanted) continue;
    if (found == 0)
      found = static_cast<int>(i + 1);
    else if (type.elements[i].name != type.elements[found - 1].name)
      return 0;  // two readings
  }
  if (found != 0) return found;
  if (label.empty() || label.size() > 9 || label.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int position = std::atoi(label.c_str());
  return position > static_cast<int>(type.elements.size()) ? position : 0;
}

const NodeType* NodeTypeCache::get(const std::string& stored, std::string* error) {
  // The plug-in keeps 31 bytes of a node's type name.
  const std::string name = stored.substr(0, std::min<size_t>(stored.size(), 31));
  auto found = types_.find(name);
  if (found != types_.end()) return &found->second;
  NodeType type;
  if (!readNodeType(home_, name, &type, error)) return nullptr;
  return &types_.emplace(name, std::move(type)).first->second;
}

std::string gridTypeProblem(int rows, int cols, GridLabels labels) {
  if (rows < 1 || cols < 1) return "a grid needs at least one row and one column";
  if (rows * cols > kMaxElements)
    return std::to_string(rows) + " x " + std::to_string(cols) + " = " + std::to_string(rows * cols) +
           " positions; a node type holds at most 256";
  if (labels == GridLabels::kLetterNumber && rows > 26) return "A1 labels name at most 26 rows (A to Z)";
  return "";
}

std::string countTypeProblem(int count, const char* what) {
  if (count < 1 || count > kMaxElements) return std::string("the number of ") + what + " must be 1 to 256";
  return "";
}

std::string typeNameProblem(const std::string& name) {
  if (name.empty()) return "a node type needs a name";
  if (name.size() > 31) return "a node type name has at most 31 bytes";
  if (name.find("..") != std::string::npos) return "a node type name may not contain '..'";
  for (char c : name)
    if (std::strchr("/\\[]=;, \t", c) != nullptr || static_cast<unsigned char>(c) < 0x20)
      return std::string("a node type name may not contain '") + c + "'";
  return "";
}

NodeTypeFile gridType(const std::string& name, int rows, int cols, GridLabels labels) {
  // Square cells over 290 units of the picture, centred as box100's are.
  const int side = 290 / std::max(rows, cols);
  const int left = 22 + (290 - side * cols) / 2;
  const int top = 22 + (290 - side * rows) / 2;
  NodeTypeFile type{name, "Box of " + std::to_string(rows) + " x " + std::to_string(cols) + " tube positions", 1, {}};
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      const std::string label = labels == GridLabels::kLetterNumber
                                    ? std::string(1, static_cast<char>('A' + row)) + std::to_string(col + 1)
                                    : std::to_string(row * cols + col + 1);
      type.elements.push_back({label, left + col * side, top + row * side, left + (col + 1) * side,
                               top + (row + 1) * side, 0, 0});
    }
  return type;
}

NodeTypeFile rackType(const std::string& name, int slots) {
  // A tower of box positions over 299 units, as rack13's.
  const int height = std::max(299 / slots, 1);
  const int top = 14 + (299 - height * slots) / 2;
  NodeTypeFile type{name, "Rack of " + std::to_string(slots) + " box positions", 1, {}};
  for (int i = 0; i < slots; ++i)
    type.elements.push_back({numbered("B", slots, i + 1), 112, top + i * height, 212, top + (i + 1) * height, 0, 0});
  return type;
}

NodeTypeFile tankType(const std::string& name, int racks, int cx, int cy, int r) {
  // Sectors run counter-clockwise (as seen on the screen) from the first arc
  // end to the second, starting at twelve o'clock, 5 units inside the outline.
  const double pi = 3.14159265358979323846;
  const double radius = std::max(r - 5, 1);
  NodeTypeFile type{name, "Tank of " + std::to_string(racks) + " rack positions", 2, {}};
  for (int i = 0; i < racks; ++i) {
    const double a = pi / 2 + 2 * pi * i / racks;
    const double c = pi / 2 + 2 * pi * (i + 1) / racks;
    type.elements.push_back({numbered("R", racks, i + 1), static_cast<int>(std::lround(cx + radius * std::cos(a))),
                             static_cast<int>(std::lround(cy - radius * std::sin(a))), cx, cy,
                             static_cast<int>(std::lround(cx + radius * std::cos(c))),
                             static_cast<int>(std::lround(cy - radius * std::sin(c)))});
  }
  return type;
}

void tankOutline(const std::string& home, int* cx, int* cy, int* r) {
  const std::string ini = pluginSettingsPath(home);
  *cx = qev_profile_get_int("SYSTEM", "CenterX", 162, ini.c_str());
  *cy = qev_profile_get_int("SYSTEM", "CenterY", 166, ini.c_str());
  *r = qev_profile_get_int("SYSTEM", "R", 150, ini.c_str());
}

bool writeAttrFile(const std::string& path, const NodeTypeFile& type) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s,\n%d,\n%zu,\n", type.header.c_str(), type.shape, type.elements.size());
  for (const Element& e : type.elements)
    std::fprintf(f, "%s,%d,%d,%d,%d,%d,%d,\n", e.name.c_str(), e.x0, e.y0, e.x1, e.y1, e.x2, e.y2);
  return std::fclose(f) == 0;
}

bool addPermanentType(const std::string& home, const NodeTypeFile& type, int* attr, std::string* error) {
  if (const std::string problem = typeNameProblem(type.name); !problem.empty()) {
    *error = problem;
    return false;
  }
  const std::string ini = pluginSettingsPath(home);
  const std::string path = home + "/etc/qev_lnt_" + type.name + ".txt";
  // The lock keeps two hosts from taking one ATTRn or writing one file.
  const bool locked = qev_profile_lock(ini.c_str()) != 0;
  auto done = [&](bool ok, const std::string& message) {
    if (locked) qev_profile_unlock(ini.c_str());
    if (!ok) *error = message;
    return ok;
  };
  std::vector<PermanentType> types;
  std::string unread;
  if (!permanentTypes(home, &types, &unread)) return done(false, unread);
  for (const PermanentType& t : types)
    if (t.name == type.name)
      return done(false, "node type " + type.name + " exists already (ATTR" + std::to_string(t.attr) + ")");
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    return done(false, "the attribute file " + path + " exists already; choose another name");
  std::vector<bool> taken(kMaxPermanentTypes + 1, false);
  for (const PermanentType& t : types) taken[t.attr] = true;
  int free = 0;
  for (int n = 1; n <= kMaxPermanentTypes && free == 0; ++n)
    if (!taken[n]) free = n;
  if (free == 0) return done(false, "every permanent type ATTR1 to ATTR64 is taken");
  if (!writeAttrFile(path, type)) return done(false, "cannot write " + path);
  const std::string section = "ATTR" + std::to_string(free);
  if (!qev_profile_write_string(section.c_str(), "NAME", type.name.c_str(), ini.c_str())) {
    std::filesystem::remove(path, ec);
    return done(false, "cannot write " + ini);
  }
  *attr = free;
  return done(true, "");
}

std::vector<NodeTypeFile> standardNodeTypes() {
  std::vector<NodeTypeFile> types;
  types.push_back(tankType("tank24", 24, 162, 166, 150));
  types.push_back(rackType("rack13", 13));
  types.push_back(gridType("box100", 10, 10, GridLabels::kLetterNumber));
  // A large tank, for measurements: 256 rack positions.
  types.push_back(tankType("tank256", 256, 162, 166, 150));
  return types;
}

bool writeNodeTypes(const std::string& home, std::string* error) {
  const std::string ini = pluginSettingsPath(home);
  int index = 1;
  for (const NodeTypeFile& type : standardNodeTypes()) {
    const std::string path = home + "/etc/qev_lnt_" + type.name + ".txt";
    if (!writeAttrFile(path, type)) {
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
