// What qevstore shows on the terminal: the plug-in's texts in UTF-8 and its
// progress dialogs as a bar on stderr.
#ifndef QEV_HOST_CLI_TERMINAL_H
#define QEV_HOST_CLI_TERMINAL_H

#include <cstddef>
#include <string>

#include "qev/platform.h"

namespace qevstore {

// An 8-bit text of the plug-in (GBK, the code page qevstore runs the
// platform with) in UTF-8; bytes that do not convert are shown as '?'.
std::string toTerminal(const std::string& text);

// What the user typed (UTF-8) in the plug-in's code page, the way the store
// keeps texts (paths, names, bar codes). false when the text holds a
// character that the code page lacks or is no UTF-8.
bool fromTerminal(const std::string& text, std::string* out);

// When progress is drawn on stderr, from --progress: "auto" (the default)
// only when stderr is a terminal, "always" also into a file or a pipe,
// "never" not at all.
void setProgressMode(const std::string& mode);
bool progressShown();

// While it lives, every progress dialog the plug-in opens is drawn as a bar
// on stderr ("label [#####     ]  50%") when progressShown(). On a terminal
// the bar is redrawn in place whenever the percentage changes; otherwise (a
// log file, a pipe) only its last state is written, once, when the dialog
// closes. The headless backend is installed again afterwards.
class TerminalProgress {
 public:
  explicit TerminalProgress(std::string label);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  void setLabel(std::string label) { label_ = std::move(label); }
  // The dialogs from now on are one bar together: the next one covers steps
  // first .. first+count of total. The bar then goes on from dialog to
  // dialog and ends (off a terminal: is written) when this object goes.
  void setShare(size_t first, size_t count, size_t total);

 private:
  static void onOpen(void* user, QevDialog* dialog, const char* caption);
  static void onRange(void* user, QevDialog* dialog, int32_t low, int32_t high);
  static void onPos(void* user, QevDialog* dialog, int32_t position);
  static void onClose(void* user, QevDialog* dialog);
  void draw(int32_t percent);
  void print();

  std::string label_;
  int32_t low_ = 0, high_ = 100;
  int32_t shown_ = -1;  // the percentage on screen, -1 before the first draw
  bool open_ = false;
  size_t shareFirst_ = 0, shareCount_ = 0, shareTotal_ = 0;  // shareTotal_ 0: each dialog a bar of its own
  bool started_ = false;  // a shared bar has been drawn
  bool enabled_ = false;      // progress is drawn at all
  bool interactive_ = false;  // stderr is a terminal
};

}  // namespace qevstore

#endif
