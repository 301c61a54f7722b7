// qevstore user and whoami: the store's users, and who the store takes the
// caller for.
#include <cstdio>

#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/cli/terminal.h"
#include "host/store/identity.h"
#include "host/store/rights.h"
#include "host/store/sign_off.h"

namespace qevstore {

// Manages the store's users, tells the caller who the store takes them for, and shows or changes
// the sign-off setting. Each command checks its operands first, then starts a session from the
// invocation's options, and works on that session's store. Failures come back as an error text and
// end the command through fail, while wrong usage is answered before the store is opened.
std::vector<Option> userOptions() {
  return {
      number("number", "N", "user add: the user number (default: the next free one)", 1, 2147483647),
      text("name", "TEXT", "user add: the person's name (default: the login)"),
  };
}

int runUser(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  if (operands.empty()) return invocation.usageError("give add, list or remove");
  const std::string& action = operands[0];
  if (action != "add" && action != "list" && action != "remove")
    return invocation.usageError("the action is add, list or remove, not '" + action + "'");
  // The operand count includes the action itself: list stands alone (1), add and remove take a
  // LOGIN after it (2).
  if (action == "list" ? operands.size() != 1 : operands.size() != 2)
    return invocation.usageError(action == "list" ? "user list takes no operand" : "give user " + action + " LOGIN");
  // Refused rather than ignored, so that nobody takes a list or remove with --name for a filtered
  // one.
  if (action != "add" && (invocation.has("number") || invocation.has("name")))
    return invocation.usageError("--number and --name are for user add");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(toTerminal(error));
  if (action == "list") {
    std::vector<StoreUser> users;
    if (!listUsers(session.store(), &users, &error)) return fail(error);
    for (const StoreUser& u : users)
      std::printf("%-6d %-20s %s\n", u.user, toTerminal(u.login).c_str(), toTerminal(u.name).c_str());
    return kExitOk;
  }
  if (action == "add") {
    // 0 lies outside the option's range of 1 to 2147483647, so it can only mean that no number was
    // given. addUser gets a pointer, and the message below prints the user as it stands after the
    // call.
    StoreUser user{invocation.number("number", 0), operands[1], invocation.text("name")};
    if (!addUser(session.store(), &user, &error)) return fail(toTerminal(error));
    std::printf("%s is user %d (%s) of the store; it holds no right until one is granted (qevstore grant %d NODE "
                "LEVEL)\n",
                toTerminal(user.login).c_str(), user.user, toTerminal(user.name).c_str(), user.user);
    return kExitOk;
  }
  StoreUser removed;
  // The operand may name the caller by login or by number, so both are compared: user 4 can give
  // neither their login nor "4". This has to come before removeUser.
  if (operands[1] == session.identity().login || operands[1] == std::to_string(session.identity().user))
    return fail("you cannot remove yourself: the store would lose the administrator at work");
  if (!removeUser(session.store(), operands[1], &removed, &error)) return fail(toTerminal(error));
  std::printf("removed user %d (%s) and the user's rights\n", removed.user, toTerminal(removed.login).c_str());
  return kExitOk;
}

// Prints the identity first and the rights after it, one line for each pair of node and level; a
// caller without rights gets "rights: none".
int runWhoami(const Invocation& invocation) {
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(toTerminal(error));
  const Identity& who = session.identity();
  std::printf("%s\n", toTerminal(who.describe()).c_str());
  // The name line is left out for an unknown caller and for one whose name is empty.
  if (who.known() && !who.name.empty()) std::printf("name: %s\n", toTerminal(who.name).c_str());
  std::vector<std::pair<int, int>> rows;
  if (!rightsOf(session.store(), session.user(), &rows, &error)) return fail(error);
  if (rows.empty()) std::printf("rights: none\n");
  for (const auto& [node, level] : rows)
    std::printf("rights: level %d on %s\n", level,
                node == 0 ? "the whole store (node 0)" : ("node " + std::to_string(node)).c_str());
  return kExitOk;
}

}  // namespace qevstore

namespace qevstore {

// qevstore setting [signoff [on|off]]: the settings that hold for every
// home on the store.
int runSetting(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  if (!operands.empty() && operands[0] != "signoff")
    return invocation.usageError("the one setting is signoff, not '" + operands[0] + "'");
  // With "signoff" alone, or no operand, nothing is changed and the command only shows the
  // setting.
  if (operands.size() == 2 && operands[1] != "on" && operands[1] != "off")
    return invocation.usageError("signoff is on or off, not '" + operands[1] + "'");
  std::string error;
  Session session;
  if (!session.start(invocation.session, &error)) return fail(toTerminal(error));
  // The value is stored as "1" or "0", and the write comes before the read below.
  if (operands.size() == 2 &&
      !setStoreSetting(session.store(), kSignOffSetting, operands[1] == "on" ? "1" : "0", &error))
    return fail(error);
  bool required = false;
  // Read back from the store even after a change, so the line printed shows what the store holds
  // and not what was asked for.
  if (!signOffRequired(session.store(), &required, &error)) return fail(error);
  std::printf("signoff %s  (%s)\n", required ? "on" : "off",
              required ? "take, move --box, delete and check --repair ask for the password again and a reason"
                       : "changes need no sign-off; a --reason given is kept");
  return kExitOk;
}

}  // namespace qevstore
