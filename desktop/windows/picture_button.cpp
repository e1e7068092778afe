// picture_button.cpp - painting and mouse rules of the picture button.
#include "picture_button.h"

#include "button_window.h"

namespace varnel::windows {

namespace {

// Draws a button with a picture and frame and turns mouse and keyboard input into clicks.
// buttonProc handles hot tracking itself and hands the other messages to buttonMessage, with
// callbacks for painting, pressing and releasing. press and release change the shared
// PictureButton state and repaint at once, so paint has to find that state already updated. A
// click needs both halves: press sets pressedInside, and release notifies the parent when that
// flag still stands and the release came inside.
void paint(HWND button, PictureButton& b, HDC dc) {
  RECT r;
  GetClientRect(button, &r);
  const int w = r.right, h = r.bottom;
  FrameColours segment = raisedOrSunk(b.colorLight, b.colorDark, b.down);
  // The two branches overwrite complementary segments, 3 to 6 or 0 to 2 and 7, so the other half
  // keeps its sunk colours. With w = 41 the split lies at 20: x = 19 is left, x = 20 is right.
  if (b.down && b.rockerLR) {
    // Only the pressed half sinks.
    b.clickLeft = b.downAt.x < w / 2;
    if (b.clickLeft) {
      segment[3] = b.colorLight;
      for (int i = 4; i < 7; ++i) segment[i] = b.colorDark;
    } else {
      for (int i = 0; i < 3; ++i) segment[i] = b.colorLight;
      segment[7] = b.colorDark;
    }
  }
  // A flat button still gets its frame painted, but in the face colour, so it cannot be seen.
  if (!b.border && !b.hot && !b.down) segment.fill(b.color);
  paintFaceAndFrame(dc, w, h, b.color, segment);
  if (b.bitmap != nullptr) {
    BITMAP info{};
    GetObjectW(b.bitmap, sizeof(info), &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, b.bitmap);
    if (b.stretch) {
      SetStretchBltMode(dc, HALFTONE);
      StretchBlt(dc, 2, 2, h - 6, h - 6, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    } else {
      BitBlt(dc, (w - info.bmWidth) / 2, (h - info.bmHeight) / 2, info.bmWidth, info.bmHeight,
             source, 0, 0, SRCCOPY);
    }
    // The bitmap belongs to the caller and can be selected into one DC at a time, so it has to
    // leave this one before the DC goes.
    SelectObject(source, old);
    DeleteDC(source);
  }
  if (GetFocus() == button) {
    RECT focus{3, 3, w - 3, h - 3};
    DrawFocusRect(dc, &focus);
  }
}

void press(HWND button, PictureButton& b, POINT at) {
  b.downAt = at;
  b.down = b.latch ? !b.down : true;
  b.pressedInside = true;
  b.captured = GetCapture() == button;
  redrawButton(button);
  // A latched button that this press lets up again opens no menu.
  if (b.dropDownMenu == nullptr || !b.down) return;
  // The menu opens under the button and runs its own loop; when it closes
  // the button is up again, and the release that may follow is no click.
  RECT r;
  GetClientRect(button, &r);
  POINT below{0, r.bottom};
  ClientToScreen(button, &below);
  TrackPopupMenu(b.dropDownMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, below.x, below.y, 0,
                 GetParent(button), nullptr);
  b.down = false;
  b.pressedInside = false;
  if (GetCapture() == button) ReleaseCapture();
  b.captured = false;
  redrawButton(button);
}

void release(HWND button, PictureButton& b, bool inside) {
  if (!b.latch) b.down = false;
  if (GetCapture() == button) ReleaseCapture();
  b.captured = false;
  redrawButton(button);
  const bool clicked = b.pressedInside && inside;
  b.pressedInside = false;
  if (clicked) notifyClicked(button);
}

LRESULT CALLBACK buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* b = pictureButtonOf(button);
  if (b != nullptr) {
    switch (message) {
      case WM_RBUTTONDOWN:
        b->downAt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return 0;
      case WM_MOUSEMOVE: {
        if (!b->highlight) break;
        if (!b->captured) {
          // Entering: capture the mouse so that leaving is seen too, and
          // show the frame.
          SetCapture(button);
          b->captured = true;
          // hot is set just for this repaint, which finishes before redrawButton returns. Later
          // repaints, including the one on leaving, draw the button flat again unless border or
          // down is set.
          b->hot = true;
          redrawButton(button);
          b->hot = false;
        }
        RECT r;
        GetClientRect(button, &r);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // While the left button is held the capture stays, even outside, so that the release still
        // reaches this button.
        if ((wParam & MK_LBUTTON) == 0 && (x < 0 || y < 0 || x > r.right || y > r.bottom)) {
          ReleaseCapture();
          b->captured = false;
          redrawButton(button);
        }
        return 0;
      }
      case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != button) b->captured = false;
        return 0;
    }
  }
  return buttonMessage(
      button, message, wParam, lParam, b, [&](HDC dc) { paint(button, *b, dc); },
      [&](POINT at) { press(button, *b, at); },
      [&](ReleasePlace place) { release(button, *b, place.inside); });
}

}  // namespace

HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height) {
  return createButtonWindow(kPictureButtonClass, buttonProc, parent, id, x, y, width, height);
}

PictureButton* pictureButtonOf(HWND button) {
  return buttonOf<PictureButton>(button, kPictureButtonClass);
}

void redrawButton(HWND button) {
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace varnel::windows
