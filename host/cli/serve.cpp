// qevstore serve: the store in a browser (host/serve), started from the
// command line.
#include <string>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/serve/serve.h"

namespace qevstore {
namespace {

// ADDR:PORT, an IPv4 address and a port from 0 (any free one) to 65535.
bool listenAddress(const std::string& text, std::string* address, int* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  int p = 0;
  if (!parseInt(text.substr(colon + 1), &p) || p < 0 || p > 65535) return false;
  const std::string a = text.substr(0, colon);
  int parts = 0;
  size_t start = 0;
  // Each round takes the number up to the next dot; the last one has no dot after it and ends the
  // loop. The count is judged only afterwards, so 10.0.1 passes every round and is refused for its
  // 3 parts.
  while (true) {
    const size_t dot = a.find('.', start);
    int value = 0;
    if (!parseInt(a.substr(start, dot == std::string::npos ? std::string::npos : dot - start), &value) ||
        value < 0 || value > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return false;
  *address = a;
  *port = p;
  return true;
}

// Runs the parser that runServe uses and drops the values, so the option's check and the later
// reading agree on the form.
bool listenForm(const std::string& text) {
  std::string address;
  int port = 0;
  return listenAddress(text, &address, &port);
}

}  // namespace

int runServe(const Invocation& invocation) {
  ServeOptions options;
  options.common = invocation.session;
  // Both fields are written only once the whole text has parsed; without --listen they keep what
  // ServeOptions starts with.
  if (invocation.has("listen")) listenAddress(invocation.text("listen"), &options.address, &options.port);
  options.certificate = invocation.text("certificate");
  options.key = invocation.text("key");
  // Unequal emptiness means that just one of the two was given; both or neither pass.
  if (options.certificate.empty() != options.key.empty())
    return invocation.usageError("--certificate and --key go together");
  options.readOnly = invocation.has("read-only");
  // The fallback is the value already in ServeOptions, so changing it there means changing the
  // default named in the help text below.
  options.threads = invocation.number("threads", options.threads);
  options.maxLogins = invocation.number("max-logins", options.maxLogins);
  std::string error;
  if (!serveStore(options, &error)) return fail(error);
  return kExitOk;
}

std::vector<Option> serveOptions() {
  return {
      pattern("listen", "ADDR:PORT", "where to listen (default 127.0.0.1:8080; port 0: any free port)", listenForm),
      text("certificate", "FILE.pem", "serve HTTPS with this certificate (and --key)"),
      text("key", "FILE.pem", "the certificate's private key"),
      flag("read-only", "refuse every change: for a server whose store is a standby"),
      number("threads", "N", "the most requests answered at once (default 8)", 1, 64),
      number("max-logins", "N",
             "on PostgreSQL, the most people logged in at once, each with a connection of their own (default 50)", 1,
             10000),
  };
}

}  // namespace qevstore
