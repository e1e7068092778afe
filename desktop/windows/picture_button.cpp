// picture_button.cpp - painting and mouse rules of the picture button.
#include "picture_button.h"

#include <windowsx.h>

#include "button_window.h"

namespace varnel::windows {

namespace {

void notifyClick(HWND button) {
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void paint(HWND button, PictureButton& b, HDC dc) {
  RECT r;
  GetClientRect(button, &r);
  const int w = r.right, h = r.bottom;
  HBRUSH face = CreateSolidBrush(b.color);
  FillRect(dc, &r, face);
  DeleteObject(face);
  // Eight half edges: left lower, left upper, top left, top right, right
  // upper, right lower, bottom right, bottom left.
  COLORREF segment[8];
  for (int i = 0; i < 8; ++i) segment[i] = (i < 4) != b.down ? b.colorLight : b.colorDark;
  if (b.down && b.rockerLR) {
    b.clickLeft = b.downAt.x < w / 2;
    if (b.clickLeft) {
      segment[3] = b.colorLight;
      for (int i = 4; i < 7; ++i) segment[i] = b.colorDark;
    } else {
      for (int i = 0; i < 3; ++i) segment[i] = b.colorLight;
      segment[7] = b.colorDark;
    }
  }
  if (!b.border && !b.hot && !b.down)
    for (COLORREF& c : segment) c = b.color;
  const POINT path[9] = {{0, h - 1},     {0, h / 2},     {0, 0},         {w / 2, 0}, {w - 1, 0},
                         {w - 1, h / 2}, {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}};
  for (int i = 0; i < 8; ++i) {
    HPEN pen = CreatePen(PS_SOLID, 1, segment[i]);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, path[i].x, path[i].y, nullptr);
    LineTo(dc, path[i + 1].x, path[i + 1].y);
    SetPixel(dc, path[i + 1].x, path[i + 1].y, segment[i]);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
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
  redrawButton(button);
}

void release(HWND button, PictureButton& b, bool inside) {
  if (!b.latch) b.down = false;
  ReleaseCapture();
  b.captured = false;
  redrawButton(button);
  const bool clicked = b.pressedInside && inside;
  b.pressedInside = false;
  if (clicked) notifyClick(button);
}

LRESULT CALLBACK buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* b = pictureButtonOf(button);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PictureButton));
      break;
    case WM_NCDESTROY:
      delete b;
      SetWindowLongPtrW(button, GWLP_USERDATA, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      if (b != nullptr) paint(button, *b, dc);
      EndPaint(button, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      SetFocus(button);
      SetCapture(button);
      b->captured = true;
      press(button, *b, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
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
        b->hot = true;
        redrawButton(button);
        b->hot = false;
      }
      RECT r;
      GetClientRect(button, &r);
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if ((wParam & MK_LBUTTON) == 0 && (x < 0 || y < 0 || x > r.right || y > r.bottom)) {
        ReleaseCapture();
        b->captured = false;
        redrawButton(button);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      RECT r;
      GetClientRect(button, &r);
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      release(button, *b, PtInRect(&r, at) != FALSE);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != button) b->captured = false;
      return 0;
  }
  if (b != nullptr) {
    if (auto handled = pushButtonKeys(
            button, message, wParam, lParam, b->pressedInside,
            [&] {
              press(button, *b, {0, 0});
            },
            [&] { release(button, *b, true); }))
      return *handled;
  }
  return DefWindowProcW(button, message, wParam, lParam);
}

}  // namespace

HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height) {
  return createButtonWindow(kPictureButtonClass, buttonProc, parent, id, x, y, width, height);
}

PictureButton* pictureButtonOf(HWND button) {
  return static_cast<PictureButton*>(buttonDataOf(button, kPictureButtonClass));
}

void redrawButton(HWND button) {
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace varnel::windows
