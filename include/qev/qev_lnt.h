/*
 * qev_lnt: the container plug-in for round storage tanks (tank -> rack ->
 * box -> tube). A host loads qev_lnt.so with dlopen, resolves these 22 entry
 * points by name and calls them on its user-interface thread, one at a time.
 * This header is the reference for host developers: the comment above each
 * entry point is its contract.
 *
 * Conventions of every entry point:
 *  - qev_open comes first; every qev_open is matched by a qev_close. The
 *    entry points marked "needs the open module" return -1 with the message
 *    "Module not open!" while it is closed, and touch nothing else.
 *  - errText/errSize: the caller's buffer for a message. Before a message is
 *    written the whole buffer is cleared to zero bytes, then at most
 *    errSize - 1 bytes are copied, so it always ends in a NUL. With errSize 0
 *    (or a null buffer) nothing is written. On success the module writes no
 *    message; a host service that is handed the buffer may have written one.
 *  - Results: each entry point's own, given below. Where a result is a
 *    failure it is negative: -1 with a message, or the negative result of a
 *    host service passed on (its message is the service's own).
 *  - Log lines go through qev_sysfunc_writelog to HOME/log/qev_lnt.log,
 *    named by the function that writes them.
 *  - Texts are 8-bit in the host's code page (GBK by default).
 *  - Arguments documented as ignored are int32_t.
 *
 * Node-list files (qev_create, qev_delete, qev_setnodes): regular files of
 * one number from 1 to 2147483647 per line (LF or CR LF, cut at a CR;
 * blanks around the number allowed). A line that holds anything else, or
 * more than 127 characters, refuses the whole list before anything changes,
 * with a message naming the line; so does a folder, a device or a FIFO
 * ("pNodefile is not a regular file", without waiting for it).
 *
 * HOME is the directory qev_sysfunc_gethomedir names at the first qev_open.
 * The host must supply the services declared in qev/host_services.h.
 */
#ifndef QEV_LNT_H
#define QEV_LNT_H

#include <stdint.h>
#include <sql.h>

#include "qev/platform.h"

#define QEV_API __attribute__((visibility("default")))

/* Key codes of qev_key (the virtual-key numbers hosts pass). */
enum {
  QEV_KEY_SHIFT = 16,
  QEV_KEY_CTRL = 17,
  QEV_KEY_ALT = 18,
  QEV_KEY_LEFT = 37,
  QEV_KEY_UP = 38,
  QEV_KEY_RIGHT = 39,
  QEV_KEY_DOWN = 40
};

/* Right levels the module asks qev_sysright_checkright for. */
enum {
  QEV_RIGHT_SEE = 1, /* qev_getnextnode: the next node may be named */
  QEV_RIGHT_SHOW = 4 /* qev_show, qev_lmousedown, qev_lmouseup: the node may be shown and picked */
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifecycle ------------------------------------------------------------ */

/* Starts the module's use. The first open (or the first after the count went
   to 0 or below) reads HOME from the host, the user from
   qev_sysright_getuserinfo (a failure is logged and gives user 0), the tank
   outline ([SYSTEM] CenterX, CenterY, R of HOME/etc/qev_lnt.ini; 162, 166,
   150 by default) and the picture calibration (HOME/etc/qev_spic.ini), sets
   the display modes and the Ctrl state to 0, and makes the node table and
   the view buffer. A nested open only counts; its arguments are ignored.
   database: the host's open ODBC connection, kept and used by every later
   call; hostPlugins: the host's plug-in table (qev/plugin_table.h) or NULL.
   Result: 0; -1 with "No memory!" when the work areas cannot be made, or
   with a message when HOME's path is longer than 127 characters (the count
   then stays as it was). Called from inside another entry point (a host
   service, a micro-form): it takes back a close made there that is still
   waiting, or counts; a first open is refused with "Module busy". Writes the log line ("qev_open", "...").
   Never opens, closes or frees the connection; never writes the table. */
QEV_API int32_t qev_open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize);

/* Ends one qev_open. The close that brings the count to 0 logs
   ("qev_close", "...") and frees the node table and the view buffer; the
   settings read at the first open stay until the next first open. A close
   while closed counts below 0. Both arguments are ignored. Result: 0.
   Called from inside another entry point (a host service, a micro-form),
   a close that would free the work areas waits until the outermost call
   returns, and is made then. */
QEV_API int32_t qev_close(int32_t reserved1, int32_t reserved2);

/* ---- Node types ----------------------------------------------------------- */

/* Makes a temporary node type m from permanent type attrIndex: in
   HOME/etc/qev_lnt.ini, [SYSTEM] TempNum becomes m (the old value + 1) and
   [TempAttr<m>] NAME gets the NAME of [ATTR<attrIndex>] ("0" when there is
   none). Works while closed. Result: m; -1, with the reason logged under
   "qev_attr" and nothing changed, when TempNum has no next number (at
   2147483647, or negative), the name is longer than 31 characters, or the
   settings file cannot be written. Logs ("qev_attr", "..."). Never copies
   other keys of the permanent type. */
QEV_API int32_t qev_attr(int32_t reserved1, int32_t attrIndex, int32_t reserved3, int32_t reserved4);

/* Says in a modal message box (catalogue text QEV_MSG_062, OK button) that
   this module has no node-type attributes to edit. Result: 1, once the box
   is closed. Logs ("qev_attrmodify", "..."). Changes nothing. */
QEV_API int32_t qev_attrmodify(int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* ---- Structure ------------------------------------------------------------ */

/* Needs the open module. Lays out every container of a node-list file with
   the inner structure of temporary node type pAttrIndex, one level per call.
   pNodefile: one container number per line (blank lines skipped; a
   container listed twice refuses the list); on success
   it is replaced by the numbers of the new children, so that the next call
   lays out the next level. pLevel: the containers' depth, 0 (top-level) to
   3. pNoCheck: 0 refuses the whole list before anything is written when a
   listed container has children already (catalogue text QEV_MSG_002; not
   checked at depth 2). pSqlMode: 1 runs every write through the host's SQL
   trace (HOME/temp/run0.sql); 0 writes directly, with one transaction per
   container around its children; any other value writes directly.
   At depth 0 a missing container is inserted as a top-level row, and one
   that is not top-level is refused (QEV_MSG_009); below depth 0 a missing
   container is refused. Each container's row gets the type's layout
   (num_out 2, rows, cols, type and module name), then one child row per
   element of the type, numbered from container_nodemax upward.
   Result: 0, or -1 with a message; the first failure ends the call, leaving
   the containers before it laid out and pNodefile as it was (in mode 0 the
   failing container's children are rolled back). Writes container_node,
   container_nodemax, HOME/temp/qev_lnt.tmp and pNodefile; empties the node
   table; shows a progress window for the time of the call. */
QEV_API int32_t qev_create(const char* pNodefile, int32_t pAttrIndex, int32_t pLevel, int32_t pNoCheck,
                           int32_t pSqlMode, char* errText, uint32_t errSize);

/* Needs the open module. Takes back one level of structure from every
   container of a node-list file (one number per line; blank lines and
   lines that are no node number refuse the list), in the order of the file. A container
   is refused while a position of it is in use (the position string and the
   catalogue text QEV_MSG_007 as the message) or when it has more than 1024
   children; otherwise its children's rows, zone and user sites go and its
   layout columns are reset, all in one transaction, through the SQL trace.
   Result: 0, or -1 with a message; the first refusal or failure ends the
   call, leaving the containers before it emptied and nothing of the failing
   one changed. Empties the node table; shows a progress window for the time
   of the call. Never changes the node-list file. */
QEV_API int32_t qev_delete(const char* pNodefile, char* errText, uint32_t errSize);

/* ---- Display -------------------------------------------------------------- */

/* Needs the open module. Draws view 0 (tank), 1 (rack) or 2 (box) of node
   into the window: composed off-screen (background picture, tank outline,
   the positions with their colours, labels, state icons and bar codes, the
   title, the children's micro-forms, the picture blended over everything)
   and copied to the window in one step. mode 0 draws afresh: it asks
   qev_sysright_checkright (QEV_RIGHT_SHOW; a negative answer is logged, an
   answer below 1 draws nothing and gives 0), empties the node table, reads
   the node's children into the view's cells and asks the host for each
   position's colour and state. Any other mode redraws from the stored cells
   and colours. A drawing into another window or of another node than the
   view's last clears the view's selection. Sends percentages to the host's
   main window (message QEV_WM_USER + 1) while it draws, and 0 at the end;
   leaves the arrow cursor. Result: 0; the loader's negative result with its
   message when the node does not load (an attribute-file coordinate
   outside -100000 .. 100000 is a format error naming the file); -1 for a
   view other than 0, 1, 2 (no message), or with a message when the
   children cannot be read, the tank outline of HOME/etc/qev_lnt.ini is
   outside that range, or there is no window or no memory to draw in. A
   calibration value of HOME/etc/qev_spic.ini that is not finite or lies
   outside -10 .. 10 is taken as its default at the first open, and logged. */
QEV_API int32_t qev_show(QevWindow* window, int32_t view, int32_t node, int32_t mode, char* errText,
                         uint32_t errSize);

/* Needs the open module. The micro-form of a node laid out by this module:
   a ladder of its rows and columns in the lower right sixth of rect, drawn
   on the surface. Result: 0 when drawn, and when there is nothing to draw
   (no layout, no rect, no rows or columns, a rect too small); the loader's
   negative result with its message when the node does not load; -1 with a
   message for a rect with a coordinate beyond +-524288. mode is ignored. */
QEV_API int32_t qev_showmicroform(QevSurface* surface, const QevRect* rect, int32_t node, int32_t mode,
                                  char* errText, uint32_t errSize);

/* Exists for the host's table of plug-ins; does nothing. Result: 0. */
QEV_API int32_t qev_showmicroform2(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                   int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11);

/* ---- Interaction (client pixels of the view's window) --------------------- */

/* Needs the open module. A press of the left button at (x, y) in the window
   showing node: asks qev_sysright_checkright (QEV_RIGHT_SHOW; a negative
   answer is the result, 0 gives 0 and changes nothing), remembers the point,
   makes the window's first view (view 0 when none) the active one, picks
   the element under the point in that view's own geometry (element 0 when
   the point lies in none), selects its cell
   alone (with Ctrl held: in addition) and makes it current, and redraws the
   view as qev_show mode 1. Result: 0; the loader's or the redraw's negative
   result; -1 with "No must less then 1024." when the cell lies beyond the
   cell table. */
QEV_API int32_t qev_lmousedown(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                               uint32_t errSize);

/* Needs the open module. A release of the left button: within 5 pixels
   (|dx| + |dy|) of the press it is a click, handled by the press: 0 and
   nothing changes. Otherwise, after the same right check as the press, every
   element that has one of its points (x0, y0), (x1, y1), (x2, y2), taken up
   to the first with x 0, inside the dragged rectangle is selected (alone,
   unless Ctrl is held), the cell under the release point becomes current and
   the view is redrawn. Results as for qev_lmousedown. */
QEV_API int32_t qev_lmouseup(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                             uint32_t errSize);

/* Does nothing. Result: 0. */
QEV_API int32_t qev_ldoubleclick(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);

/* A key of a view's window; state 1 is a press, any other value a release.
   QEV_KEY_CTRL is remembered as held or not at any time (open or closed).
   The arrow keys, pressed while the module is open, move the current cell
   of the active view (the one last pressed) within its node's layout, make
   it the only selected cell, redraw that view as qev_show mode 1, and point
   the next view (1 after 0, 2 after 1) at the node in the new current cell.
   Other keys and releases are ignored. Result: 0, or the loader's or the
   redraw's negative result. */
QEV_API int32_t qev_key(int32_t keyCode, int32_t state, char* errText, uint32_t errSize);

/* ---- Selection (the views drawn into the window; none while closed) ------- */

/* Writes the node numbers of the selected cells of the window's views to the
   file at path (created or emptied; one number per line). Result: the number
   of lines written; -1 with "Open pNodefile error!" when the file cannot be
   opened for writing (a FIFO nobody reads included), or with "Write
   pNodefile error: <reason>" when a line cannot be written (a full disk). */
QEV_API int32_t qev_getnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize);

/* Adds to the selection of the window's first view every cell whose node is
   listed in the file at path (a node list, see above; a blank line reads as
   0 and selects the empty cells). Result: the number of cells selected
   (at most 2147483647); -1 with "No window." when no view was drawn into
   the window, "Open pNodefile error!", or the refusal of the list, which
   leaves the selection as it was. */
QEV_API int32_t qev_setnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize);

/* The node of the current cell of the window's first view whose current cell
   is selected, also stored in *nodeOut (when not NULL). Result: that node; 0
   when there is none; -1 with "Qev_sampleshelf_getcurnode's CurNo error"
   when a view's current cell lies outside the cell table. */
QEV_API int32_t qev_getcurnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);

/* The next node after the selected current cell, in the cells that follow
   it up to the first empty one, that qev_sysright_checkright grants
   QEV_RIGHT_SEE; also stored in *nodeOut (when not NULL). Result: that node;
   0 when there is none; a negative answer of the right service; -1 as for
   qev_getcurnode. Changes nothing. */
QEV_API int32_t qev_getnextnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);

/* Clears the selection of the window's views, in the order 0, 1, 2, up to the
   first that holds node in a cell; that cell becomes its only selected and
   its current cell. Result: 1 when a view holds the node, else 0. */
QEV_API int32_t qev_setcurnode(QevWindow* window, int32_t node, int32_t reserved3, int32_t reserved4);

/* The show type handed to qev_scolor_getcolor by the next drawings. Result: 0. */
QEV_API int32_t qev_setshowtype(int32_t showType, int32_t reserved2, int32_t reserved3);

/* kind 1 sets the picture mode of the next drawings and presses: 1, 2, 3 use
   the calibrated view rectangles and the pictures qev_v, qev_H, qev_G; any
   other value the whole client area and qev_v. Other kinds are ignored.
   Result: 0. */
QEV_API int32_t qev_settype(int32_t kind, int32_t value, int32_t reserved3, int32_t reserved4);

/* ---- Positions ------------------------------------------------------------ */

/* Needs the open module. The position string of node within its parent (the
   name of the parent's element at the node's num_posinfnode, or that number
   where the parent's type names no such element; "" when the node has no
   row or the parent does not load, which is logged) into posText, cleared
   first and cut to posTextSize - 1 bytes. pPos is only logged. Result: 0;
   -1 with a message when the node's row cannot be read (posText is then
   left alone). */
QEV_API int32_t qev_getnostrbypos(int32_t node, int32_t pPos, char* posText, uint32_t posTextSize,
                                  char* errText, uint32_t errSize);

/* The reverse conversion: converts nothing. Result: 0. Logs
   ("qev_getposbynostr", "..."). */
QEV_API int32_t qev_getposbynostr(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);

#ifdef __cplusplus
}
#endif

#endif /* QEV_LNT_H */
