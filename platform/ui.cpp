// The UI backend: progress dialogs, the message box and the cursor shape are
// shown by whatever the host installs. Without a host backend the headless
// one is in place: it shows nothing and answers every message box with OK.
#include <algorithm>
#include <unordered_set>

#include "platform_internal.h"

using namespace qev::detail;

namespace {

QevUiBackend& backend() {
  static QevUiBackend b{};
  return b;
}

std::unordered_set<const QevDialog*>& dialogSet() {
  static std::unordered_set<const QevDialog*> set;
  return set;
}

bool dialogLive(const QevDialog* d) { return d && dialogSet().count(d) != 0; }

int32_t g_cursor = QEV_CURSOR_ARROW;

}  // namespace

extern "C" {

void qev_ui_install(const QevUiBackend* b) { backend() = b ? *b : QevUiBackend{}; }

QevDialog* qev_progress_create(const char* caption) {
  auto* d = new QevDialog;
  d->caption = caption ? caption : "";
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
