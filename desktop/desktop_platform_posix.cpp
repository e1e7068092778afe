// desktop_platform_posix.cpp - the POSIX half of the desktop platform
// layer: the version record compiled into the program, shared objects
// found through the dynamic loader, and the desktop's opener.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <climits>
#include <cstdlib>

#include "buildsettings.h"
#include "desktop_platform.h"

namespace varnel::desktop {

namespace {

// The resolved file name of a shared object as the loader would find it:
// libQt6Core.so.6 leads to .../libQt6Core.so.6.4.2.
QString resolvedSharedObject(const QString& fileName) {
  const QByteArray name = QFile::encodeName(fileName);
  // A library the program already uses is only looked up, never loaded twice.
  void* handle = dlopen(name.constData(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) handle = dlopen(name.constData(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return {};
  QString resolved;
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    char path[PATH_MAX];
    if (realpath(map->l_name, path) != nullptr) resolved = QFile::decodeName(path);
  }
  dlclose(handle);
  return resolved;
}

}  // namespace

std::optional<ProductVersion> programVersion() {
  return makeVersion(VARNEL_VERSION_MAJOR, VARNEL_VERSION_MINOR, VARNEL_VERSION_PATCH,
                     VARNEL_VERSION_TWEAK);
}

std::optional<ProductVersion> libraryVersion(const QString& fileName) {
  const QString resolved = QFileInfo(resolvedSharedObject(fileName)).fileName();
  const qsizetype so = resolved.indexOf(QLatin1String(".so."));
  if (so < 0) return std::nullopt;
  return parseDottedVersion(resolved.mid(so + 4));
}

void openDocument(const QString& fileName, const QString& workingFolder) {
  // The opener starts in the current folder, so that is where the file's
  // folder goes for the time of the call.
  const QString previous = QDir::currentPath();
  const bool moved = !workingFolder.isEmpty() && QDir::setCurrent(workingFolder);
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
  if (moved) QDir::setCurrent(previous);
}

void openAddress(const QString& address) {
  QDesktopServices::openUrl(QUrl(address));
}

std::optional<ShortcutTarget> resolveShortcut(const QString& shortcut, QWidget*) {
  // Shortcut files are the Windows shell's; here a symbolic link under
  // such a name is the one kind that can be followed.
  const QFileInfo link(shortcut);
  if (!link.isSymLink()) return std::nullopt;
  const QFileInfo target(link.symLinkTarget());
  if (!target.exists()) return std::nullopt;
  return ShortcutTarget{target.absoluteFilePath(), target.absolutePath() + QLatin1Char('/')};
}

}  // namespace varnel::desktop

#endif
