// picture_button.h - the picture button: shows a picture and draws its own
// three-dimensional frame, with hot tracking (the mouse is captured while
// over it), a latching mode, a rocker look and an optional drop-down menu.
// A click (mouse, or Space while it has the focus) is sent to the parent as
// BN_CLICKED; a command chosen from the menu reaches the parent as the
// menu's WM_COMMAND.
#pragma once

#include <windows.h>

namespace varnel::windows {

inline constexpr wchar_t kPictureButtonClass[] = L"VarnelPictureButton";

struct PictureButton {
  HMENU dropDownMenu = nullptr;  // the caller's; shown below the button when it goes down
  HBITMAP bitmap = nullptr;      // the caller's; drawn, never deleted here
  bool latch = false;            // each press toggles down
  bool highlight = true;         // hot tracking
  bool down = false;
  bool border = true;   // frame drawn also when neither hot nor down
  bool stretch = true;  // picture stretched into the square (2, 2)-(H-4, H-4)
  bool rockerLR = false;
  bool clickLeft = false;  // a pressed rocker was pressed in its left half
  COLORREF colorDark = GetSysColor(COLOR_3DDKSHADOW);
  COLORREF colorLight = GetSysColor(COLOR_3DLIGHT);
  COLORREF color = GetSysColor(COLOR_BTNFACE);
  POINT downAt{};
  bool captured = false;
  bool hot = false;
  bool pressedInside = false;
};

HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height);
// The button's settings and state; nullptr for another window.
PictureButton* pictureButtonOf(HWND button);
// Paints at once.
void redrawButton(HWND button);

}  // namespace varnel::windows
