// button_window.h - what the launch button and the picture button share as
// window classes: registering and creating one, finding the settings a
// button keeps with it, and the keyboard and focus rules of a push button.
#pragma once

#include <windows.h>

#include <optional>

namespace varnel::windows {

// Creates a child window of `className`, registered with `proc` on first
// use, with the given control id and place.
HWND createButtonWindow(const wchar_t* className, WNDPROC proc, HWND parent, int id, int x, int y,
                        int width, int height);
// What a window of `className` keeps in its user data (its settings);
// nullptr for a window of another class.
void* buttonDataOf(HWND button, const wchar_t* className);

// Space presses the button and, released, clicks it; a change of focus
// repaints it; the dialog manager treats it as a push button. Returns the
// message's result when it was one of these, handled.
template <class Press, class Release>
std::optional<LRESULT> pushButtonKeys(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                      bool pressedInside, Press press, Release release) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && (lParam & (1 << 30)) == 0) {  // not a repeat
        press();
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_SPACE && pressedInside) {
        release();
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(button, nullptr, FALSE);
      break;
    case WM_GETDLGCODE:
      return DLGC_BUTTON;
  }
  return std::nullopt;
}

}  // namespace varnel::windows
