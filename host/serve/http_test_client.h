// What the tests of qevstore serve share: one HTTP request over loopback,
// as a browser sends it, and a field of a JSON answer.
#ifndef QEV_HOST_SERVE_HTTP_TEST_CLIENT_H
#define QEV_HOST_SERVE_HTTP_TEST_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace qevstore::serve::testing {

// A status of 0 means no usable answer: the connection failed, or what came back held no complete
// header block. Headers and body are then empty too.
struct Response {
  int status = 0;
  std::string headers;
  std::string body;
};

// One request on a connection of its own.
inline Response request(int port, const std::string& method, const std::string& target, const std::string& cookie = "",
                 const std::string& body = "", const std::string& csrf = "") {
  Response r;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return r;
  }
  // The reading loop below ends only when the peer closes the connection or recv fails, so the
  // request asks for the close; on a kept-alive connection the loop would go on waiting.
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) text += "Cookie: " + cookie + "\r\n";
  if (!csrf.empty()) text += "X-CSRF-Token: " + csrf + "\r\n";
  if (method == "POST")
    text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
  text += "\r\n" + body;
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  const size_t end = all.find("\r\n\r\n");
  // Twelve characters are the shortest status line with a code, such as "HTTP/1.1 200". The code
  // starts at offset 9, after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404.
  if (all.size() < 12 || end == std::string::npos) return r;
  r.status = std::atoi(all.c_str() + 9);
  r.headers = all.substr(0, end);
  r.body = all.substr(end + 4);
  return r;
}

// Searches the text with a pattern rather than parsing it: the first field of that name counts, at
// whatever depth, and exactly one space must follow the colon. "user": 12 gives 12, and "name":
// "ann" gives ann without its quotes. A missing field and an empty string both give "".
inline std::string jsonField(const std::string& json, const std::string& name) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + name + "\": (\"([^\"]*)\"|[-0-9a-z]+)")))
    return m[2].matched ? m[2].str() : m[1].str();
  return "";
}

}  // namespace qevstore::serve::testing

#endif
