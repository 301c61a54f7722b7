// The host's reading of the attribute files for position strings. It keeps
// the plug-in's rules, since `qevstore tree` must print what
// qev_getnostrbypos answers: 128-byte line reads (a longer line is read as
// two), comma-terminated fields cut to 15 bytes, the count read like atol,
// at most 256 elements, the type name cut to 31 bytes and refused when it
// would leave etc/.
#include "host/store/position_labels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevstore {
namespace {

constexpr int kLineSize = 128;
constexpr size_t kFieldBytes = 15;
constexpr size_t kTypeNameBytes = 31;
constexpr long kMaxElements = 256;

// One read of at most kLineSize - 1 bytes, up to and including a line
// feed, CR LF read as LF. false at the end of the file.
bool readLine(FILE* file, std::string* line) {
  line->clear();
  while (line->size() < kLineSize - 1) {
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

// The first comma-terminated field of a line, cut to 15 bytes; "" without a comma.
std::string firstField(const std::string& line) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return "";
  return line.substr(0, std::min(comma, kFieldBytes));
}

// atol in 32 bits, as the plug-in reads numbers.
int32_t atol32(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

std::optional<std::vector<std::string>> readElementNames(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  std::string line;
  std::optional<std::vector<std::string>> names;
  // The header, the shape, the count, one line per element.
  if (readLine(file, &line) && readLine(file, &line) && !firstField(line).empty() && readLine(file, &line) &&
      !firstField(line).empty()) {
    const int32_t count = atol32(firstField(line));
    if (count <= kMaxElements) {
      names.emplace();
      for (int32_t i = 0; i < count; ++i) {
        if (!readLine(file, &line)) {
          names.reset();
          break;
        }
        names->push_back(firstField(line));
      }
    }
  }
  std::fclose(file);
  return names;
}

}  // namespace

const std::optional<std::vector<std::string>>& PositionLabels::elements(const std::string& type) {
  auto known = types_.find(type);
  if (known != types_.end()) return known->second;
  std::optional<std::vector<std::string>> names;
  if (type.find('/') == std::string::npos && type.find("..") == std::string::npos)
    names = readElementNames(home_ + "/etc/qev_lnt_" + type + ".txt");
  return types_.emplace(type, std::move(names)).first->second;
}

std::string PositionLabels::label(const std::optional<std::string>& parentType, int position) {
  if (position <= 0 || !parentType) return "";
  const std::string type = parentType->substr(0, std::min(parentType->size(), kTypeNameBytes));
  const auto& names = elements(type);
  if (!names) return "";
  if (static_cast<size_t>(position) <= names->size()) return (*names)[position - 1];
  return std::to_string(position);
}

}  // namespace qevstore
