// The terminal progress bar.
#include "cli/progress_bar.h"

#include <algorithm>
#include <string>

namespace kelvane::cli {

// lastPercent_ is reset to -1 so that the first Draw always writes, even at 0 %.
void ProgressBar::Start(std::int64_t maximum) {
  maximum_ = maximum;
  position_ = 0;
  lastPercent_ = -1;
  shown_ = true;
  Draw();
}

void ProgressBar::Set(std::int64_t position) {
  position_ = position;
  Draw();
}

// Moving the position to the maximum makes the last drawing read 100 %.
void ProgressBar::End() {
  if (!shown_) return;
  position_ = maximum_;
  Draw();
  if (terminal_) out_ << "\n" << std::flush;
  shown_ = false;
}

void ProgressBar::Abandon() {
  if (!shown_) return;
  if (terminal_) out_ << "\n" << std::flush;
  shown_ = false;
}

void ProgressBar::Clear() {
  if (!shown_ || !terminal_) return;
  // 30 spaces cover the widest bar: "[", 20 cells, "] " and "100%" take 27 columns.
  out_ << "\r" << std::string(30, ' ') << "\r" << std::flush;
  // Resetting lastPercent_ makes the next Set redraw the bar after the other text.
  lastPercent_ = -1;
}

void ProgressBar::Draw() {
  if (!shown_) return;
  // Integer percent clamped to 0–100, and 0 when the maximum is 0 or less; for example 37 of 200
  // gives 18.
  const int percent =
      maximum_ > 0 ? static_cast<int>(std::clamp<std::int64_t>(position_ * 100 / maximum_, 0, 100)) : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (!terminal_) {
    // On a pipe or a log, a line at the start and at the end is enough.
    if (percent == 0 || percent == 100) out_ << percent << "%\n" << std::flush;
    return;
  }
  // Each '#' stands for 5 %: 18 % gives 3 '#' and 17 spaces.
  const auto filled = static_cast<std::size_t>(percent / 5);
  out_ << "\r[" << std::string(filled, '#') << std::string(20 - filled, ' ') << "] " << percent << "%" << std::flush;
}

}  // namespace kelvane::cli
