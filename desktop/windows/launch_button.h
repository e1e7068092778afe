// launch_button.h - the launch button: shows an icon (32 x 32 or 16 x 16)
// and a one-line label, sizes itself to them (Auto), and can open a file,
// or the file a shortcut (.lnk) leads to, with the program the system
// associates with it (AutoRun).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace varnel::windows {

inline constexpr wchar_t kLaunchButtonClass[] = L"VarnelLaunchButton";

struct LaunchButton {
  // The button's own copies, made by setIcon (or setFileName) and
  // destroyed with it: the large icon and its 16 x 16 copy.
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  std::wstring caption;
  std::wstring fileName;  // opened by a click when autoRun is on
  std::wstring filePath;  // the folder part of fileName, ending in its separator
  std::wstring fileExt;   // the extension of fileName in upper case, with its dot
  bool latch = false;
  bool down = false;
  bool autoSize = false;  // size follows the icon and the label
  bool autoRun = false;
  bool showIcon = true;
  bool showLabel = true;
  bool largeIcon = true;
  bool border = true;
  COLORREF color = GetSysColor(COLOR_BTNFACE);
  bool pressedInside = false;
  // Opens a file in a working folder; unset, the shell's "open".
  std::function<void(const std::wstring& file, const std::wstring& folder)> open;
};

HWND createLaunchButton(HWND parent, int id, int x, int y, int width, int height);
// The button's settings and state; nullptr for another window.
LaunchButton* launchButtonOf(HWND button);
// With Auto: the height is the icon size + 8, the width the same, with 64
// more for the label and, without the icon, the icon size less. Repaints.
void updateLayout(HWND button);
// The label as painted: cut to the room beside the icon, ".." marking the
// cut; its top-left corner in `at`.
std::wstring shownCaption(HWND button, POINT& at);

// A copy of `icon` as the large icon and a 16 x 16 copy as the small one;
// nullptr for none. Repaints.
void setIcon(HWND button, HICON icon);
// A different name sets the extension, the shell's icon for the file, the
// label (the name without folder and extension) and the folder; then the
// layout.
void setFileName(HWND button, const std::wstring& fileName);
// Opens fileName in filePath; a shortcut (.LNK) is followed first and its
// target opened in the shortcut's working folder, or nothing when it cannot
// be followed.
void launch(HWND button);

struct ShortcutTarget {
  std::wstring path;
  std::wstring workingFolder;
};
// The file a shortcut leads to, read through the shell's link object;
// nothing when it cannot be followed. `owner` parents any window the shell
// shows while it looks for a moved target.
std::optional<ShortcutTarget> resolveShortcut(const std::wstring& shortcut, HWND owner);

}  // namespace varnel::windows
