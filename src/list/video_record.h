// The video-file record: file-system facts, AVI and media facts of one file, with its display texts and sort keys.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "formats/date_time.h"
#include "framework/command_interfaces.h"
#include "list/file_facts.h"
#include "list/sort_index.h"

namespace kelvane {

// Marker texts and datecode keys.
inline constexpr const char* kNotAvailableText = "N/A";  // information absent
inline constexpr const char* kNotDvText = "-";           // the file is not DV
inline const QString kNotDvDatecodeKey = QString(QChar(0x00FE));      // "þ": readable, not DV
inline const QString kUnreadableDatecodeKey = QString(QChar(0x00FF));  // "ÿ": could not be analysed

// System of a record: what the DV stream (or the picture height) says.
enum class TVideoSystem : std::uint8_t { Pal625_50 = 0, Ntsc525_60 = 1, Unknown = 2 };

// Path parts and the path-only sort keys. A record made from a path that does not exist stays empty
// (isEmpty()); every other record has a full path.
class TAbstractListFichier : public CommandFile {
 public:
  explicit TAbstractListFichier(const QString& fullPath);
  TAbstractListFichier(const QString& folder, const TSearchEntry& entry);
  ~TAbstractListFichier() override;
  TAbstractListFichier(const TAbstractListFichier&) = delete;
  TAbstractListFichier& operator=(const TAbstractListFichier&) = delete;

  // The prepared key of a sort order; empty for an order this record does not know.
  virtual QString sortKey(const TSortIndex& index) const;

  // After a rename: new path parts and the path keys; sizes and times are not read again, and the
  // datecode, timecode and duration keys keep the old name.
  virtual void retarget(const QString& newFullPath);

  // What the command engine reads of a file.
  QString FullPath() const override { return fullPath_; }
  QString FileName() const override { return fileName_; }

  bool isEmpty() const { return fullPath_.isEmpty(); }
  const QString& fullPath() const { return fullPath_; }
  const QString& fileName() const { return fileName_; }
  const QString& extension() const { return extension_; }  // lower-case, with its dot
  const QString& folder() const { return folder_; }        // ends with the separator
  const QString& baseName() const { return baseName_; }

 protected:
  // Empty when `entry` is null.
  TAbstractListFichier(const QString& folder, const TSearchEntry* entry);

 private:
  void setPath(const QString& fullPath);

  QString fullPath_;
  QString fileName_;
  QString extension_;
  QString folder_;
  QString baseName_;
  QString alphaKey_;
  QString extensionKey_;
  QString pathKey_;
};

// Adds size, times and attributes.
class TSRFichier : public TAbstractListFichier {
 public:
  explicit TSRFichier(const QString& fullPath);
  TSRFichier(const QString& folder, const TSearchEntry& entry);

  QString sortKey(const TSortIndex& index) const override;
  void retarget(const QString& newFullPath) override;

  std::uint32_t sizeHigh() const { return sizeHigh_; }
  std::uint32_t sizeLow() const { return sizeLow_; }
  std::uint64_t size() const { return (static_cast<std::uint64_t>(sizeHigh_) << 32) | sizeLow_; }
  TDateTime creationTime() const { return creationTime_; }
  TDateTime lastWriteTime() const { return lastWriteTime_; }
  TDateTime lastAccessTime() const { return lastAccessTime_; }
  std::uint32_t attributes() const { return attributes_; }
  bool readOnly() const { return readOnly_; }

 protected:
  TSRFichier(const QString& folder, const TSearchEntry* entry);

 private:
  void makeKeys();

  std::uint32_t sizeHigh_ = 0;
  std::uint32_t sizeLow_ = 0;
  TDateTime creationTime_ = 0;
  TDateTime lastWriteTime_ = 0;
  TDateTime lastAccessTime_ = 0;
  std::uint32_t attributes_ = 0;
  bool readOnly_ = false;
  QString tailleKey_;
  QString modifyKey_;
};

// Adds the AVI structure and media facts of the file; built once, under the process-wide lock.
class TaviFichier : public TSRFichier {
 public:
  // Raises FileOpenError when the file exists but cannot be opened for reading.
  explicit TaviFichier(const QString& fullPath);
  TaviFichier(const QString& folder, const TSearchEntry& entry);

  QString sortKey(const TSortIndex& index) const override;

  // Set by the display-shift action of the main window on the active file.
  void setDateShift(double days, const QString& text);

  const QString& datecodeKey() const { return datecodeKey_; }
  const QString& datecodeText() const { return datecodeText_; }
  TDateTime datecode() const { return datecode_; }
  double dateShift() const { return dateShift_; }
  const QString& dateShiftText() const { return dateShiftText_; }
  const QString& timecodeText() const { return timecodeText_; }
  const QString& codec() const { return codec_; }
  std::uint32_t dvType() const { return dvType_; }  // 1 or 2 for DV, 0 otherwise
  bool interleavedType2() const { return interleavedType2_; }
  const QString& imageText() const { return imageText_; }
  const QString& aspectText() const { return aspectText_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }  // the display height for DV files
  std::int64_t duration() const { return duration_; }  // 100 ns
  const QString& durationText() const { return durationText_; }
  std::uint32_t frameCount() const { return frameCount_; }
  double framesPerSecond() const { return framesPerSecond_; }
  const QString& audioFormatText() const { return audioFormatText_; }
  const QString& audioDurationText() const { return audioDurationText_; }
  std::uint32_t dvVideoAuxSource() const { return dvVideoAuxSource_; }
  std::uint32_t videoBitRate() const { return videoBitRate_; }
  const QString& audioCodecText() const { return audioCodecText_; }
  TVideoSystem system() const { return system_; }
  bool hasScn() const { return hasScn_; }
  bool hasSrt() const { return hasSrt_; }
  bool isDv() const { return isDv_; }
  bool wideScreen() const { return wideScreen_; }
  std::uint32_t audioSampleRate() const { return audioSampleRate_; }
  std::uint32_t audioBitsPerSample() const { return audioBitsPerSample_; }
  const QString& channelsText() const { return channelsText_; }

 protected:
  TaviFichier(const QString& folder, const TSearchEntry* entry);

 private:
  struct ConstructionLock;
  TaviFichier(ConstructionLock&& lock, const QString& folder, const TSearchEntry* entry);
  void analyse();

  QString datecodeKey_ = kNotDvDatecodeKey;
  QString datecodeText_ = QString::fromLatin1(kNotDvText);
  TDateTime datecode_ = 0;
  double dateShift_ = 0;
  QString dateShiftText_;
  QString timecodeText_ = QString::fromLatin1(kNotDvText);
  QString codec_;
  std::uint32_t dvType_ = 0;
  bool interleavedType2_ = false;
  QString imageText_;
  QString aspectText_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t duration_ = 0;
  QString durationText_;
  std::uint32_t frameCount_ = 0;
  double framesPerSecond_ = 0;
  QString audioFormatText_;
  QString audioDurationText_;
  std::uint32_t dvVideoAuxSource_ = 0;
  std::uint32_t videoBitRate_ = 0;
  QString audioCodecText_;
  TVideoSystem system_ = TVideoSystem::Unknown;
  bool hasScn_ = false;
  bool hasSrt_ = false;
  bool isDv_ = false;
  bool wideScreen_ = false;
  std::uint32_t audioSampleRate_ = 0;
  std::uint32_t audioBitsPerSample_ = 0;
  QString channelsText_;
  QString datecodeSortKey_;
  QString timecodeSortKey_;
  QString dureeSortKey_;
};

// The record class the command engine makes for the files it has changed; nothing more than TaviFichier.
class TAfficherFichier : public TaviFichier {
 public:
  using TaviFichier::TaviFichier;
};

// A record class: makes records of one class from a path or from a folder and a search entry.
struct TFichierClass {
  const char* name;
  std::unique_ptr<TAbstractListFichier> (*fromPath)(const QString& fullPath);
  std::unique_ptr<TAbstractListFichier> (*fromEntry)(const QString& folder, const TSearchEntry& entry);
};

template <class Record>
const TFichierClass& FichierClassOf() {
  static const TFichierClass fichierClass{
      typeid(Record).name(),
      [](const QString& fullPath) -> std::unique_ptr<TAbstractListFichier> { return std::make_unique<Record>(fullPath); },
      [](const QString& folder, const TSearchEntry& entry) -> std::unique_ptr<TAbstractListFichier> {
        return std::make_unique<Record>(folder, entry);
      }};
  return fichierClass;
}

// The path with its extension (from the last dot of its name) replaced by `extension`, or the path
// followed by it when the name has none.
QString ReplaceExtension(const QString& path, const QString& extension);

}  // namespace kelvane
