// The remembered data source of a home and where its password comes from.
#include "host/store/data_source.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "host/store/home.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

constexpr const char* kSection = "STORE";

// The cast to unsigned char is needed because std::tolower is undefined for a negative value,
// which a char above 127 has where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only blanks and tabs are cut. Text of nothing else gives "", decided before the substr because
// its start would be npos.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The buffer bounds a value to 8192 bytes with its final NUL. A key that is not set gives the
// default "", so callers cannot tell it from an empty one.
std::string remembered(const std::string& home, const char* key) {
  std::vector<char> value(8192, '\0');
  qev_profile_get_string(kSection, key, "", value.data(), static_cast<uint32_t>(value.size()),
                         systemSettingsPath(home).c_str());
  return value.data();
}

// Quoted, so that the profile's trimming and quote removal give it back as
// written.
bool writeValue(const std::string& home, const char* key, const std::string& value) {
  const std::string quoted = "\"" + value + "\"";
  // The null pointer, not an empty quoted string, is what removes the key.
  return qev_profile_write_string(kSection, key, value.empty() ? nullptr : quoted.c_str(),
                                  systemSettingsPath(home).c_str()) != 0;
}

// An attribute value for a connection string: in braces when it holds a
// character that would end or open one, a closing brace written twice.
std::string attributeValue(const std::string& value) {
  // Blanks at either end also call for braces, since a reader such as holdsPassword trims a bare
  // value: " abc" becomes "{ abc}", while "abc" stays as it is.
  if (value.find_first_of(";{}=") == std::string::npos && trimmed(value) == value) return value;
  std::string braced = "{";
  // Only the closing brace is doubled: "a}b" gives "{a}}b}".
  for (const char c : value) braced += c == '}' ? std::string("}}") : std::string(1, c);
  return braced + "}";
}

}  // namespace

std::string rememberedConnection(const std::string& home) { return remembered(home, "Connect"); }
std::string rememberedPasswordFile(const std::string& home) { return remembered(home, "PasswordFile"); }
std::string rememberedReadConnection(const std::string& home) { return remembered(home, "ReadConnect"); }

bool rememberDataSource(const std::string& home, const std::string& connect, const std::string& passwordFile,
                        std::string* error) {
  // A line break would end the key's line in the settings file, and the rest would be read as
  // lines of their own. Both refusals come before the first write, so a refused call leaves the
  // remembered values as they were.
  if (connect.find_first_of("\r\n") != std::string::npos || passwordFile.find_first_of("\r\n") != std::string::npos) {
    *error = "a connection string or a file name with a line break cannot be remembered";
    return false;
  }
  if (holdsPassword(connect)) {
    *error = "a connection string with a password is not remembered";
    return false;
  }
  if (!writeValue(home, "Connect", connect) || !writeValue(home, "PasswordFile", passwordFile)) {
    *error = "cannot write " + systemSettingsPath(home);
    return false;
  }
  return true;
}

// Walks the string one attribute a turn, with at on the first character of a key, and stops at the
// first password that has a value.
bool holdsPassword(const std::string& connect) {
  // Attributes are "key=value" separated by ';', a value possibly in braces.
  size_t at = 0;
  while (at < connect.size()) {
    const size_t eq = connect.find('=', at);
    if (eq == std::string::npos) return false;
    const std::string key = lower(trimmed(connect.substr(at, eq - at)));
    size_t end;
    std::string value;
    if (eq + 1 < connect.size() && connect[eq + 1] == '{') {
      // Inside braces a ';' does not end the value. A doubled '}' is a literal one and is stepped
      // over as a pair, a single one closes: {se;cr}}et} runs to its last brace.
      end = eq + 2;
      while (end < connect.size()) {
        if (connect[end] == '}' && end + 1 < connect.size() && connect[end + 1] == '}') {
          end += 2;
          continue;
        }
        if (connect[end] == '}') break;
        ++end;
      }
      // Doubled braces stay doubled here, as only emptiness matters. Without a closing brace end
      // is the string's size, so the value is all the rest and the search for ';' finds nothing.
      value = connect.substr(eq + 2, end - eq - 2);
      end = connect.find(';', end);
    } else {
      end = connect.find(';', eq);
      value = trimmed(connect.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
    }
    // An empty password does not end the search, since a later attribute may still give one.
    if ((key == "pwd" || key == "password") && !value.empty()) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  return false;
}

// Sets *full only on success. A named file that fails is an error and does not fall back to the
// environment variable.
bool withPassword(const std::string& connect, const std::string& passwordFile, std::string* full,
                  std::string* error) {
  std::string password;
  if (!passwordFile.empty()) {
    struct stat st {};
    // stat follows a symbolic link, so type and mode are those of the file it points to.
    if (::stat(passwordFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "no password file " + passwordFile;
      return false;
    }
    // One bit for group or others is enough to refuse: 0640 leaves 0040 under the mask, 0400
    // leaves nothing.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      *error = "the password file " + passwordFile +
               " may be read or changed by its group or others; allow its owner only (chmod 600)";
      return false;
    }
    std::ifstream in(passwordFile);
    if (!in) {
      *error = "cannot read the password file " + passwordFile;
      return false;
    }
    std::getline(in, password);
    // getline drops the '\n' but keeps the '\r' of a CRLF file, which would become part of the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      *error = "the password file " + passwordFile + " is empty";
      return false;
    }
  } else if (const char* env = std::getenv(kPasswordVariable); env != nullptr && *env != '\0') {
    password = env;
  }
  *full = connect;
  // An empty connect stands for the SQLite file and must stay empty, or it would turn into a bare
  // PWD attribute.
  if (password.empty() || connect.empty()) return true;
  *full = withPasswordText(connect, password);
  return true;
}

std::string withPasswordText(const std::string& connect, const std::string& password) {
  std::string full = connect;
  // "DSN=qev" and "DSN=qev;" both lead to "DSN=qev;PWD=...", without an empty attribute between.
  if (!full.empty() && full.back() != ';') full += ';';
  return full + "PWD=" + attributeValue(password);
}

}  // namespace qevstore

namespace qevstore {

bool initHomeOnSource(const std::string& home, const std::string& connect, const std::string& passwordFile,
                      std::string* error) {
  if (connect.empty()) return initHome(home, "", error);
  std::string full;
  // The password is settled before initHome, so a bad password file stops the call before a home
  // is made. full goes to initHome only; what is remembered afterwards is connect, without the
  // added password.
  if (!withPassword(connect, passwordFile, &full, error)) return false;
  return initHome(home, full, error) && rememberDataSource(home, connect, passwordFile, error);
}

std::string storeConnection(const std::string& home, const std::string& connect) {
  return connect.empty() ? rememberedConnection(home) : connect;
}

std::string readConnection(const std::string& home, const std::string& readConnect) {
  return readConnect.empty() ? rememberedReadConnection(home) : readConnect;
}

}  // namespace qevstore
