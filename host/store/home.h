// Setting up a home directory for the store and the plug-in: folders,
// settings files, node types, pictures and an empty SQLite store.
#ifndef QEV_HOST_STORE_HOME_H
#define QEV_HOST_STORE_HOME_H

#include <string>
#include <vector>

namespace qevstore {

// The SQLite store of a home directory.
std::string storePath(const std::string& home);
// The plug-in's settings (HOME/etc/qev_lnt.ini) and the system settings of
// the store (HOME/etc/qevstore.ini).
std::string pluginSettingsPath(const std::string& home);
std::string systemSettingsPath(const std::string& home);

// How long a command waits for the write lock of the home's SQLite store
// while another process holds it, in milliseconds: [SYSTEM] BusyTimeout of
// the system settings, 60000 when it is missing or below 0.
constexpr int kDefaultBusyTimeoutMs = 60000;
int busyTimeoutMs(const std::string& home);

// Makes home (and its folders etc/, pic/, log/, temp/, data/), writes the
// settings files and creates the empty store: the SQLite file
// HOME/data/qevstore.db, or, with a connection string, the schema in that
// ODBC data source. An existing home is refused unless it is an empty
// directory, and a data source that has the store's tables already is
// refused before anything is made. false with a message.
bool initHome(const std::string& home, const std::string& connectionString, std::string* error);

// One element line of an attribute file.
struct NodeTypeElement {
  std::string name;
  int x0, y0, x1, y1, x2, y2;
};

// A node type that `init` writes: etc/qev_lnt_<name>.txt and ATTR<n> NAME=<name>.
struct NodeTypeFile {
  std::string name;
  std::string header;
  int shape;  // 1: rectangles; 2: circle sectors
  std::vector<NodeTypeElement> elements;
};

// The standard types, in the order of their ATTR numbers (1 tank24, 2 rack13,
// 3 box100, 4 tank256).
std::vector<NodeTypeFile> standardNodeTypes();
bool writeNodeTypes(const std::string& home, std::string* error);

}  // namespace qevstore

#endif
