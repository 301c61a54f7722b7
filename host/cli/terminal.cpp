// The terminal side of qevstore: code-page conversion and the progress bar.
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/cli/terminal.h"
#include "host/store/host_context.h"
#include "host/store/store_text.h"

namespace qevstore {

std::string toTerminal(const std::string& text) {
  // ASCII is the same in either encoding, and most texts (position
  // strings) are ASCII.
  bool ascii = true;
  // The cast matters where char is signed: a byte such as 0xB0 would be negative there, pass as
  // below 0x80 and leave the text unconverted.
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return text;
  // The store's text, in the encoding of the home the session opened.
  return storeToUtf8(text, context().encoding);
}

bool fromTerminal(const std::string& text, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(storeEncodingName(context().encoding), "UTF-8");
  // Without a converter the text is passed on unchanged and counts as converted.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *out = text;
    return true;
  }
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  // Each round converts at most one buffer. E2BIG only means that the buffer is full; iconv has
  // moved in and inLeft forward, so 300 ASCII characters take a round of 256 and one of 44.
  // Another error ends the loop with false, and out then holds what was converted before the bad
  // character.
  while (inLeft > 0 && ok) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out->append(buffer, sizeof buffer - outLeft);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
  }
  iconv_close(cd);
  return ok;
}

namespace {
std::string& progressMode() {
  static std::string mode = "auto";
  return mode;
}
}  // namespace

void setProgressMode(const std::string& mode) { progressMode() = mode.empty() ? "auto" : mode; }

// A mode other than "always" and "never" behaves like "auto".
bool progressShown() {
  const std::string& mode = progressMode();
  if (mode == "always") return true;
  if (mode == "never") return false;
  return ::isatty(STDERR_FILENO) == 1;
}

// Whether to draw is settled here, so setProgressMode has to be called earlier. The callbacks get
// this object's address as user, which is why it cannot be copied.
TerminalProgress::TerminalProgress(std::string label)
    : label_(std::move(label)), enabled_(progressShown()), interactive_(::isatty(STDERR_FILENO) == 1) {
  QevUiBackend backend{};
  backend.user = this;
  backend.progress_open = &TerminalProgress::onOpen;
  backend.progress_range = &TerminalProgress::onRange;
  backend.progress_pos = &TerminalProgress::onPos;
  backend.progress_close = &TerminalProgress::onClose;
  qev_ui_install(&backend);
}

// The backend goes first, so that no callback reaches a dying object. A shared bar is ended here
// because onClose leaves it open; if no dialog was opened, not even a newline is written.
TerminalProgress::~TerminalProgress() {
  qev_ui_install(nullptr);
  if (!enabled_) return;
  if (shareTotal_ > 0 && started_) {
    if (!interactive_) print();
    std::fputc('\n', stderr);
    return;
  }
  if (open_) std::fputc('\n', stderr);
}

void TerminalProgress::setShare(size_t first, size_t count, size_t total) {
  shareFirst_ = first;
  shareCount_ = count;
  shareTotal_ = total;
}

// A bar of its own forgets the last percentage, so that draw(0) counts as a change. A shared bar
// keeps it and is not redrawn when the next dialog starts where the last one ended.
void TerminalProgress::onOpen(void* user, QevDialog*, const char*) {
  auto* self = static_cast<TerminalProgress*>(user);
  self->open_ = true;
  self->low_ = 0;
  self->high_ = 100;
  if (self->shareTotal_ == 0) self->shown_ = -1;
  self->started_ = true;
  self->draw(0);
}

void TerminalProgress::onRange(void* user, QevDialog*, int32_t low, int32_t high) {
  auto* self = static_cast<TerminalProgress*>(user);
  self->low_ = low;
  self->high_ = high;
}

void TerminalProgress::onPos(void* user, QevDialog*, int32_t position) {
  auto* self = static_cast<TerminalProgress*>(user);
  // An empty or reversed range counts as 100 steps, which avoids dividing by zero. In a range of 0
  // to 13, position 6 gives 600 / 13 = 46 percent.
  const int64_t span = self->high_ > self->low_ ? self->high_ - self->low_ : 100;
  self->draw(static_cast<int32_t>((static_cast<int64_t>(position) - self->low_) * 100 / span));
}

void TerminalProgress::onClose(void* user, QevDialog*) {
  auto* self = static_cast<TerminalProgress*>(user);
  if (!self->open_) return;
  self->open_ = false;
  if (!self->enabled_) return;
  if (self->shareTotal_ > 0) return;  // the shared bar goes on
  if (!self->interactive_) self->print();
  std::fputc('\n', stderr);
}

// With a share, the dialog's percentage is scaled into the whole: first 16, count 16, total 37 at
// 50 percent gives (1600 + 800) / 37 = 64. Off a terminal the value is only remembered, for print
// to write at the end.
void TerminalProgress::draw(int32_t percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (shareTotal_ > 0)
    percent = static_cast<int32_t>((shareFirst_ * 100 + static_cast<size_t>(percent) * shareCount_) / shareTotal_);
  if (percent == shown_) return;
  shown_ = percent;
  if (enabled_ && interactive_) print();
}

// Needs shown_ at no more than 100, which draw ensures, or the count of blanks would go negative.
// 50 percent fills 20 of the 40 cells.
void TerminalProgress::print() {
  constexpr int kWidth = 40;
  const int filled = shown_ * kWidth / 100;
  std::fprintf(stderr, "%s%s [%s%s] %3d%%", interactive_ ? "\r" : "", label_.c_str(),
               std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), shown_);
  std::fflush(stderr);
}

}  // namespace qevstore
