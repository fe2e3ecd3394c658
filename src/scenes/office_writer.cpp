// The shared part of the office scene exports: staging, conversion, final name, texts, the writer by name.
#include "scenes/office_writer.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <optional>

#include "formats/date_format.h"
#include "formats/system_error_text.h"
#include "formats/temporary_files.h"
#include "scenes/docx_writer.h"
#include "scenes/name_templates.h"
#include "scenes/ods_writer.h"
#include "scenes/odt_writer.h"
#include "scenes/office_package.h"
#include "scenes/xlsx_writer.h"

#ifndef KELVANE_VERSION_TEXT
// Used by ExportedByLine when the build defines no version text of its own.
#define KELVANE_VERSION_TEXT "0"
#endif

namespace kelvane {
namespace {

const QString kProgramName = QStringLiteral("Kelvane");
const QString kAuthorName = QStringLiteral("Morvik");

// The longest text a spreadsheet formula can hold between two quotes.
constexpr qsizetype kFormulaTextPiece = 255;

// Formats `now` with the user's regional settings, so the credit and closing lines follow the
// user's date and time conventions.
QString FormatNow(const char* pattern, TDateTime now) {
  return QString::fromStdString(FormatDateTime(pattern, now, *UserRegionalSettings()));
}

// Encodes into an in-memory buffer. An encoding failure returns an empty array, which AddScene
// then treats as a scene without a picture.
QByteArray PngOf(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) return {};
  return bytes;
}

}  // namespace

namespace {

// The name a document goes to: the destination itself was chosen by the caller; another existing
// name is replaced only when allowed, else the document takes the first free numbered name.
QString FinalPath(const QString& wanted, const QString& destinationPath, const OfficeExportOptions& options) {
  // Paths are compared after cleanPath, so "out/./a.xlsx" counts as the destination "out/a.xlsx".
  // A name that does not exist yet is taken as it is.
  if (QDir::cleanPath(wanted) == QDir::cleanPath(destinationPath) || !QFileInfo::exists(wanted)) return wanted;
  // mayReplace may be an empty std::function, so it is checked before it is called.
  if (options.mayReplace && options.mayReplace(wanted)) return wanted;
  return UniqueName(wanted);
}

// The bytes of a file written by name (the staging file a library wrote).
std::optional<QByteArray> ReadWhole(const std::filesystem::path& path, std::error_code* error) {
  // errno is cleared first so that an open failure that sets no errno reports EIO instead of a
  // stale code.
  QFile file(QFile::decodeName(path.c_str()));
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = {errno != 0 ? errno : EIO, std::generic_category()};
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  // readAll gives no failure result of its own; the device's error state tells a short read from a
  // whole one.
  if (file.error() != QFileDevice::NoError) {
    *error = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  return bytes;
}

// encodeName is the inverse of the decodeName used on the staging path, so both directions use the
// same file-name encoding.
std::filesystem::path FileSystemPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

}  // namespace

QString FileFailureText(const QString& path, const std::error_code& error) {
  return path + QStringLiteral(" : ") + QString::fromStdString(SystemErrorText(error));
}

// Tries the conversion first. On any conversion failure `notWritten` holds the reason, and the
// native document is placed instead.
bool PlaceOfficeDocument(ReplacingFile& staging, const QString& destinationPath, const QString& nativeSuffix,
                         const std::optional<OfficeConversion>& conversion, const OfficeExportOptions& options,
                         QString* writtenPath, QString* errorText) {
  // Why an older format asked for could not be written, told once the document is in place.
  QString notWritten;
  if (conversion) {
    // An empty result means the office suite was not found, so no conversion is attempted.
    const QString program = FindOfficeProgram(options.officeProgram);
    if (program.isEmpty()) {
      notWritten =
          QStringLiteral("Pas de suite bureautique (%1) pour écrire le format %2").arg(options.officeProgram, conversion->format);
    } else {
      // For destination "scenes.xlsx" and format "xls" the target is "scenes.xls". It differs from
      // the destination, so an existing file of that name is replaced only with mayReplace's yes.
      const QString target =
          FinalPath(ChangeExt(destinationPath, QStringLiteral(".") + conversion->format), destinationPath, options);
      if (ConvertOfficeDocument(program, QFile::decodeName(staging.temporaryPath().c_str()), target, *conversion,
                                options.conversionTimeoutMs, true, &notWritten)) {
        staging.Abandon();
        *writtenPath = target;
        return true;
      }
    }
  }
  // For destination "scenes.xls" and native suffix ".xlsx" the target is "scenes.xlsx". FinalPath
  // may still turn it into a numbered name.
  const QString target = FinalPath(ChangeExt(destinationPath, nativeSuffix), destinationPath, options);
  std::error_code error;
  // The staging file was begun for destinationPath, so a rename only fits when the target is that
  // same name. Any other name receives a copy of the bytes.
  if (QDir::cleanPath(target) == QDir::cleanPath(destinationPath)) {
    // The staging file was begun for this very name: it is renamed into place.
    error = staging.Finish();
  } else {
    // The staging file is read and then abandoned before the copy is written, so it does not
    // outlive this call.
    const std::optional<QByteArray> bytes = ReadWhole(staging.temporaryPath(), &error);
    staging.Abandon();
    // When the read failed, `error` was already set by ReadWhole and nothing is written.
    if (bytes)
      error = WriteFileAtomically(FileSystemPath(target),
                                  std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
  }
  if (error) {
    // Every failure path ends here, with the staging file abandoned before the failure text is
    // built.
    staging.Abandon();
    *errorText = FileFailureText(target, error);
    return false;
  }
  *writtenPath = target;
  // The notice comes only when a conversion was asked for and did not happen. mid(1) drops the
  // dot, so ".xlsx" reads "xlsx".
  if (!notWritten.isEmpty() && options.notice)
    options.notice(notWritten + QStringLiteral(" : le document est gardé au format %1 : %2").arg(nativeSuffix.mid(1), target));
  return true;
}

TOfficeSceneWriter::TOfficeSceneWriter(OfficeExportOptions options) : options_(std::move(options)) {}

TOfficeSceneWriter::~TOfficeSceneWriter() = default;

// This does not check existing files, so a numbered name that FinalPath may choose at Close is not
// reflected here.
QString TOfficeSceneWriter::PlannedPath(const QString& destinationPath) const {
  if (const std::optional<OfficeConversion> conversion = WantedConversion(destinationPath);
      conversion && !FindOfficeProgram(options_.officeProgram).isEmpty())
    return ChangeExt(destinationPath, QStringLiteral(".") + conversion->format);
  return ChangeExt(destinationPath, NativeSuffix());
}

// Every field is reset so the same writer can be used for another export. A staging file from an
// earlier unfinished export is removed first.
bool TOfficeSceneWriter::Create(const QString& videoPath, const QString& destinationPath, int sceneCount) {
  staging_.Abandon();
  ready_ = false;
  scenes_.clear();
  error_.clear();
  writtenPath_.clear();
  videoPath_ = videoPath;
  destinationPath_ = destinationPath;
  // A negative count is clamped to 0, the same as not giving one.
  expectedSceneCount_ = sceneCount > 0 ? sceneCount : 0;
  if (destinationPath.isEmpty()) {
    error_ = QStringLiteral("Aucun fichier de destination pour les scènes de %1").arg(videoPath);
    return false;
  }
  // The staging file proves that the destination's folder can be written before any scene comes.
  if (const std::error_code error = staging_.Begin(FileSystemPath(destinationPath))) {
    error_ = FileFailureText(destinationPath, error);
    return false;
  }
  ready_ = true;
  return true;
}

bool TOfficeSceneWriter::AddScene(const TSceneClass& scene) {
  if (!ready_) return false;
  OfficeSceneEntry entry;
  entry.number = scene.Number;
  entry.startText = scene.StartText;
  entry.endText = scene.EndText;
  entry.durationText = scene.DurationText;
  entry.datecodeText = scene.DatecodeText;
  entry.timecodeText = scene.TimecodeText;
  entry.title = scene.Title;
  entry.subtitle = scene.Subtitle;
  if (WantsThumbnails() && !scene.Thumbnail.isNull()) {
    entry.thumbnailPng = PngOf(scene.Thumbnail);
    // The size is set only when the PNG bytes exist, so an empty thumbnailPng always goes with a
    // null size.
    if (!entry.thumbnailPng.isEmpty()) entry.thumbnailSize = scene.Thumbnail.size();
  }
  scenes_.push_back(std::move(entry));
  return true;
}

bool TOfficeSceneWriter::Close() {
  if (!ready_) {
    // An error left by a failed Create is kept instead of being overwritten by this generic text.
    if (error_.isEmpty()) error_ = QStringLiteral("Le document n'a pas été créé");
    return false;
  }
  // ready_ is cleared before writing, so a second Close fails and a later AddScene is ignored
  // until the next Create.
  ready_ = false;
  const bool written = Finish();
  staging_.Abandon();
  scenes_.clear();
  if (written && options_.openDocument) options_.openDocument(writtenPath_);
  return written;
}

bool TOfficeSceneWriter::Finish() {
  QString failure;
  const QString stagingPath = QFile::decodeName(staging_.temporaryPath().c_str());
  // Subclasses write the whole document by name into the staging file, not through
  // ReplacingFile::Append.
  if (!WriteDocument(stagingPath, &failure)) {
    // The failure names the document, not the hidden file it was being written into.
    error_ = failure.isEmpty() ? QStringLiteral("Erreur d'écriture de %1").arg(destinationPath_)
                               : failure.replace(stagingPath, destinationPath_);
    return false;
  }
  return PlaceOfficeDocument(staging_, destinationPath_, NativeSuffix(), WantedConversion(destinationPath_), options_,
                             &writtenPath_, &error_);
}

void TOfficeSceneWriter::Notify(const QString& text) const {
  if (options_.notice) options_.notice(text);
}

QString TOfficeSceneWriter::VideoFileName() const { return QFileInfo(videoPath_).fileName(); }

QString TOfficeSceneWriter::VideoBaseName() const { return QFileInfo(videoPath_).completeBaseName(); }

TDateTime TOfficeSceneWriter::Now() const {
  // A fixed time in the options makes the credit and closing lines reproducible.
  return options_.now ? *options_.now : CurrentLocalDateTime();
}

QString TOfficeSceneWriter::FileLine() const { return QStringLiteral("Liste des scènes du fichier ") + videoPath_; }

QString TOfficeSceneWriter::CreditLine() const {
  return QStringLiteral("Réalisée avec %1 de %2 le ").arg(kProgramName, kAuthorName) +
         FormatNow("dddddd \"à\" tt", Now());
}

QString TOfficeSceneWriter::ExportedByLine() {
  return QStringLiteral("exportée par %1 version %2 %3")
      .arg(kProgramName, QStringLiteral(KELVANE_VERSION_TEXT), QStringLiteral("fr"));
}

QString TOfficeSceneWriter::FinishedLine() const {
  return QStringLiteral("Terminé le ") + FormatNow("dddddd 'à' hh:mm:ss", Now());
}

// Built once; the eight titles follow the order of OfficeSceneEntry's number and text fields.
const QStringList& TOfficeSceneWriter::ColumnTitles() {
  static const QStringList titles = {QStringLiteral("Numéro"), QStringLiteral("Début"),     QStringLiteral("Fin"),
                                     QStringLiteral("Durée"),  QStringLiteral("Datecode"),  QStringLiteral("Timecode"),
                                     QStringLiteral("Titre"),  QStringLiteral("Sous-titre")};
  return titles;
}

// Examples: "12:30" gives ="12:30"; a"b gives ="a""b"; a 300-unit text gives ="<255 units>"&"<45
// units>". An empty text still makes one piece, giving ="".
QString TOfficeSceneWriter::TextFormula(const QString& text) {
  QStringList pieces;
  qsizetype start = 0;
  do {
    // Length is counted in UTF-16 units and is never negative, because the loop continues only
    // while start is below the size.
    qsizetype length = std::min(kFormulaTextPiece, text.size() - start);
    // A piece never ends between the two halves of a surrogate pair.
    if (length > 1 && start + length < text.size() && text[start + length - 1].isHighSurrogate()) --length;
    QString piece = text.mid(start, length);
    piece.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    pieces.append(u'"' + piece + u'"');
    start += length;
  } while (start < text.size());
  return u'=' + pieces.join(u'&');
}

std::unique_ptr<TOfficeSceneWriter> CreateOfficeSceneWriter(const QString& name, OfficeExportOptions options) {
  // Names must match exactly, including case.
  if (name == QLatin1String("TWriteExcel")) return std::make_unique<TWriteExcel>(std::move(options));
  if (name == QLatin1String("TWriteWord")) return std::make_unique<TWriteWord>(std::move(options));
  if (name == QLatin1String("TWriteOoCalc")) return std::make_unique<TWriteOoCalc>(std::move(options));
  if (name == QLatin1String("TWriteOoWriter")) return std::make_unique<TWriteOoWriter>(std::move(options));
  return nullptr;
}

QString OfficeDocumentPath(const QString& writerName, const QString& destinationPath, const OfficeExportOptions& options) {
  // A temporary writer is created only to ask for its PlannedPath; an unknown name leaves the
  // destination unchanged.
  const std::unique_ptr<TOfficeSceneWriter> writer = CreateOfficeSceneWriter(writerName, options);
  return writer ? writer->PlannedPath(destinationPath) : destinationPath;
}

// The local path becomes a file URL; the result is openUrl's success.
bool OpenWithDesktopApplication(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace kelvane
