// Tdv_Superposer: burns the recording date, the timecode or template text into decoded pictures.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/superposer_logic.h"
#include "dshow/graph/transform_filter.h"
#include "formats/overlay_settings.h"

class QPainter;

namespace kelvane::dshow {

// Set by a superimposer's streaming thread once its snapshot holds a new frame; the preview clears it
// before it seeks and polls it to know when the picture of the new position is ready.
extern std::atomic<bool> FrameReadyFlag;

// A copy transform on 24-bit pictures (rows of blue, green, red; bottom-up for a positive height, as the
// DV Video Decoder delivers them): up to two lines of text drawn at the anchor, with an optional outline,
// and an optional deinterlacing of the delivered picture. The date and timecode of each picture come
// from the datecode detector placed upstream on the same stream: samples travel the whole chain one at
// a time, so the detector's last frame is the frame being drawn.
//
// Settings may be changed from any thread while pictures flow; a picture sees the old or the new value.
class Tdv_Superposer final : public TransformFilter {
 public:
  static constexpr const char* kRegisteredName = "Morvik cf_Superposer";
  static constexpr const char* kClassId = "{F428C64E-ADDD-4EEC-BAC1-FDE3F861815A}";

  // One draw of a line of text, as the test hook sees it: `outline` draws come first, then the text.
  struct TextDraw {
    int line = 0;  // 1 or 2
    int x = 0;     // left edge of the text
    int y = 0;     // top of the text cell
    bool outline = false;
    std::uint32_t colour = 0;  // 0xRRGGBB
  };
  using DrawObserver = std::function<void(const TextDraw&)>;

  // `detector` must outlive this filter. Puts the date formats of `settings` back to the short date
  // and the long time, as every new superimposer does.
  explicit Tdv_Superposer(const Tdv_sceneDetect& detector, OverlaySettings& settings = SharedOverlaySettings());
  ~Tdv_Superposer() override;

  // The font of the text: family, size (negative: height of the character cell in pixels; positive:
  // points at 96 dots per inch), styles and colour (0xRRGGBB). AutoSize follows the sign of the size.
  void SetFont(const OverlayFont& font);
  OverlayFont Font() const;
  void SetOutlineColour(std::uint32_t rgb);
  std::uint32_t OutlineColour() const;
  // 0 left, 1 centred, 2 right, 3 centred in the picture; other values are brought back to 0..3.
  void SetAlignment(int alignment);
  int Alignment() const;
  // The anchor in thousandths of the picture (clamped to 0..1000). Setting X leaves the frame-centred
  // alignment for the centred one, since the user has placed the text.
  void SetX(int thousandths);
  int X() const;
  void SetY(int thousandths);
  int Y() const;
  // 0 permanent, 1 once, 2 at each new scene, 3 at each new day; restarts the display countdown.
  void SetWhen(int mode);
  int When() const;
  // How long the text stays in modes 1 to 3. Converted to frames with the running stream's frame
  // period; before any stream has started the duration in frames is kept. Restarts the countdown.
  void SetDuration(double seconds);
  int DurationFrames() const;
  void SetVisible(bool visible);
  bool Visible() const;
  // Outline thickness in pixels (0: none).
  void SetOutlineSize(int pixels);
  int OutlineSize() const;
  // The font size follows the picture width at each stream start (-21 for 720 pixels).
  void SetAutoSize(bool on);
  bool AutoSize() const;
  // Deinterlace the delivered pictures.
  void SetDeinterlace(bool on);
  bool Deinterlace() const;

  // Average time per picture of the stream last started (100 ns units), 0 before any.
  std::int64_t FrameDuration() const;
  // The two lines last built, and the pictures handled since the stream started.
  std::string Line1Text() const;
  std::string Line2Text() const;
  int FrameCounter() const;

  // Pictures for the preview, stretched over the whole of `target`. False when there is no picture yet.
  bool PaintSnapshot(QImage& target);
  // Deinterlaces the current picture (with its text) into the snapshot first. False as well when
  // the superimposer keeps only the text's rows (below).
  bool PaintCurrentDeinterlaced(QImage& target);

  // For a superimposer whose pictures only go downstream (a conversion graph): each picture is
  // copied through as it is and only the rows the text can reach go through the superimposer's
  // own picture to be drawn on, instead of the whole picture twice. A picture the snapshot flag
  // asks for, or one to deinterlace, is still taken whole.
  void SetKeepsOnlyTextRows(bool on);

  // Called on the streaming thread before each draw of text (for tests).
  void SetDrawObserver(DrawObserver observer);

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT StartStreaming() override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;

 private:
  // Settings written from any thread, read once per picture.
  struct Settings {
    OverlayFont font;
    std::uint32_t outlineColour = 0x000000;
    int alignment = static_cast<int>(SuperposerAlignment::Right);
    int x = 900;
    int y = 900;
    bool visible = true;
    int outlineSize = 0;
    bool autoSize = false;
    bool deinterlace = false;
  };

  // Rows of the picture counted from the top: [first, end).
  struct RowRange {
    int first = 0;
    int end = 0;
  };
  // Where the two lines go with these settings, for the font's metrics.
  struct TextLayout {
    LinePlacement placement;
    int ascent = 0;
    int lineHeight = 0;
  };

  std::size_t PictureSize() const;
  RowRange AllRows() const { return {0, picture_.height()}; }
  // `in` holds a whole picture of the stream's size (the caller checked).
  void LoadPicture(const MediaSample& in, RowRange rows);
  void StorePicture(const QImage& picture, MediaSample& out, RowRange rows) const;
  bool DeinterlaceIntoSnapshot();
  void BuildLines(const FrameInfo& frame);
  // Where the lines built last go on the picture, measured with the font of `settings`.
  TextLayout LayOutLines(const Settings& settings);
  // The rows those lines can reach (their cells, the outline, and a cell's height of margin above
  // and below for glyphs that reach past their cell).
  RowRange TextRows(const TextLayout& layout, const Settings& settings) const;
  // Draws the lines built last on the picture as laid out, within `rows`.
  void DrawLines(const Settings& settings, const TextLayout& layout, RowRange rows);
  void DrawLine(QPainter& painter, int line, const QString& text, TextOrigin origin, int ascent,
                const Settings& settings);
  const QFont& FontFor(const OverlayFont& font);
  bool StretchSnapshotOver(QImage& target) const;

  const Tdv_sceneDetect& detector_;
  OverlaySettings& overlaySettings_;

  mutable std::mutex settingsMutex_;
  Settings settings_;
  DisplayCountdown countdown_;
  std::int64_t frameDuration_ = 0;
  DrawObserver drawObserver_;

  std::atomic<int> frameCounter_{0};
  std::atomic<bool> keepsOnlyTextRows_{false};

  // Stream geometry, set at stream start.
  int frameWidth_ = 0;
  int frameHeight_ = 0;  // as the format gives it: positive for bottom-up rows

  // The pictures, guarded together: the streaming thread draws while the preview copies.
  mutable std::mutex pictureMutex_;
  QImage picture_;
  bool pictureWhole_ = true;  // false when only the text's rows of the last picture went into picture_
  QImage snapshot_;
  std::vector<std::uint8_t> work1_;
  std::vector<std::uint8_t> work2_;

  // Streaming-thread state: the font in use and the texts of the last lines, kept between pictures
  // so that an unchanged line is neither formatted nor converted again.
  OverlayFont fontInUse_;
  QFont qtFont_;
  bool fontReady_ = false;
  std::shared_ptr<const OverlaySettingsValues> formattedWith_;
  std::shared_ptr<const RegionalSettings> formattedRegion_;
  bool formattedOnce_ = false;
  bool formattedDatecodeValid_ = false;
  TDateTime formattedDatecode_ = 0.0;
  std::string date1Text_;
  std::string date2Text_;
  std::string timecodeText_;
  std::string scratchA_;
  std::string scratchB_;
  std::string line1Build_;
  std::string line2Build_;
  QString line1Drawn_;
  QString line2Drawn_;
  std::string line1DrawnUtf8_;
  std::string line2DrawnUtf8_;

  mutable std::mutex linesMutex_;
  std::string line1_;
  std::string line2_;
};

}  // namespace kelvane::dshow
