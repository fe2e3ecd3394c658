// The catalogue's commands that change files in place, rename them, or hand them to other programs.
#include <QFileInfo>
#include <QStringList>
#include <cerrno>

#include "app/catalogue.h"
#include "app/catalogue_facts.h"
#include "app/catalogue_files.h"
#include "app/catalogue_texts.h"
#include "formats/avi_header_patcher.h"
#include "formats/le_bytes.h"
#include "formats/system_error_text.h"
#include "framework/command_engine.h"
#include "framework/format_text.h"
#include "scenes/name_templates.h"
#include "scenes/scene_model.h"

namespace kelvane {

namespace {

// No parameters gives an empty string rather than an error.
QString FirstParam(const QStringList& params) { return params.isEmpty() ? QString() : params.front(); }

// Makes a read-only file writable for the duration of a change, and puts its permissions back.
class WritableForChange {
 public:
  // The permissions are read once; owner write is added only when missing, and changed_ records
  // whether that change took effect.
  explicit WritableForChange(const QString& path) : path_(path), permissions_(QFile::permissions(path)) {
    if (!(permissions_ & QFileDevice::WriteOwner)) changed_ = QFile::setPermissions(path_, permissions_ | QFileDevice::WriteOwner);
  }
  // The original permissions are restored only when this object changed them, so a file that was
  // already writable is left alone.
  ~WritableForChange() {
    if (changed_) QFile::setPermissions(path_, permissions_);
  }
  // Not copyable, so the permissions are put back exactly once.
  WritableForChange(const WritableForChange&) = delete;
  WritableForChange& operator=(const WritableForChange&) = delete;

 private:
  QString path_;
  QFileDevice::Permissions permissions_;
  bool changed_ = false;
};

FourCC FourCCOf(const QString& text) {
  // Only the first 255 characters are kept, converted to Latin-1; FourCCFromText decides how that
  // text becomes a code.
  const QByteArray bytes = text.left(255).toLatin1();
  return FourCCFromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A change of the file that did not happen is said, with the system's reason on a second line (the
// errno the failing call left, 0 when it gave none) or `otherReason`.
void ReportFileChangeFailure(TCommandEngine& engine, const QString& text, int errorNumber, const QString& otherReason = {}) {
  QString message = text;
  // A nonzero errno takes precedence: when both errno and otherReason are given, only the system's
  // text appears on the second line.
  if (errorNumber != 0)
    message += u'\n' + QString::fromStdString(SystemErrorText(errorNumber));
  else if (!otherReason.isEmpty())
    message += u'\n' + otherReason;
  engine.ReportError(message, TErrorType::etError);
}

// base + "_" + n + extension for n = 1, 2 ... until free; `path` itself when free.
QString FreeNameWithSuffix(const QString& path) { return FreeNumberedName(path); }

}  // namespace

void TdmAction::AddFileCommands() {
  // Answers the verification with the window's "no confirmation" flag.
  const auto noConfirmation = [this](CommandFile*, const QStringList&, TCommandEngine&, int) {
    return host_.NoConfirmation();
  };
  // Registers a command that sends a video's companion file (same name, other extension) to the
  // trash; `has` is the record test that says whether that companion exists.
  const auto companionCommand = [&](const char* name, const char* suffix, bool (TaviFichier::*has)() const,
                                    const char* start, const char* error) {
    TFastcmd& command = Add<TFastcmd>(QString::fromUtf8(name), QStringLiteral("Conversion"));
    command.Nombre = TcmdNombre::fnSelect;
    command.UpdateDisplay = TUpdateDisplay::udEach;
    command.UpdateFile = TUpdateFile::ufReload;
    command.StartMessage = QString::fromUtf8(start);
    command.ErrorMessage = QString::fromUtf8(error);
    command.OnFileVerification = noConfirmation;
    const QString extension = QString::fromUtf8(suffix);
    // Always shown, but enabled only for a record that has the companion file.
    command.OnFileCondition = [has](CommandFile* file, bool& visible, bool& enabled) {
      const TaviFichier* record = RecordOf(file);
      visible = true;
      enabled = record && (record->*has)();
    };
    // The question names the companion file, made from the record's file name with the extension
    // changed.
    command.OnFileConFirmation = [extension](CommandFile* file, const QStringList&, TCommandEngine&, int) {
      const TaviFichier* record = RecordOf(file);
      return DeleteQuestion(record ? ChangeExt(record->fileName(), extension) : QString());
    };
    // The lambda keeps a pointer to the command, so ErrorMessage is read at run time and any later
    // change to it applies.
    TFastcmd* const self = &command;
    command.OnExecution = [extension, self](CommandFile* file, const QStringList&, TCommandEngine& engine, int passe) {
      const TaviFichier* record = RecordOf(file);
      if (!record) return;
      QString why;
      // errno is cleared first, so a failure that sets none reports 0 and falls back to
      // MoveToTrash's own reason.
      errno = 0;
      if (!MoveToTrash(ChangeExt(record->fullPath(), extension), &why)) {
        // Saved at once, before FormatText or the report can change errno.
        const int failure = errno;
        ReportFileChangeFailure(engine, FormatText(self->ErrorMessage, {record->fullPath(), passe}), failure, why);
      }
    };
  };
  companionCommand("SupprimerSrt", ".srt", &TaviFichier::hasSrt, "En train de supprimer le fichier srt de %s",
                   "Erreur pendant la suppression du fichier srt de %s");
  companionCommand("SupprimerScn", ".scn", &TaviFichier::hasScn, "En train de supprimer le fichier scn de %s",
                   "Erreur en supprimant le fichier scn de %s");

  // Rewrites the video codec code in the file header; the first parameter is the new code's text.
  TFastcmd& codec = Add<TFastcmd>(QStringLiteral("ModifierCodec"));
  codec.Nombre = TcmdNombre::fnSelect;
  codec.UpdateDisplay = TUpdateDisplay::udFinal;
  codec.UpdateFile = TUpdateFile::ufReload;
  codec.OnFileVerification = noConfirmation;
  codec.OnFileConFirmation = [](CommandFile* file, const QStringList& params, TCommandEngine&, int) {
    const TaviFichier* record = RecordOf(file);
    return record ? CodecQuestion(record->codec(), record->fileName(), FirstParam(params)) : QString();
  };
  codec.OnExecution = [this](CommandFile* file, const QStringList& params, TCommandEngine& engine, int) {
    const TaviFichier* record = RecordOf(file);
    // With no parameter there is no code to write, so nothing is done and no error is reported.
    if (!record || params.isEmpty()) return;
    // The preview lets go of the file before its header is rewritten.
    host_.ReleasePreview(record->fullPath());
    // Lives until the lambda ends, so the permissions are put back after the write, whether it
    // succeeded or failed.
    WritableForChange writable(record->fullPath());
    errno = 0;
    if (!WriteVideoCodec(record->fullPath().toStdString(), FourCCOf(FirstParam(params)))) {
      const int failure = errno;
      ReportFileChangeFailure(engine, FormatText(QStringLiteral("Le codec de %s n'a pas pu être modifié."), {record->fullPath()}),
                        failure, QStringLiteral("Le fichier n'a pas d'en-tête vidéo où l'écrire."));
    }
  };

  // Rewrites the frame rate in the header; disabled for DV type 1 files.
  TFastcmd& rate = Add<TFastcmd>(QStringLiteral("FrequenceVideo"));
  rate.Nombre = TcmdNombre::fnSelect;
  rate.UpdateDisplay = TUpdateDisplay::udFinal;
  rate.UpdateFile = TUpdateFile::ufReload;
  rate.OnFileVerification = noConfirmation;
  rate.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
    const TaviFichier* record = RecordOf(file);
    visible = true;
    enabled = record && !(IsDv(*record) && IsType1(*record));
  };
  rate.OnFileConFirmation = [](CommandFile* file, const QStringList& params, TCommandEngine&, int) {
    const TaviFichier* record = RecordOf(file);
    return record ? FrameRateQuestion(record->framesPerSecond(), record->fileName(), FirstParam(params)) : QString();
  };
  rate.OnExecution = [this](CommandFile* file, const QStringList& params, TCommandEngine& engine, int) {
    const TaviFichier* record = RecordOf(file);
    // An unparsable, zero or negative rate does nothing and reports no error.
    const std::optional<double> framesPerSecond = ParseDecimal(FirstParam(params));
    if (!record || !framesPerSecond || *framesPerSecond <= 0) return;
    host_.ReleasePreview(record->fullPath());
    WritableForChange writable(record->fullPath());
    errno = 0;
    if (!WriteVideoRate(record->fullPath().toStdString(), *framesPerSecond)) {
      const int failure = errno;
      ReportFileChangeFailure(engine,
                        FormatText(QStringLiteral("La fréquence de %s n'a pas pu être modifiée."), {record->fullPath()}),
                        failure, QStringLiteral("Le fichier n'a pas d'en-tête vidéo où l'écrire."));
    }
  };

  // Shown and enabled only for records that have a datecode.
  TFastcmd& dates = Add<TFastcmd>(QStringLiteral("DateFichier"));
  dates.Nombre = TcmdNombre::fnSelect;
  dates.UpdateDisplay = TUpdateDisplay::udFinal;
  dates.UpdateFile = TUpdateFile::ufReload;
  dates.OnFileVerification = noConfirmation;
  dates.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
    const TaviFichier* record = RecordOf(file);
    enabled = visible = record && HasDatecode(*record);
  };
  dates.OnFileConFirmation = [](CommandFile* file, const QStringList&, TCommandEngine&, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return QString();
    // The proposed date is the datecode plus the record's shift, the same value the execution
    // writes; the note is added because only the write time is set.
    return FileDateQuestion(record->fileName(), record->creationTime(), record->lastWriteTime(),
                            record->datecode() + record->dateShift()) +
           QStringLiteral("\r\n(La date de création ne peut pas être modifiée sur ce système.)");
  };
  dates.OnExecution = [this](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return;
    host_.ReleasePreview(record->fullPath());
    errno = 0;
    // Unlike the header commands, no write permission is added here.
    if (!SetFileWriteTime(record->fullPath(), record->datecode() + record->dateShift())) {
      const int failure = errno;
      ReportFileChangeFailure(engine,
                        FormatText(QStringLiteral("Les dates de %s n'ont pas pu être modifiées."), {record->fullPath()}),
                        failure);
    }
  };
}

// Rename commands: the destination comes from OnDestination, and the execution performs the
// rename.
void TdmAction::AddRenameCommands() {
  const auto noConfirmation = [this](const QString&, CommandFile*, const QStringList&, TCommandEngine&, int) {
    return host_.NoConfirmation();
  };
  const auto renameCommand = [&](const char* name) -> TRenameCmd& {
    TRenameCmd& command = Add<TRenameCmd>(QString::fromUtf8(name), QStringLiteral("Rename"));
    command.Nombre = TcmdNombre::fnSelect;
    command.OnFileVerification = noConfirmation;
    command.OnExecution = [this](CommandFile* file, const QString& destination, const QStringList&,
                                 TCommandEngine& engine, int) {
      const TaviFichier* record = RecordOf(file);
      if (!record || destination.isEmpty()) return;
      errno = 0;
      // errno is cleared just before, so the report carries this call's reason, or none.
      if (!RenameMovingAsideExisting(record->fullPath(), destination)) {
        const int failure = errno;
        ReportFileChangeFailure(engine,
                          FormatText(QStringLiteral("%s n'a pas pu être renommé en %s."), {record->fullPath(), destination}),
                          failure);
        // The engine's own rename of the item must not be tried: the file kept its name.
        throw CommandFailure("the file cannot be renamed");
      }
      // The counter grows only after a successful rename, so a failed file does not use up a
      // number in the templates.
      ++RenameCounter;
    };
    return command;
  };
  // Builds a condition in which visible and enabled both follow one record test.
  const auto condition = [](bool (*test)(const TaviFichier&)) {
    return [test](CommandFile* file, bool& visible, bool& enabled) {
      const TaviFichier* record = RecordOf(file);
      enabled = visible = record && test(*record);
    };
  };

  // Always shown; enabled only when the path has a suffix that PurgeName can remove.
  TRenameCmd& purge = renameCommand("PurgerNom");
  purge.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
    const TaviFichier* record = RecordOf(file);
    visible = true;
    enabled = record && HasPurgeableSuffix(record->fullPath());
  };
  purge.OnDestination = [](CommandFile* file, const QStringList&, int) {
    const TaviFichier* record = RecordOf(file);
    return record ? PurgeName(record->fullPath()) : QString();
  };

  TRenameCmd& addDate = renameCommand("AjouterDatecode");
  addDate.OnFileCondition = condition(HasDatecode);
  addDate.OnDestination = [this](CommandFile* file, const QStringList&, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return QString();
    // DatecodeAvant puts the datecode before the file name instead of after it.
    const QString nameTemplate = settings.DatecodeAvant ? QStringLiteral("%D_%F") : QStringLiteral("%F_%D");
    const QString path =
        ExpandFileTemplate(TemplateVideoOf(*record), nameTemplate, settings.FormatAjouterDatecode, RenameCounter,
                           settings.NumberDigits);
    // A name that is already the file's own is kept as is, so the file is not numbered against
    // itself; any other name gets the first free _n suffix.
    return path == record->fullPath() ? path : FreeNameWithSuffix(path);
  };

  TRenameCmd& addTimecode = renameCommand("AjouterTimecode");
  addTimecode.OnFileCondition = condition(HasTimecode);
  addTimecode.OnDestination = [this](CommandFile* file, const QStringList&, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return QString();
    const QString nameTemplate = settings.TimecodeAvant ? QStringLiteral("%T_%F") : QStringLiteral("%F_%T");
    // The timecode is expanded with an empty format, so FormatAjouterDatecode does not apply here.
    const QString path = ExpandFileTemplate(TemplateVideoOf(*record), nameTemplate, QString(), RenameCounter,
                                            settings.NumberDigits);
    return path == record->fullPath() ? path : FreeNameWithSuffix(path);
  };

  TRenameCmd& rename = renameCommand("Renommer");
  rename.OnFileCondition = condition(HasDatecode);
  // Unlike the two commands above, the expanded name is used with no search for a free name.
  rename.OnDestination = [this](CommandFile* file, const QStringList&, int) {
    const TaviFichier* record = RecordOf(file);
    return record ? ExpandFileTemplate(TemplateVideoOf(*record), settings.TemplateRenommer,
                                       settings.FormatRenommerDatecode, RenameCounter, settings.NumberDigits)
                  : QString();
  };
}

void TdmAction::AddSimpleCommands() {
  tCustomCmd& clear = Add<tCustomCmd>(QStringLiteral("ViderListe"));
  // Acts on no file; the list is cleared once, through the engine.
  clear.Nombre = TcmdNombre::fnNone;
  clear.UpdateDisplay = TUpdateDisplay::udFinal;
  clear.OnExecution = [this](CommandFile*, const QStringList&, TCommandEngine& engine, int) {
    engine.Synchronize([this] { host_.ClearList(); });
  };

  tCustomCmd& folder = Add<tCustomCmd>(QStringLiteral("DossierParent"));
  folder.Nombre = TcmdNombre::fnSingle;
  folder.OnExecution = [this](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    // The lambda captures record by reference, so Synchronize must run it before OnExecution
    // returns.
    if (const TaviFichier* record = RecordOf(file)) engine.Synchronize([&] { host_.ShowInFolder(record->fullPath()); });
  };

  tCustomCmd& remove = Add<tCustomCmd>(QStringLiteral("SupprimerFichier"));
  remove.Nombre = TcmdNombre::fnSelect;
  remove.UpdateDisplay = TUpdateDisplay::udFinal;
  remove.OnFileCondition = [](CommandFile* file, bool& visible, bool& enabled) {
    const TaviFichier* record = RecordOf(file);
    visible = true;
    // Read-only files cannot be sent to the trash from the list.
    enabled = record && !record->readOnly();
  };
  remove.OnFileVerification = [this](CommandFile*, const QStringList&, TCommandEngine&, int) { return host_.NoConfirmation(); };
  remove.OnFileConFirmation = [](CommandFile* file, const QStringList&, TCommandEngine&, int) {
    const TaviFichier* record = RecordOf(file);
    return DeleteQuestion(record ? record->fileName() : QString());
  };
  remove.OnExecution = [](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    const TaviFichier* record = RecordOf(file);
    if (!record) return;
    QString why;
    errno = 0;
    // Only a file that reached the trash leaves the list.
    if (MoveToTrash(record->fullPath(), &why)) {
      // Only a file that reached the trash is taken out of the list; a failure leaves it listed
      // and reports why.
      engine.RemoveCurrent();
    } else {
      const int failure = errno;
      ReportFileChangeFailure(engine,
                        FormatText(QStringLiteral("%s n'a pas pu être envoyé à la corbeille."), {record->fullPath()}),
                        failure, why);
    }
  };

  // Registers "open with program" commands. The setting is a member pointer, and exists checks,
  // each time it is evaluated, that the path configured then is a file.
  const auto openWith = [&](const char* name, QString CatalogueSettings::*program, bool asCommandCondition) {
    tCustomCmd& command = Add<tCustomCmd>(QString::fromUtf8(name));
    command.Nombre = TcmdNombre::fnSelect;
    const auto exists = [this, program] { return QFileInfo(settings.*program).isFile(); };
    // For F3 and F4, a missing program disables the whole command; Pictavo stays shown and is
    // disabled per file.
    if (asCommandCondition) {
      command.OnCommandCondition = [exists](TCommandEngine&) { return exists(); };
    } else {
      command.OnFileCondition = [exists](CommandFile*, bool& visible, bool& enabled) {
        visible = true;
        enabled = exists();
      };
    }
    // The program path is read at run time, so a setting changed after registration still applies.
    command.OnExecution = [this, program](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
      if (const TaviFichier* record = RecordOf(file))
        engine.Synchronize([&] { host_.OpenWithProgram(settings.*program, record->fullPath()); });
    };
  };
  openWith("OpenFichierF3", &CatalogueSettings::FichierF3, true);
  openWith("OpenFichierF4", &CatalogueSettings::FichierF4, true);
  openWith("Pictavo", &CatalogueSettings::FichierPictavo, false);

  // Opens one file with the system's default application.
  tCustomCmd& player = Add<tCustomCmd>(QStringLiteral("DefaultPlayer"));
  player.Nombre = TcmdNombre::fnSingle;
  player.OnExecution = [this](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    if (const TaviFichier* record = RecordOf(file))
      engine.Synchronize([&] { host_.OpenWithDefaultApplication(record->fullPath()); });
  };

  // Asks the host to show the RIFF structure report of one file.
  tCustomCmd& riff = Add<tCustomCmd>(QStringLiteral("RiffHeader"));
  riff.Nombre = TcmdNombre::fnSingle;
  riff.OnExecution = [this](CommandFile* file, const QStringList&, TCommandEngine& engine, int) {
    if (const TaviFichier* record = RecordOf(file)) engine.Synchronize([&] { host_.ShowRiffReport(record->fullPath()); });
  };
}

}  // namespace kelvane
