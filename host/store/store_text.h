// The text encoding of a store and the conversions at the host's edges.
//
// The module and the store work in 8-bit text. A home says which encoding
// that is ([SYSTEM] StoreEncoding=GBK or UTF-8 in etc/qevstore.ini; GBK when
// missing, as the module's own default texts are written). The host shows
// and takes text in UTF-8 and converts where text enters or leaves the
// store, so a name typed in UTF-8 reads back and draws as typed.
#ifndef QEV_HOST_STORE_STORE_TEXT_H
#define QEV_HOST_STORE_STORE_TEXT_H

#include <cstdint>
#include <string>

namespace qevstore {

enum class StoreEncoding { kGbk, kUtf8 };

// The encoding a home's settings name; GBK for a missing or unknown value.
StoreEncoding storeEncodingOf(const std::string& home);
// "GBK" or "UTF-8", as the setting spells it.
const char* storeEncodingName(StoreEncoding encoding);
// The platform's code page for the encoding (936 or 65001).
int32_t codePageOf(StoreEncoding encoding);

// Store text to UTF-8 (an invalid sequence becomes U+FFFD), and UTF-8 to
// store text (a character the encoding lacks becomes '?').
std::string storeToUtf8(const std::string& text, StoreEncoding encoding);
std::string utf8ToStore(const std::string& text, StoreEncoding encoding);

}  // namespace qevstore

#endif
