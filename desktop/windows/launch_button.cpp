// launch_button.cpp - layout, painting, mouse rules and launching of the
// launch button.
#include "launch_button.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "button_window.h"

#include <algorithm>
#include <cwctype>

namespace varnel::windows {

namespace {

int iconSize(const LaunchButton& b) {
  return b.largeIcon ? 32 : 16;
}

int textWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// Paints back to front: face and frame, label, icon, then the focus rectangle. The whole area is
// covered each time, which matters because the background is never erased separately.
void paint(HWND button, LaunchButton& b, HDC dc) {
  RECT r;
  GetClientRect(button, &r);
  const int w = r.right, h = r.bottom;
  // Without a frame, its edges take the face's colour.
  FrameColours frame;
  frame.fill(b.color);
  // A button that is down shows the sunk frame even when `border` is off.
  if (b.border || b.down)
    frame = raisedOrSunk(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW), b.down);
  paintFaceAndFrame(dc, w, h, b.color, frame);
  POINT at{};
  const std::wstring text = shownCaption(button, at);
  if (!text.empty()) {
    // The same font shownCaption measured with, so the text fits the position it returned.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    TextOutW(dc, at.x, at.y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
  }
  HICON icon = b.largeIcon ? b.icon : b.smallIcon;
  if (b.showIcon && icon != nullptr)
    DrawIconEx(dc, 4, 4, icon, iconSize(b), iconSize(b), 0, nullptr, DI_NORMAL);
  if (GetFocus() == button) {
    RECT focus{2, 2, w - 2, h - 2};
    DrawFocusRect(dc, &focus);
  }
}

void openWithShell(HWND button, const std::wstring& file, const std::wstring& folder) {
  // An empty folder is passed as null, which leaves the opened program with the current directory.
  ShellExecuteW(button, L"open", file.c_str(), nullptr, folder.empty() ? nullptr : folder.c_str(),
                SW_SHOWNORMAL);
}

// Shared by mouse and Space. The immediate redraw shows the pressed look before any further
// message is handled.
void press(HWND button, LaunchButton& b) {
  // With `latch`, each press flips the state and release leaves it: the first press puts the
  // button down, the second brings it up.
  b.down = b.latch ? !b.down : true;
  b.pressedInside = true;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Settles and paints the button's state before launching or notifying, since both run outside code
// that may take long. The launch comes before the parent hears of the click.
void release(HWND button, LaunchButton& b, ReleasePlace place) {
  if (!b.latch) b.down = false;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const bool pressed = b.pressedInside;
  // Cleared before the calls below, so a release arriving while they run finds no press and does
  // not click twice.
  b.pressedInside = false;
  if (!pressed) return;
  // A mouse release at x = 0 is inside but not strictly inside: the parent is notified, yet
  // nothing is launched. A release by Space counts as both.
  if (b.autoRun && place.strictlyInside) launch(button);
  if (place.inside) notifyClicked(button);
}

void destroyIcons(LaunchButton& b) {
  if (b.icon != nullptr) DestroyIcon(b.icon);
  if (b.smallIcon != nullptr) DestroyIcon(b.smallIcon);
  // Null handles let this run again, as it does when setIcon is followed by the window's
  // destruction.
  b.icon = b.smallIcon = nullptr;
}

LRESULT CALLBACK buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* b = launchButtonOf(button);
  // Has to precede buttonMessage, which deletes the settings on this message. The lambdas may
  // dereference `b` because commonButtonMessage returns before using them when it is null.
  if (message == WM_NCDESTROY && b != nullptr) destroyIcons(*b);
  return buttonMessage(
      button, message, wParam, lParam, b, [&](HDC dc) { paint(button, *b, dc); },
      [&](POINT) { press(button, *b); }, [&](ReleasePlace place) { release(button, *b, place); });
}

}  // namespace

HWND createLaunchButton(HWND parent, int id, int x, int y, int width, int height) {
  return createButtonWindow(kLaunchButtonClass, buttonProc, parent, id, x, y, width, height);
}

LaunchButton* launchButtonOf(HWND button) {
  return buttonOf<LaunchButton>(button, kLaunchButtonClass);
}

void updateLayout(HWND button) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr) return;
  if (b->autoSize) {
    // A large icon gives 32 + 8 = 40 square, 104 wide with the label, and 104 - 32 = 72 with the
    // label alone. A small icon gives 24, 88 and again 72.
    const int height = iconSize(*b) + 8;
    int width = height;
    if (b->showLabel) {
      width += 64;
      if (!b->showIcon) width -= iconSize(*b);
    }
    SetWindowPos(button, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(button, nullptr, FALSE);
}

// Measures on a device context of its own, so it works outside painting too. When there is nothing
// to show it returns an empty string and leaves `at` untouched.
std::wstring shownCaption(HWND button, POINT& at) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr || !b->showLabel || b->caption.empty()) return {};
  RECT r;
  GetClientRect(button, &r);
  HDC dc = GetDC(button);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Keeps 4 pixels free at each side: a button 104 wide with a large icon leaves 104 - 8 - 32 = 64
  // for the text.
  const int available = r.right - 8 - (b->showIcon ? iconSize(*b) : 0);
  std::wstring text = b->caption;
  // Centres the full caption; one too wide starts at 0, and stays there while it is cut.
  int x = std::max(0, (available - textWidth(dc, text)) / 2);
  // Each round drops the last character and, while more than four remain, turns the last two into
  // dots: "Notebook" becomes "Noteb..", then "Note..". The test for empty text ends the loop when
  // there is no room at all.
  while (x + textWidth(dc, text) > available && !text.empty()) {
    text.pop_back();
    if (text.size() > 4) text.replace(text.size() - 2, 2, L"..");
  }
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  if (b->showIcon) x += iconSize(*b);
  at = {x + 4, (r.bottom - metrics.tmHeight) / 2};
  return text;
}

void setIcon(HWND button, HICON icon) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr) return;
  // The old icons go before the new one is copied, so `icon` must not be one of the button's own
  // handles. The caller keeps ownership of what it passes.
  destroyIcons(*b);
  if (icon != nullptr) {
    b->icon = CopyIcon(icon);
    b->smallIcon = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, 16, 16, 0));
  }
  InvalidateRect(button, nullptr, FALSE);
}

void setFileName(HWND button, const std::wstring& fileName) {
  LaunchButton* b = launchButtonOf(button);
  // Setting the same name again does nothing, so the icon is not fetched anew.
  if (b == nullptr || fileName == b->fileName) return;
  b->fileName = fileName;
  // "C:\Games\map.txt" splits into folder "C:\Games\", extension ".TXT" and caption "map". Without
  // a separator the folder stays empty.
  const std::size_t cut = fileName.find_last_of(L"\\/:");
  const std::size_t nameAt = cut == std::wstring::npos ? 0 : cut + 1;
  const std::wstring name = fileName.substr(nameAt);
  // Searched in the name alone, so a dot in a folder's name does not count. Without a dot, npos
  // makes the caption the whole name.
  const std::size_t dot = name.rfind(L'.');
  b->fileExt = dot == std::wstring::npos ? L"" : name.substr(dot);
  // Upper case lets launch recognise a shortcut in any spelling with one comparison.
  for (wchar_t& c : b->fileExt) c = static_cast<wchar_t>(std::towupper(c));
  b->caption = name.substr(0, dot);
  b->filePath = fileName.substr(0, nameAt);
  // The icon the shell shows for the file; for a file that is not there,
  // the one it shows for its type.
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(fileName.c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_LARGEICON))
    SHGetFileInfoW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                   SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES);
  HICON shellIcon = info.hIcon;
  setIcon(button, shellIcon);
  // The shell's icon belongs to the caller, and setIcon has made its own copies by now.
  if (shellIcon != nullptr) DestroyIcon(shellIcon);
  updateLayout(button);
}

void launch(HWND button) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr || b->fileName.empty()) return;
  // Working copies, so following a shortcut leaves the settings alone and the next launch resolves
  // it afresh.
  std::wstring file = b->fileName, folder = b->filePath;
  if (b->fileExt == L".LNK") {
    const auto target = resolveShortcut(b->fileName, button);
    if (!target) return;
    file = target->path;
    folder = target->workingFolder;
  }
  if (b->open)
    b->open(file, folder);
  else
    openWithShell(button, file, folder);
}

// Loads the shortcut through IPersistFile, then has the same object resolve it and give its path
// and folder. `result` stays empty unless every step succeeds.
std::optional<ShortcutTarget> resolveShortcut(const std::wstring& shortcut, HWND owner) {
  // Goes on whether or not COM was initialised by this call.
  const HRESULT initialised = CoInitialize(nullptr);
  std::optional<ShortcutTarget> result;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      // The wide API takes the target's name whole, so its long form.
      wchar_t target[MAX_PATH] = {};
      wchar_t folder[MAX_PATH] = {};
      // Load has to come first, and Resolve before GetPath so that a moved target's new path is
      // read. GetPath is compared with S_OK because S_FALSE, meaning no path, would pass
      // SUCCEEDED.
      if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
          SUCCEEDED(link->Resolve(owner, SLR_ANY_MATCH)) &&
          link->GetPath(target, MAX_PATH, nullptr, 0) == S_OK &&
          SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)))
        result = ShortcutTarget{target, folder};
      file->Release();
    }
    link->Release();
  }
  // Balances only a successful CoInitialize, S_FALSE included, and only after both interfaces are
  // released. If COM already runs in another mode the call fails and must not be undone.
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}

}  // namespace varnel::windows
