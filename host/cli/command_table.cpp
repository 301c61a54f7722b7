// The one table of qevstore's commands: each command's name, operands,
// summary, option table and run function (host/cli/command_list.h), in the
// order that the help, the manual page and the shell completion list them.
// Every command opens a store. The gui command is there when qevstore is
// built with the desktop program (host/gui), which needs GTK.
#include "host/cli/command_list.h"
#include "host/cli/commands.h"

namespace qevstore {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"check", "[NODE]",
       "Checks the structure under NODE (default: all of it): half-made containers, two rows at one position, missing "
       "parents, rows at the top level by mistake, wrong ancestor columns, container_nodemax behind; exit 0 when "
       "clean, 1 when something was found or the store cannot be read. --repair takes back the positions of a "
       "half-made container (none holding a sample) so that it can be laid out again, and raises container_nodemax.",
       checkOptions(), true, runCheck},
      {"demo", "[HOME]",
       "Builds a demo tank in HOME (else --home or the default home; made when missing) and renders its views into "
       "HOME/views.",
       demoOptions(), true, runDemo},
      {"find", "[PATH]",
       "Prints what PATH (1/R05/B03/C7, or a node number) names and holds, or where the sample of --sample ID or "
       "--code BARCODE is. A path that does not match says which level does not.",
       findOptions(), true, runFind},
      {"free", "NODE",
       "Lists the first free tube positions below the container NODE (a number or a path), in position order, for "
       "allocation: path and node number, one a line.",
       freeOptions(), true, runFree},
      {"stats", "NODE",
       "Prints the positions, occupied and free, at every level below the container NODE.",
       statsOptions(), true, runStats},
      {"export", "NODE",
       "Writes every tube position below the container NODE with its path, node and sample (id, name, code, state).",
       exportOptions(), true, runExport},
      {"init", "[HOME]",
       "Makes a new home directory (HOME, else --home or the default home): settings, node types, pictures, an empty "
       "store (the SQLite file HOME/data/qevstore.db, or the tables in the --connect data source).",
       {}, true, runInit},
      {"upgrade", "",
       "Brings a store made by an older qevstore to the current schema (commands do it on their own when they open "
       "one); refuses, naming them, while two children share a position or two samples a position.",
       {}, true, runUpgrade},
      {"attr", "N",
       "Makes a temporary node type from permanent node type N (section ATTRn) and prints its number.",
       {}, true, runAttr},
      {"label", "NODE",
       "Prints the position string of NODE within its parent, or its path.",
       labelOptions(), true, runLabel},
      {"render", "",
       "Draws view V (0 tank, 1 rack, 2 box) of node N with qev_show and writes it as a PNG file.",
       renderOptions(), true, runRender},
      {"grant", "USER NODE LEVEL",
       "Gives USER right level LEVEL on NODE (0: the whole store) and everything below it: 1 name, 4 show and pick, 6 "
       "samples, 8 lay out and remove, 9 grant. Needs level 9 there.",
       {}, true, runGrant},
      {"rights", "USER",
       "Prints the rights table's rows of USER.",
       {}, true, runRights},
      {"sample", "ACTION [POSITION] [TO]",
       "Samples in tube positions (POSITION: a node number or a path such as 1/R05/B03/C7), each action one "
       "transaction with its history: put POSITION --id ID [--name TEXT] [--code BARCODE] [--state N]; take POSITION; "
       "move FROM TO; move --box FROM TO (a whole box's contents); show POSITION|--id ID|--code BARCODE; import "
       "FILE.csv (columns path,id,name,code; all rows or none).",
       sampleOptions(), true, runSample},
      {"select", "",
       "Draws a view headless, plays clicks, drags and keys (in the order given) on it and prints the selection.",
       selectOptions(), true, runSelect},
      {"create", "LISTFILE",
       "Lays out every container of LISTFILE (one number per line, at depth L) with temporary node type N (--type), "
       "or with a new temporary type made from permanent type N (--attr); LISTFILE then lists the new positions.",
       createOptions(), true, runCreate},
      {"delete", "LISTFILE",
       "Removes the positions of every container of LISTFILE, refusing a container while one is in use.",
       deleteOptions(), true, runDelete},
      {"tree", "NODE",
       "Prints NODE and its subtree (all of it, or D levels): number, position string, name, indented by depth.",
       treeOptions(), true, runTree},
      {"type", "KIND [NAME]",
       "Makes node type NAME and registers it as a permanent type ATTRn: grid NAME --rows R --cols C [--labels A1|1] "
       "(a box of tubes), rack NAME --slots N (a tower of box positions), tank NAME --racks N (rack sectors around "
       "the tank outline of the settings); type list shows the types.",
       typeOptions(), true, runType},
      {"serve", "",
       "Serves the store to a browser: the tank, rack and box views as the plug-in draws them, with each position "
       "clickable, search, details and history, and putting, taking and moving samples. Logins are the store's "
       "database roles; on SQLite the login that started it, with the key it prints. Reads use the read "
       "connection.",
       serveOptions(), true, runServe},
#ifdef QEV_HAVE_GTK
      {"gui", "",
       "Shows the tank, rack and box views of a tank in a window, with the legend of the colours and the details of "
       "the selected position; clicks and keys pick positions, the menu and its keys lay out, remove, search, export "
       "and redraw. Each event is printed as a line on stdout.",
       guiOptions(), true, runGuiCommand},
#endif
  };
  return table;
}

}  // namespace qevstore
