// Node-list line rules shared by creation and deletion.
#include "structure/node_list.h"

#include <cstring>

bool gCutNodeListLine(char* line) {
  line[std::strcspn(line, "\n")] = '\0';
  line[std::strcspn(line, "\r")] = '\0';
  return line[0] != '\0';
}

int gCountNodeListLines(FILE* file) {
  char line[kNodeListLineSize];
  int n = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) ++n;
  return n;
}
