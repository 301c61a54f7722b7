// The little JSON that qevstore's --json output needs: strings quoted and
// escaped, and a writer of one-line documents. Texts are UTF-8 already (see
// toTerminal).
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

// A JSON document written on one line, in the layout of qevstore's --json
// output: {"name": 1, "list": [2, 3]}. The caller opens and closes objects
// and arrays in order and gives each member's name before its value; the
// writer puts the separators, and quotes and escapes the texts.
class JsonWriter {
 public:
  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  // The name of the next member of the object open.
  JsonWriter& key(const std::string& name) {
    separate();
    text_ += jsonQuoted(name) + ": ";
    named_ = true;
    return *this;
  }
  JsonWriter& value(long long number) { return add(std::to_string(number)); }
  JsonWriter& value(const std::string& text) { return add(jsonQuoted(text)); }
  JsonWriter& null() { return add("null"); }
  JsonWriter& boolean(bool value) { return add(value ? "true" : "false"); }
  // A text member's value, null for "".
  JsonWriter& textOrNull(const std::string& text) { return text.empty() ? null() : value(text); }

  // The document as written so far.
  const std::string& text() const { return text_; }

 private:
  // ", " before each member or element after the first of its object or
  // array; nothing between a member's name and its value.
  void separate() {
    if (named_)
      named_ = false;
    else if (!first_)
      text_ += ", ";
    first_ = false;
  }
  JsonWriter& add(const std::string& value) {
    separate();
    text_ += value;
    return *this;
  }
  JsonWriter& open(char bracket) {
    separate();
    text_ += bracket;
    first_ = true;
    return *this;
  }
  // What follows the closed object or array in the one around it is its
  // next member or element.
  JsonWriter& close(char bracket) {
    text_ += bracket;
    first_ = false;
    return *this;
  }

  std::string text_;
  bool first_ = true;   // nothing written yet in the object or array open
  bool named_ = false;  // a member's name written, its value next
};

}  // namespace qevstore

#endif
