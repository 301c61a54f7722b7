// What the tests of printed sheets and labels read their PDF files with:
// poppler's pdftotext, pdfinfo and pdftoppm, and the bar-code readers
// zbarimg (zbar-tools: Code 128) and dmtxread (dmtx-utils: DataMatrix).
// scripts/setup.sh installs them.
#ifndef QEV_HOST_TESTING_PDF_TOOLS_H
#define QEV_HOST_TESTING_PDF_TOOLS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"

namespace qevstore::testing {

// The standard output of a shell command; its exit status in *status.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Fails the test when a tool is missing, naming the package that has it.
inline void requireTool(const std::string& tool, const std::string& package) {
  int status = 0;
  commandOutput("command -v " + tool, &status);
  ASSERT_EQ(status, 0) << tool << " is missing: scripts/setup.sh installs " << package;
}

// The text of a PDF, its columns kept apart by spaces (pdftotext -layout).
inline std::string pdfText(const std::string& pdf) {
  return commandOutput("pdftotext -layout " + qev::testing::shellQuoted(pdf) + " -");
}

// The number of pages of a PDF; 0 when it does not read.
inline int pdfPages(const std::string& pdf) {
  std::istringstream info(commandOutput("pdfinfo " + qev::testing::shellQuoted(pdf)));
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  return 0;
}

// Page 1 of a PDF as a PNG file at dpi, or the part of it from (x, y), w x h
// pixels at that resolution when w > 0.
inline std::string pdfPagePng(const std::string& pdf, const std::string& pngBase, int dpi, int x = 0, int y = 0,
                              int w = 0, int h = 0) {
  std::string command = "pdftoppm -png -singlefile -f 1 -l 1 -r " + std::to_string(dpi);
  if (w > 0)
    command += " -x " + std::to_string(x) + " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " +
               std::to_string(h);
  commandOutput(command + " " + qev::testing::shellQuoted(pdf) + " " + qev::testing::shellQuoted(pngBase));
  return pngBase + ".png";
}

// The codes a reader finds in a picture, sorted: zbarimg for Code 128,
// dmtxread for DataMatrix.
inline std::vector<std::string> decodedCodes(const std::string& png, bool matrix) {
  const std::string out =
      matrix ? commandOutput("dmtxread -n -m 10000 " + qev::testing::shellQuoted(png))
             : commandOutput("zbarimg -q --raw -Sdisable -Scode128.enable " + qev::testing::shellQuoted(png));
  std::vector<std::string> codes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) codes.push_back(line);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace qevstore::testing

#endif
