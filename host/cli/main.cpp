// qevstore: the reference host of the qev_lnt plug-in.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/cli/commands.h"

namespace qevstore {

namespace {
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}
}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { registry().push_back(command); }
const std::vector<Command>& commands() { return registry(); }

bool takeOption(Args& args, const std::string& name, std::string* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name && i + 1 < args.size()) {
      *value = args[i + 1];
      args.erase(args.begin() + i, args.begin() + i + 2);
      return true;
    }
    if (args[i].rfind(name + "=", 0) == 0) {
      *value = args[i].substr(name.size() + 1);
      args.erase(args.begin() + i);
      return true;
    }
  }
  return false;
}

bool takeFlag(Args& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) {
      args.erase(args.begin() + i);
      return true;
    }
  return false;
}

bool parseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parseSize(const std::string& text, int minSide, int maxSide, int* width, int* height) {
  const size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), width) && parseInt(text.substr(x + 1), height) &&
         *width >= minSide && *height >= minSide && *width <= maxSide && *height <= maxSide;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "qevstore: %s\n", message.c_str());
  return 1;
}

int usageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "qevstore %s: %s\nusage: qevstore %s %s\n", command.name, message.c_str(), command.name,
               command.usage);
  return 2;
}

bool takeCommonOptions(Args& args, SessionOptions* options, std::string* error) {
  std::string value;
  if (takeOption(args, "--home", &value)) {
    options->home = value;
  } else if (const char* env = std::getenv("QEV_HOME"); env != nullptr && *env != '\0') {
    options->home = env;
  } else {
    options->home = "qevhome";
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(options->home, ec);
  if (!ec) options->home = absolute.lexically_normal().string();
  while (options->home.size() > 1 && options->home.back() == '/') options->home.pop_back();
  takeOption(args, "--connect", &options->connect);
  takeOption(args, "--plugin", &options->plugin);
  if (takeOption(args, "--user", &value) && !parseInt(value, &options->user)) {
    *error = "--user takes a number";
    return false;
  }
  return true;
}

namespace {

void printHelp() {
  std::printf("qevstore: the reference host of the qev_lnt storage-tank plug-in.\n\n");
  std::printf("usage: qevstore COMMAND [ARGS] [--home DIR] [--connect ODBC] [--plugin PATH] [--user N]\n\n");
  std::printf("commands:\n");
  for (const Command& c : commands()) std::printf("  %-8s %s\n           %s\n", c.name, c.usage, c.summary);
  std::printf("\nEvery command takes --help. The home directory defaults to $QEV_HOME, else ./qevhome.\n");
}

}  // namespace
}  // namespace qevstore

int main(int argc, char** argv) {
  using namespace qevstore;
  // Line by line, so that what it prints keeps its order with the progress
  // bars on stderr when both go to one pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    printHelp();
    return argc < 2 ? 2 : 0;
  }
  for (const Command& c : commands()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    Args args(argv + 2, argv + argc);
    if (takeFlag(args, "--help") || takeFlag(args, "-h")) {
      std::printf("usage: qevstore %s %s\n%s\n", c.name, c.usage, c.summary);
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "qevstore: unknown command '%s' (see qevstore --help)\n", argv[1]);
  return 2;
}
