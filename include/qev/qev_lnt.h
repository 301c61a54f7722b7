/*
 * qev_lnt: the container plug-in for round storage tanks (tank -> rack ->
 * box -> tube). A host loads qev_lnt.so with dlopen, resolves these 22 entry
 * points by name and calls them on its user-interface thread, one at a time.
 *
 * Conventions of every entry point:
 *  - qev_open comes first; every qev_open is matched by a qev_close.
 *  - errText/errSize: the caller's buffer for a message. Before a message is
 *    written the whole buffer is cleared to zero bytes, then at most
 *    errSize - 1 bytes are copied, so it always ends in a NUL. With errSize 0
 *    nothing is written. On success the buffer is left alone.
 *  - Failure is -1, or the negative result of a host service passed on.
 *  - Texts are 8-bit in the host's code page (GBK by default).
 *  - Arguments documented as ignored are int32_t.
 *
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

/* Lifecycle. database: the host's open ODBC connection (kept, never closed).
   hostPlugins: the host's plug-in table (see qev/plugin_table.h), or NULL. */
QEV_API int32_t qev_open(SQLHDBC database, void* hostPlugins, char* errText, uint32_t errSize);
QEV_API int32_t qev_close(int32_t reserved1, int32_t reserved2);

/* Node types: makes temporary node type from permanent type attrIndex and
   returns its number; qev_attrmodify shows that nothing can be edited. */
QEV_API int32_t qev_attr(int32_t reserved1, int32_t attrIndex, int32_t reserved3, int32_t reserved4);
QEV_API int32_t qev_attrmodify(int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* Structure: lays out / removes one level of every container in a node-list file. */
QEV_API int32_t qev_create(const char* pNodefile, int32_t pAttrIndex, int32_t pLevel, int32_t pNoCheck,
                           int32_t pSqlMode, char* errText, uint32_t errSize);
QEV_API int32_t qev_delete(const char* pNodefile, char* errText, uint32_t errSize);

/* Display: draws view 0, 1 or 2 of a node into a window (mode 0 full, else redraw). */
QEV_API int32_t qev_show(QevWindow* window, int32_t view, int32_t node, int32_t mode, char* errText,
                         uint32_t errSize);
QEV_API int32_t qev_showmicroform(QevSurface* surface, const QevRect* rect, int32_t node, int32_t mode,
                                  char* errText, uint32_t errSize);
QEV_API int32_t qev_showmicroform2(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                   int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11);

/* Interaction: the left button and keys of a view's window (client pixels). */
QEV_API int32_t qev_lmousedown(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                               uint32_t errSize);
QEV_API int32_t qev_lmouseup(QevWindow* window, int32_t node, int32_t x, int32_t y, char* errText,
                             uint32_t errSize);
QEV_API int32_t qev_ldoubleclick(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);
QEV_API int32_t qev_key(int32_t keyCode, int32_t state, char* errText, uint32_t errSize);

/* Selection: node-list files and single node numbers. */
QEV_API int32_t qev_getnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize);
QEV_API int32_t qev_setnodes(QevWindow* window, const char* path, char* errText, uint32_t errSize);
QEV_API int32_t qev_getcurnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);
QEV_API int32_t qev_getnextnode(QevWindow* window, int32_t* nodeOut, char* errText, uint32_t errSize);
QEV_API int32_t qev_setcurnode(QevWindow* window, int32_t node, int32_t reserved3, int32_t reserved4);
QEV_API int32_t qev_setshowtype(int32_t showType, int32_t reserved2, int32_t reserved3);
QEV_API int32_t qev_settype(int32_t kind, int32_t value, int32_t reserved3, int32_t reserved4);

/* Positions: the position string of a node within its parent. */
QEV_API int32_t qev_getnostrbypos(int32_t node, int32_t pPos, char* posText, uint32_t posTextSize,
                                  char* errText, uint32_t errSize);
QEV_API int32_t qev_getposbynostr(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);

#ifdef __cplusplus
}
#endif

#endif /* QEV_LNT_H */
