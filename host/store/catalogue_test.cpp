// The reference host's catalogue: an English text for every key the module
// asks for, the system's own text under a Chinese locale, and either in the
// store's encoding.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "host/store/catalogue.h"

namespace {

using qevstore::Language;
using qevstore::StoreEncoding;

// The module's keys and default texts (GBK), as it passes them.
const struct {
  const char* key;
  const char* gbk;
  const char* utf8;  // the default as UTF-8
} kModuleTexts[] = {
    {"QEV_MSG_002", "\xc7\xeb\xca\xd7\xcf\xc8\xc9\xbe\xb3\xfd\xc8\xdd\xc6\xf7\xd6\xd0\xc4\xda\xc8\xdd",
     "请首先删除容器中内容"},
    {"QEV_MSG_007", "\xca\xb9\xd3\xc3\xd6\xd0\xbb\xf2\xb7\xc7\xbf\xd5\xa3\xac\xce\xde\xb7\xa8\xc9\xbe\xb3\xfd",
     "使用中或非空，无法删除"},
    {"QEV_MSG_009", "fNode\xd0\xc5\xcf\xa2\xb3\xe5\xcd\xbb", "fNode信息冲突"},
    {"QEV_MSG_062", "\xce\xde\xbf\xc9\xb1\xe0\xbc\xad\xca\xf4\xd0\xd4", "无可编辑属性"},
};

TEST(Catalogue, EveryKeyOfTheModuleHasItsEnglishAndItsSystemText) {
  for (const auto& m : kModuleTexts) {
    SCOPED_TRACE(m.key);
    for (StoreEncoding encoding : {StoreEncoding::kGbk, StoreEncoding::kUtf8}) {
      const std::string english = qevstore::catalogueText(m.key, m.gbk, Language::kEnglish, encoding);
      EXPECT_FALSE(english.empty());
      for (char c : english) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << english;
    }
    // The system's text: the module's own bytes in a GBK store, the same
    // text in UTF-8 in a UTF-8 store.
    EXPECT_EQ(qevstore::catalogueText(m.key, m.gbk, Language::kChinese, StoreEncoding::kGbk), m.gbk);
    EXPECT_STREQ(qevstore::catalogueText(m.key, m.gbk, Language::kChinese, StoreEncoding::kUtf8), m.utf8);
  }
  // The refusal follows a position string.
  EXPECT_EQ(std::string("A1") + qevstore::catalogueText("QEV_MSG_007", kModuleTexts[1].gbk, Language::kEnglish,
                                                        StoreEncoding::kGbk),
            "A1 is in use or not empty and cannot be removed");
  // A key the catalogue does not know keeps the module's default.
  EXPECT_STREQ(qevstore::catalogueText("QEV_MSG_999", "\xce\xde", Language::kEnglish, StoreEncoding::kGbk), "\xce\xde");
  EXPECT_STREQ(qevstore::catalogueText("QEV_MSG_999", nullptr, Language::kEnglish, StoreEncoding::kGbk), "");
}

TEST(Catalogue, TheLanguageComesFromTheLocaleOfTheEnvironment) {
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    Language language;
  } rows[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "C", Language::kEnglish},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::kChinese},
      {nullptr, nullptr, "zh_TW.Big5", Language::kChinese},
      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
      {nullptr, "zh_CN.GBK", "C", Language::kChinese},
      {"C.UTF-8", "zh_CN.GBK", "zh_CN.UTF-8", Language::kEnglish},
      {"zh_CN.UTF-8", nullptr, "C", Language::kChinese},
      {"", nullptr, "zh_CN.UTF-8", Language::kChinese},  // an empty variable counts as unset
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.all ? r.all : "-") + " " + (r.messages ? r.messages : "-") + " " +
                 (r.lang ? r.lang : "-"));
    auto put = [](const char* name, const char* value) {
      if (value == nullptr)
        ::unsetenv(name);
      else
        ::setenv(name, value, 1);
    };
    put("LC_ALL", r.all);
    put("LC_MESSAGES", r.messages);
    put("LANG", r.lang);
    EXPECT_EQ(qevstore::languageFromEnvironment(), r.language);
  }
}

}  // namespace
