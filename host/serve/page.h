// The browser view's one page: its HTML, script and style, served as they
// are. Every text from the store reaches the page as JSON and is put into
// it as text (never as markup).
#ifndef QEV_HOST_SERVE_PAGE_H
#define QEV_HOST_SERVE_PAGE_H

#include <string>

namespace qevstore::serve {

const std::string& pageHtml();
const std::string& pageScript();
const std::string& pageStyle();

}  // namespace qevstore::serve

#endif
