// Texts that go into statements between single quotes.
#ifndef QEV_STRUCTURE_SQL_QUOTE_H
#define QEV_STRUCTURE_SQL_QUOTE_H

#include <cstddef>

// Copies text into out with every single quote doubled, so that the text
// stands as it is between quotes in a statement ("O'Neil" -> "O''Neil").
// out of outSize bytes is always NUL-terminated; a quote is never cut in half,
// so a text that does not fit ends before the quote that would not fit.
// REQUIRES: outSize >= 1. Room for twice the text plus the NUL never cuts.
void gQuoteSQLText(char* out, size_t outSize, const char* text);

#endif
