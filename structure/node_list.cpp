// Node-list line rules shared by creation and deletion.
#include "structure/node_list.h"

#include <cstring>

#include "core/text.h"

bool gCutNodeListLine(char* line) {
  line[std::strcspn(line, "\n")] = '\0';
  line[std::strcspn(line, "\r")] = '\0';
  return line[0] != '\0';
}

int gCountNodeListLines(FILE* file) {
  char line[kTextLineSize];
  int n = 0;
  while (gReadTextLine(file, line, sizeof line)) ++n;
  return n;
}
