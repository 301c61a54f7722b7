// The UI backend of tests.
#include "testing/headless_ui.h"

#include <algorithm>

#include "qev/platform.h"

namespace qev {

namespace {

HeadlessLog& theLog() {
  static HeadlessLog l;
  return l;
}

// The dialogs the backend shows, in the order they were opened.
std::vector<QevDialog*>& shown() {
  static std::vector<QevDialog*> list;
  return list;
}

QevUiBackend backend() {
  QevUiBackend b{};
  b.progress_open = [](void*, QevDialog* dialog, const char*) {
    ++theLog().progressOpened;
    shown().push_back(dialog);
  };
  b.progress_pos = [](void*, QevDialog*, int32_t position) { theLog().progressPositions.push_back(position); };
  b.progress_close = [](void*, QevDialog* dialog) {
    ++theLog().progressClosed;
    shown().erase(std::remove(shown().begin(), shown().end(), dialog), shown().end());
  };
  b.message_box = [](void*, const char* text, const char*, uint32_t) {
    theLog().messageBoxes.emplace_back(text ? text : "");
    return int32_t{QEV_IDOK};
  };
  b.cursor = [](void*, int32_t) { ++theLog().cursorChanges; };
  return b;
}

}  // namespace

HeadlessLog& headlessLog() { return theLog(); }

void headlessReset() {
  // Dialogs closed while another backend was installed are no longer shown.
  std::vector<QevDialog*>& list = shown();
  list.erase(std::remove_if(list.begin(), list.end(), [](QevDialog* d) { return !qev_progress_is_valid(d); }),
             list.end());
  const QevUiBackend b = backend();
  qev_ui_install(&b);
  theLog() = HeadlessLog{};
}

void headlessUserCloseProgress() {
  const std::vector<QevDialog*> open = shown();
  for (QevDialog* d : open) qev_progress_destroy(d);
}

}  // namespace qev
