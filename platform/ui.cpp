// The UI backend: progress dialogs, the message box and the cursor shape are
// shown by whatever the host installs. Without a host backend the headless
// one is in place: it remembers what it was asked to show and answers every
// message box with OK.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

qev::HeadlessLog& theLog() {
  static qev::HeadlessLog l;
  return l;
}

QevUiBackend headlessBackend() {
  QevUiBackend b{};
  b.progress_open = [](void*, QevDialog*, const char*) { ++theLog().progressOpened; };
  b.progress_pos = [](void*, QevDialog*, int32_t position) { theLog().progressPositions.push_back(position); };
  b.progress_close = [](void*, QevDialog*) { ++theLog().progressClosed; };
  b.message_box = [](void*, const char* text, const char*, uint32_t) {
    theLog().messageBoxes.emplace_back(text ? text : "");
    return int32_t{QEV_IDOK};
  };
  b.cursor = [](void*, int32_t) { ++theLog().cursorChanges; };
  return b;
}

QevUiBackend& backend() {
  static QevUiBackend b = headlessBackend();
  return b;
}

// Dialogs in the order they were opened.
std::vector<QevDialog*>& dialogs() {
  static std::vector<QevDialog*> list;
  return list;
}

std::unordered_set<const QevDialog*>& dialogSet() {
  static std::unordered_set<const QevDialog*> set;
  return set;
}

bool dialogLive(const QevDialog* d) { return d && dialogSet().count(d) != 0; }

int32_t g_cursor = QEV_CURSOR_ARROW;

}  // namespace

namespace qev {

HeadlessLog& headlessLog() { return theLog(); }

void headlessReset() { theLog() = HeadlessLog{}; }

void headlessUserCloseProgress() {
  const std::vector<QevDialog*> open = dialogs();
  for (QevDialog* d : open) qev_progress_destroy(d);
}

}  // namespace qev

extern "C" {

void qev_ui_install(const QevUiBackend* b) { backend() = b ? *b : headlessBackend(); }

QevDialog* qev_progress_create(const char* caption) {
  auto* d = new QevDialog;
  d->caption = caption ? caption : "";
  dialogs().push_back(d);
  dialogSet().insert(d);
  const QevUiBackend& b = backend();
  if (b.progress_open) b.progress_open(b.user, d, d->caption.c_str());
  return d;
}

int32_t qev_progress_is_valid(const QevDialog* dialog) { return dialogLive(dialog) ? 1 : 0; }

void qev_progress_set_range(QevDialog* dialog, int32_t low, int32_t high) {
  if (!dialogLive(dialog)) return;
  dialog->low = low;
  dialog->high = high;
  const QevUiBackend& b = backend();
  if (b.progress_range) b.progress_range(b.user, dialog, low, high);
}

void qev_progress_set_pos(QevDialog* dialog, int32_t position) {
  if (!dialogLive(dialog)) return;
  // A progress bar keeps its position inside its range.
  if (dialog->low <= dialog->high) position = std::min(std::max(position, dialog->low), dialog->high);
  dialog->pos = position;
  const QevUiBackend& b = backend();
  if (b.progress_pos) b.progress_pos(b.user, dialog, position);
}

int32_t qev_progress_get_pos(const QevDialog* dialog) { return dialogLive(dialog) ? dialog->pos : 0; }

void qev_progress_destroy(QevDialog* dialog) {
  if (!dialogLive(dialog)) return;
  dialogSet().erase(dialog);
  auto& list = dialogs();
  list.erase(std::remove(list.begin(), list.end(), dialog), list.end());
  const QevUiBackend& b = backend();
  if (b.progress_close) b.progress_close(b.user, dialog);
  delete dialog;
}

int32_t qev_message_box(const char* text, const char* caption, uint32_t type) {
  const QevUiBackend& b = backend();
  if (!b.message_box) return QEV_IDOK;
  return b.message_box(b.user, text ? text : "", caption ? caption : "", type);
}

int32_t qev_cursor_set(int32_t cursor) {
  const int32_t previous = g_cursor;
  g_cursor = cursor;
  const QevUiBackend& b = backend();
  if (b.cursor) b.cursor(b.user, cursor);
  return previous;
}

int32_t qev_cursor_current(void) { return g_cursor; }

}  // extern "C"
