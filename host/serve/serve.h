// qevstore serve: the store in a browser. An HTTP server (libmicrohttpd)
// with the three drill-down views as the plug-in draws them, search,
// details and history of a position, and the sample commands, for the
// users the store's identities log in (host/serve/identity.h).
#ifndef QEV_HOST_SERVE_SERVE_H
#define QEV_HOST_SERVE_SERVE_H

#include <string>

#include "host/store/session.h"

namespace qevstore {

struct ServeOptions {
  // Where the store is: the home, its connections (the read connection for
  // the views, the search and the details; the store connection for the
  // writes) and the user the server draws as.
  SessionOptions common;
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port (the one taken is printed)
  std::string certificate, key;  // PEM files; both given: HTTPS
  bool readOnly = false;         // refuses every write
  int threads = 8;               // the most requests answered at once
  int readConnections = 8;       // connections to the read connection's server
  // The most people logged in at once on PostgreSQL, where each login
  // keeps its own connection to the store (one more is refused).
  int maxLogins = 50;
};

// Serves until SIGINT or SIGTERM. Prints "serving URL" on stdout once it
// listens, and on SQLite the login link with its key. false with a message
// when it cannot start.
bool serveStore(const ServeOptions& options, std::string* error);

}  // namespace qevstore

#endif
