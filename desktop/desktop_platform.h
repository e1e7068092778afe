// desktop_platform.h - what the About dialog and the launch button ask of
// the operating system: version records, opening files and addresses, and
// following shortcuts. desktop_platform_posix.cpp and
// desktop_platform_windows.cpp are its two halves; every other desktop
// file stays portable.
#pragma once

#include <QString>
#include <optional>

#include "productversion.h"

class QWidget;

namespace varnel::desktop {

// The running program's product version.
std::optional<ProductVersion> programVersion();
// The product version of a shared library named without folder, looked up
// along the library search path; nothing when it is absent or carries no
// version.
std::optional<ProductVersion> libraryVersion(const QString& fileName);

// Opens a file with the program the system associates with it, in the
// given working folder. The outcome is not reported.
void openDocument(const QString& fileName, const QString& workingFolder);
// Opens an address (a web page, a mailto: link) with the default program.
void openAddress(const QString& address);

struct ShortcutTarget {
  QString path;
  QString workingFolder;
};
// The file a shortcut leads to; nothing when it cannot be followed.
std::optional<ShortcutTarget> resolveShortcut(const QString& shortcut, QWidget* owner);

}  // namespace varnel::desktop
