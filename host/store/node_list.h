// Node-list files, through which the host and the plug-in hand each other
// containers and positions: one node number per line.
#ifndef QEV_HOST_STORE_NODE_LIST_H
#define QEV_HOST_STORE_NODE_LIST_H

#include <string>
#include <vector>

namespace qevstore {

// The numbers of a node-list file (LF or CR LF; blank lines skipped; a line
// is read like C's atoi). Empty when the file cannot be read.
std::vector<int> readNodeList(const std::string& path);

// Replaces the file's content with the numbers, one a line. false when it
// cannot be written.
bool writeNodeList(const std::string& path, const std::vector<int>& nodes);

}  // namespace qevstore

#endif
