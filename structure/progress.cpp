// The progress window over the platform's progress dialog.
#include "structure/progress.h"

#include <new>

namespace {

// The current window, or nullptr. Emptied when the window goes away, also
// when the user closed it (noticed at the next operation).
CProgressDlg* gProgressDlg = nullptr;

// Drops the reference (and the object) when the user closed the window.
void forgetClosedWindow() {
  if (gProgressDlg != nullptr && !gProgressDlg->IsWindow()) {
    delete gProgressDlg;
    gProgressDlg = nullptr;
  }
}

}  // namespace

CProgressDlg::~CProgressDlg() { DestroyWindow(); }

bool CProgressDlg::Create() {
  m_progress = qev_progress_create(kCaption);
  if (m_progress == nullptr) return false;
  OnInitDialog();
  return true;
}

void CProgressDlg::OnInitDialog() { qev_progress_set_range(m_progress, 0, 100); }

bool CProgressDlg::IsWindow() const { return m_progress != nullptr && qev_progress_is_valid(m_progress) != 0; }

void CProgressDlg::SetPos(int32_t position) {
  if (IsWindow()) qev_progress_set_pos(m_progress, position);
}

void CProgressDlg::DestroyWindow() {
  if (IsWindow()) qev_progress_destroy(m_progress);
  m_progress = nullptr;
}

void gShowProgress() {
  gCloseProgress();
  CProgressDlg* dialog = new (std::nothrow) CProgressDlg();
  if (dialog == nullptr) return;
  if (!dialog->Create()) {
    delete dialog;
    return;
  }
  gProgressDlg = dialog;
  gSetProgress(1);
}

void gSetProgress(int32_t position) {
  forgetClosedWindow();
  if (gProgressDlg == nullptr) return;
  if (position > 100) position = 100;
  if (position < 0) position = 0;
  gProgressDlg->SetPos(position);
}

void gCloseProgress() {
  forgetClosedWindow();
  if (gProgressDlg == nullptr) return;
  delete gProgressDlg;
  gProgressDlg = nullptr;
}
