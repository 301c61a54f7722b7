// Texts that go into statements between single quotes: the one quoting of
// the module and the host alike.
#ifndef QEV_DB_SQL_QUOTE_H
#define QEV_DB_SQL_QUOTE_H

#include <cstddef>
#include <string>

#include "db/odbc.h"

// Copies text into out so that it stands byte for byte as it is between
// quotes in a statement on an engine that reads literals by these rules:
// every single quote doubled ("O'Neil" -> "O''Neil"), every backslash too
// where backslashes escape, and the two bytes of a character of a two-byte
// client encoding passed as they are (its second byte may look like a quote
// or a backslash and is neither). False when out cannot hold the whole
// quoted text (out then holds ""): a cut text would be stored as another.
// REQUIRES: outSize >= 1. Room for twice the text plus the NUL always fits.
bool gQuoteSQLText(char* out, size_t outSize, const char* text, const qev::db::LiteralRules& rules);

namespace qev::db {

// text as a whole literal, quotes included ("O'Neil" -> "'O''Neil'"), by
// the same rules. False for a text that holds a NUL byte: a literal cannot
// carry it, and one cut at it would be stored as another text.
bool quoteLiteral(const std::string& text, const LiteralRules& rules, std::string* literal);

}  // namespace qev::db

#endif
