// Setting up a home directory for the store and the plug-in: folders,
// settings files, node types, pictures and an empty SQLite store.
#ifndef QEV_HOST_HOME_H
#define QEV_HOST_HOME_H

#include <string>

namespace qevstore {

// The SQLite store of a home directory.
std::string storePath(const std::string& home);

// Makes home (and its folders etc/, pic/, log/, temp/, data/), writes the
// settings files and creates the empty store. An existing home is refused
// unless it is an empty directory. false with a message.
bool initHome(const std::string& home, std::string* error);

}  // namespace qevstore

#endif
