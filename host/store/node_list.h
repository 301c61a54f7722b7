// Node-list files, through which the host and the plug-in hand each other
// containers and positions: one node number per line.
#ifndef QEV_HOST_STORE_NODE_LIST_H
#define QEV_HOST_STORE_NODE_LIST_H

#include <string>
#include <vector>

namespace qevstore {

// The numbers of a node-list file (LF or CR LF; blank lines skipped; blanks
// around a number allowed). A line that is not a decimal number is refused
// with its line number, so that a typing mistake never stands for node 0.
// false with a message when the file cannot be read or has such a line.
bool readNodeList(const std::string& path, std::vector<int>* numbers, std::string* error);

// Replaces the file's content with the numbers, one a line. false when it
// cannot be written.
bool writeNodeList(const std::string& path, const std::vector<int>& nodes);

}  // namespace qevstore

#endif
