// The manual page of qevstore, from the commands' option tables.
#include "host/cli/manual.h"

#include "host/cli/commands.h"

namespace qevstore {
namespace {

// Text for roff: backslashes and hyphens escaped, and a line that would
// start with a control character guarded.
std::string roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Backslash is roff's escape character and a bare hyphen may be set as a typographic one, so
    // "a-b" becomes "a\-b" and stays copyable as typed.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // "\&" prints nothing but keeps a leading dot or quote from being read as a request: ".ini"
  // becomes "\&.ini". Only the first character is examined, so the guard covers text placed at the
  // start of a line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Builds one tagged paragraph: a label line, then the help as its body, then a nested list of the
// values if the option has any. A flag "help" with the short name 'h' gets the label "\fB\-h\fR,
// \fB\-\-help\fR".
std::string optionItem(const Option& o) {
  std::string item = ".TP\n";
  std::string label = o.shortName != 0 ? "\\fB\\-" + std::string(1, o.shortName) + "\\fR, " : "";
  label += "\\fB\\-\\-" + roff(o.name) + "\\fR";
  if (o.kind != OptionKind::kFlag) label += " \\fI" + roff(o.argument) + "\\fR";
  // The closing full stop is added here, after any "(required)", so help texts in the option
  // tables are written without one.
  item += label + "\n" + roff(o.help) + (o.required ? " (required)" : "") + ".\n";
  if (!o.values.empty()) {
    // .RS indents the value list under its option, and the .RE below must match it, or the options
    // that follow would stay indented.
    item += ".RS\n";
    for (const OptionValue& v : o.values) item += ".TP 8\n\\fB" + roff(v.value) + "\\fR\n" + roff(v.meaning) + "\n";
    item += ".RE\n";
  }
  return item;
}

}  // namespace

std::string manualPage() {
  std::string page;
  page += ".TH QEVSTORE 1 \"\" \"" + roff(versionLine()) + "\" \"User Commands\"\n";
  page += ".SH NAME\nqevstore \\- the reference host of the qev_lnt storage\\-tank plug\\-in\n";
  page += ".SH SYNOPSIS\n.B qevstore\n.I COMMAND\n.RI [ OPERANDS ]\n.RI [ OPTIONS ]\n.br\n"
          ".B qevstore\n.BR \\-\\-help \" | \" \\-\\-version\n";
  page +=
      ".SH DESCRIPTION\n"
      "qevstore keeps an inventory of round storage tanks (tank, rack, box, tube) in a store reached over "
      "ODBC: a SQLite file in its home directory, or any other data source such as a PostgreSQL database. "
      "It loads the plug\\-in qev_lnt.so, supplies the services it calls, and drives its entry points: "
      "laying out and removing structure, drawing the tank, rack and box views, picking positions.\n"
      ".PP\n"
      "Options may come before or after the operands, as \\fB\\-\\-name\\fR \\fIvalue\\fR or "
      "\\fB\\-\\-name=\\fR\\fIvalue\\fR; an unambiguous beginning of a long option's name is taken for it. "
      "An option the command does not have is refused by name.\n";
  page += ".SH COMMANDS\n";
  for (const Command& c : commands()) {
    page += ".SS \"" + roff(commandSynopsis(c)) + "\"\n" + roff(c.summary) + "\n";
    for (const Option& o : c.options) page += optionItem(o);
  }
  page += ".SH \"STORE OPTIONS\"\nEvery command that opens a store (all of them) takes these.\n";
  Command any{"", "", "", {}, true, nullptr, Needs::none()};
  for (const Option& o : allOptions(any)) page += optionItem(o);
  page +=
      ".SH ENVIRONMENT\n"
      ".TP\n.B QEV_HOME\nThe home directory when no \\fB\\-\\-home\\fR is given.\n"
      ".TP\n.B XDG_DATA_HOME\nWithout \\fBQEV_HOME\\fR, the home is \\fI$XDG_DATA_HOME/qevstore\\fR "
      "(\\fI~/.local/share/qevstore\\fR when it is not set).\n"
      ".TP\n.B QEV_PASSWORD\nThe password of the store's data source, when no \\fB\\-\\-password\\-file\\fR is "
      "given. A password is never taken from the command line nor written into the home.\n"
      ".TP\n.B QEV_LNT_PLUGIN\nThe plug\\-in to load when no \\fB\\-\\-plugin\\fR is given.\n"
      ".TP\n.B ODBCINI\nunixODBC's file of user data sources (default \\fI~/.odbc.ini\\fR), where "
      "\\fB\\-\\-connect DSN=\\fR\\fIname\\fR finds \\fIname\\fR.\n";
  page +=
      ".SH FILES\n"
      ".TP\n.I HOME/etc/qevstore.ini\nThe host's settings: [STORE] Connect (the data source remembered by "
      "\\fBinit \\-\\-connect\\fR) and PasswordFile; [LOG] MaxBytes, Keep, RepeatBurst, RepeatWindow; "
      "[SYSTEM] ShowRackBoxBarcode.\n"
      ".TP\n.I HOME/etc/qev_lnt.ini\nThe plug\\-in's settings and node types; \\fIHOME/etc/qev_lnt_*.txt\\fR "
      "the node types' attribute files.\n"
      ".TP\n.I HOME/data/qevstore.db\nThe store of a home without a data source (SQLite).\n"
      ".TP\n.I HOME/log/qev_lnt.log\nThe plug\\-in's log, rotated into \\fIqev_lnt.log.1\\fR and on at its size "
      "cap; \\fIHOME/log/qev_sqltrace.log\\fR the SQL trace.\n";
  page +=
      ".SH \"EXIT STATUS\"\n"
      ".TP\n.B 0\nDone.\n.TP\n.B 1\nThe work failed (the reason is on standard error).\n"
      ".TP\n.B 2\nA usage error: an unknown option, a missing or bad argument, an operand too many.\n";
  page +=
      ".SH EXAMPLES\n"
      ".nf\n"
      "qevstore init ~/tanks\n"
      "qevstore demo ~/tanks\n"
      "qevstore tree 1 \\-\\-depth 1 \\-\\-home ~/tanks\n"
      "qevstore render \\-\\-home ~/tanks \\-\\-node 1 \\-\\-view 0 \\-o tank.png\n"
      "QEV_PASSWORD=secret qevstore init ~/pg \\-\\-connect \"Driver=PostgreSQL ANSI;Servername=db;Database=qev;Username=me\"\n"
      ".fi\n";
  return page;
}

}  // namespace qevstore
