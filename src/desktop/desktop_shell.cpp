#include "desktop/desktop_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include "common/file_util.h"

namespace vidrella::desktop {
namespace {

QString toQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// QDesktopServices reaches the desktop through the GUI application's platform plugin.
bool haveDesktop() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

bool DesktopShell::openWebAddress(std::string_view address) {
  std::string checked = platform::webAddressOrEmpty(address);
  if (checked.empty() || !haveDesktop()) return false;
  QUrl url(toQString(checked));
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return false;
  return QDesktopServices::openUrl(url);
}

bool DesktopShell::openFolder(std::string_view folder) {
  if (!files::isDirectory(folder) || !haveDesktop()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(folder)));
}

bool DesktopShell::openLocalFile(std::string_view path) {
  const QFileInfo file(toQString(path));
  if (path.empty() || !file.isFile() || !haveDesktop()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool DesktopShell::moveToTrash(std::string_view path) {
  if (path.empty()) return false;
  const QString source = toQString(path);
#if !defined(_WIN32) && !defined(__APPLE__)
  // Qt 6.4 looks for the home trash only inside an existing data folder (~/.local/share); when that
  // folder is missing it "trashes" into files/ and info/ below the working folder instead.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
  QString inTrash;
  if (!QFile::moveToTrash(source, &inTrash)) return false;
  if (inTrash.isEmpty() || QDir::isAbsolutePath(inTrash)) return true;
  // Landed outside any trash: put the file back and drop the restore record written beside it.
  const QString landed = QDir::current().absoluteFilePath(inTrash);
  const QFileInfo landedInfo(landed);
  QFile::rename(landed, source);
  const QString infoFolder = QDir::cleanPath(landedInfo.absolutePath() + "/../info");
  QFile::remove(infoFolder + "/" + landedInfo.fileName() + ".trashinfo");
  QDir().rmdir(landedInfo.absolutePath());  // only when left empty
  QDir().rmdir(infoFolder);
  return false;
}

}  // namespace vidrella::desktop
