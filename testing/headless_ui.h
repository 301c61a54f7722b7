// The UI backend of tests: installed through qev_ui_install like a host's,
// it answers as the platform's headless backend does (every message box with
// OK at once) and remembers what it was asked to show.
#ifndef QEV_TESTING_HEADLESS_UI_H
#define QEV_TESTING_HEADLESS_UI_H

#include <cstdint>
#include <string>
#include <vector>

namespace qev {

struct HeadlessLog {
  int32_t progressOpened = 0;
  int32_t progressClosed = 0;
  std::vector<int32_t> progressPositions;  // every position set, in order
  std::vector<std::string> messageBoxes;   // texts shown, in order
  int32_t cursorChanges = 0;
};

// What the backend was asked to show since the last reset.
HeadlessLog& headlessLog();
// Installs the backend (in place of whatever is installed) and empties its log.
void headlessReset();
// Acts as the user closing every progress dialog the backend shows with its
// close box: the dialog is destroyed, as a host's backend destroys it.
void headlessUserCloseProgress();

}  // namespace qev

#endif
