// Values of a row read from the store: a NULL column reads as 0 or as an
// empty text, and a text column of blanks (how a fixed-width column keeps
// an empty name) as an empty text.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qevstore {

inline int number(const std::optional<std::string>& text) { return text ? std::atoi(text->c_str()) : 0; }

inline std::string blankToEmpty(const std::optional<std::string>& text) {
  if (!text || text->find_first_not_of(' ') == std::string::npos) return "";
  return *text;
}

}  // namespace qevstore
