// Reading and writing node-list files.
#include "host/store/node_list.h"

#include <cstdlib>
#include <fstream>

namespace qevstore {

std::vector<int> readNodeList(const std::string& path) {
  std::vector<int> numbers;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    numbers.push_back(std::atoi(line.c_str()));
  }
  return numbers;
}

bool writeNodeList(const std::string& path, const std::vector<int>& nodes) {
  std::ofstream list(path, std::ios::trunc);
  for (int node : nodes) list << node << "\n";
  list.close();
  return static_cast<bool>(list);
}

}  // namespace qevstore
