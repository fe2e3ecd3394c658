// The process-wide macro recorder: where applied actions write their script lines while a macro is recorded.
#include "framework/macro_recorder.h"

namespace kelvane {

MacroRecorder& MacroRecorder::Instance() {
  static MacroRecorder recorder;
  return recorder;
}

void MacroRecorder::SetTarget(LineSink appendLine) { target_ = std::move(appendLine); }

void MacroRecorder::ClearTarget() { target_ = nullptr; }

bool MacroRecorder::BeginApply(const std::optional<QString>& line) {
  if (!target_ || inApply_) return false;
  if (line) target_(*line);
  inApply_ = true;
  return true;
}

}  // namespace kelvane
