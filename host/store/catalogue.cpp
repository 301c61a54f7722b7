// The catalogue's texts and the choice of language.
#include "host/store/catalogue.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace qevstore {
namespace {

// The keys the module asks for. QEV_MSG_007 follows the label of the
// position in use ("A1 is in use ..."), so its text starts with a blank.
const struct {
  const char* key;
  const char* english;
} kEnglish[] = {
    {"QEV_MSG_002", "First remove what the containers hold"},
    {"QEV_MSG_007", " is in use or not empty and cannot be removed"},
    {"QEV_MSG_009", "The container's parent does not match its row (fNode conflict)"},
    {"QEV_MSG_062", "No editable attributes"},
};

const char* englishText(const char* key) {
  for (const auto& entry : kEnglish)
    if (std::strcmp(entry.key, key) == 0) return entry.english;
  return nullptr;
}

}  // namespace

Language languageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "zh", 2) == 0 ? Language::kChinese : Language::kEnglish;
  }
  return Language::kEnglish;
}

const char* catalogueText(const char* key, const char* defaultText, Language language, StoreEncoding encoding) {
  if (defaultText == nullptr) defaultText = "";
  const char* english = key != nullptr && language == Language::kEnglish ? englishText(key) : nullptr;
  // English is ASCII, the same bytes in either encoding.
  if (english != nullptr) return english;
  if (encoding == StoreEncoding::kGbk) return defaultText;
  // The module's texts live as long as it does; their conversions are kept
  // for the life of the process, one per distinct text.
  static std::mutex lock;
  static std::map<std::string, std::string> converted;
  std::lock_guard<std::mutex> hold(lock);
  auto [it, added] = converted.try_emplace(defaultText);
  if (added) it->second = storeToUtf8(defaultText, StoreEncoding::kGbk);
  return it->second.c_str();
}

}  // namespace qevstore
