// Reading node-list files: one decimal node number per line, LF or CR LF.
#ifndef QEV_STRUCTURE_NODE_LIST_H
#define QEV_STRUCTURE_NODE_LIST_H

#include <cstdio>

#include "core/text.h"

// Lines are read with gReadTextLine into kTextLineSize bytes, so a read takes
// at most 127 characters and a longer line arrives as several reads, each
// counted and treated as a line: the files were always read this way.

// Cuts the line at its first LF and at its first CR; true when something is left.
bool gCutNodeListLine(char* line);

// The number of reads to the end of the file (blank lines included); leaves
// the file at its end.
int gCountNodeListLines(FILE* file);

#endif
