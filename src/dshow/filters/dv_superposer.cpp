// Tdv_Superposer: per picture, the frame's lines are built from the templates, drawn with Qt and delivered.
#include "dshow/filters/dv_superposer.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formats/deinterlace.h"
#include "formats/dv_header_rewrite.h"
#include "formats/le_bytes.h"
#include "formats/text_replace.h"
#include "formats/time_texts.h"

namespace kelvane::dshow {

// Shared across threads. Transform takes the text-rows-only path only while this is set, and sets
// it itself after a picture was loaded whole and the snapshot refreshed from it.
std::atomic<bool> FrameReadyFlag{false};

namespace {

// Negative, so FontPixelSize reads it as a character cell 21 pixels high rather than as points.
constexpr int kDefaultFontSize = -21;
constexpr std::uint32_t kDefaultTextColour = 0xFFFFFF;
constexpr int kScreenDotsPerInch = 96;
constexpr int kPointsPerInch = 72;
// Pictures larger than this in either direction are not DV pictures, nor anything the text is sized for.
constexpr int kLargestPictureSide = 16384;
constexpr int kLargestFontPixels = 4096;
constexpr int kLargestOutline = 64;
constexpr QImage::Format kPictureFormat = QImage::Format_BGR888;  // the bytes of a 24-bit picture row, as they are

OverlayFont DefaultFont() {
  OverlayFont font;
  font.family = "Arial";
  font.pointSize = kDefaultFontSize;
  font.bold = true;
  font.colour = kDefaultTextColour;
  return font;
}

// Negative sizes are the height of the character cell in pixels; positive ones are points on a
// 96-dpi screen. The result is at least one pixel.
int FontPixelSize(int size) {
  // Example: 12 points gives (12*96+36)/72 = 1188/72 = 16 pixels by integer division, and -21
  // gives 21. Zero is clamped up to 1. The long long keeps the negation of the most negative int
  // from overflowing.
  long long pixels = 0;
  if (size < 0)
    pixels = -static_cast<long long>(size);
  else
    pixels = (static_cast<long long>(size) * kScreenDotsPerInch + kPointsPerInch / 2) / kPointsPerInch;
  return static_cast<int>(std::clamp<long long>(pixels, 1, kLargestFontPixels));
}

// The value is read as 0xRRGGBB; any bits above the low 24 are ignored.
QColor ColourOf(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

bool IsUsablePictureSize(std::int32_t width, std::int32_t height) {
  // Width must be positive. Height may be negative (top-down rows) but not zero. Both magnitudes
  // are capped at 16384, which also keeps PictureBytes far from overflow.
  return width > 0 && width <= kLargestPictureSide && height != 0 && height >= -kLargestPictureSide &&
         height <= kLargestPictureSide;
}

std::size_t PictureBytes(std::int32_t width, std::int32_t height) {
  // Three bytes per pixel with no padding between rows, e.g. 720 x 576 gives 1,244,160 bytes; the
  // sign of the height is dropped.
  return static_cast<std::size_t>(std::abs(width)) * static_cast<std::size_t>(std::abs(height)) * 3;
}

bool HasVideoInfo(const MediaType& type) {
  return type.formatType == FormatType::VideoInfo && type.format.size() >= kVideoInfoHeaderSize;
}

ConstPictureView ViewOf(const QImage& image) {
  return {image.constBits(), image.width(), image.height(), static_cast<std::ptrdiff_t>(image.bytesPerLine())};
}

PictureView ViewOf(QImage& image) {
  return {image.bits(), image.width(), image.height(), static_cast<std::ptrdiff_t>(image.bytesPerLine())};
}

}  // namespace

Tdv_Superposer::Tdv_Superposer(const Tdv_sceneDetect& detector, OverlaySettings& settings)
    : TransformFilter(kRegisteredName), detector_(detector), overlaySettings_(settings) {
  settings_.font = DefaultFont();
  // The two date formats are written into the shared overlay settings object, so every other
  // holder of that object sees them too.
  overlaySettings_.Update([](OverlaySettingsValues& values) {
    values.formatDatecode1 = "ddddd";
    values.formatDatecode2 = "tt";
  });
}

Tdv_Superposer::~Tdv_Superposer() = default;

// ---- Settings ----

void Tdv_Superposer::SetFont(const OverlayFont& font) {
  std::lock_guard lock(settingsMutex_);
  settings_.font = font;
  // A negative size (a pixel height) turns automatic sizing on and a positive one turns it off.
  // While it is on, StartStreaming replaces the size with AutoFontSize of the picture width.
  settings_.autoSize = font.pointSize < 0;
}

OverlayFont Tdv_Superposer::Font() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.font;
}

void Tdv_Superposer::SetOutlineColour(std::uint32_t rgb) {
  std::lock_guard lock(settingsMutex_);
  settings_.outlineColour = rgb & 0xFFFFFF;
}

std::uint32_t Tdv_Superposer::OutlineColour() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.outlineColour;
}

void Tdv_Superposer::SetAlignment(int alignment) {
  std::lock_guard lock(settingsMutex_);
  // Values outside the enumeration are pulled to Left or FrameCentred, the first and last accepted
  // alignments.
  settings_.alignment = std::clamp(alignment, static_cast<int>(SuperposerAlignment::Left),
                                   static_cast<int>(SuperposerAlignment::FrameCentred));
}

int Tdv_Superposer::Alignment() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.alignment;
}

void Tdv_Superposer::SetX(int thousandths) {
  std::lock_guard lock(settingsMutex_);
  settings_.x = ClampThousandths(thousandths);
  // An explicit x means nothing to frame-centred placement, so setting one switches that mode to
  // Centred, where the x is used.
  if (settings_.alignment == static_cast<int>(SuperposerAlignment::FrameCentred))
    settings_.alignment = static_cast<int>(SuperposerAlignment::Centred);
}

int Tdv_Superposer::X() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.x;
}

void Tdv_Superposer::SetY(int thousandths) {
  std::lock_guard lock(settingsMutex_);
  settings_.y = ClampThousandths(thousandths);
}

int Tdv_Superposer::Y() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.y;
}

void Tdv_Superposer::SetWhen(int mode) {
  std::lock_guard lock(settingsMutex_);
  countdown_.SetMode(mode);
}

int Tdv_Superposer::When() const {
  std::lock_guard lock(settingsMutex_);
  return countdown_.mode();
}

void Tdv_Superposer::SetDuration(double seconds) {
  std::lock_guard lock(settingsMutex_);
  // Seconds can be turned into frames only once a frame duration is known, which StartStreaming
  // sets. Before that the countdown only restarts and the given seconds are not kept.
  if (frameDuration_ > 0)
    countdown_.SetDurationFrames(DurationInFrames(seconds, frameDuration_));
  else
    countdown_.Restart();
}

int Tdv_Superposer::DurationFrames() const {
  std::lock_guard lock(settingsMutex_);
  return countdown_.durationFrames();
}

void Tdv_Superposer::SetVisible(bool visible) {
  std::lock_guard lock(settingsMutex_);
  settings_.visible = visible;
}

bool Tdv_Superposer::Visible() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.visible;
}

void Tdv_Superposer::SetOutlineSize(int pixels) {
  std::lock_guard lock(settingsMutex_);
  settings_.outlineSize = std::clamp(pixels, 0, kLargestOutline);
}

int Tdv_Superposer::OutlineSize() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.outlineSize;
}

void Tdv_Superposer::SetAutoSize(bool on) {
  std::lock_guard lock(settingsMutex_);
  settings_.autoSize = on;
}

bool Tdv_Superposer::AutoSize() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.autoSize;
}

void Tdv_Superposer::SetDeinterlace(bool on) {
  std::lock_guard lock(settingsMutex_);
  settings_.deinterlace = on;
}

bool Tdv_Superposer::Deinterlace() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.deinterlace;
}

std::int64_t Tdv_Superposer::FrameDuration() const {
  std::lock_guard lock(settingsMutex_);
  return frameDuration_;
}

std::string Tdv_Superposer::Line1Text() const {
  std::lock_guard lock(linesMutex_);
  return line1_;
}

std::string Tdv_Superposer::Line2Text() const {
  std::lock_guard lock(linesMutex_);
  return line2_;
}

// An atomic, read without a lock; Transform advances it once per picture, failed ones included.
int Tdv_Superposer::FrameCounter() const { return frameCounter_.load(); }

void Tdv_Superposer::SetDrawObserver(DrawObserver observer) {
  std::lock_guard lock(pictureMutex_);
  // The observer is called from DrawLine for every text draw, while Transform holds pictureMutex_;
  // it must not call back into methods that take that mutex.
  drawObserver_ = std::move(observer);
}

// ---- Pictures for the preview ----

bool Tdv_Superposer::StretchSnapshotOver(QImage& target) const {
  // Scales the snapshot to fill the whole target. The caller holds pictureMutex_.
  if (snapshot_.isNull() || target.isNull()) return false;
  QPainter painter(&target);
  if (!painter.isActive()) return false;
  painter.drawImage(target.rect(), snapshot_);
  return true;
}

bool Tdv_Superposer::PaintSnapshot(QImage& target) {
  std::lock_guard lock(pictureMutex_);
  return StretchSnapshotOver(target);
}

bool Tdv_Superposer::PaintCurrentDeinterlaced(QImage& target) {
  std::lock_guard lock(pictureMutex_);
  // Only a picture loaded whole by the last Transform can be deinterlaced; after the
  // text-rows-only path picture_ holds only the rows around the text.
  if (picture_.isNull() || snapshot_.isNull() || !pictureWhole_) return false;
  // The preview's thread uses the deinterlacer's own planes: the work planes belong to the stream.
  if (!DeinterlaceFrame(ViewOf(std::as_const(picture_)), ViewOf(snapshot_))) return false;
  return StretchSnapshotOver(target);
}

// ---- Filter contract ----

HRESULT Tdv_Superposer::CheckInputType(const MediaType& type) {
  // Only 24-bit RGB video with a VideoInfo header long enough to read is accepted.
  if (type.major != MajorType::Video || type.subtype != Subtype::Rgb24 || !HasVideoInfo(type))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // A header that cannot describe a picture would have the rows read past the sample.
  if (!IsUsablePictureSize(type.videoWidth(), type.videoHeight())) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT Tdv_Superposer::CheckTransform(const MediaType& input, const MediaType& output) {
  // Output and input must agree on major type, subtype and format type.
  if (input.major != output.major || input.subtype != output.subtype || input.formatType != output.formatType)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The picture goes out with the input's size and row order: a type that says otherwise would misdescribe it.
  if (HasVideoInfo(input) && (!HasVideoInfo(output) || input.videoWidth() != output.videoWidth() ||
                              input.videoHeight() != output.videoHeight()))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT Tdv_Superposer::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // The output type is the input's type with the bit count forced to 24 and the image and sample
  // sizes set to the packed picture size, so its sign and size of height stay those of the input.
  type = inputType();
  type.major = MajorType::Video;
  type.subtype = Subtype::Rgb24;
  if (HasVideoInfo(type)) {
    const std::size_t size = PictureBytes(type.videoWidth(), type.videoHeight());
    std::span<std::uint8_t> block(type.format);
    WriteLE16(block, VideoInfoField::BitCount, 24);
    WriteLE32(block, VideoInfoField::SizeImage, static_cast<std::uint32_t>(size));
    type.fixedSizeSamples = true;
    type.sampleSize = static_cast<std::uint32_t>(size);
  }
  return S_OK;
}

HRESULT Tdv_Superposer::DecideBufferSize(std::size_t& bufferSize) {
  if (!input().isConnected()) return E_UNEXPECTED;
  // At least one byte is asked for even when the header gives an empty picture.
  bufferSize = std::max<std::size_t>(1, PictureBytes(inputType().videoWidth(), inputType().videoHeight()));
  return S_OK;
}

HRESULT Tdv_Superposer::StartStreaming() {
  // The count restarts with each run, so default media times start from 0 again.
  frameCounter_ = 0;
  const MediaType& type = inputType();
  if (!HasVideoInfo(type)) return S_FALSE;
  const std::int32_t width = type.videoWidth();
  const std::int32_t height = type.videoHeight();
  if (!IsUsablePictureSize(width, height)) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    std::lock_guard lock(pictureMutex_);
    frameWidth_ = width;
    frameHeight_ = height;
    const QSize size(width, std::abs(height));
    // The images are made again only when the size or format changed, so a restart at the same
    // size keeps the last picture and snapshot. A failed allocation leaves both null, and
    // Transform then fails every sample.
    if (picture_.size() != size || picture_.format() != kPictureFormat) {
      picture_ = QImage(size, kPictureFormat);
      snapshot_ = QImage(size, kPictureFormat);
      if (picture_.isNull() || snapshot_.isNull()) {
        picture_ = QImage();
        snapshot_ = QImage();
        return E_OUTOFMEMORY;
      }
      picture_.fill(Qt::black);
      snapshot_.fill(Qt::black);
    }
    // The deinterlacer's work planes are sized for this picture on every start; only the streaming
    // thread uses them.
    const std::size_t planeSize = DeinterlaceWorkSize(size.width(), size.height());
    work1_.assign(planeSize, 0);
    work2_.assign(planeSize, 0);
  }
  // The settings lock is taken only after the picture lock is released, so the two are never held
  // together here.
  std::lock_guard lock(settingsMutex_);
  if (settings_.autoSize) settings_.font.pointSize = AutoFontSize(width);
  frameDuration_ = type.avgTimePerFrame();
  // The display countdown counts again from the first picture of this run.
  countdown_.Restart();
  return S_OK;
}

// ---- Per picture ----

std::size_t Tdv_Superposer::PictureSize() const { return PictureBytes(frameWidth_, frameHeight_); }

void Tdv_Superposer::SetKeepsOnlyTextRows(bool on) { keepsOnlyTextRows_ = on; }

void Tdv_Superposer::LoadPicture(const MediaSample& in, RowRange wanted) {
  // Copies rows [first, end) of the sample into picture_, whose rows are top-down. A positive
  // height means the sample is bottom-up, so with 576 rows picture row 0 comes from sample row
  // 575. Sample rows are packed at width*3 bytes, while picture_ rows use the image's own stride.
  const int rows = picture_.height();
  const std::size_t rowBytes = static_cast<std::size_t>(frameWidth_) * 3;
  const std::uint8_t* source = in.data().data();
  const bool bottomUp = frameHeight_ > 0;
  std::uint8_t* destination = picture_.bits();
  const auto stride = static_cast<std::size_t>(picture_.bytesPerLine());
  for (int y = wanted.first; y < wanted.end; ++y) {
    const int sourceRow = bottomUp ? rows - 1 - y : y;
    std::memcpy(destination + static_cast<std::size_t>(y) * stride,
                source + static_cast<std::size_t>(sourceRow) * rowBytes, rowBytes);
  }
}

void Tdv_Superposer::StorePicture(const QImage& picture, MediaSample& out, RowRange wanted) const {
  // The reverse of LoadPicture: picture rows [first, end) go back to their places in the sample,
  // flipped again when the sample is bottom-up.
  const int rows = picture.height();
  const std::size_t rowBytes = static_cast<std::size_t>(frameWidth_) * 3;
  const bool bottomUp = frameHeight_ > 0;
  const std::uint8_t* source = picture.constBits();
  const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
  std::uint8_t* destination = out.pointer();
  for (int y = wanted.first; y < wanted.end; ++y) {
    const int destinationRow = bottomUp ? rows - 1 - y : y;
    std::memcpy(destination + static_cast<std::size_t>(destinationRow) * rowBytes,
                source + static_cast<std::size_t>(y) * stride, rowBytes);
  }
}

bool Tdv_Superposer::DeinterlaceIntoSnapshot() {
  // Uses the stream's work planes, so it is called only from the streaming thread with
  // pictureMutex_ held.
  return DeinterlaceFrame(ViewOf(std::as_const(picture_)), ViewOf(snapshot_), work1_, work2_);
}

void Tdv_Superposer::BuildLines(const FrameInfo& frame) {
  // The shared pointer is kept and compared, so a new settings snapshot or new regional settings
  // object forces the dates to be formatted again.
  std::shared_ptr<const OverlaySettingsValues> snapshot = overlaySettings_.Snapshot();
  std::shared_ptr<const RegionalSettings> region = UserRegionalSettings();
  const OverlaySettingsValues& values = *snapshot;
  const TDateTime shown = frame.datecode + values.displayShift;
  // The date texts change once a second at most: format them again only when something they depend on did.
  const bool sameDates = formattedOnce_ && formattedWith_ == snapshot && formattedRegion_ == region &&
                         formattedDatecodeValid_ == frame.datecodeValid &&
                         (!frame.datecodeValid || formattedDatecode_ == shown);
  if (!sameDates) {
    if (frame.datecodeValid) {
      date1Text_ = FormatDateTime(values.formatDatecode1, shown, *region);
      date2Text_ = FormatDateTime(values.formatDatecode2, shown, *region);
    } else {
      date1Text_.clear();
      date2Text_.clear();
    }
    formattedOnce_ = true;
    formattedDatecodeValid_ = frame.datecodeValid;
    // Stored even when the datecode is invalid; the comparison above skips it in that case.
    formattedDatecode_ = shown;
    formattedRegion_ = std::move(region);
    formattedWith_ = std::move(snapshot);
  }
  if (frame.timecodeValid)
    timecodeText_ = TimecodeDetectorText(frame.timecode);
  else
    timecodeText_.clear();

  // Placeholders are replaced case-insensitively, one pass each, through two scratch strings kept
  // between pictures. Text put in for %D1 is scanned again for %D2 and %T, and text put in for %D2
  // is scanned for %T.
  auto expand = [&](const std::string& lineTemplate, std::string& line) {
    ReplaceAllNoCaseInto(lineTemplate, "%D1", date1Text_, scratchA_);
    ReplaceAllNoCaseInto(scratchA_, "%D2", date2Text_, scratchB_);
    ReplaceAllNoCaseInto(scratchB_, "%T", timecodeText_, line);
  };
  expand(values.incrustLine1Template, line1Build_);
  expand(values.incrustLine2Template, line2Build_);

  // The finished lines are published under their own mutex for Line1Text and Line2Text on other
  // threads; the build strings belong to the streaming thread.
  std::lock_guard lock(linesMutex_);
  line1_ = line1Build_;
  line2_ = line2Build_;
}

const QFont& Tdv_Superposer::FontFor(const OverlayFont& font) {
  // The QFont is built again only on the first call or when the requested font differs from the
  // last one.
  if (!fontReady_ || !(font == fontInUse_)) {
    qtFont_ = QFont(QString::fromStdString(font.family));
    qtFont_.setPixelSize(FontPixelSize(font.pointSize));
    qtFont_.setBold(font.bold);
    qtFont_.setItalic(font.italic);
    qtFont_.setUnderline(font.underline);
    qtFont_.setStrikeOut(font.strikeOut);
    // Colour fringes of sub-pixel smoothing belong to LCD screens, not to video pictures.
    qtFont_.setStyleStrategy(QFont::NoSubpixelAntialias);
    fontInUse_ = font;
    fontReady_ = true;
  }
  return qtFont_;
}

void Tdv_Superposer::DrawLine(QPainter& painter, int line, const QString& text, TextOrigin origin, int ascent,
                              const Settings& settings) {
  if (text.isEmpty()) return;
  // With an outline radius r, the text is drawn in the outline colour at each offset of a (2r+1) x
  // (2r+1) square, 25 draws for r = 2, then once more on top in the text colour. The origin is the
  // line's top, so the ascent is added to reach the baseline that drawText takes.
  const int radius = settings.outlineSize;
  if (radius > 0) {
    painter.setPen(ColourOf(settings.outlineColour));
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (drawObserver_) drawObserver_({line, origin.x + dx, origin.y + dy, true, settings.outlineColour});
        painter.drawText(QPoint(origin.x + dx, origin.y + dy + ascent), text);
      }
    }
  }
  painter.setPen(ColourOf(settings.font.colour));
  if (drawObserver_) drawObserver_({line, origin.x, origin.y, false, settings.font.colour & 0xFFFFFF});
  painter.drawText(QPoint(origin.x, origin.y + ascent), text);
}

Tdv_Superposer::TextLayout Tdv_Superposer::LayOutLines(const Settings& settings) {
  // The QString copies are made again only when the UTF-8 text changed since the last picture.
  if (line1Build_ != line1DrawnUtf8_) {
    line1DrawnUtf8_ = line1Build_;
    line1Drawn_ = QString::fromStdString(line1Build_);
  }
  if (line2Build_ != line2DrawnUtf8_) {
    line2DrawnUtf8_ = line2Build_;
    line2Drawn_ = QString::fromStdString(line2Build_);
  }
  // The metrics a painter on the picture gives for this font.
  const QFontMetrics metrics(FontFor(settings.font), &picture_);
  const int width1 = line1Drawn_.isEmpty() ? 0 : metrics.horizontalAdvance(line1Drawn_);
  const int width2 = line2Drawn_.isEmpty() ? 0 : metrics.horizontalAdvance(line2Drawn_);
  return {PlaceLines(settings.alignment, picture_.width(), picture_.height(), settings.x, settings.y,
                     FontPixelSize(settings.font.pointSize), width1, width2),
          metrics.ascent(), metrics.height()};
}

Tdv_Superposer::RowRange Tdv_Superposer::TextRows(const TextLayout& layout, const Settings& settings) const {
  // With no text there are no rows to load or draw; DrawLines also returns early in that case.
  if (line1Drawn_.isEmpty() && line2Drawn_.isEmpty()) return {};
  int top = picture_.height();
  int bottom = 0;
  for (const auto& [text, origin] : {std::pair{&line1Drawn_, layout.placement.line1},
                                     std::pair{&line2Drawn_, layout.placement.line2}}) {
    if (text->isEmpty()) continue;
    top = std::min(top, origin.y);
    bottom = std::max(bottom, origin.y + layout.lineHeight);
  }
  // The rows kept reach one line height plus the outline radius beyond the text, clamped into the
  // picture. Example: lines at y = 500 and 530, height 25 and outline 2 give top 500, bottom 555
  // and reach 27, so rows 473 to 582, cut to 576 in a 576-row picture.
  const int reach = std::max(0, settings.outlineSize) + layout.lineHeight;
  const int first = std::clamp(top - reach, 0, picture_.height());
  return {first, std::clamp(bottom + reach, first, picture_.height())};
}

void Tdv_Superposer::DrawLines(const Settings& settings, const TextLayout& layout, RowRange rows) {
  if (line1Drawn_.isEmpty() && line2Drawn_.isEmpty()) return;
  if (rows.first >= rows.end) return;
  QPainter painter(&picture_);
  if (!painter.isActive()) return;
  // The clip keeps drawing inside the rows LoadPicture brought in; on the text-rows-only path the
  // other rows of picture_ are stale.
  painter.setClipRect(QRect(0, rows.first, picture_.width(), rows.end - rows.first));
  painter.setFont(FontFor(settings.font));
  painter.setBrush(Qt::NoBrush);
  painter.setBackgroundMode(Qt::TransparentMode);
  DrawLine(painter, 1, line1Drawn_, layout.placement.line1, layout.ascent, settings);
  DrawLine(painter, 2, line2Drawn_, layout.placement.line2, layout.ascent, settings);
}

HRESULT Tdv_Superposer::Transform(MediaSample& in, MediaSample& out) {
  // Read once so the media times and the count stay in step for this picture.
  const int frameNumber = frameCounter_.load();
  // The copied sample already carries the input's times and flags; media times default to the picture count.
  if (!in.mediaTime()) out.setMediaTime(MediaSample::Times{frameNumber, static_cast<std::int64_t>(frameNumber) + 1});

  HRESULT result = S_OK;
  bool snapshotHoldsThisPicture = false;
  {
    std::lock_guard pictureLock(pictureMutex_);
    // A sample shorter than a whole picture, or no picture buffer, fails this picture without
    // touching the output's length.
    if (picture_.isNull() || in.actualLength() < PictureSize()) {
      result = E_FAIL;
    } else {
      // The facts of the frame this picture was decoded from: carried with the picture (the
      // decoder may hold pictures back), else the detector's last frame.
      const FrameInfo frame =
          in.sourceHeaderBlocks() ? in.sourceHeaderBlocks()->frame : detector_.CurrentFrameInfo();
      Settings settings;
      bool shown = false;
      {
        std::lock_guard settingsLock(settingsMutex_);
        // The settings are copied under their lock so one picture is made with one consistent set.
        // The countdown steps once per picture even when the text is hidden.
        settings = settings_;
        shown = countdown_.Step(frame.datecodeValid, frame.datecode);
      }
      const bool drawn = settings.visible && shown;
      if (drawn) BuildLines(frame);
      const std::size_t size = PictureSize();
      out.reserve(size);
      // This path is taken only when asked for, without deinterlacing, and once the flag says a
      // whole picture refreshed the snapshot. The output is a straight copy of the input; only the
      // text's rows pass through picture_ to be drawn on and copied back. pictureWhole_ turns
      // false, so the preview cannot deinterlace this picture.
      if (keepsOnlyTextRows_.load() && !settings.deinterlace && FrameReadyFlag.load()) {
        // The picture goes through as it is; the text's rows go through picture_ to be drawn on.
        std::memcpy(out.pointer(), in.data().data(), size);
        pictureWhole_ = false;
        if (drawn) {
          const TextLayout layout = LayOutLines(settings);
          const RowRange rows = TextRows(layout, settings);
          LoadPicture(in, rows);
          DrawLines(settings, layout, rows);
          StorePicture(picture_, out, rows);
        }
      } else {
        LoadPicture(in, AllRows());
        pictureWhole_ = true;
        if (drawn) DrawLines(settings, LayOutLines(settings), AllRows());
        // When deinterlacing, the snapshot receives the deinterlaced picture and is what goes out.
        // If that fails the result is E_FAIL and the output's length is not set.
        if (settings.deinterlace) {
          snapshotHoldsThisPicture = DeinterlaceIntoSnapshot();
          if (snapshotHoldsThisPicture)
            StorePicture(snapshot_, out, AllRows());
          else
            result = E_FAIL;
        } else {
          StorePicture(picture_, out, AllRows());
        }
      }
      if (result == S_OK) out.setActualLength(size);
    }
    // A picture only partly taken waits for the next one, taken whole as the flag now asks.
    if (!FrameReadyFlag.load() && pictureWhole_) {
      if (!snapshotHoldsThisPicture && !picture_.isNull()) DeinterlaceIntoSnapshot();
      FrameReadyFlag = true;
    }
  }
  // Counted even when the picture failed, so later media times keep their place.
  frameCounter_.fetch_add(1);
  return result;
}

}  // namespace kelvane::dshow
