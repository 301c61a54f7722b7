// Doubling single quotes for texts placed between quotes in statements.
#include "structure/sql_quote.h"

void gQuoteSQLText(char* out, size_t outSize, const char* text) {
  size_t n = 0;
  for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    const size_t need = *p == '\'' ? 2 : 1;
    if (n + need > outSize - 1) break;
    out[n++] = *p;
    if (*p == '\'') out[n++] = '\'';
  }
  out[n] = '\0';
}
