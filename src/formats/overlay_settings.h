// The process-wide overlay settings: superimposed line templates, their date formats, font and date shifts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kelvane {

// The font of the superimposed date; colour is 0xRRGGBB. By default Arial 16, white, no style.
struct OverlayFont {
  std::string family = "Arial";
  int pointSize = 16;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint32_t colour = 0xFFFFFF;
  friend bool operator==(const OverlayFont&, const OverlayFont&) = default;
};

// One consistent set of overlay settings. Texts are UTF-8.
struct OverlaySettingsValues {
  // Line templates in effect; "%D1", "%D2" and "%T" stand for the frame's date, time and timecode.
  std::string incrustLine1Template = "%D1";
  std::string incrustLine2Template = "%D2";
  // Date patterns that "%D1" and "%D2" are formatted with: the short date and the long time.
  std::string formatDatecode1 = "ddddd";
  std::string formatDatecode2 = "tt";
  double displayShift = 0.0;    // days added to a datecode before it is shown
  double confirmedShift = 0.0;  // days the time-shift dialog confirmed
  int incrustAlignment = 0;
  OverlayFont incrustFont;
  friend bool operator==(const OverlaySettingsValues&, const OverlaySettingsValues&) = default;
};

// Written from the user-interface thread, read once per frame from streaming threads. A snapshot is an
// immutable copy: a reader keeps a consistent set for a whole frame while the settings change under it.
class OverlaySettings {
 public:
  OverlaySettings();
  OverlaySettings(const OverlaySettings&) = delete;
  OverlaySettings& operator=(const OverlaySettings&) = delete;

  // Cheap: no copy of the values, only a reference count.
  std::shared_ptr<const OverlaySettingsValues> Snapshot() const;

  void SetIncrustLine1Template(std::string text);
  void SetIncrustLine2Template(std::string text);
  void SetFormatDatecode1(std::string pattern);
  void SetFormatDatecode2(std::string pattern);
  void SetDisplayShift(double days);
  void SetConfirmedShift(double days);
  void SetIncrustAlignment(int alignment);
  void SetIncrustFont(OverlayFont font);
  // Changes several values at once; readers see either none or all of the changes.
  void Update(const std::function<void(OverlaySettingsValues&)>& edit);
  void Replace(OverlaySettingsValues values);

 private:
  void Publish(std::shared_ptr<const OverlaySettingsValues> values);

  std::mutex writerMutex_;  // one change at a time, so that concurrent changes are not lost
  mutable std::mutex currentMutex_;
  std::shared_ptr<const OverlaySettingsValues> current_;
};

// The settings the whole program shares.
OverlaySettings& SharedOverlaySettings();

}  // namespace kelvane
