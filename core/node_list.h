// Node-list files: one decimal node number per line, LF or CR LF, read by
// qev_create, qev_delete and qev_setnodes through this one reader.
//
// A line ends at its LF (CR LF too) and is cut at its first CR; what is
// left must be blank (spaces and tabs only) or a node number: an optional
// '+' and decimal digits, blanks around them allowed, from 1 to
// 2147483647. Anything else refuses the whole list before the caller
// changes anything, with a message naming the line: also a line of more
// than 127 characters, which reads of kTextLineSize bytes would take for
// several lines.
#ifndef QEV_CORE_NODE_LIST_H
#define QEV_CORE_NODE_LIST_H

#include <cstdint>
#include <vector>

#include "core/text.h"

// What the reader gives for a blank line; the callers give it its meaning
// (skipped by creation and deletion, the empty cells for qev_setnodes).
constexpr int32_t kBlankNodeListLine = 0;

// The node number of one line (already cut at its line end), or
// kBlankNodeListLine for a blank one; -1 when the line is neither.
int32_t gParseNodeListLine(const char* line);

// Reads the node-list file at path: one entry per line read, the node
// number or kBlankNodeListLine. 0, or -1 with the reason in errText:
// openMessage (no such file, or it cannot be opened),
// "pNodefile is not a regular file" (a folder, a device, a FIFO: never
// opened for reading, so nothing waits), a read error, or the first line
// that is no node number.
int32_t gReadNodeList(const char* path, std::vector<int32_t>* lines, char* errText, uint32_t errSize,
                      const char* openMessage = "pNodefile open error!");

#endif
