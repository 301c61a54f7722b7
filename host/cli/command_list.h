// The commands of qevstore as their files define them: each one's option
// table and the function that runs it. The table of commands
// (host/cli/command_table.cpp) gives each its name, operands and summary.
//
// An option table lists the command's own options only; the store options
// and --help and --version are added by the parser (host/cli/options.h). A
// run function gets the command line read and checked against the table,
// and returns the command's exit code.
#ifndef QEV_HOST_CLI_COMMAND_LIST_H
#define QEV_HOST_CLI_COMMAND_LIST_H

#include <vector>

#include "host/cli/options.h"

namespace qevstore {

// audit.cpp
std::vector<Option> auditOptions();
int runAudit(const Invocation& invocation);

// check.cpp
std::vector<Option> checkOptions();
int runCheck(const Invocation& invocation);

// demo.cpp
std::vector<Option> demoOptions();
int runDemo(const Invocation& invocation);

// find.cpp
std::vector<Option> findOptions();
int runFind(const Invocation& invocation);
std::vector<Option> freeOptions();
int runFree(const Invocation& invocation);
std::vector<Option> statsOptions();
int runStats(const Invocation& invocation);
std::vector<Option> exportOptions();
int runExport(const Invocation& invocation);

// init.cpp: init and upgrade take no options of their own.
int runInit(const Invocation& invocation);
int runUpgrade(const Invocation& invocation);

// nodetype.cpp: attr takes no options of its own.
int runAttr(const Invocation& invocation);
std::vector<Option> labelOptions();
int runLabel(const Invocation& invocation);

// render.cpp
std::vector<Option> renderOptions();
int runRender(const Invocation& invocation);

// print.cpp: print and labels.
std::vector<Option> printOptions();
int runPrint(const Invocation& invocation);
std::vector<Option> labelsOptions();
int runLabels(const Invocation& invocation);

// rights.cpp: grant takes no options of its own.
int runGrant(const Invocation& invocation);
std::vector<Option> rightsOptions();
int runRights(const Invocation& invocation);

// users.cpp: whoami and setting take no options of their own.
std::vector<Option> userOptions();
int runUser(const Invocation& invocation);
int runWhoami(const Invocation& invocation);
int runSetting(const Invocation& invocation);

// move.cpp: release takes no options of its own.
std::vector<Option> moveOptions();
int runMove(const Invocation& invocation);
std::vector<Option> reserveOptions();
int runReserve(const Invocation& invocation);
int runRelease(const Invocation& invocation);

// plan.cpp
std::vector<Option> planOptions();
int runPlan(const Invocation& invocation);
std::vector<Option> evacuateOptions();
int runEvacuate(const Invocation& invocation);

// samples.cpp
std::vector<Option> sampleOptions();
int runSample(const Invocation& invocation);

// select.cpp
std::vector<Option> selectOptions();
int runSelect(const Invocation& invocation);

// serve.cpp
std::vector<Option> serveOptions();
int runServe(const Invocation& invocation);

// structure.cpp
std::vector<Option> createOptions();
int runCreate(const Invocation& invocation);
std::vector<Option> deleteOptions();
int runDelete(const Invocation& invocation);
std::vector<Option> treeOptions();
int runTree(const Invocation& invocation);

// types.cpp
std::vector<Option> typeOptions();
int runType(const Invocation& invocation);

// gui.cpp, built with the desktop program only.
std::vector<Option> guiOptions();
int runGuiCommand(const Invocation& invocation);

}  // namespace qevstore

#endif
