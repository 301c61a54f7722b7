// The command-line conventions that every qevstore command keeps, checked
// over all of them: an unknown option and a missing argument are usage
// errors (exit 2) that name the option, --help and --version answer with
// exit 0, a command that cannot do its work exits 1, one that did it 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing/command_test.h"

namespace {

using qevstore::testing::Outcome;
using qevstore::testing::readFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) result.push_back(line);
  return result;
}

class CommandConventions : public qevstore::testing::CommandTest {
 protected:
  // The commands this qevstore has, as its shell completion lists them.
  std::vector<std::string> commandNames() { return lines(run("--complete").out); }
  // A command's options: "--name" for a flag, "--name=" for one with an argument.
  std::vector<std::string> optionsOf(const std::string& command) {
    return lines(run("--complete " + command).out);
  }

  std::string file(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  void SetUp() override {
    // No display: gui must fail rather than open a window.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    CommandTest::SetUp();
  }
};

TEST_F(CommandConventions, UsageErrorsHelpAndVersionOnEveryCommand) {
  const std::vector<std::string> names = commandNames();
  ASSERT_GE(names.size(), 9u);
  const Outcome version = run("--version");
  ASSERT_EQ(version.status, 0);
  ASSERT_EQ(version.out.rfind("qevstore ", 0), 0u) << version.out;

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Outcome r = run(name + " --version");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, version.out);

    r = run(name + " --help");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: qevstore " + name, 0), 0u) << r.out;
    for (const std::string& option : optionsOf(name)) {
      const std::string bare = option.substr(0, option.find('='));
      EXPECT_NE(r.out.find(bare), std::string::npos) << "the help does not list " << bare << ":\n" << r.out;
    }

    const struct {
      std::string arguments;
      std::string message;
    } usageErrors[] = {
        {" --no-such-option", "unknown option '--no-such-option'"},
        {" --no-such-option=3", "unknown option '--no-such-option'"},
        {" -Z", "unknown option '-Z'"},
        {" --version=1", "option --version takes no argument"},
        {" --help=yes", "option --help takes no argument"},
        {" a b c d e", "qevstore: " + name + ":"},
    };
    for (const auto& c : usageErrors) {
      r = run(name + c.arguments);
      EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
      EXPECT_NE(r.err.find("usage: qevstore " + name), std::string::npos) << c.arguments << "\n" << r.err;
      EXPECT_EQ(r.out, "") << c.arguments;
    }
    // Every option with an argument, given last without one.
    for (const std::string& option : optionsOf(name)) {
      if (option.back() != '=') continue;
      const std::string bare = option.substr(0, option.size() - 1);
      r = run(name + " " + bare);
      EXPECT_EQ(r.status, 2) << bare << "\n" << r.err;
      EXPECT_NE(r.err.find("option " + bare + " needs an argument"), std::string::npos) << bare << "\n" << r.err;
    }
  }

  // The program itself.
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("no-such-command").status, 2);
  EXPECT_EQ(run("--no-such-option").status, 2);
  EXPECT_EQ(run("--help").status, 0);
}

TEST_F(CommandConventions, TheHelpListsTheValuesAnOptionTakes) {
  const Outcome create = run("create --help");
  EXPECT_NE(create.out.find("--sql-mode 0|1|2"), std::string::npos) << create.out;
  const Outcome select = run("select --help");
  for (const char* key : {"left", "up", "right", "down"})
    EXPECT_NE(select.out.find(std::string("  ") + key + " "), std::string::npos) << key << "\n" << select.out;
  const Outcome bad = run("create x --level 0 --attr 1 --sql-mode 3");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("'3' is not one of 0|1|2"), std::string::npos) << bad.err;
}

// One row per command: arguments that fail for want of a store (exit 1),
// and arguments that work on the fixture's home, run in the order of the
// table (exit 0; "" where other tests run the command to its end).
TEST_F(CommandConventions, ExitCodesOfWorkDoneAndWorkFailed) {
  const std::string blocked = file("a-file", "") + "/home";  // a home that cannot exist
  const std::string tank = file("tank.txt", "1\n"), again = file("again.txt", "1\n");
  const std::string png = dir_ + "/view.png", pdf = dir_ + "/paper.pdf";
  const struct Row {
    std::string command;
    std::string failing;  // run with --home blocked, unless it names a home itself
    std::string working;  // run with the fixture's home
  } table[] = {
      {"init", home_, ""},  // a home that exists already; the fixture made it with init
      {"demo", blocked, ""},
      {"attr", "1 --home " + blocked, "1"},
      {"create", tank + " --attr 1 --level 0 --home " + blocked, tank + " --attr 1 --level 0"},
      {"tree", "1 --home " + blocked, "1 --json"},
      {"label", "1 --home " + blocked, "1025"},
      {"render", "--node 1 --view 0 -o " + png + " --home " + blocked, "--node 1 --view 0 -o " + png},
      {"print", "tank 1 -o " + pdf + " --home " + blocked, "tank 1 -o " + pdf},
      {"labels", "1 -o " + pdf + " --home " + blocked, "1 -o " + pdf},
      {"select", "--node 1 --home " + blocked, "--node 1 --click 640,100 --json"},
      {"sample", "show --id 1 --home " + blocked, ""},
      {"find", "1/R01 --home " + blocked, "1/R01 --json"},
      {"free", "1 --home " + blocked, ""},
      {"stats", "1 --home " + blocked, "1 --json"},
      {"export", "1 --home " + blocked, "1 --format json"},
      {"type", "list --home " + blocked, "grid g9 --rows 9 --cols 9"},
      {"grant", "2 1 4 --home " + blocked, "2 1 4"},
      {"rights", "2 --home " + blocked, "2"},
      {"user", "list --home " + blocked, "list"},
      {"whoami", "--home " + blocked, ""},
      {"setting", "--home " + blocked, ""},
      {"upgrade", "--home " + blocked, ""},
      {"check", "--home " + blocked, ""},
      {"audit", "--home " + blocked, "--json"},
      {"delete", again + " --home " + blocked, again},
      {"move", "1/R01 1/R02 --home " + blocked, ""},
      {"plan", "--boxes 1 --home " + blocked, ""},
      {"evacuate", "1 --home " + blocked, ""},
      {"reserve", "--list --home " + blocked, "--list"},
      {"release", "1/R01/B01/A1 --home " + blocked, ""},
      {"gui", "--home " + blocked, ""},
      {"serve", "--listen 127.0.0.1:0 --home " + blocked, ""},
  };
  std::set<std::string> covered;
  for (const Row& row : table) {
    covered.insert(row.command);
    Outcome r = run(row.command + " " + row.failing);
    EXPECT_EQ(r.status, 1) << row.command << " " << row.failing << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("qevstore: ", 0), 0u) << row.command << "\n" << r.err;
    if (row.working.empty()) continue;
    r = run(row.command + " " + row.working + at());
    EXPECT_EQ(r.status, 0) << row.command << " " << row.working << "\n" << r.err;
  }
  for (const std::string& name : commandNames())
    EXPECT_EQ(covered.count(name), 1u) << "give command " << name << " a row in this table";
}

// Without a command the program says so and prints its help on stderr,
// as any usage error does; the help, asked for, goes to stdout. Either way
// it fits 80 columns.
TEST_F(CommandConventions, TheProgramsHelpIsAUsageErrorWithoutACommandAndFitsTheTerminal) {
  const Outcome bare = run("");
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("no command given"), std::string::npos) << bare.err;
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(bare.err.find(help.out), std::string::npos) << "the same help on stderr";
  for (const std::string& line : lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  for (const std::string& name : commandNames())
    EXPECT_NE(help.out.find("\n  " + name + " "), std::string::npos) << name;
}

// The completion script, sourced into bash and asked as bash asks it: the
// words typed so far (split at '=' as bash splits them) and what it offers.
TEST_F(CommandConventions, TheShellCompletionOffersActionsValuesAndFilesWhereTheyBelong) {
  file("picture.png", "");
  const struct {
    std::string words;  // after "qevstore"; the last is the word being completed
    std::string offered;
  } cases[] = {
      {"sample ''", "put take move show import"},
      {"sample m", "move"},
      {"sample --home x ''", "put take move show import"},
      {"type ''", "grid rack tank list"},
      {"render --view ''", "0 1 2"},
      {"export --format = ''", "csv json"},
      {"export --format = j", "json"},
      {"render --show-type ''", "0 1 2"},
      {"render --output pic", "picture.png"},
      {"sample import pic", "picture.png"},
      {"render --node ''", ""},
  };
  for (const auto& c : cases) {
    const std::string script = "source " + std::string(QEV_SOURCE_DIR) + "/dist/qevstore.bash-completion; cd " +
                               dir_ + "; COMP_WORDS=(" + QEVSTORE_PATH + " " + c.words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qevstore; echo ${COMPREPLY[@]}";
    const std::string out = dir_ + "/completion.txt";
    ASSERT_EQ(std::system(("bash -c " + qevstore::testing::shellQuoted(script) + " >" + out + " 2>&1").c_str()), 0);
    std::string offered = readFile(out);
    while (!offered.empty() && offered.back() == '\n') offered.pop_back();
    EXPECT_EQ(offered, c.offered) << c.words;
  }
}

}  // namespace
