// The little JSON that qevstore's --json output needs: strings quoted and
// escaped. Texts are UTF-8 already (see toTerminal).
#ifndef QEV_HOST_CLI_JSON_H
#define QEV_HOST_CLI_JSON_H

#include <cstdio>
#include <string>

namespace qevstore {

// text as a JSON string, quotes included.
inline std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace qevstore

#endif
