// The video-file record: path parts and keys, file-system facts, then the RIFF walk and the media probe.
#include "list/video_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "dshow/graph/media_type.h"
#include "dshow/graphs/media_probe.h"
#include "formats/avi_header_patcher.h"
#include "formats/avi_riff.h"
#include "formats/byte_source.h"
#include "formats/date_format.h"
#include "formats/le_bytes.h"
#include "formats/time_texts.h"
#include "list/direct_probe.h"
#include "list/display_format.h"
#include "list/head_cached_source.h"

namespace kelvane {

// The probe is one shared object: a record is built while holding its lock, from the first file-system
// fact to the last probe result, so the codec retry of one record never meets the probe of another.
struct TaviFichier::ConstructionLock {
  // The mutex is locked as this member is built and unlocked when the object is destroyed. Because
  // TaviFichier passes it as a temporary into a delegated constructor, the lock lasts through that
  // constructor's body, including analyse().
  std::unique_lock<std::mutex> guard{dshow::TdmList::Shared().lock()};
};

namespace {

// Offsets in the probe's format blocks.
namespace VideoInfoField = dshow::VideoInfoField;
namespace WaveFormatField = dshow::WaveFormatField;
constexpr std::size_t kDvInfoVideoAuxSource = 16;
// When this bit is set in the DV video aux source word, the record is Pal at 25 frames per second.
// Otherwise it is NTSC at 30000/1001.
constexpr std::uint32_t kDvSource50HzBit = 0x200000;

// The pointer refers into the caller's temporary optional, which lives until the delegated
// constructor returns. A failed lookup yields null, which leaves the record empty.
const TSearchEntry* EntryOrNull(const std::optional<TSearchEntry>& entry) { return entry ? &*entry : nullptr; }

// Converts to the local 8-bit file-name encoding that stat, utimensat and the byte sources expect.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// QString::fromStdString reads the bytes as UTF-8.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// A codec of up to 4 characters: the code's bytes as Latin-1, up to the first zero byte.
QString CodecText(FourCC code) {
  // Bytes are taken from the lowest upward, so the lowest byte becomes the first character. Low
  // bytes 'D', 'V', 0 give "DV".
  QString text;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto byte = static_cast<char>((code >> shift) & 0xFF);
    if (byte == 0) break;
    text += QLatin1Char(byte);
  }
  return text;
}

// Rounds half to even, as the program's rounding of frame rates and counts does.
double RoundHalfEven(double value) { return std::nearbyint(value); }

// Zero gives text without a leading space; other counts start with one, since they follow "Hz " or
// "bits ". Three or more channels show their count, e.g. 4 gives " stéréo (4)".
QString ChannelsText(std::uint16_t channels) {
  switch (channels) {
    case 0: return QStringLiteral("aucun canal");
    case 1: return QStringLiteral(" mono");
    case 2: return QStringLiteral(" stéréo");
    default: return QStringLiteral(" stéréo (%1)").arg(channels);
  }
}

// The negated test also sends NaN to 0. Anything at or above the uint32 maximum saturates, e.g.
// 1e10 gives 4294967295. Other values are truncated.
std::uint32_t ClampedCount(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The handler code and the compression code as they were, and the file's times, put back after the
// probe ran with "dvsd" in their place.
class SavedVideoCodec {
 public:
  // If stat fails, the object stays not writable and reads nothing more. The access and
  // modification times are kept so restore() can put them back after the header is rewritten.
  explicit SavedVideoCodec(const std::string& path) : path_(path) {
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0) return;
    times_ = {facts.st_atim, facts.st_mtim};
    try {
      FileByteSource file(path, FileAccess::ReadWrite);
      positions_ = ScanAviHeaderPositions(file);
      // A missing handler position or a short read leaves writable_ false. Only the handler is
      // required; the compression code is optional.
      if (!positions_.handler || !file.readExact(*positions_.handler, handler_)) return;
      hasCompression_ = positions_.compression && file.readExact(*positions_.compression, compression_);
      writable_ = true;
    } catch (const FileError&) {
      writable_ = false;
    }
  }

  bool writable() const { return writable_; }
  bool handlerIsDvsd() const { return ReadLE32(handler_, 0) == RiffId::Dvsd; }

  // Writes the saved bytes back over the "dvsd" ones. If the file cannot be reopened, the times
  // are not restored either. The result of utimensat is not checked.
  void restore() const {
    try {
      FileByteSource file(path_, FileAccess::ReadWrite);
      file.writeAt(*positions_.handler, handler_);
      if (hasCompression_) file.writeAt(*positions_.compression, compression_);
    } catch (const FileError&) {
      return;
    }
    utimensat(AT_FDCWD, path_.c_str(), times_.data(), 0);
  }

 private:
  std::string path_;
  AviHeaderPositions positions_;
  std::array<std::uint8_t, 4> handler_{};
  std::array<std::uint8_t, 4> compression_{};
  bool hasCompression_ = false;
  bool writable_ = false;
  // Index 0 holds the access time and index 1 the modification time, the order utimensat takes.
  std::array<struct timespec, 2> times_{};
};

// One probe of the file into `probe`, by the way records are set to probe; true when it ran.
bool RunProbe(const std::string& path, dshow::MediaProbe& probe, std::shared_ptr<ByteSource> opened = nullptr) {
  // Only the direct mode uses the already opened source. The shared probe reads the path itself,
  // and its record is copied into `probe` whether or not the probe ran.
  if (GetRecordProbeMode() == RecordProbeMode::Direct) return ProbeFileDirect(path, probe, std::move(opened));
  dshow::TdmList& shared = dshow::TdmList::Shared();
  const bool ran = shared.ProbeFile(path);
  probe = shared.record();
  return ran;
}

// The second probe with the handler code "dvsd"; false when it could not be tried or failed.
bool ProbeAgainAsDvsd(const std::string& path, dshow::MediaProbe& probe) {
  const std::optional<FourCC> handler = ReadVideoHandler(path);
  // A handler that cannot be read, or one that is already "dvsd", makes a second probe pointless.
  if (!handler || *handler == RiffId::Dvsd) return false;
  const SavedVideoCodec saved(path);
  if (!saved.writable() || saved.handlerIsDvsd()) return false;
  bool ran = false;
  // The probe runs only if the "dvsd" write succeeded. restore() runs in either case.
  if (WriteVideoCodec(path, RiffId::Dvsd)) ran = RunProbe(path, probe);
  saved.restore();
  return ran;
}

}  // namespace

// Only a dot after the last slash counts. "/v/clip.avi" gives "/v/clip.scn". "/a.b/c" gives
// "/a.b/c.scn", because the dot lies before the slash. "/v/.x" gives "/v/" followed by the
// extension.
QString ReplaceExtension(const QString& path, const QString& extension) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot > slash ? path.left(dot) : path) + extension;
}

// ---- TAbstractListFichier

TAbstractListFichier::TAbstractListFichier(const QString& fullPath)
    : TAbstractListFichier(FolderOfPath(fullPath), EntryOrNull(LookUpSearchEntry(fullPath))) {}

TAbstractListFichier::TAbstractListFichier(const QString& folder, const TSearchEntry& entry)
    : TAbstractListFichier(folder, &entry) {}

// With a null entry nothing is set, so fullPath_ stays empty and isEmpty() is true.
TAbstractListFichier::TAbstractListFichier(const QString& folder, const TSearchEntry* entry) {
  if (entry) setPath(folder + entry->name);
}

TAbstractListFichier::~TAbstractListFichier() = default;

// For "/v/Clip.AVI" the extension is ".avi", the base name "Clip" and the alpha key
// "clip.avi/v/Clip.AVI". The base name is cut by the unlowered extension's length. Appending the
// path breaks ties between equal names.
void TAbstractListFichier::setPath(const QString& fullPath) {
  fullPath_ = fullPath;
  fileName_ = NameOfPath(fullPath);
  folder_ = FolderOfPath(fullPath);
  const QString extension = ExtensionOfName(fileName_);
  extension_ = extension.toLower();
  baseName_ = fileName_.left(fileName_.size() - extension.size());
  alphaKey_ = fileName_.toLower() + fullPath;
  extensionKey_ = extension_ + fullPath;
  pathKey_ = fullPath.toLower();
}

void TAbstractListFichier::retarget(const QString& newFullPath) { setPath(newFullPath); }

// Orders are matched by their key field. An order not known at this level gives an empty string.
QString TAbstractListFichier::sortKey(const TSortIndex& index) const {
  if (index.key == SortIndexAlpha().key) return alphaKey_;
  if (index.key == SortIndexExtension().key) return extensionKey_;
  if (index.key == SortIndexPath().key) return pathKey_;
  return {};
}

// ---- TSRFichier

TSRFichier::TSRFichier(const QString& fullPath)
    : TSRFichier(FolderOfPath(fullPath), EntryOrNull(LookUpSearchEntry(fullPath))) {}

TSRFichier::TSRFichier(const QString& folder, const TSearchEntry& entry) : TSRFichier(folder, &entry) {}

TSRFichier::TSRFichier(const QString& folder, const TSearchEntry* entry) : TAbstractListFichier(folder, entry) {
  if (!entry) return;
  // The 64-bit size is split into two 32-bit halves, which size() joins again.
  sizeHigh_ = static_cast<std::uint32_t>(entry->size >> 32);
  sizeLow_ = static_cast<std::uint32_t>(entry->size);
  creationTime_ = entry->creationTime;
  lastWriteTime_ = entry->lastWriteTime;
  lastAccessTime_ = entry->lastAccessTime;
  attributes_ = entry->attributes;
  readOnly_ = (attributes_ & FileAttribute::ReadOnly) != 0;
  makeKeys();
}

void TSRFichier::makeKeys() {
  const QString lowerPath = fullPath().toLower();
  // Each half is printed as exactly 16 zero-padded hex digits. The fixed-width text therefore
  // sorts in size order, e.g. size 5 gives 31 zeros and then "5", followed by the lowered path.
  tailleKey_ = QString::asprintf("%.16x%.16x", sizeHigh_, sizeLow_) + lowerPath;
  // The fixed year-to-second digit layout makes text order chronological. The lowered path breaks
  // ties.
  modifyKey_ = FromUtf8(FormatDateTime("yyyymmddhhnnss", lastWriteTime_, *UserRegionalSettings())) + lowerPath;
}

// Rebuilds the size and date keys on the new path, using the sizes and times already held.
void TSRFichier::retarget(const QString& newFullPath) {
  TAbstractListFichier::retarget(newFullPath);
  makeKeys();
}

QString TSRFichier::sortKey(const TSortIndex& index) const {
  if (index.key == SortIndexTaille().key) return tailleKey_;
  if (index.key == SortIndexModify().key) return modifyKey_;
  return TAbstractListFichier::sortKey(index);
}

// ---- TaviFichier

TaviFichier::TaviFichier(const QString& fullPath)
    : TaviFichier(FolderOfPath(fullPath), EntryOrNull(LookUpSearchEntry(fullPath))) {}

TaviFichier::TaviFichier(const QString& folder, const TSearchEntry& entry) : TaviFichier(folder, &entry) {}

// The ConstructionLock temporary is held until the delegated constructor, analysis included, has
// finished.
TaviFichier::TaviFichier(const QString& folder, const TSearchEntry* entry)
    : TaviFichier(ConstructionLock{}, folder, entry) {}

TaviFichier::TaviFichier(ConstructionLock&&, const QString& folder, const TSearchEntry* entry)
    : TSRFichier(folder, entry) {
  // An empty record skips analysis and keeps its defaults: "-" texts and the not-DV datecode key.
  if (!isEmpty()) analyse();
}

void TaviFichier::analyse() {
  const std::string path = LocalPath(fullPath());
  const QString unreadableKey = kUnreadableDatecodeKey;

  // Companion files share the video's path with only the extension changed.
  hasScn_ = QFileInfo::exists(ReplaceExtension(fullPath(), QStringLiteral(".scn")));
  hasSrt_ = QFileInfo::exists(ReplaceExtension(fullPath(), QStringLiteral(".srt")));

  // The RIFF walk; only a file that cannot be opened (a folder, a named pipe or a device named like
  // a video included) leaves the constructor with its error. The walk and the probe read the file
  // once, through one cache of its headers.
  const auto file = std::make_shared<HeadCachedByteSource>(path);
  bool validAvi = false;
  try {
    const TFriendlyAviParam avi(*file, path);
    validAvi = avi.valid();
    if (validAvi) codec_ = CodecText(avi.videoCodecCode());
  } catch (const FileOpenError&) {
    throw;
  } catch (const std::exception&) {
    validAvi = false;
  }
  // The unreadable key set here can still be replaced further down if the probe finds a DV
  // detector with a datecode.
  if (!validAvi) {
    codec_.clear();
    datecodeText_.clear();
    timecodeText_.clear();
    datecodeKey_ = unreadableKey;
  }

  dshow::MediaProbe probe;
  bool probed = RunProbe(path, probe, file);
  // When the first probe fails, it is retried once with the header's handler temporarily set to
  // "dvsd".
  if (!probed) probed = ProbeAgainAsDvsd(path, probe);
  if (!probed) {
    datecodeText_.clear();
    timecodeText_.clear();
    datecodeKey_ = unreadableKey;
  }

  bool ntscByHeight = false;
  if (probe.HasVideoFormat) {
    const std::span<const std::uint8_t> format(probe.ProbeVideoFormat);
    const std::int64_t avgTimePerFrame = static_cast<std::int64_t>(ReadLE64(format, VideoInfoField::AvgTimePerFrame));
    const std::uint32_t compression = ReadLE32(format, VideoInfoField::Compression);
    bool printable = true;
    // The probe's compression code replaces the RIFF codec only when all four bytes are printable
    // (at least 0x20).
    for (int shift = 0; shift < 32; shift += 8) printable = printable && ((compression >> shift) & 0xFF) >= 0x20;
    if (printable) codec_ = CodecText(compression);
    width_ = ReadLE32Signed(format, VideoInfoField::Width);
    height_ = ReadLE32Signed(format, VideoInfoField::Height);
    imageText_ = QStringLiteral("%1 x %2").arg(width_).arg(height_);
    aspectText_.clear();
    // A file declaring no frame period has no rate and no frame count (rather than a division by zero).
    if (avgTimePerFrame > 0) {
      // The period is in 100 ns units, so 1e9 divided by it is 100 times the rate. Rounding and
      // dividing by 100 keeps two decimals: 400000 gives 25.00, and 333667 gives 2997, which
      // becomes 29.97.
      framesPerSecond_ = RoundHalfEven(1e9 / static_cast<double>(avgTimePerFrame)) / 100.0;
      // For example, a duration of 1,200,000,000 with a period of 400000 gives 3000 frames.
      frameCount_ = ClampedCount(RoundHalfEven(static_cast<double>(probe.VideoDuration) /
                                               static_cast<double>(avgTimePerFrame)));
    }
    duration_ = probe.VideoDuration;
    durationText_ = FromUtf8(DurationText(avgTimePerFrame, probe.VideoDuration));
    videoBitRate_ = ReadLE32(format, VideoInfoField::BitRate);
    // A height of 480 is a multiple of 60 and counts as NTSC. A height of 576 is not, and counts
    // as Pal unless DV info says otherwise.
    ntscByHeight = height_ % 60 == 0;
  } else {
    codec_.clear();
    imageText_ = QString::fromLatin1(kNotAvailableText);
    framesPerSecond_ = 0;
    width_ = 0;
    height_ = 0;
  }

  if (probe.HasAudioFormat) {
    const std::span<const std::uint8_t> format(probe.ProbeAudioFormat);
    audioSampleRate_ = ReadLE32(format, WaveFormatField::SamplesPerSec);
    audioBitsPerSample_ = ReadLE16(format, WaveFormatField::BitsPerSample);
    audioFormatText_ = QStringLiteral("%1Hz ").arg(audioSampleRate_);
    if (audioBitsPerSample_ > 0) audioFormatText_ += QStringLiteral("%1 bits ").arg(audioBitsPerSample_);
    // Every sound stream counts: a 4-channel DV recording gives two stereo streams.
    channelsText_ = ChannelsText(static_cast<std::uint16_t>(
        std::max<std::int32_t>(probe.AudioChannels, ReadLE16(format, WaveFormatField::Channels))));
    audioFormatText_ += channelsText_;
    audioCodecText_ = FromUtf8(WaveFormatName(ReadLE16(format, WaveFormatField::FormatTag))) +
                      QStringLiteral(" %1 octets/s").arg(ReadLE32(format, WaveFormatField::AvgBytesPerSec));
    // With a known rate, the audio duration is shown on a frame period rebuilt from it, e.g. 25
    // fps gives 1e7/25 = 400000. Without a rate, a millisecond text is used.
    audioDurationText_ =
        framesPerSecond_ != 0
            ? FromUtf8(DurationText(static_cast<std::int64_t>(RoundHalfEven(1e7 / framesPerSecond_)), probe.AudioDuration))
            : FromUtf8(DurationTextMs(probe.AudioDuration));
  } else {
    audioFormatText_ = QString::fromLatin1(kNotAvailableText);
    audioCodecText_.clear();
    audioDurationText_.clear();
  }

  const QString notAvailable = QString::fromLatin1(kNotAvailableText);
  // A file with neither picture nor sound facts is keyed as unreadable.
  if (imageText_ == notAvailable && audioFormatText_ == notAvailable) datecodeKey_ = unreadableKey;

  // The first-frame facts count only when this probe put the detector in the graph.
  if (probe.DetectorConnected) {
    isDv_ = true;
    bool pal = !ntscByHeight;
    if (probe.HasDvInfo) {
      // Two or more streams mean type 2. Without DV info the type is 2 and the system falls back
      // to the picture height.
      dvType_ = probe.StreamCount >= 2 ? 2 : 1;
      interleavedType2_ = dvType_ == 2;
      dvVideoAuxSource_ = ReadLE32(probe.ProbeDvInfo, kDvInfoVideoAuxSource);
      pal = (dvVideoAuxSource_ & kDvSource50HzBit) != 0;
      framesPerSecond_ = pal ? 25.0 : 30000.0 / 1001.0;
    } else {
      dvType_ = 2;
    }
    imageText_ += pal ? QStringLiteral(" (Pal") : QStringLiteral(" (NTSC");
    system_ = pal ? TVideoSystem::Pal625_50 : TVideoSystem::Ntsc525_60;

    wideScreen_ = probe.FirstWideScreen;
    aspectText_ = wideScreen_ ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)");
    // The height becomes a display height from the width with integer division. A width of 720
    // gives 405 for 16x9 and 540 for 4x3.
    height_ = wideScreen_ ? width_ * 9 / 16 : width_ * 3 / 4;

    const auto settings = UserRegionalSettings();
    if (probe.FirstDatecodeValid) {
      datecode_ = probe.FirstDatecode;
      try {
        datecodeText_ = FromUtf8(FormatDateTime(DisplayDatecodeFormat().toStdString(), datecode_, *settings));
      } catch (const std::exception&) {
        datecodeText_ = notAvailable;
      }
      datecodeKey_ = FromUtf8(FormatDateTime("yyyymmddhhnnss", datecode_, *settings));
    } else {
      datecodeText_ = notAvailable;
      datecodeKey_ = notAvailable;
    }
    // A 32 kHz 16-bit DV sound stream is labelled as 12 bits stored in 16.
    if (audioSampleRate_ == 32000 && audioBitsPerSample_ == 16)
      audioFormatText_ = QStringLiteral("32000Hz 12(16) bits ") + channelsText_;
    timecodeText_ = probe.FirstTimecodeValid ? FromUtf8(TimecodeRecordText(probe.FirstTimecode)) : notAvailable;
  }

  // The lowered name and path break ties in each of the three keys below.
  const QString nameAndPath = (fileName() + fullPath()).toLower();
  datecodeSortKey_ = datecodeKey_ + nameAndPath;
  timecodeSortKey_ = timecodeText_ + nameAndPath;
  // The duration is zero-padded to 12 digits, so text order follows numeric order. Ten seconds
  // (100000000) gives "000100000000".
  dureeSortKey_ = QString::asprintf("%.12lld", static_cast<long long>(probe.VideoDuration)) + nameAndPath;
}

QString TaviFichier::sortKey(const TSortIndex& index) const {
  if (index.key == SortIndexDatecode().key) return datecodeSortKey_;
  if (index.key == SortIndexTimecode().key) return timecodeSortKey_;
  if (index.key == SortIndexDuree().key) return dureeSortKey_;
  return TSRFichier::sortKey(index);
}

// Only stores the values; no key or text is rebuilt from them.
void TaviFichier::setDateShift(double days, const QString& text) {
  dateShift_ = days;
  dateShiftText_ = text;
}

}  // namespace kelvane
