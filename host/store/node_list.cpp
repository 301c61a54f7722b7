// Reading and writing node-list files.
#include "host/store/node_list.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace qevstore {

// Converts between a text file and a list of ints, reading strictly and writing plainly. Reading
// stops at the first bad line, and the numbers before it stay in the list, so a caller must look
// at the result first.
bool readNodeList(const std::string& path, std::vector<int>* numbers, std::string* error) {
  numbers->clear();
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the node-list file " + path;
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string text = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    // strtol sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || end == text.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
      *error = path + " line " + std::to_string(n) + " is not a node number: '" + text + "'";
      return false;
    }
    numbers->push_back(static_cast<int>(value));
  }
  return true;
}

bool writeNodeList(const std::string& path, const std::vector<int>& nodes) {
  std::ofstream list(path, std::ios::trunc);
  for (int node : nodes) list << node << "\n";
  // Closing flushes the buffer, so a full disk shows in the state returned below.
  list.close();
  return static_cast<bool>(list);
}

}  // namespace qevstore
