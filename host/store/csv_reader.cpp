// The sample import file's reader.
#include "host/store/csv_reader.h"

#include <cstdlib>

namespace qevstore {
namespace {

// Splits one CSV line into fields; false when a quote is left open.
bool csvFields(const std::string& line, std::vector<std::string>* fields) {
  fields->assign(1, "");
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields->back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields->push_back("");
    } else {
      fields->back() += c;
    }
  }
  return !quoted;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void parseImportCsv(const std::string& content, std::vector<ImportRow>* rows, std::vector<std::string>* problems) {
  rows->clear();
  size_t start = 0;
  bool first = true;
  for (int line = 1; start < content.size(); ++line) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(start, end - start);
    start = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (trimmed(text).empty()) continue;
    std::vector<std::string> fields;
    const bool closed = csvFields(text, &fields);
    for (std::string& f : fields) f = trimmed(f);
    const bool header = first && !fields.empty() && (fields[0] == "path" || fields[0] == "PATH");
    first = false;
    if (header) continue;
    const std::string at = "line " + std::to_string(line) + ": ";
    if (!closed) {
      problems->push_back(at + "a quote is not closed");
      continue;
    }
    if (fields.size() < 2 || fields.size() > 4) {
      problems->push_back(at + "expected path,id,name,code, found " + std::to_string(fields.size()) + " fields");
      continue;
    }
    ImportRow row;
    row.line = line;
    row.path = fields[0];
    const std::string& id = fields[1];
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(id.c_str()) <= 0) {
      problems->push_back(at + "the sample id '" + id + "' is no number above 0");
      continue;
    }
    row.id = std::atoi(id.c_str());
    if (fields.size() > 2) row.name = fields[2];
    if (fields.size() > 3) row.code = fields[3];
    rows->push_back(std::move(row));
  }
}

}  // namespace qevstore
