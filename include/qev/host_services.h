/*
 * The ten host services that qev_lnt.so calls. The plug-in leaves them
 * undefined; they are resolved from the loading process when it is loaded, so
 * a host must export them (link with -rdynamic, or load a library that
 * defines them with RTLD_GLOBAL before the plug-in).
 *
 * Returned texts must stay valid at least until the caller has copied them.
 */
#ifndef QEV_HOST_SERVICES_H
#define QEV_HOST_SERVICES_H

#include <stdint.h>
#include <sql.h>

#include "qev/platform.h"

#define QEV_HOST_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Installation home directory, never NULL, without a trailing slash. */
QEV_HOST_API const char* qev_sysfunc_gethomedir(void);
/* Appends one line naming the function with the text to the log file. */
QEV_HOST_API void qev_sysfunc_writelog(const char* logFile, const char* functionName, const char* text);
/* Negative on failure; else *userId is the current user. */
QEV_HOST_API int32_t qev_sysright_getuserinfo(int32_t* userId, int32_t* unused);
/* Negative: failure with a message; 1: right granted; 0: not granted. */
QEV_HOST_API int32_t qev_sysright_checkright(int32_t node, int32_t level, char* errText, uint32_t errSize);
/* The text to show for a message key, never NULL (the default without translation). */
QEV_HOST_API const char* qev_lang_gettext(const char* catalogue, const char* key, const char* defaultText);
/* A date-time literal for the connected engine, placed unquoted into statements. */
QEV_HOST_API const char* qev_db_getdatetime(int64_t unixSeconds, int32_t zero);
/* The SQL trace: the statement is in HOME/temp/run0.sql. Negative on failure. */
QEV_HOST_API int32_t qev_tracefunc_sqlw(const char* tag, int32_t arg1, int32_t arg2, char* errText,
                                        uint32_t errSize);
/* 1 or more: draw a state icon for the node; below 1: none. */
QEV_HOST_API int32_t qev_web_getstate(SQLHDBC database, int32_t node, char* text, uint32_t size);
/* The node's fill colour 0x00BBGGRR, or negative on failure. */
QEV_HOST_API int32_t qev_scolor_getcolor(SQLHDBC database, int32_t node, int32_t showType, char* errText,
                                         uint32_t errSize);
/* The host's main window (receives progress message QEV_WM_USER + 1). */
QEV_HOST_API QevWindow* qev_mainwin_gethwnd(void);

#ifdef __cplusplus
}
#endif

#endif /* QEV_HOST_SERVICES_H */
