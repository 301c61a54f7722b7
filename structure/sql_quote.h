// Texts that go into statements between single quotes.
#ifndef QEV_STRUCTURE_SQL_QUOTE_H
#define QEV_STRUCTURE_SQL_QUOTE_H

#include <cstddef>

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

#endif
