// Running the headless office suite to convert a document, in a temporary folder, with a timeout.
#include "scenes/office_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <signal.h>
#include <unistd.h>

#include "formats/system_error_text.h"
#include "formats/temporary_files.h"

namespace kelvane {
namespace {

void SetError(QString* errorText, const QString& text) {
  if (errorText) *errorText = text;
}

}  // namespace

QString FindOfficeProgram(const QString& program) {
  if (program.isEmpty()) return {};
  const QFileInfo direct(program);
  if (direct.isAbsolute()) return direct.isExecutable() && direct.isFile() ? program : QString();
  return QStandardPaths::findExecutable(program);
}

bool ConvertOfficeDocument(const QString& programPath, const QString& source, const QString& target,
                           const OfficeConversion& conversion, int timeoutMs, bool replaceTarget, QString* errorText) {
  if (programPath.isEmpty()) {
    SetError(errorText, QStringLiteral("Aucune suite bureautique pour écrire %1").arg(target));
    return false;
  }
  if (!replaceTarget && QFileInfo::exists(target)) {
    SetError(errorText, QStringLiteral("Le fichier %1 existe déjà").arg(target));
    return false;
  }
  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kelvane-conversion-XXXXXX"));
  if (!work.isValid()) {
    SetError(errorText, QStringLiteral("Impossible de créer un dossier temporaire : %1").arg(work.errorString()));
    return false;
  }
  const QString profile = work.filePath(QStringLiteral("profile"));
  const QString home = work.filePath(QStringLiteral("home"));
  const QString output = work.filePath(QStringLiteral("out"));
  QDir().mkpath(home);
  QDir().mkpath(output);
  // The input goes under a plain name of its own so that the output name is known.
  const QString input = work.filePath(QStringLiteral("document.") + QFileInfo(source).suffix());
  if (!QFile::copy(source, input)) {
    SetError(errorText, QStringLiteral("Impossible de lire %1").arg(source));
    return false;
  }

  QProcess suite;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  suite.setProcessEnvironment(environment);
  suite.setProcessChannelMode(QProcess::MergedChannels);
  // The suite starts helper processes of its own: in a process group of their own they can all be
  // stopped together.
  suite.setChildProcessModifier([] { ::setsid(); });
  suite.start(programPath,
              {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
               QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
               QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"),
               conversion.format + u':' + conversion.filterName, QStringLiteral("--outdir"), output, input});
  if (!suite.waitForStarted(30000)) {
    SetError(errorText, QStringLiteral("Impossible de lancer %1").arg(programPath));
    return false;
  }
  if (!suite.waitForFinished(timeoutMs)) {
    ::kill(-static_cast<pid_t>(suite.processId()), SIGKILL);
    suite.kill();
    suite.waitForFinished(5000);
    SetError(errorText, QStringLiteral("La conversion en %1 n'a pas abouti dans le temps imparti").arg(target));
    return false;
  }
  // The suite may report success without writing anything: only the converted file counts.
  const QString converted = QDir(output).filePath(QStringLiteral("document.") + conversion.format);
  if (QFileInfo(converted).size() <= 0) {
    // The suite's last words say why, among start-up warnings.
    const QStringList lines = QString::fromLocal8Bit(suite.readAll()).trimmed().split(u'\n');
    const QString said = lines.last().trimmed().left(300);
    SetError(errorText, QStringLiteral("La conversion en %1 a échoué%2")
                            .arg(target, said.isEmpty() ? QString() : QStringLiteral(" (") + said + u')'));
    return false;
  }
  QFile convertedFile(converted);
  if (!convertedFile.open(QIODevice::ReadOnly)) {
    SetError(errorText, QStringLiteral("Impossible de lire %1").arg(converted));
    return false;
  }
  const QByteArray bytes = convertedFile.readAll();
  if (!replaceTarget && QFileInfo::exists(target)) {
    SetError(errorText, QStringLiteral("Le fichier %1 existe déjà").arg(target));
    return false;
  }
  // Written beside the target first, then renamed into place, so that no half file is left there.
  if (const std::error_code error =
          WriteFileAtomically(std::filesystem::path(QFile::encodeName(target).toStdString()),
                              std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    SetError(errorText, target + QStringLiteral(" : ") + QString::fromStdString(SystemErrorText(error)));
    return false;
  }
  return true;
}

}  // namespace kelvane
