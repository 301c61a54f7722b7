// The one table of qevstore's commands: each command's name, operands,
// summary, option table and run function (host/cli/command_list.h), in the
// order that the help, the manual page and the shell completion list them.
// Every command opens a store, and declares the right it needs (Needs,
// host/cli/options.h): a level on the nodes it names or on the whole
// store. The gui command is there when qevstore is
// built with the desktop program (host/gui), which needs GTK.
#include "host/cli/command_list.h"
#include "host/cli/commands.h"
#include "host/store/rights.h"

namespace qevstore {

// Builds the command table on the first call and hands the same vector to each later caller. An
// entry ties a command word to the options its line may carry, to the right it needs and to the
// run function that gets the parsed Invocation and returns the exit code. The right may depend on
// the line: a base level comes first, and when() names an option or an action word that asks for
// another. To add a command, declare its functions in command_list.h and put its entry where the
// help should list it.
const std::vector<Command>& commands() {
  // The entries are positional, so a value's place gives its meaning: {} in the fourth place means
  // the command has no options of its own. The word given to when() must match the option or
  // action exactly as it is typed. For example, check asks for kRightSee, but with --repair for
  // kRightStructure; sample show stays at kRightSee, while sample put asks for kRightSamples; type
  // list asks for no right, while type grid asks for kRightGrant. Adjacent string literals join
  // with nothing between them, so each piece of a summary needs its own space at the join.
  static const std::vector<Command> table = {
      {"audit", "",
       "Prints the audit trail: every change to the store in the order made, with when, who, what, the node and its "
       "path, before and after, the command's id and the reason given; --since, --until, --who and --node choose "
       "rows, --json and --csv the form.",
       auditOptions(), true, runAudit,
       Needs::onStore(kRightSee)},
      {"check", "[NODE]",
       "Checks the structure under NODE (default: all of it): half-made containers, two rows at one position, missing "
       "parents, rows at the top level by mistake, wrong ancestor columns, container_nodemax behind; exit 0 when "
       "clean, 1 when something was found, 2 when the store cannot be read. --audit recomputes the audit trail's "
       "chain instead and names the first row edited, removed or inserted out of order. --repair takes back the "
       "positions of a "
       "half-made container (none holding a sample) so that it can be laid out again, and raises container_nodemax.",
       checkOptions(), true, runCheck,
       Needs::onNodes(kRightSee).when("repair", kRightStructure)},
      {"demo", "[HOME]",
       "Builds a demo tank in HOME (else --home or the default home; made when missing) and renders its views into "
       "HOME/views.",
       demoOptions(), true, runDemo,
       Needs::onStore(kRightGrant)},
      {"find", "[PATH]",
       "Prints what PATH (1/R05/B03/C7, or a node number) names and holds, where the sample of --sample ID or "
       "--code BARCODE is, or the samples with --text TEXT in their name, bar code or record. A path that does not "
       "match says which level does not.",
       findOptions(), true, runFind,
       Needs::onNodes(kRightSee)},
      {"free", "NODE",
       "Lists the first free tube positions below the container NODE (a number or a path), in position order, for "
       "allocation: path and node number, one a line.",
       freeOptions(), true, runFree,
       Needs::onNodes(kRightSee)},
      {"stats", "NODE",
       "Prints the positions, occupied and free, at every level below the container NODE.",
       statsOptions(), true, runStats,
       Needs::onNodes(kRightSee)},
      {"export", "NODE",
       "Writes every tube position below the container NODE with its path, node and sample (id, name, code, state).",
       exportOptions(), true, runExport,
       Needs::onNodes(kRightSee)},
      {"init", "[HOME]",
       "Makes a new home directory (HOME, else --home or the default home): settings, node types, pictures, an empty "
       "store (the SQLite file HOME/data/qevstore.db, or the tables in the --connect data source).",
       {}, true, runInit,
       Needs::none()},
      {"upgrade", "",
       "Brings a store made by an older qevstore to the current schema (commands do it on their own when they open "
       "one); refuses, naming them, while two children share a position or two samples a position.",
       {}, true, runUpgrade,
       Needs::onStore(kRightGrant)},
      {"attr", "N",
       "Makes a temporary node type from permanent node type N (section ATTRn) and prints its number.",
       {}, true, runAttr,
       Needs::onStore(kRightGrant)},
      {"label", "NODE",
       "Prints the position string of NODE within its parent, or its path.",
       labelOptions(), true, runLabel,
       Needs::onNodes(kRightSee)},
      {"render", "",
       "Draws view V (0 tank, 1 rack, 2 box) of node N with qev_show and writes it as a PNG file.",
       renderOptions(), true, runRender,
       Needs::onNodes(kRightShow)},
      {"print", "tank|rack|box PATH",
       "Writes the inventory sheet of the tank, rack or box at PATH as a PDF: a map of its "
       "positions with their labels and fill, and a table of its samples with their codes and the time each was "
       "put in, on as many pages as it takes. -o - writes to standard output.",
       printOptions(), true, runPrint,
       Needs::onNodes(kRightSee)},
      {"labels", "PATH...",
       "Writes bar-code labels of the boxes and tubes at the PATHs as a PDF, in the page layout of [LABELS] of the "
       "home's settings: a box's own code (else $ and its node number), a tube's sample's bar code, each with the "
       "code and the path printed under it; --tubes prints the labels of the samples below each PATH instead. -o - "
       "writes to standard output.",
       labelsOptions(), true, runLabels,
       Needs::onNodes(kRightSee)},
      {"grant", "USER NODE LEVEL",
       "Gives USER right level LEVEL on NODE (0: the whole store) and everything below it: 1 name, 4 show and pick, 6 "
       "samples, 8 lay out and remove, 9 grant. Needs level 9 there.",
       {}, true, runGrant,
       Needs::onNodes(kRightGrant)},
      {"rights", "USER",
       "Prints the rights table's rows of USER.",
       rightsOptions(), true, runRights,
       Needs::none()},
      {"user", "ACTION [LOGIN|N]",
       "The store's users: user add LOGIN [--number N] [--name TEXT] makes the operating-system login (SQLite) or "
       "the database role (PostgreSQL) a user of the store, with no right until one is granted; user list; user "
       "remove LOGIN|N takes the user and the user's rights away.",
       userOptions(), true, runUser, Needs::onStore(kRightGrant)},
      {"whoami", "",
       "Prints who the store takes you for: your login or database role, your user number and name, whom you act "
       "for, and your rights.",
       {}, true, runWhoami, Needs::none()},
      {"setting", "[signoff [on|off]]",
       "Shows or sets the settings of the store (for every home on it): signoff on makes take, move --box, delete "
       "and check --repair ask for the user's password again and a reason.",
       {}, true, runSetting, Needs::onStore(kRightGrant)},
      {"sample", "ACTION [POSITION] [TO]",
       "Samples in tube positions (POSITION: a node number or a path such as 1/R05/B03/C7), each action one "
       "transaction with its history: put POSITION --id ID [--name TEXT] [--code BARCODE] [--state N]; take POSITION; "
       "move FROM TO; move --box FROM TO (a whole box's contents); show POSITION|--id ID|--code BARCODE; import "
       "FILE.csv (columns by name: path,id,name,code and the record's fields; all rows or none); import --rack-scan "
       "FILE [--partial] (a rack scanner's file of one box). put takes the sample's lab record as well: --type, "
       "--volume, --owner, --collected, --frozen, --expires, --freeze-thaw, --comment, --field KEY=VALUE.",
       sampleOptions(), true, runSample,
       Needs::onNodes(kRightSee)
           .when("put", kRightSamples)
           .when("take", kRightSamples)
           .when("move", kRightSamples)
           .when("import", kRightSamples),
       {"put", "take", "move", "show", "import"}},
      {"move", "SRC DST",
       "Moves every sample below the box, rack or tank SRC to the same position below DST, which has the same "
       "layout (or, with --map, is a box of another type), in one transaction; refused, moving nothing, when a "
       "target position holds a sample or is held for someone else. --structure moves the rack SRC itself into the "
       "empty rack position DST of another tank.",
       moveOptions(), true, runMove,
       Needs::onNodes(kRightSamples).when("structure", kRightStructure)},
      {"plan", "",
       "Where --boxes N free boxes (of --type TYPE) or a rack of type --rack TYPE would fit, ranked: fewest tanks, "
       "then nearest (by how far the tanks' numbers lie from --near TANK's, else by number).",
       planOptions(), true, runPlan,
       Needs::onStore(kRightSee)},
      {"evacuate", "TANK",
       "Moves every rack of TANK that holds samples into a free rack of the same layout (where none is left, each "
       "box into a free box of its type) in other tanks (--to TANK,...), nearest first, in one transaction: prints "
       "the plan and asks (--yes does not), then writes the old and new path of every sample as CSV.",
       evacuateOptions(), true, runEvacuate,
       Needs::onNodes(kRightSamples)},
      {"reserve", "[PATH[,PATH]]",
       "Holds the free tube positions of the list (each a tube or a box for all its tubes) --for TEXT [--until "
       "TIME]: other users' samples "
       "are refused there, the holder's go in; a hold past its time frees itself. --list shows the holds in force (it "
       "needs level 1 on the whole store).",
       reserveOptions(), true, runReserve,
       Needs::onNodes(kRightSamples)},
      {"release", "PATH[,PATH]",
       "Ends the user's holds on the positions of the list (tube positions, or every tube of a box).",
       {}, true, runRelease,
       Needs::onNodes(kRightSamples)},
      {"select", "",
       "Draws a view headless, plays clicks, drags and keys (in the order given) on it and prints the selection.",
       selectOptions(), true, runSelect,
       Needs::onNodes(kRightShow)},
      {"create", "LISTFILE",
       "Lays out every container of LISTFILE (one number per line, at depth L) with temporary node type N (--type), "
       "or with a new temporary type made from permanent type N (--attr); LISTFILE then lists the new positions.",
       createOptions(), true, runCreate,
       Needs::onNodes(kRightStructure)},
      {"delete", "LISTFILE",
       "Removes the positions of every container of LISTFILE, refusing a container while one is in use.",
       deleteOptions(), true, runDelete,
       Needs::onNodes(kRightStructure)},
      {"tree", "NODE",
       "Prints NODE and its subtree (all of it, or D levels): number, position string, name, indented by depth.",
       treeOptions(), true, runTree,
       Needs::onNodes(kRightSee)},
      {"type", "KIND [NAME]",
       "Makes node type NAME and registers it as a permanent type ATTRn: grid NAME --rows R --cols C [--labels A1|1] "
       "(a box of tubes), rack NAME --slots N (a tower of box positions), tank NAME --racks N (rack sectors around "
       "the tank outline of the settings); type list shows the types.",
       typeOptions(), true, runType,
       Needs::none().when("grid", kRightGrant).when("rack", kRightGrant).when("tank", kRightGrant),
       {"grid", "rack", "tank", "list"}},
      {"serve", "",
       "Serves the store to a browser: the tank, rack and box views as the plug-in draws them, with each position "
       "clickable, search, details and history, and putting, taking and moving samples. Logins are the store's "
       "database roles; on SQLite the login that started it, with the key it prints. Reads use the read "
       "connection.",
       serveOptions(), true, runServe,
       Needs::none()},
#ifdef QEV_HAVE_GTK
      {"gui", "",
       "Shows the tank, rack and box views of a tank in a window, with the legend of the colours and the details of "
       "the selected position; clicks and keys pick positions, the menu and its keys lay out, remove, search, export "
       "and redraw. Each event is printed as a line on stdout.",
       guiOptions(), true, runGuiCommand,
       Needs::onNodes(kRightShow)},
#endif
  };
  // The reference points to a function-local static, which C++ initialises once even when several
  // threads make the first call, and which lasts until the program's static objects are destroyed.
  // A caller may therefore keep a reference or pointer to an entry, but must not change the table.
  // The number of entries depends on QEV_HAVE_GTK, so code must not count on a fixed size; gui
  // stands last, so the other entries keep the same index in both builds.
  return table;
}

}  // namespace qevstore
