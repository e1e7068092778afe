// button_window.h - what the launch button and the picture button share as
// window classes: registering and creating one, finding the settings a
// button keeps with it, the face and frame they paint, and the messages
// both answer alike (painting, the font, the left button, the keyboard and
// focus rules of a push button).
#pragma once

#include <windows.h>
#include <windowsx.h>

#include <array>
#include <optional>

namespace varnel::windows {

// Creates a child window of `className`, registered with `proc` on first
// use, with the given control id and place.
HWND createButtonWindow(const wchar_t* className, WNDPROC proc, HWND parent, int id, int x, int y,
                        int width, int height);
// What a window of `className` keeps in its user data (its settings);
// nullptr for a window of another class.
void* buttonDataOf(HWND button, const wchar_t* className);

// The colours of the frame's half edges, walked clockwise from the lower
// half of the left edge: left lower, left upper, top left, top right,
// right upper, right lower, bottom right, bottom left.
using FrameColours = std::array<COLORREF, 8>;
// Lit on the top and left and shaded on the right and bottom, or the
// other way round when down.
FrameColours raisedOrSunk(COLORREF light, COLORREF dark, bool down);
// The whole w x h button in `face`, then the frame, each segment leaving
// out its end point as a pen that walks the frame draws it.
void paintFaceAndFrame(HDC dc, int w, int h, COLORREF face, const FrameColours& frame);

// Tells the parent that the button was clicked (BN_CLICKED).
void notifyClicked(HWND button);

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

// Where a release happened: inside the button (its client rectangle), and
// strictly inside (not on its edge).
struct ReleasePlace {
  bool inside = true;
  bool strictlyInside = true;
};

// buttonMessage's own cases; nothing for a message it leaves alone.
template <class Data, class Paint, class Press, class Release>
std::optional<LRESULT> commonButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                           Data* b, Paint paint, Press press, Release release) {
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Data));
      return std::nullopt;
    case WM_NCDESTROY:
      delete b;
      SetWindowLongPtrW(button, GWLP_USERDATA, 0);
      RemovePropW(button, L"VarnelFont");
      return std::nullopt;
    case WM_SETFONT:
      SetPropW(button, L"VarnelFont", reinterpret_cast<HANDLE>(wParam));
      if (LOWORD(lParam)) InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(button, L"VarnelFont"));
    case WM_ERASEBKGND:
      return 1;
  }
  if (b == nullptr) return std::nullopt;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      paint(dc);
      EndPaint(button, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(button);
      SetCapture(button);
      press(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      RECT r;
      GetClientRect(button, &r);
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      ReleasePlace place;
      place.inside = x >= 0 && x < r.right && y >= 0 && y < r.bottom;
      place.strictlyInside = x > 0 && x < r.right && y > 0 && y < r.bottom;
      release(place);
      return 0;
    }
  }
  const auto pressByKey = [&] { press(POINT{0, 0}); };
  const auto releaseByKey = [&] { release(ReleasePlace{}); };
  return pushButtonKeys(button, message, wParam, lParam, b->pressedInside, pressByKey,
                        releaseByKey);
}

// The messages both buttons answer alike, for a button whose settings are
// a `Data` (with a `pressedInside` flag) kept in its user data:
// - made and deleted with the window;
// - painted by `paint(dc)` on WM_PAINT and WM_PRINTCLIENT, never erased
//   apart;
// - the font kept for WM_GETFONT;
// - the left button takes the focus and the mouse, and calls
//   `press(point)`; its release lets the mouse go and calls
//   `release(place)`;
// - the push-button keys, with Space as a press at (0, 0) and a release
//   inside.
// Every other message goes to DefWindowProcW.
template <class Data, class Paint, class Press, class Release>
LRESULT buttonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam, Data* b, Paint paint,
                      Press press, Release release) {
  if (auto handled = commonButtonMessage(button, message, wParam, lParam, b, paint, press, release))
    return *handled;
  return DefWindowProcW(button, message, wParam, lParam);
}

// The settings of a button of `className`, as buttonDataOf finds them.
template <class Data>
Data* buttonOf(HWND button, const wchar_t* className) {
  return static_cast<Data*>(buttonDataOf(button, className));
}

}  // namespace varnel::windows
