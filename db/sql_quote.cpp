// Quoting texts placed between quotes in statements.
#include "db/sql_quote.h"

namespace {

// The length of the character that starts at p under the client encoding,
// as the engine walks the text (a NUL never belongs to a character).
size_t characterLength(const unsigned char* p, qev::db::LiteralRules::Encoding encoding) {
  using Encoding = qev::db::LiteralRules::Encoding;
  if (encoding == Encoding::kSingleByte || *p < 0x80 || p[1] == '\0') return 1;
  if (encoding == Encoding::kShiftJis && *p >= 0xA1 && *p <= 0xDF) return 1;  // half-width kana
  return 2;
}

}  // namespace

bool gQuoteSQLText(char* out, size_t outSize, const char* text, const qev::db::LiteralRules& rules) {
  size_t n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text == nullptr ? "" : text);
  while (*p != '\0') {
    const size_t length = characterLength(p, rules.encoding);
    const bool doubled = length == 1 && (*p == '\'' || (*p == '\\' && rules.backslashEscapes));
    const size_t need = doubled ? 2 : length;
    if (n + need > outSize - 1) {
      out[0] = '\0';
      return false;
    }
    for (size_t i = 0; i < length; ++i) out[n++] = static_cast<char>(p[i]);
    if (doubled) out[n++] = static_cast<char>(*p);
    p += length;
  }
  out[n] = '\0';
  return true;
}

namespace qev::db {

bool quoteLiteral(const std::string& text, const LiteralRules& rules, std::string* literal) {
  if (text.find('\0') != std::string::npos) return false;
  std::string quoted(2 * text.size() + 1, '\0');
  if (!gQuoteSQLText(quoted.data(), quoted.size(), text.c_str(), rules)) return false;
  quoted.resize(std::char_traits<char>::length(quoted.c_str()));
  *literal = "'" + quoted + "'";
  return true;
}

}  // namespace qev::db
