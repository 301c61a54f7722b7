// The progress window shown while structure creation and deletion work
// through a node-list file: a small window with a bar from 0 to 100 and no
// way to interrupt the work. It is drawn by the UI backend the host
// installed (headless by default).
//
// The window owns its CProgressDlg: gCloseProgress, or the user closing the
// window, ends both, and the module-wide reference is then empty.
#ifndef QEV_STRUCTURE_PROGRESS_H
#define QEV_STRUCTURE_PROGRESS_H

#include <cstdint>

#include "qev/platform.h"

class CProgressDlg {
 public:
  static constexpr const char* kCaption = "Structure Updating . . .";

  CProgressDlg() = default;
  ~CProgressDlg();  // destroys the window if it is still open
  CProgressDlg(const CProgressDlg&) = delete;
  CProgressDlg& operator=(const CProgressDlg&) = delete;

  // Creates and shows the window; OnInitDialog sets the range. false when the
  // platform cannot make one.
  bool Create();
  // True while the window exists (the user may have closed it meanwhile).
  bool IsWindow() const;
  void SetPos(int32_t position);
  void DestroyWindow();

 private:
  void OnInitDialog();
  QevDialog* m_progress = nullptr;
};

// Opens the window at position 1 (a window still open is closed first, so
// that none is left behind without a reference).
void gShowProgress();
// Sets the bar to position clamped to 0..100; nothing when no window is open.
void gSetProgress(int32_t position);
// Closes the window; nothing when none is open.
void gCloseProgress();

#endif
