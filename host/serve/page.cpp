// The page's files, compiled in from host/serve/page/.
#include "host/serve/page.h"

namespace qevstore::serve {
namespace {

const unsigned char kHtml[] = {
#include "page_index.html.inc"
};
const unsigned char kScript[] = {
#include "page_app.js.inc"
};
const unsigned char kStyle[] = {
#include "page_app.css.inc"
};

}  // namespace

const std::string& pageHtml() {
  // The length comes from the array, so the bytes need no terminating zero and a zero among them
  // would not cut the text. The copy is made once, at the first call, and the returned reference
  // stays valid until the program exits.
  static const std::string text(reinterpret_cast<const char*>(kHtml), sizeof kHtml);
  return text;
}
const std::string& pageScript() {
  static const std::string text(reinterpret_cast<const char*>(kScript), sizeof kScript);
  return text;
}
const std::string& pageStyle() {
  static const std::string text(reinterpret_cast<const char*>(kStyle), sizeof kStyle);
  return text;
}

}  // namespace qevstore::serve
