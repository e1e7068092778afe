// desktop_platform_windows.cpp - the Windows half of the desktop platform
// layer: version resources, ShellExecuteA and the shell's link object.
#if defined(_WIN32)

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <vector>

#include "desktop_platform.h"

namespace varnel::desktop {

namespace {

std::optional<ProductVersion> versionResource(const QByteArray& path) {
  // The fixed part sits near the start of the block, so 1020 bytes hold it.
  std::vector<char> block(1020);
  if (!GetFileVersionInfoA(path.constData(), 0, static_cast<DWORD>(block.size()), block.data()))
    return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr)
    return std::nullopt;
  return ProductVersion{fixed->dwProductVersionMS, fixed->dwProductVersionLS};
}

}  // namespace

std::optional<ProductVersion> programVersion() {
  return versionResource(
      QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toLocal8Bit());
}

std::optional<ProductVersion> libraryVersion(const QString& fileName) {
  return versionResource(fileName.toLocal8Bit());
}

void openDocument(const QString& fileName, const QString& workingFolder) {
  ShellExecuteA(nullptr, "open", QDir::toNativeSeparators(fileName).toLocal8Bit().constData(),
                nullptr, QDir::toNativeSeparators(workingFolder).toLocal8Bit().constData(),
                SW_SHOWNORMAL);
}

void openAddress(const QString& address) {
  ShellExecuteA(nullptr, nullptr, address.toLocal8Bit().constData(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

std::optional<ShortcutTarget> resolveShortcut(const QString& shortcut, QWidget* owner) {
  // Goes on whether or not COM was initialised by this call.
  const HRESULT initialised = CoInitialize(nullptr);
  std::optional<ShortcutTarget> result;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      const QByteArray local = QDir::toNativeSeparators(shortcut).toLocal8Bit();
      WCHAR wide[MAX_PATH];
      const HWND window = owner != nullptr ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
      char target[MAX_PATH];
      char folder[MAX_PATH];
      WIN32_FIND_DATAA found;
      if (MultiByteToWideChar(CP_ACP, 0, local.constData(), -1, wide, MAX_PATH) > 0 &&
          SUCCEEDED(file->Load(wide, STGM_READ)) &&
          SUCCEEDED(link->Resolve(window, SLR_ANY_MATCH)) &&
          SUCCEEDED(link->GetPath(target, MAX_PATH, &found, SLGP_SHORTPATH)) &&
          SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
        result = ShortcutTarget{QString::fromLocal8Bit(target), QString::fromLocal8Bit(folder)};
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}

}  // namespace varnel::desktop

#endif
