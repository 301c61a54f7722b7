// The host services of the test programs, answering from host().
#include "testing/test_host.h"

#include <cstring>

namespace qev::testing {
namespace {
// Answers the host services from a single TestHost, in which a test sets the answers and later
// reads what was called. The object is made on first use and replaced by resetHost, after which
// references and text pointers taken from the old one are invalid. Several services note the call
// first and then use the test's own function if one is set, else a fixed default.
TestHost* current = nullptr;

void putText(char* errText, uint32_t errSize, const std::string& text) {
  if (errText == nullptr || errSize == 0) return;
  // Clearing the whole buffer and copying at most errSize - 1 bytes keeps the text terminated:
  // "failed" with errSize 5 becomes "fail".
  std::memset(errText, 0, errSize);
  std::memcpy(errText, text.data(), std::min<size_t>(text.size(), errSize - 1));
}
}  // namespace

TestHost& host() {
  if (current == nullptr) current = new TestHost();
  return *current;
}

void resetHost() {
  delete current;
  current = new TestHost();
}

std::vector<std::string> TestHost::logOf(const std::string& function) const {
  std::vector<std::string> out;
  for (const LogLine& line : log)
    if (line.function == function) out.push_back(line.text);
  return out;
}

}  // namespace qev::testing

using qev::testing::host;

extern "C" {

const char* qev_sysfunc_gethomedir(void) { return host().homeDir.c_str(); }

void qev_sysfunc_writelog(const char* logFile, const char* functionName, const char* text) {
  host().log.push_back({logFile ? logFile : "", functionName ? functionName : "", text ? text : ""});
  // Runs after the line is stored, so the callback already finds it in the log.
  if (host().onLog) host().onLog(functionName ? functionName : "");
}

int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t* unused) {
  // A negative result returns early and leaves userId untouched.
  if (host().userInfoResult < 0) return host().userInfoResult;
  *userId = host().userId;
  return host().userInfoResult;
}

int32_t qev_sysright_checkright(int32_t node, int32_t level, char* errText, uint32_t errSize) {
  host().rightChecks.emplace_back(node, level);
  // The request is recorded even if the test's function then refuses it. Without such a function
  // the answer is 1 for every node and level, and errText isn't written.
  if (host().checkRight) return host().checkRight(node, level, errText, errSize);
  return 1;
}

const char* qev_lang_gettext(const char* catalogue, const char* key, const char* defaultText) {
  auto it = host().texts.find(key ? key : "");
  // The returned pointer refers to the text inside the map, so it lasts only until that entry
  // changes or the host is reset. A null key is looked up as the empty key.
  return it == host().texts.end() ? defaultText : it->second.c_str();
}

const char* qev_db_getdatetime(int64_t, int32_t) {
  ++host().dateTimeCalls;
  return host().dateTime.c_str();
}

int32_t qev_tracefunc_sqlw(const char*, int32_t, int32_t, char* errText, uint32_t errSize) {
  ++host().traceCalls;
  // The message is written only for a negative result; otherwise the caller's buffer keeps its
  // contents.
  if (host().traceResult < 0) qev::testing::putText(errText, errSize, host().traceMessage);
  return host().traceResult;
}

int32_t qev_web_getstate(SQLHDBC, int32_t node, char*, uint32_t) {
  host().stateQueries.push_back(node);
  return host().state ? host().state(node) : 0;
}

int32_t qev_scolor_getcolor(SQLHDBC, int32_t node, int32_t showType, char*, uint32_t) {
  host().colourQueries.push_back(node);
  if (host().colour) return host().colour(node, showType);
  return 0x0000FF00;
}

QevWindow* qev_mainwin_gethwnd(void) { return host().mainWindow; }

}  // extern "C"
