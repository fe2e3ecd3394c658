// A progress bar on a terminal stream: drawn on one line and redrawn in place; on a pipe, only the start and the end are noted.
#pragma once

#include <cstdint>
#include <ostream>

namespace kelvane::cli {

class ProgressBar {
 public:
  ProgressBar(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  void Start(std::int64_t maximum);
  void Set(std::int64_t position);
  void End();
  // Ends the bar where it is: the work stopped before its end (interrupted).
  void Abandon();
  // Takes the bar off its line before other text is written.
  void Clear();

 private:
  void Draw();

  std::ostream& out_;
  bool terminal_;
  bool shown_ = false;
  std::int64_t maximum_ = 0;
  std::int64_t position_ = 0;
  int lastPercent_ = -1;
};

}  // namespace kelvane::cli
