// The desktop requests of the catalogue on a freedesktop.org desktop.
#include "app/desktop_catalogue_host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace kelvane {

// The path is sent as an absolute file URI, because ShowItems takes URIs rather than paths.
void DesktopCatalogueHost::ShowInFolder(const QString& path) {
  const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes the list of items and a startup id, which is left empty here.
  call << QStringList{uri} << QString();
  const QDBusConnection session = QDBusConnection::sessionBus();
  // The call waits at most 5000 ms. Only a real reply counts; an error message or a timeout goes
  // on to the fallback.
  if (session.isConnected() && session.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage) {
    lastRequestStarted_ = true;
    return;
  }
  // No file manager answers on the bus: its folder at least.
  lastRequestStarted_ = QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DesktopCatalogueHost::OpenWithDefaultApplication(const QString& path) {
  lastRequestStarted_ = QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void DesktopCatalogueHost::OpenWithProgram(const QString& program, const QString& path) {
  // The process is detached: its exit is never waited for, and only whether it could start is
  // kept.
  lastRequestStarted_ = QProcess::startDetached(program, {path});
}

}  // namespace kelvane
