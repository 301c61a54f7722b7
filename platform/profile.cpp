// Profile (ini) files with the rules the configuration files rely on:
// section and key names compared without regard to case, defaults for a
// missing file, section or key, reads cut to the buffer, and writes that
// create the file, the section or the key and replace an existing value.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qev/platform.h"

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The file as lines without their line ends; eol is the line end it uses.
bool readLines(const char* path, std::vector<std::string>& lines, std::string& eol) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

// "[name]" gives name; anything else is no section header.
bool sectionName(const std::string& line, std::string& name) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

// "key=value" gives key and value (trimmed, one pair of enclosing quotes removed).
bool keyValue(const std::string& line, std::string& key, std::string& value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

bool lookUp(const char* section, const char* key, const char* path, std::string& value) {
  if (section == nullptr || key == nullptr || path == nullptr) return false;
  std::vector<std::string> lines;
  std::string eol;
  if (!readLines(path, lines, eol)) return false;
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string name, k, v;
    if (sectionName(line, name)) {
      inSection = sameName(name, section);
      continue;
    }
    if (inSection && keyValue(line, k, v) && sameName(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

uint32_t qev_profile_get_string(const char* section, const char* key, const char* defaultText, char* out,
                                uint32_t outSize, const char* path) {
  if (out == nullptr || outSize == 0) return 0;
  std::string value;
  if (!lookUp(section, key, path, value)) value = defaultText == nullptr ? "" : defaultText;
  size_t n = value.size();
  if (n > outSize - 1) n = outSize - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

int32_t qev_profile_get_int(const char* section, const char* key, int32_t defaultValue, const char* path) {
  std::string value;
  if (!lookUp(section, key, path, value)) return defaultValue;
  // The decimal number at the start of the value; 0 when it starts with no digit.
  return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

int32_t qev_profile_write_string(const char* section, const char* key, const char* value, const char* path) {
  if (section == nullptr || path == nullptr) return 0;
  std::vector<std::string> lines;
  std::string eol = "\n";
  readLines(path, lines, eol);  // a missing file starts empty

  // Find the section (first match) and, within it, the key.
  size_t sectionLine = lines.size(), sectionEnd = lines.size(), keyLine = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (sectionName(lines[i], name)) {
      if (sectionLine != lines.size()) {
        sectionEnd = i;
        break;
      }
      if (sameName(name, section)) sectionLine = i;
      continue;
    }
    if (sectionLine != lines.size() && keyLine == lines.size() && key != nullptr && keyValue(lines[i], k, v) &&
        sameName(k, key))
      keyLine = i;
  }

  if (key == nullptr) {  // delete the whole section
    if (sectionLine != lines.size()) lines.erase(lines.begin() + sectionLine, lines.begin() + sectionEnd);
  } else if (keyLine != lines.size()) {
    if (value == nullptr)
      lines.erase(lines.begin() + keyLine);
    else  // the key keeps the spelling it has in the file
      lines[keyLine] = trim(lines[keyLine].substr(0, lines[keyLine].find('='))) + "=" + value;
  } else if (value != nullptr) {
    if (sectionLine == lines.size()) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(std::string(key) + "=" + value);
    } else {
      // After the section's last non-blank line.
      size_t at = sectionEnd;
      while (at > sectionLine + 1 && trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + at, std::string(key) + "=" + value);
    }
  }

  std::string text;
  for (const std::string& line : lines) text += line + eol;
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return 0;
  }
  return 1;
}

}  // extern "C"
