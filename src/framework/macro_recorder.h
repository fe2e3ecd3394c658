// The process-wide macro recorder: where applied actions write their script lines while a macro is recorded.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kelvane {

// One target (the script window's editor while it records) and the in-apply flag that keeps the
// actions applied by another action's handlers out of the macro. User-interface thread only.
class MacroRecorder {
 public:
  using LineSink = std::function<void(const QString& line)>;

  static MacroRecorder& Instance();

  void SetTarget(LineSink appendLine);
  void ClearTarget();
  bool HasTarget() const { return static_cast<bool>(target_); }
  bool InApply() const { return inApply_; }
  void ClearInApply() { inApply_ = false; }

  // Appends `line` (when given) if a target is set and no recorded apply is running, and then marks
  // an apply as running. True when this call set the mark: the caller ends it with EndApply.
  bool BeginApply(const std::optional<QString>& line);
  void EndApply() { inApply_ = false; }

 private:
  LineSink target_;
  bool inApply_ = false;
};

// Records a line for the apply that runs during this object's life.
class RecordedApply {
 public:
  explicit RecordedApply(const std::optional<QString>& line) : owns_(MacroRecorder::Instance().BeginApply(line)) {}
  ~RecordedApply() {
    if (owns_) MacroRecorder::Instance().EndApply();
  }
  RecordedApply(const RecordedApply&) = delete;
  RecordedApply& operator=(const RecordedApply&) = delete;

 private:
  bool owns_;
};

}  // namespace kelvane
