// The profile reader and writer: a file holding the first part of the
// input, then reads and writes whose sections, keys and values come from the
// rest of it.
//
// Checked: a read keeps at most size - 1 bytes, ends them with a NUL and
// returns their count; a write that succeeds is read back as written (the
// value, or the default once the key or the section is deleted), for names
// that a profile line can hold unchanged. QEV_FUZZ_SKIP_KNOWN leaves out
// the check of a deletion in a file with two sections (or keys) of that
// name, and
// writes of texts with line ends.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"
#include "qev/platform.h"

using namespace qevfuzz;

namespace {

// Names tried besides those made from the input.
const char* const kNames[] = {"SYSTEM", "system", "ATTR1", "TempAttr1", "NAME", "CenterX", "", " ", "a b",
                              "[x]",    "k=v",    "\xCB\xCE", ";c"};

bool hasAny(const std::string& s, const char* bytes) {
  return s.find('\0') != std::string::npos || s.find_first_of(bytes) != std::string::npos;
}

bool trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !s.empty() && !blank(s.front()) && !blank(s.back());
}

// A section name that a header line "[name]" gives back unchanged.
bool plainSection(const std::string& s) { return trimmed(s) && !hasAny(s, "[]\r\n"); }

// A key that a line "key=value" gives back unchanged and that cannot be
// taken for a section header.
bool plainKey(const std::string& s) {
  return trimmed(s) && !hasAny(s, "=\r\n") && s.front() != '[';
}

// A value that a line gives back unchanged: no line end, no blank at
// either end, not enclosed in a pair of quotes.
bool plainValue(const std::string& s) {
  if (hasAny(s, "\r\n")) return false;
  if (s.empty()) return true;
  if (!trimmed(s)) return false;
  return !(s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front());
}

// Whether the file names the section twice, or the key twice within the
// sections of that name (names compared as the reader compares them).
bool namedTwice(const std::string& path, const std::string& section, const std::string& key) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  auto trim = [](std::string s) {
    const char* blanks = " \t\r\n";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
  };
  int sections = 0, keys = 0;
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    const size_t close = line.find(']');
    if (line.size() >= 2 && line[0] == '[' && close != std::string::npos) {
      inSection = strcasecmp(trim(line.substr(1, close - 1)).c_str(), section.c_str()) == 0;
      sections += inSection ? 1 : 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && strcasecmp(trim(line.substr(0, eq)).c_str(), key.c_str()) == 0)
      ++keys;
  }
  return sections > 1 || keys > 1;
}

std::string name(Input& in) {
  const uint8_t how = in.u8();
  if (how < 96) return kNames[how % (sizeof kNames / sizeof kNames[0])];
  return in.text(40);
}

// Reads into a buffer of outSize and checks the buffer rules; the text read.
std::string read(const std::string& section, const std::string& key, const char* defaultText, uint32_t outSize,
                 const std::string& path) {
  std::string out(outSize + 1, '\x7F');
  const uint32_t n = qev_profile_get_string(section.c_str(), key.c_str(), defaultText, out.data(), outSize, path.c_str());
  if (outSize == 0) {
    if (n != 0 || out[0] != '\x7F') fail("qev_profile_get_string wrote into a buffer of size 0");
    return "";
  }
  if (n > outSize - 1) fail("qev_profile_get_string returned %u for a buffer of %u", n, outSize);
  if (out[n] != '\0') fail("qev_profile_get_string: no NUL after the %u bytes returned", n);
  if (out[outSize] != '\x7F') fail("qev_profile_get_string wrote past %u bytes", outSize);
  return out.substr(0, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const std::string path = homeFile("etc/fuzz.ini");
  const size_t fileSize = in.u16() % 2048;
  std::string file;
  for (size_t i = 0; i < fileSize && !in.empty(); ++i) file += static_cast<char>(in.u8());
  if (file.empty() && (fileSize & 1)) removeFile(path);
  else writeFile(path, file);

  const char* kDefault = "\x01no value";
  for (int op = 0; op < 24 && !in.empty(); ++op) {
    const uint8_t kind = in.u8() % 6;
    const std::string section = name(in);
    const std::string key = name(in);
    trace("op %d [%s] %s", kind, section.c_str(), key.c_str());
    switch (kind) {
      case 0:
      case 1: {  // read a string, a number
        read(section, key, kDefault, in.u8() % 80, path);
        qev_profile_get_int(section.c_str(), key.c_str(), -5, path.c_str());
        break;
      }
      case 2:
      case 3: {  // write a value, and read it back
        const std::string value = in.text(60);
        // Found here: a section, key or value with a line end is written as
        // it is, and its lines are read as other keys and sections.
        if (skipKnown() && hasAny(section + key + value, "\r\n")) break;
        if (!qev_profile_write_string(section.c_str(), key.c_str(), value.c_str(), path.c_str())) break;
        if (!plainSection(section) || !plainKey(key) || !plainValue(value))
          break;
        const std::string back = read(section, key, kDefault, 256, path);
        if (back != value)
          fail("[%s] %s=%s was written, and read back as \"%s\"", section.c_str(), key.c_str(), value.c_str(),
               back.c_str());
        break;
      }
      case 4: {  // delete a key
        // Known: with two sections of one name (or a key twice) the writer
        // deletes the first only, and the reader still finds the second.
        const bool twice = skipKnown() && namedTwice(path, section, key);
        if (!qev_profile_write_string(section.c_str(), key.c_str(), nullptr, path.c_str())) break;
        if (twice || !plainSection(section) || !plainKey(key)) break;
        const std::string back = read(section, key, kDefault, 256, path);
        if (back != kDefault)
          fail("[%s] %s was deleted, and still reads \"%s\"", section.c_str(), key.c_str(), back.c_str());
        break;
      }
      case 5: {  // delete a section
        const bool twice = skipKnown() && namedTwice(path, section, key);
        if (!qev_profile_write_string(section.c_str(), nullptr, nullptr, path.c_str())) break;
        if (twice || !plainSection(section) || !plainKey(key)) break;
        const std::string back = read(section, key, kDefault, 256, path);
        if (back != kDefault)
          fail("[%s] was deleted, and %s still reads \"%s\"", section.c_str(), key.c_str(), back.c_str());
        break;
      }
    }
  }
  return 0;
}
