// The test host: the ten host services with answers that each test sets,
// and a record of every log line and service call.
#ifndef QEV_TESTING_TEST_HOST_H
#define QEV_TESTING_TEST_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qev/host_services.h"

namespace qev::testing {

struct LogLine {
  std::string file;
  std::string function;
  std::string text;
};

struct TestHost {
  std::string homeDir = "/nonexistent";
  int32_t userInfoResult = 0;
  int32_t userId = 7;
  // Right level answer for (node, level); default grants everything.
  std::function<int32_t(int32_t node, int32_t level, char* errText, uint32_t errSize)> checkRight;
  // Translations by message key; a missing key answers the default text.
  std::map<std::string, std::string> texts;
  std::string dateTime = "'2026-12-22 13:08:18'";
  int32_t traceResult = 0;
  std::string traceMessage;  // written into errText when traceResult is negative
  std::function<int32_t(int32_t node)> state;              // default 0
  std::function<int32_t(int32_t node, int32_t showType)> colour;  // default 0x00FFFFFF & node-based
  QevWindow* mainWindow = nullptr;
  std::function<void(const std::string& function)> onLog;  // called after a log line is kept

  // Records.
  std::vector<LogLine> log;
  std::vector<std::pair<int32_t, int32_t>> rightChecks;  // (node, level)
  std::vector<int32_t> colourQueries;
  std::vector<int32_t> stateQueries;
  int32_t traceCalls = 0;
  int32_t dateTimeCalls = 0;

  // Log lines of one function, in order.
  std::vector<std::string> logOf(const std::string& function) const;
};

// The host of the running test; reset by resetHost().
TestHost& host();
void resetHost();

}  // namespace qev::testing

#endif
