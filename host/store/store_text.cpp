// Store encodings and their conversions through iconv.
#include "host/store/store_text.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// Converts text from one iconv encoding to another. An input sequence that
// cannot be converted is skipped and marks the output with replacement.
std::string convert(const std::string& text, const char* from, const char* to, const std::string& replacement) {
  if (text.empty()) return text;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char buffer[512];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* put = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &put, &outLeft);
    out.append(buffer, static_cast<size_t>(put - buffer));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one byte of the input does not convert. A UTF-8
    // source skips the whole character.
    out += replacement;
    size_t skip = 1;
    if (std::string(from) == "UTF-8")
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    in += skip;
    inLeft -= skip;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv_close(cd);
  return out;
}

}  // namespace

StoreEncoding storeEncodingOf(const std::string& home) {
  char value[32] = {0};
  qev_profile_get_string("SYSTEM", "StoreEncoding", "GBK", value, sizeof value, systemSettingsPath(home).c_str());
  if (strcasecmp(value, "UTF-8") == 0 || strcasecmp(value, "UTF8") == 0) return StoreEncoding::kUtf8;
  return StoreEncoding::kGbk;
}

const char* storeEncodingName(StoreEncoding encoding) { return encoding == StoreEncoding::kUtf8 ? "UTF-8" : "GBK"; }

int32_t codePageOf(StoreEncoding encoding) { return encoding == StoreEncoding::kUtf8 ? 65001 : 936; }

std::string storeToUtf8(const std::string& text, StoreEncoding encoding) {
  return convert(text, encoding == StoreEncoding::kUtf8 ? "UTF-8" : "GBK", "UTF-8", "\xEF\xBF\xBD");
}

std::string utf8ToStore(const std::string& text, StoreEncoding encoding) {
  return convert(text, "UTF-8", encoding == StoreEncoding::kUtf8 ? "UTF-8" : "GBK", "?");
}

}  // namespace qevstore
