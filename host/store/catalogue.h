// The reference host's message catalogue, behind qev_lang_gettext: the
// module asks for a text by catalogue and key and hands its default (the
// system's own Chinese text, GBK bytes). Under a Chinese locale the answer
// is the system's text; under any other, the English one. Either comes in
// the store's encoding, the 8-bit text the module draws and passes on.
#ifndef QEV_HOST_STORE_CATALOGUE_H
#define QEV_HOST_STORE_CATALOGUE_H

#include <string>

#include "host/store/store_text.h"

namespace qevstore {

enum class Language { kEnglish, kChinese };

// The language of messages from the environment, as the C library reads
// it: LC_ALL, else LC_MESSAGES, else LANG; Chinese for a locale that begins
// with "zh", English for every other one and for none.
Language languageFromEnvironment();

// The text of key for the language, in the encoding. A key the catalogue
// does not know gives defaultText (GBK), converted; nullptr gives "".
// The text stays valid for the life of the process.
const char* catalogueText(const char* key, const char* defaultText, Language language, StoreEncoding encoding);

}  // namespace qevstore

#endif
