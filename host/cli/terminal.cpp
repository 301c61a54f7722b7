// The terminal side of qevstore: code-page conversion and the progress bar.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/cli/terminal.h"
#include "host/store/host_context.h"
#include "host/store/store_text.h"

namespace qevstore {

std::string toTerminal(const std::string& text) {
  // The store's text, in the encoding of the home the session opened.
  return storeToUtf8(text, context().encoding);
}

TerminalProgress::TerminalProgress(std::string label)
    : label_(std::move(label)), interactive_(::isatty(STDERR_FILENO) == 1) {
  QevUiBackend backend{};
  backend.user = this;
  backend.progress_open = &TerminalProgress::onOpen;
  backend.progress_range = &TerminalProgress::onRange;
  backend.progress_pos = &TerminalProgress::onPos;
  backend.progress_close = &TerminalProgress::onClose;
  qev_ui_install(&backend);
}

TerminalProgress::~TerminalProgress() {
  qev_ui_install(nullptr);
  if (open_) std::fputc('\n', stderr);
}

void TerminalProgress::onOpen(void* user, QevDialog*, const char*) {
  auto* self = static_cast<TerminalProgress*>(user);
  self->open_ = true;
  self->low_ = 0;
  self->high_ = 100;
  self->shown_ = -1;
  self->draw(0);
}

void TerminalProgress::onRange(void* user, QevDialog*, int32_t low, int32_t high) {
  auto* self = static_cast<TerminalProgress*>(user);
  self->low_ = low;
  self->high_ = high;
}

void TerminalProgress::onPos(void* user, QevDialog*, int32_t position) {
  auto* self = static_cast<TerminalProgress*>(user);
  const int64_t span = self->high_ > self->low_ ? self->high_ - self->low_ : 100;
  self->draw(static_cast<int32_t>((static_cast<int64_t>(position) - self->low_) * 100 / span));
}

void TerminalProgress::onClose(void* user, QevDialog*) {
  auto* self = static_cast<TerminalProgress*>(user);
  if (!self->open_) return;
  self->open_ = false;
  if (!self->interactive_) self->print();
  std::fputc('\n', stderr);
}

void TerminalProgress::draw(int32_t percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == shown_) return;
  shown_ = percent;
  if (interactive_) print();
}

void TerminalProgress::print() {
  constexpr int kWidth = 40;
  const int filled = shown_ * kWidth / 100;
  std::fprintf(stderr, "%s%s [%s%s] %3d%%", interactive_ ? "\r" : "", label_.c_str(),
               std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), shown_);
  std::fflush(stderr);
}

}  // namespace qevstore
