// The office scene exports: the interface the four document writers share, their options and texts.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "formats/date_time.h"
#include "scenes/office_conversion.h"
#include "scenes/replacing_file.h"
#include "scenes/scene_model.h"

namespace kelvane {

struct OfficeExportOptions {
  // The ExcelFormat setting: 0 keeps the workbook in today's format (".xlsx"); the numbers of the
  // old Excel versions (16, 29, 33, 39, 43) ask for a ".xls".
  int excelFormat = 43;
  // Called with the written document after a successful Close. The window opens it with the
  // desktop's application; the command-line tool leaves it empty and nothing is opened.
  std::function<void(const QString& path)> openDocument;
  // Asked before a file other than the destination itself (the destination's name with the suffix
  // of the format actually written) is replaced. Without a yes the document takes the first free
  // numbered name instead.
  std::function<bool(const QString& path)> mayReplace;
  // Notices for the user, such as a format kept because no conversion was possible.
  std::function<void(const QString& text)> notice;
  // The date and time of the credit and closing lines; the current time when absent.
  std::optional<TDateTime> now;
  // The office suite used to convert to ".xls" and ".doc" (a name found on the PATH, or a path).
  QString officeProgram = QStringLiteral("soffice");
  int conversionTimeoutMs = 180000;
};

// What a document keeps of one scene.
struct OfficeSceneEntry {
  std::int32_t number = 0;
  QString startText;
  QString endText;
  QString durationText;
  QString datecodeText;
  QString timecodeText;
  QString title;
  QString subtitle;
  QByteArray thumbnailPng;  // empty when the scene has no picture
  QSize thumbnailSize;
};

// One export of the scenes of one video to an office document. The document is written into a
// hidden file beside the destination and moved into place by Close, so that a failed export
// leaves no half document behind and the file already there as it was.
class TOfficeSceneWriter {
 public:
  explicit TOfficeSceneWriter(OfficeExportOptions options);
  virtual ~TOfficeSceneWriter();
  TOfficeSceneWriter(const TOfficeSceneWriter&) = delete;
  TOfficeSceneWriter& operator=(const TOfficeSceneWriter&) = delete;

  // Starts the document of `videoPath`'s scenes for `destinationPath`; `sceneCount` (the number of
  // scenes to come) sizes the card tables. False with ErrorText when the destination's folder
  // cannot be written, or the destination is a file its owner made read-only.
  bool Create(const QString& videoPath, const QString& destinationPath, int sceneCount = 0);
  // Adds one row or card. Ignored (false) when Create did not succeed.
  bool AddScene(const TSceneClass& scene);
  // Writes the document, converts it when an older format is asked for and possible, and moves it
  // into place; then hands it to `openDocument`. False with ErrorText when nothing was written.
  bool Close();

  bool Ready() const { return ready_; }
  const QString& ErrorText() const { return error_; }
  // The document Close wrote; its suffix follows the format actually written.
  const QString& WrittenPath() const { return writtenPath_; }
  // The document Close will write for `destinationPath` when nothing goes wrong: the destination
  // with the suffix of the format that can be written (an older format asked for only when the
  // office suite is there to convert to it).
  QString PlannedPath(const QString& destinationPath) const;

  // The fixed texts of the documents.
  static const QStringList& ColumnTitles();
  // A formula whose result is `text` as text, so that texts that look like numbers or times stay
  // texts: ="..." with the quotes doubled, long texts joined from pieces a formula can hold.
  static QString TextFormula(const QString& text);
  // "exportée par Kelvane version <version> fr".
  static QString ExportedByLine();

 protected:
  virtual QString NativeSuffix() const = 0;
  // The older format `destinationPath` asks for, if any.
  virtual std::optional<OfficeConversion> WantedConversion(const QString& /*destinationPath*/) const {
    return std::nullopt;
  }
  virtual bool WantsThumbnails() const { return false; }
  // Writes the whole document to `path`; false with `errorText`.
  virtual bool WriteDocument(const QString& path, QString* errorText) = 0;

  void Notify(const QString& text) const;
  const OfficeExportOptions& Options() const { return options_; }
  const QString& VideoPath() const { return videoPath_; }
  const QString& DestinationPath() const { return destinationPath_; }
  QString VideoFileName() const;
  QString VideoBaseName() const;
  int ExpectedSceneCount() const { return expectedSceneCount_; }
  const std::vector<OfficeSceneEntry>& Scenes() const { return scenes_; }

  TDateTime Now() const;
  // "Liste des scènes du fichier " + the video path.
  QString FileLine() const;
  // "Réalisée avec Kelvane de Morvik le " + the long date "à" the time.
  QString CreditLine() const;
  // "Terminé le " + the long date "à" hh:mm:ss.
  QString FinishedLine() const;

 private:
  bool Finish();

  OfficeExportOptions options_;
  QString videoPath_;
  QString destinationPath_;
  ReplacingFile staging_;
  QString writtenPath_;
  QString error_;
  int expectedSceneCount_ = 0;
  bool ready_ = false;
  std::vector<OfficeSceneEntry> scenes_;
};

// Puts a document written into `staging` (begun for `destinationPath`) in place: converted into
// `conversion`'s format when one is asked for and the office suite can, else with `nativeSuffix`.
// The destination itself is replaced; another existing name only when `options.mayReplace` allows
// it, else the first free numbered name is taken. `options.notice` tells when an older format asked
// for could not be written. False with `errorText` ("<file> : <the system's reason>") when nothing
// could be put in place; the staging file is then removed and any file already there kept.
bool PlaceOfficeDocument(ReplacingFile& staging, const QString& destinationPath, const QString& nativeSuffix,
                         const std::optional<OfficeConversion>& conversion, const OfficeExportOptions& options,
                         QString* writtenPath, QString* errorText);

// "<path> : <the system's reason for `error`>", the second line of a failure message.
QString FileFailureText(const QString& path, const std::error_code& error);

// The writer of a catalogue name: "TWriteExcel", "TWriteWord", "TWriteOoCalc", "TWriteOoWriter";
// null for any other name.
std::unique_ptr<TOfficeSceneWriter> CreateOfficeSceneWriter(const QString& name, OfficeExportOptions options = {});

// The document the writer of that name will write for `destinationPath` (its PlannedPath); the
// destination itself for an unknown name.
QString OfficeDocumentPath(const QString& writerName, const QString& destinationPath,
                           const OfficeExportOptions& options = {});

// Opens a document with the desktop's default application (for the window's `openDocument`).
bool OpenWithDesktopApplication(const QString& path);

}  // namespace kelvane
