// The process-wide overlay settings and their copy-on-write snapshots.
#include "overlay_settings.h"

#include <utility>

namespace kelvane {

// Starting with default values means Snapshot never hands out null.
OverlaySettings::OverlaySettings() : current_(std::make_shared<const OverlaySettingsValues>()) {}

std::shared_ptr<const OverlaySettingsValues> OverlaySettings::Snapshot() const {
  // The lock covers only the copy of the pointer; the values are immutable, so readers use them
  // without any lock.
  std::lock_guard lock(currentMutex_);
  return current_;
}

void OverlaySettings::Publish(std::shared_ptr<const OverlaySettingsValues> values) {
  std::lock_guard lock(currentMutex_);
  current_.swap(values);
  // The replaced values are released outside the lock, when `values` goes away.
}

// Holding writerMutex_ across copy, edit and publish keeps two concurrent edits from starting from
// the same snapshot and losing one. `edit` runs with only writerMutex_ held, so readers are not
// held up, but it must not call a setter, Update or Replace, which would lock writerMutex_ again.
void OverlaySettings::Update(const std::function<void(OverlaySettingsValues&)>& edit) {
  std::lock_guard writer(writerMutex_);
  auto edited = std::make_shared<OverlaySettingsValues>(*Snapshot());
  edit(*edited);
  Publish(std::move(edited));
}

void OverlaySettings::Replace(OverlaySettingsValues values) {
  // Takes the writer lock too, so a Replace is ordered against any Update in progress.
  std::lock_guard writer(writerMutex_);
  Publish(std::make_shared<const OverlaySettingsValues>(std::move(values)));
}

void OverlaySettings::SetIncrustLine1Template(std::string text) {
  // Capturing `text` by reference holds because `edit` runs before Update returns.
  Update([&](OverlaySettingsValues& values) { values.incrustLine1Template = std::move(text); });
}
void OverlaySettings::SetIncrustLine2Template(std::string text) {
  Update([&](OverlaySettingsValues& values) { values.incrustLine2Template = std::move(text); });
}
void OverlaySettings::SetFormatDatecode1(std::string pattern) {
  Update([&](OverlaySettingsValues& values) { values.formatDatecode1 = std::move(pattern); });
}
void OverlaySettings::SetFormatDatecode2(std::string pattern) {
  Update([&](OverlaySettingsValues& values) { values.formatDatecode2 = std::move(pattern); });
}
void OverlaySettings::SetDisplayShift(double days) {
  Update([&](OverlaySettingsValues& values) { values.displayShift = days; });
}
void OverlaySettings::SetConfirmedShift(double days) {
  Update([&](OverlaySettingsValues& values) { values.confirmedShift = days; });
}
void OverlaySettings::SetIncrustAlignment(int alignment) {
  Update([&](OverlaySettingsValues& values) { values.incrustAlignment = alignment; });
}
void OverlaySettings::SetIncrustFont(OverlayFont font) {
  Update([&](OverlaySettingsValues& values) { values.incrustFont = std::move(font); });
}

OverlaySettings& SharedOverlaySettings() {
  // A function-local static: built on the first call, with initialisation the language makes
  // thread-safe.
  static OverlaySettings settings;
  return settings;
}

}  // namespace kelvane
