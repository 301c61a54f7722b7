/*
 * qev platform layer: windows, drawing surfaces and drawing objects, drawing
 * recorders, the cursor, profile files, file copy, and the UI backend
 * (progress dialog and message box).
 *
 * This is the one seam between the plug-in (and its hosts) and the system.
 * It is a C interface with opaque handles, shaped after the window and
 * drawing services the plug-in was designed against, so that the drawing code
 * keeps its familiar structure: select returns the previous object, the
 * caller deletes what it creates, a surface keeps pen, brush, font, text
 * colour, background mode, raster operation and current point.
 *
 * Conventions:
 *  - Colours are 0x00BBGGRR.
 *  - Rectangles are right- and bottom-exclusive where an operation fills.
 *  - A function that creates an object returns NULL on failure; a function
 *    returning int32_t returns nonzero on success unless it says otherwise.
 *  - Not thread-safe: every call is made on the host's user-interface thread.
 *  - 8-bit text is in the configured code page (default 936, GBK) and is
 *    converted to UTF-8 for drawing.
 */
#ifndef QEV_PLATFORM_H
#define QEV_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(QEV_PLATFORM_BUILD)
#define QEV_PLATFORM_API __attribute__((visibility("default")))
#else
#define QEV_PLATFORM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QevWindow QevWindow;   /* a window: client size, picture, handler */
typedef struct QevSurface QevSurface; /* a drawing surface (device context) */
typedef struct QevObject QevObject;   /* pen, brush, font, bitmap or region */
typedef struct QevDialog QevDialog;   /* a progress dialog */

typedef struct QevRect {
  int32_t left, top, right, bottom;
} QevRect;

typedef struct QevPoint {
  int32_t x, y;
} QevPoint;

typedef uint32_t QevColour; /* 0x00BBGGRR */

#define QEV_RGB(r, g, b) ((QevColour)(((uint32_t)(uint8_t)(r)) | ((uint32_t)(uint8_t)(g) << 8) | ((uint32_t)(uint8_t)(b) << 16)))

/* ---- windows ------------------------------------------------------------ */

/* The first user-defined message number; the plug-in's progress is WM_USER+1. */
#define QEV_WM_USER 0x0400u

typedef intptr_t (*QevWindowHandler)(QevWindow* window, uint32_t message, intptr_t wParam,
                                     intptr_t lParam, void* user);

/* Creates a window with a client area of the given size (white picture). */
QEV_PLATFORM_API QevWindow* qev_window_create(int32_t clientWidth, int32_t clientHeight);
/* Destroys a window; it is no longer valid afterwards. NULL is ignored. */
QEV_PLATFORM_API void qev_window_destroy(QevWindow* window);
/* 1 when the handle names an existing window, else 0 (never dereferences). */
QEV_PLATFORM_API int32_t qev_window_is_valid(const QevWindow* window);
/* Fills *rect with (0, 0, width, height). Returns 0 for an invalid window. */
QEV_PLATFORM_API int32_t qev_window_get_client_rect(const QevWindow* window, QevRect* rect);
/* Changes the client size; the picture is kept where it fits, the rest is white. */
QEV_PLATFORM_API int32_t qev_window_set_client_size(QevWindow* window, int32_t width, int32_t height);
QEV_PLATFORM_API void qev_window_set_handler(QevWindow* window, QevWindowHandler handler, void* user);
/* Sends a message synchronously to the window's handler; 0 without handler or window. */
QEV_PLATFORM_API intptr_t qev_window_send_message(QevWindow* window, uint32_t message, intptr_t wParam,
                                                  intptr_t lParam);
/* Writes the picture last copied to the window as a PNG file. Nonzero on success. */
QEV_PLATFORM_API int32_t qev_window_save_png(QevWindow* window, const char* path);
/* Writes the same picture as a PNG file made for time rather than size:
   8-bit RGB rows, each with the "up" filter, compressed at zlib's level
   (1 the fastest, 9 the smallest, 0 stored) on several threads at once. The
   file decodes to the same pixels as qev_window_save_png's, and the same
   picture always gives the same bytes. A file that cannot be written whole
   is removed. Nonzero on success; 0 for an invalid or empty window, a NULL
   path or a level outside 0 to 9. */
QEV_PLATFORM_API int32_t qev_window_save_png_level(QevWindow* window, const char* path, int32_t level);
/* The window's picture as 32-bit pixels (Cairo RGB24, native endian 0x00RRGGBB),
   valid until the next drawing into the window. Returns 0 for an invalid window. */
QEV_PLATFORM_API int32_t qev_window_get_picture(const QevWindow* window, const uint32_t** pixels,
                                                int32_t* width, int32_t* height, int32_t* strideBytes);
/* Counts the copies made to the window's picture (a host repaints when it changes). */
QEV_PLATFORM_API uint32_t qev_window_picture_serial(const QevWindow* window);
/* The colour of one pixel of the window's picture, 0x00BBGGRR; 0xFFFFFFFF outside. */
QEV_PLATFORM_API uint32_t qev_window_get_pixel(const QevWindow* window, int32_t x, int32_t y);

/* ---- surfaces ----------------------------------------------------------- */

/* The window's surface (GetDC). Drawing on it changes the window's picture at once. */
QEV_PLATFORM_API QevSurface* qev_window_get_surface(QevWindow* window);
/* Releases a surface obtained by qev_window_get_surface (ReleaseDC). */
QEV_PLATFORM_API int32_t qev_window_release_surface(QevWindow* window, QevSurface* surface);
/* A memory surface compatible with another (or with the screen when NULL). It
   starts with a 1x1 bitmap, the stock white brush, black pen, system font,
   black text colour, opaque background, R2_COPYPEN and current point (0, 0). */
QEV_PLATFORM_API QevSurface* qev_surface_create_compatible(QevSurface* surface);
/* Deletes a memory surface (DeleteDC). Selected objects are not deleted. */
QEV_PLATFORM_API int32_t qev_surface_delete(QevSurface* surface);

/* ---- objects ------------------------------------------------------------ */

#define QEV_PS_SOLID 0
#define QEV_PS_NULL 5

#define QEV_WHITE_BRUSH 0
#define QEV_NULL_BRUSH 5
#define QEV_BLACK_PEN 7
#define QEV_NULL_PEN 8
#define QEV_SYSTEM_FONT 13

/* Stock objects are never freed; deleting one is ignored. */
QEV_PLATFORM_API QevObject* qev_stock_object(int32_t which);
QEV_PLATFORM_API QevObject* qev_pen_create(int32_t style, int32_t width, QevColour colour);
QEV_PLATFORM_API QevObject* qev_brush_create_solid(QevColour colour);
/* A font in the manner of CreateFontA: height in pixels (negative: character
   height, positive: cell height, 0: default), average width (0: from the
   height), weight 0..1000. faceName NULL or "" picks the platform's default face. */
QEV_PLATFORM_API QevObject* qev_font_create(int32_t height, int32_t width, int32_t escapement,
                                            int32_t orientation, int32_t weight, uint32_t italic,
                                            uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                                            uint32_t outPrecision, uint32_t clipPrecision,
                                            uint32_t quality, uint32_t pitchAndFamily,
                                            const char* faceName);
/* A bitmap compatible with the surface, width x height, black. */
QEV_PLATFORM_API QevObject* qev_bitmap_create_compatible(QevSurface* surface, int32_t width, int32_t height);
/* Loads a .bmp file as a bitmap; NULL when the file does not load. */
QEV_PLATFORM_API QevObject* qev_bitmap_load(const char* path);
/* Width and height of a bitmap (GetObject). Returns 0 when the object is no bitmap. */
QEV_PLATFORM_API int32_t qev_bitmap_get_size(const QevObject* bitmap, int32_t* width, int32_t* height);
/* Writes a bitmap as a 24-bit .bmp file / a PNG file. Nonzero on success. */
QEV_PLATFORM_API int32_t qev_bitmap_save_bmp(const QevObject* bitmap, const char* path);
QEV_PLATFORM_API int32_t qev_bitmap_save_png(const QevObject* bitmap, const char* path);
/* One pixel of a bitmap as 0x00BBGGRR; 0xFFFFFFFF outside. */
QEV_PLATFORM_API uint32_t qev_bitmap_get_pixel(const QevObject* bitmap, int32_t x, int32_t y);

/* Selects a pen, brush, font or bitmap into the surface and returns the one of
   the same kind it replaces (NULL on failure). A region cannot be selected. */
QEV_PLATFORM_API QevObject* qev_select_object(QevSurface* surface, QevObject* object);
/* Deletes an object. Returns 0 and does nothing while it is selected somewhere. */
QEV_PLATFORM_API int32_t qev_delete_object(QevObject* object);

/* ---- drawing ------------------------------------------------------------ */

#define QEV_TRANSPARENT 1
#define QEV_OPAQUE 2

/* The one raster operation of lines and shapes: the pen's colour replaces the pixel. */
#define QEV_R2_COPYPEN 13

/* The one raster operation of block transfers: the source replaces the destination. */
#define QEV_SRCCOPY 0x00CC0020u

/* The one edge style: raised outside, sunken inside. */
#define QEV_EDGE_BUMP 0x0009u
#define QEV_BF_LEFT 0x0001u
#define QEV_BF_TOP 0x0002u
#define QEV_BF_RIGHT 0x0004u
#define QEV_BF_BOTTOM 0x0008u
#define QEV_BF_RECT (QEV_BF_LEFT | QEV_BF_TOP | QEV_BF_RIGHT | QEV_BF_BOTTOM)

/* Fills left <= x < right, top <= y < bottom with the brush. */
QEV_PLATFORM_API int32_t qev_fill_rect(QevSurface* surface, const QevRect* rect, QevObject* brush);
/* Outline with the current pen, interior with the current brush. */
QEV_PLATFORM_API int32_t qev_rectangle(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom);
QEV_PLATFORM_API int32_t qev_ellipse(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom);
QEV_PLATFORM_API int32_t qev_move_to(QevSurface* surface, int32_t x, int32_t y, QevPoint* previous);
QEV_PLATFORM_API int32_t qev_line_to(QevSurface* surface, int32_t x, int32_t y);
/* Elliptic arc in the bounding box, from the ray to (xStart, yStart) to the ray
   to (xEnd, yEnd), counter-clockwise as seen on the screen. qev_arc_to first
   draws a line from the current point to the arc's start and leaves the
   current point at the arc's end. */
QEV_PLATFORM_API int32_t qev_arc(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
QEV_PLATFORM_API int32_t qev_arc_to(QevSurface* surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
/* Path recording: between begin and end, lines and arcs build a path instead of drawing. */
QEV_PLATFORM_API int32_t qev_begin_path(QevSurface* surface);
QEV_PLATFORM_API int32_t qev_end_path(QevSurface* surface);
/* Turns the closed path into a region (and discards the path). NULL when there is none. */
QEV_PLATFORM_API QevObject* qev_path_to_region(QevSurface* surface);
/* Fills the region with the current brush. */
QEV_PLATFORM_API int32_t qev_paint_region(QevSurface* surface, QevObject* region);
/* A three-dimensional frame on the sides of the rectangle that the QEV_BF_* flags
   name (DrawEdge). Only QEV_EDGE_BUMP is drawn; another edge returns 0. */
QEV_PLATFORM_API int32_t qev_draw_edge(QevSurface* surface, QevRect* rect, uint32_t edge, uint32_t flags);
/* Text with its top-left corner at (x, y), in the current font and text
   colour. 0 when nothing can be drawn: no surface, or a text whose ink is
   wider or taller than an image can be (32767 pixels). */
QEV_PLATFORM_API int32_t qev_text_out(QevSurface* surface, int32_t x, int32_t y, const char* text, int32_t length);
QEV_PLATFORM_API int32_t qev_get_text_extent(QevSurface* surface, const char* text, int32_t length,
                                             int32_t* width, int32_t* height);
/* Each setter returns the previous value. */
QEV_PLATFORM_API int32_t qev_set_bk_mode(QevSurface* surface, int32_t mode);
QEV_PLATFORM_API QevColour qev_set_text_colour(QevSurface* surface, QevColour colour);
QEV_PLATFORM_API QevColour qev_get_text_colour(QevSurface* surface);
/* Only QEV_R2_COPYPEN is accepted; another value returns 0 and changes nothing. */
QEV_PLATFORM_API int32_t qev_set_rop2(QevSurface* surface, int32_t rop);
QEV_PLATFORM_API int32_t qev_get_rop2(QevSurface* surface);
/* Copies with scaling from the source surface's selected bitmap. The raster
   operation must be QEV_SRCCOPY; another one returns 0 and copies nothing. */
QEV_PLATFORM_API int32_t qev_stretch_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height,
                                         QevSurface* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                         uint32_t rop);
QEV_PLATFORM_API int32_t qev_bit_blt(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height,
                                     QevSurface* source, int32_t sx, int32_t sy, uint32_t rop);
/* Blends the source over the destination with a constant opacity of alpha/255. */
QEV_PLATFORM_API int32_t qev_alpha_blend(QevSurface* dest, int32_t x, int32_t y, int32_t width, int32_t height,
                                         QevSurface* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                         uint8_t alpha);

/* ---- recording ---------------------------------------------------------- */

/* A recorder keeps the drawing calls made on the surfaces that record into it,
   in order, each with the state it used, so that a host or a test can check
   the coordinates, pens, colours and order of a drawing instead of its pixels.
   The calls still draw. Recording is a property of a surface: the surfaces of
   a window that has a recorder record into it (those obtained before and after
   it was set), and so does every memory surface made compatible with a
   recording surface, from its creation on, until the recorder is destroyed or
   the surface is given another. Other surfaces record nothing and pay nothing
   for it. */
typedef struct QevRecorder QevRecorder;

/* One recorded call. Pointers stay valid until the recorder is cleared or destroyed. */
typedef struct QevDrawOp {
  /* "fill_rect", "rectangle", "ellipse", "move_to", "line_to", "arc", "arc_to",
     "begin_path", "end_path", "path_to_region", "paint_region", "draw_edge",
     "text_out", "text_extent", "stretch_blt", "bit_blt", "alpha_blend",
     "select_pen", "select_brush", "select_font", "select_bitmap",
     "set_bk_mode", "set_text_colour", "set_rop2". */
  const char* op;
  int32_t surface;       /* serial number of the surface (1, 2, ...) */
  int32_t windowSurface; /* 1: the surface of a window (GetDC), 0: a memory surface */
  const int32_t* args;   /* the call's integer arguments in order: a region's bounds
                            for paint_region, a bitmap's size for select_bitmap */
  int32_t argCount;
  /* State in effect when the call was made. */
  int32_t penStyle, penWidth;
  QevColour penColour;
  int32_t brushNull;     /* fill_rect: of the brush passed, else of the selected brush */
  QevColour brushColour;
  int32_t systemFont;    /* 1: the surface's initial font */
  int32_t fontHeight, fontWidth, fontWeight; /* as passed to qev_font_create; 0 for the system font */
  QevColour textColour;
  int32_t bkMode, rop;
  /* text_out, text_extent: the 8-bit text; blits and select_bitmap: the file
     name of the bitmap if it was loaded; else empty. */
  const char* text;
  size_t textLength;
} QevDrawOp;

QEV_PLATFORM_API QevRecorder* qev_recorder_create(void);
/* Destroys a recorder; every surface and window recording into it stops. NULL is ignored. */
QEV_PLATFORM_API void qev_recorder_destroy(QevRecorder* recorder);
/* Makes the window's surfaces record into the recorder (NULL: stop). Nonzero on success. */
QEV_PLATFORM_API int32_t qev_window_set_recorder(QevWindow* window, QevRecorder* recorder);
/* Makes one surface record into the recorder (NULL: stop). Nonzero on success. */
QEV_PLATFORM_API int32_t qev_surface_set_recorder(QevSurface* surface, QevRecorder* recorder);
/* The number of calls recorded; 0 for an invalid recorder. */
QEV_PLATFORM_API size_t qev_recorder_count(const QevRecorder* recorder);
/* Fills *op with call number index (0 = the first). Returns 0 when there is none. */
QEV_PLATFORM_API int32_t qev_recorder_get(const QevRecorder* recorder, size_t index, QevDrawOp* op);
/* Forgets the calls recorded so far; recording goes on. */
QEV_PLATFORM_API void qev_recorder_clear(QevRecorder* recorder);

/* ---- text and settings -------------------------------------------------- */

/* The code page of 8-bit text (default 936). */
QEV_PLATFORM_API void qev_platform_set_codepage(int32_t codePage);
QEV_PLATFORM_API int32_t qev_platform_codepage(void);
/* The face and pixel size of the system font (defaults measure "B" about 8 x 16). */
QEV_PLATFORM_API void qev_platform_set_system_font(const char* face, int32_t pixelSize);
/* Converts 8-bit text in the code page (length < 0: up to the NUL) to UTF-8,
   replacing invalid sequences with U+FFFD. Writes at most outSize-1 bytes and
   a NUL, cut at a character boundary, and returns the length of the whole
   UTF-8 text (for a host that shows dialog texts with a UTF-8 toolkit). */
QEV_PLATFORM_API size_t qev_text_to_utf8(const char* text, int32_t length, char* out, size_t outSize);

/* ---- cursor ------------------------------------------------------------- */

#define QEV_CURSOR_ARROW 32512
#define QEV_CURSOR_WAIT 32514

/* Sets the cursor shape (through the UI backend) and returns the previous one. */
QEV_PLATFORM_API int32_t qev_cursor_set(int32_t cursor);
QEV_PLATFORM_API int32_t qev_cursor_current(void);

/* ---- files -------------------------------------------------------------- */

/* Copies a file, replacing the target when failIfExists is 0. Nonzero on success. */
QEV_PLATFORM_API int32_t qev_file_copy(const char* from, const char* to, int32_t failIfExists);

/* Profile (ini) files, with the Win32 rules: section and key names compared
   without regard to case; a missing file, section or key gives the default;
   a string read into n bytes keeps at most n-1 characters and returns the
   count copied; writes create the file, section or key and replace values. */
QEV_PLATFORM_API uint32_t qev_profile_get_string(const char* section, const char* key, const char* defaultText,
                                                 char* out, uint32_t outSize, const char* path);
QEV_PLATFORM_API int32_t qev_profile_get_int(const char* section, const char* key, int32_t defaultValue,
                                             const char* path);
/* Nonzero on success. A NULL value deletes the key; a NULL key deletes the section.
   The file is read, edited and replaced under its exclusive lock (below),
   through a new temporary file beside it that is renamed over it; on
   failure the file stays as it was and the call returns 0. */
QEV_PLATFORM_API int32_t qev_profile_write_string(const char* section, const char* key, const char* value,
                                                  const char* path);

/* The lock of a profile file, shared by every process on the machine or the
   shared drive: an flock on the file "<path>.lock" beside it, made when
   missing and never removed. Every write holds it exclusively and every
   read shared (a read without a lock file it can open goes unlocked).
   qev_profile_lock holds it exclusively for the calling thread until the
   matching qev_profile_unlock, so that several reads and writes make one
   step no other process sees half done (read a counter, write it back one
   higher). Meanwhile the profile calls of that thread on the file take no
   lock of their own; other processes and the other threads of this one wait
   for it. Holds nest and are counted: each successful qev_profile_lock needs
   one qev_profile_unlock. Returns nonzero on success, 0 when the lock file
   cannot be made or locked. The profile functions, unlike the rest of this
   interface, may be called from any thread. */
QEV_PLATFORM_API int32_t qev_profile_lock(const char* path);
QEV_PLATFORM_API void qev_profile_unlock(const char* path);

/* One step that reads many keys: from qev_profile_keep_begin to the matching
   qev_profile_keep_end, the calling thread reads each profile file once.
   Its first read of a path reads the whole file (under the shared lock) and
   keeps the text; its later reads of that path answer from the text kept,
   so a write by another process or thread meanwhile is not seen. A write by
   this thread through qev_profile_write_string to the same path drops the
   kept text, so the thread reads what it wrote. Steps nest and are counted;
   the outermost end forgets every text. An end without a begin is ignored. */
QEV_PLATFORM_API void qev_profile_keep_begin(void);
QEV_PLATFORM_API void qev_profile_keep_end(void);

/* ---- UI backend: progress dialog and message box ----------------------- */

#define QEV_MB_OK 0x00000000u
#define QEV_IDOK 1

/* What a host installs to show dialogs. Every member may be NULL (then the
   call does nothing and the message box answers QEV_IDOK). */
typedef struct QevUiBackend {
  void* user;
  /* A progress dialog was created (shown, range 0..100 unless set). */
  void (*progress_open)(void* user, QevDialog* dialog, const char* caption);
  void (*progress_range)(void* user, QevDialog* dialog, int32_t low, int32_t high);
  void (*progress_pos)(void* user, QevDialog* dialog, int32_t position);
  void (*progress_close)(void* user, QevDialog* dialog);
  /* Shows a modal message box and returns the button pressed. */
  int32_t (*message_box)(void* user, const char* text, const char* caption, uint32_t type);
  void (*cursor)(void* user, int32_t cursor);
} QevUiBackend;

/* Installs a backend (copied); NULL installs the headless backend again, which
   shows nothing and answers every message box with QEV_IDOK. */
QEV_PLATFORM_API void qev_ui_install(const QevUiBackend* backend);

/* Progress dialogs: the platform keeps a registry so that a dialog closed by
   the user is no longer valid. */
QEV_PLATFORM_API QevDialog* qev_progress_create(const char* caption);
QEV_PLATFORM_API int32_t qev_progress_is_valid(const QevDialog* dialog);
QEV_PLATFORM_API void qev_progress_set_range(QevDialog* dialog, int32_t low, int32_t high);
QEV_PLATFORM_API void qev_progress_set_pos(QevDialog* dialog, int32_t position);
QEV_PLATFORM_API int32_t qev_progress_get_pos(const QevDialog* dialog);
/* Destroys the dialog (by the program, or by the backend when the user closes it). */
QEV_PLATFORM_API void qev_progress_destroy(QevDialog* dialog);

/* The modal message box: text (8-bit, code page), caption, QEV_MB_* type. */
QEV_PLATFORM_API int32_t qev_message_box(const char* text, const char* caption, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif /* QEV_PLATFORM_H */
