// launch_button.h - the launch button: shows an icon (32 x 32 or 16 x 16)
// and a one-line label, sizes itself to them (Auto), and can open a file
// with the program the system associates with it (AutoRun).
#pragma once

#include <windows.h>

#include <string>

namespace varnel::windows {

inline constexpr wchar_t kLaunchButtonClass[] = L"VarnelLaunchButton";

struct LaunchButton {
  HICON icon = nullptr;  // the caller's; drawn, never destroyed here
  std::wstring caption;
  std::wstring fileName;  // opened by a click when autoRun is on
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

}  // namespace varnel::windows
